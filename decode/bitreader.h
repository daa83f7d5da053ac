// The bit reader of the coded decoders: bits most significant first through
// a machine word (see decode/bitword.h), refilled by one big-endian load
// while a word's bytes of input remain beyond it and byte by byte near the
// end, where it never reads past the input.
#ifndef VESK_DECODE_BITREADER_H
#define VESK_DECODE_BITREADER_H

#include <stddef.h>
#include <stdint.h>

#include "decode/bitword.h"

// `count` unread bits at the top of `bits`; the bits below them are zero or
// the input bits that follow (a word load puts in more than it counts), so
// loading those bytes again changes nothing. A field taken past the end of
// the input reads zeros and takes `count` below 0: `next` * 8 - `count` is
// always the index of the next unread bit. Offsets are machine words, as the
// input lies in memory: a 64-bit count costs an add with carry each on a
// 32-bit machine.
struct BitReader {
  const uint8_t* source;
  size_t length;  // bytes readable at source
  size_t next;    // first byte not yet loaded, at most length
  BitWord bits;
  int count;
};

// Starts at byte `start` of the input, or at its end.
inline BitReader StartReader(const uint8_t* source, uint64_t length, uint64_t start) {
  size_t n = length > SIZE_MAX ? SIZE_MAX : (size_t)length;
  BitReader r = {source, n, start < n ? (size_t)start : n, 0, 0};
  return r;
}

// Whether a word's bytes lie beyond `next`, so that one load refills.
inline bool CanLoadWord(const BitReader* r) { return r->length - r->next >= kWordBytes; }

// Afterwards count >= kWordBits - 8. Precondition: CanLoadWord, count <
// kWordBits (only the byte-wise refill fills the word, and only once it is
// the only one taken).
inline void RefillWord(BitReader* r) {
  r->bits |= LoadWord(r->source + r->next) >> r->count;
  r->next += (size_t)((kWordBits - 1 - r->count) >> 3);
  r->count |= kWordBits - 8;
}

// Afterwards count >= kWordBits - 8, or every byte of the input is loaded.
inline void Refill(BitReader* r) {
  if (CanLoadWord(r)) {
    RefillWord(r);
    return;
  }
  while (r->count <= kWordBits - 8 && r->next < r->length) {
    r->bits |= (BitWord)r->source[r->next++] << (kWordBits - 8 - r->count);
    r->count += 8;
  }
}

// Precondition: 1 <= n < kWordBits.
inline uint32_t Peek(const BitReader* r, int n) { return (uint32_t)(r->bits >> (kWordBits - n)); }
inline void Skip(BitReader* r, int n) {
  r->bits <<= n;
  r->count -= n;
}
inline uint32_t Take(BitReader* r, int n) {
  uint32_t value = Peek(r, n);
  Skip(r, n);
  return value;
}

// The next unread bit, counted from the start of the input.
inline uint64_t BitsRead(const BitReader* r) { return (uint64_t)r->next * 8 - (uint64_t)(int64_t)r->count; }
inline bool Exhausted(const BitReader* r) { return BitsRead(r) >= (uint64_t)r->length * 8; }

#endif
