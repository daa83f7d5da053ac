// The LZ decoder's inner entry, for the tests: the same decoding as DecodeLz,
// also telling where reading stopped.
#ifndef VESK_DECODE_LZ_H
#define VESK_DECODE_LZ_H

#include "decode/decode.h"

// Decodes the stream into the pixel block, fills the rest of it with 0xFF,
// stores the number of bytes decoded in *written (when given) and says how
// it stopped. *end receives the cursor after the
// last code read in full: the end code, the code that filled the block, or
// the last code that fitted in the input. With `fast` 0 the decoder takes
// every code through its careful loop (see decode/fast.h): the same result.
DecodeEnd DecodeLzStream(const DecodeJob* job, BitCursor* end, int fast = 1, uint64_t* written = nullptr);

#endif
