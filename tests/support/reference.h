// Plain decoders of the four codings, the yardstick that the unit tests, the
// fuzz targets and gdbench hold the product's decoders to. Every field is
// taken by a reader of their own, a byte's bits at most at a time, LZ keeps
// a real 64 KiB ring, the chain coding's fill pass and the palette coding's
// marker and palette passes run apart after all records. Slow, and meant to be obviously right.
//
// They stop where the decoders stop (docs/FORMAT.md, "Damaged streams"): an
// LZ or chain field is taken only when the input holds it whole, palette
// fields read zeros past the end of the input, and nothing is written
// outside the pixel block, which is always written in full.
#ifndef VESK_TESTS_SUPPORT_REFERENCE_H
#define VESK_TESTS_SUPPORT_REFERENCE_H

#include "decode/decode.h"
#include "format/variant.h"

// The block from the stream's bytes; black past the end of the input.
void ReferenceRaw(const DecodeJob* job);

// Returns how many bytes were decoded (the rest of the block is 0xFF) and
// stores in *end the cursor after the last code read in full.
uint64_t ReferenceLzTo(const DecodeJob* job, BitCursor* end);
void ReferenceLz(const DecodeJob* job);

// The chain coding's two passes: the records and their chains over a block
// of the unwritten marker (255, 255, 255), then the fill, which gives every
// marked pixel the colour of the pixel before it (black for the first).
void ReferenceChainRecords(const DecodeJob* job);
void ReferenceChainFill(const DecodeJob* job);
void ReferenceChain(const DecodeJob* job);

// Stores in *end where reading stopped: after the end marker, or after the
// last field read when the input ran out or a run left the block.
void ReferencePaletteTo(const DecodeJob* job, BitCursor* end);
void ReferencePalette(const DecodeJob* job);

// The reference decoder of a coding.
typedef void (*DecoderFn)(const DecodeJob* job);
DecoderFn ReferenceFor(GdCoding coding);

#endif
