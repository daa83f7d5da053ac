/*
 * Picks one of four decoders by a variant's coding and returns how it stopped, so callers learn
 * whether pixels were lost.
 */
#ifndef VESK_DECODE_DISPATCH_H
#define VESK_DECODE_DISPATCH_H

#include "decode/decode.h"
#include "format/variant.h"

#include "decode/fast.h"
#include "decode/lz.h"
#include "decode/palette.h"

// Runs the decoder that a variant's coding names.
inline DecodeEnd RunDecoder(GdCoding coding, const DecodeJob* job) {
  // Receives where the LZ and palette decoders stopped reading; it is not returned.
  BitCursor end;
  switch (coding) {
    case kCodingRaw: return CopyRawStream(job);
    case kCodingLz: return DecodeLzStream(job, &end, kFastLoops);
    case kCodingChain: return DecodeChainStream(job, kFastLoops);
    case kCodingPalette: return DecodePaletteChainTo(job, &end, kFastLoops);
  }
  // Reached only for a coding value outside the four cases.
  return kEndInput;
}

#endif
