// Chain colour streams of any content: bounded reads and writes, every byte
// written, the one-pass decoder (final pass along the way, fast loop) equal
// to the two-pass one, and the reference's pixels (in which no pixel is
// left at the unwritten marker, 255, 255, 255).
#include "decode/chain.h"
#include "fuzz/decoder_target.h"
#include "tests/support/reference.h"

namespace {
DecodeEnd OnePass(const DecodeJob* job, BitCursor*) { return DecodeChainStream(job, 1); }
DecodeEnd TwoPasses(const DecodeJob* job, BitCursor*) {
  DecodeEnd how = DecodeChainRecordsTo(job);
  FillUnwrittenPixels(job);
  return how;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunDecoderTarget(OnePass, TwoPasses, ReferenceChain, data, size);
  return 0;
}
