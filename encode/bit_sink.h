// The encoders' bit writer: fields appended most significant bit first with
// no alignment, as the decoders read them, and a last partial byte padded
// with zeros. Buffered in a word, so that an encoder pays little per field.
#ifndef VESK_ENCODE_BIT_SINK_H
#define VESK_ENCODE_BIT_SINK_H

#include <stdint.h>

#include <vector>

struct BitSink {
  std::vector<uint8_t>* out;  // appended to
  uint64_t bits;              // the last `count` bits are pending
  int count;                  // 0 to 7 between calls
};

// Appends the low `count` bits of value; count 0 to 32, value < 2^count.
inline void PutBits(BitSink* s, uint32_t value, int count) {
  s->bits = (s->bits << count) | value;
  s->count += count;
  while (s->count >= 8) {
    s->count -= 8;
    s->out->push_back((uint8_t)(s->bits >> s->count));
  }
}

// Stores the pending bits, if any, as a last byte padded with zeros.
inline void FlushBits(BitSink* s) {
  if (s->count) s->out->push_back((uint8_t)(s->bits << (8 - s->count)));
  s->count = 0;
}

#endif
