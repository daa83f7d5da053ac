// The one seeded generator of the tests, the fuzz seeds and the worst cases:
// a 32-bit xorshift, the same sequence on every machine and compiler, so a
// failing case can be told by its seed and iteration.
#ifndef VESK_TESTS_SUPPORT_RANDOM_H
#define VESK_TESTS_SUPPORT_RANDOM_H

#include <stdint.h>

struct Random {
  uint32_t state;  // never 0: xorshift stays at 0 for ever
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// A generator from any seed, 0 and small ones included: the seed is spread
// over the state first.
inline Random SeededRandom(uint32_t seed) { return Random{seed * 2654435761u + 0x9E3779B9u}; }

#endif
