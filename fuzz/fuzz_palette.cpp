// Palette chain streams of any content: bounded reads and writes, every
// byte written, the fast way (passes along the way) equal to the careful
// one, and the reference's pixels (which are palette colours only).
#include "decode/palette.h"
#include "fuzz/decoder_target.h"
#include "tests/support/reference.h"

namespace {
DecodeEnd Fast(const DecodeJob* job, BitCursor* end) { return DecodePaletteChainTo(job, end, 1); }
DecodeEnd Careful(const DecodeJob* job, BitCursor* end) { return DecodePaletteChainTo(job, end, 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunDecoderTarget(Fast, Careful, ReferencePalette, data, size);
  return 0;
}
