// LZ streams of any content: the decoder stays inside its input and its
// block, writes the whole block, its fast and careful loops agree, and it
// decodes as the reference does.
#include "decode/lz.h"
#include "fuzz/decoder_target.h"
#include "tests/support/reference.h"

namespace {
DecodeEnd Fast(const DecodeJob* job, BitCursor* end) { return DecodeLzStream(job, end, 1); }
DecodeEnd Careful(const DecodeJob* job, BitCursor* end) { return DecodeLzStream(job, end, 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunDecoderTarget(Fast, Careful, ReferenceLz, data, size);
  return 0;
}
