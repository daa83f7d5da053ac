#include "tests/support/reference.h"

#include <string.h>

namespace {

// A reader of its own, not the decoders': a bit index into the input, and
// fields taken at most a byte's bits at a time, most significant first.
struct Reader {
  const uint8_t* source;
  uint64_t length;
  uint64_t bit;        // the next bit, counted from the start of the input
  uint64_t bits_left;  // input bits from there on
};

Reader StartReading(const DecodeJob* job) {
  uint64_t start = job->stream_offset > 0 ? (uint64_t)job->stream_offset : 0;
  uint64_t bits = start < job->source_length ? (job->source_length - start) * 8 : 0;
  Reader r = {job->source, job->source_length, start * 8, bits};
  return r;
}

BitCursor CursorOf(const Reader& r) { return BitCursor{r.bit >> 3, (uint8_t)(128u >> (r.bit & 7))}; }

// n bits, zeros past the end of the input.
uint32_t Read(Reader* r, int n) {
  r->bits_left = r->bits_left > (uint64_t)n ? r->bits_left - (uint64_t)n : 0;
  uint32_t value = 0;
  while (n > 0) {
    const uint64_t at = r->bit >> 3;
    const int used = (int)(r->bit & 7), take = n < 8 - used ? n : 8 - used;
    const uint32_t byte = at < r->length ? r->source[at] : 0u;
    value = value << take | ((byte >> (8 - used - take)) & ((1u << take) - 1u));
    r->bit += (uint64_t)take;
    n -= take;
  }
  return value;
}

// An n-bit field, taken only when the input holds it whole.
bool Take(Reader* r, int n, uint32_t* value) {
  if ((uint64_t)n > r->bits_left) return false;
  *value = Read(r, n);
  return true;
}

uint64_t PixelCount(const DecodeJob* job) {
  return job->width > 0 && job->height > 0 ? (uint64_t)job->width * (uint64_t)job->height : 0;
}

// Byte by byte: a memcpy call per pixel is slow under the fuzzers' ASan.
void Put3(uint8_t* to, const uint8_t* from) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

// Writes outside the block are dropped.
void PutPixel(uint8_t* block, uint64_t count, int64_t pixel, const uint8_t colour[3]) {
  if (pixel >= 0 && (uint64_t)pixel < count) Put3(block + 3 * (uint64_t)pixel, colour);
}

}  // namespace

void ReferenceRaw(const DecodeJob* job) {
  uint64_t total = PixelBlockBytes(job);
  uint64_t start = job->stream_offset > 0 ? (uint64_t)job->stream_offset : 0;
  for (uint64_t k = 0; k < total; k++) {
    uint64_t at = start + k;
    job->pixels[k] = at < job->source_length ? job->source[at] : 0;
  }
}

uint64_t ReferenceLzTo(const DecodeJob* job, BitCursor* end) {
  const uint64_t total = PixelBlockBytes(job);
  uint8_t* block = job->pixels;
  uint8_t ring[65536];
  memset(ring, 0, sizeof ring);  // positions not yet written read 0
  uint16_t write = 1;            // decoded byte n goes to position n + 1
  uint64_t out = 0;
  Reader r = StartReading(job);
  BitCursor done = CursorOf(r);  // after the last code read in full
  while (out < total) {
    // 1 and 8 bits: a literal. 0 and 16 bits of ring position, 0 being the
    // end code, then 4 bits: a copy of 3 to 18 bytes from that position.
    uint32_t flag, value, position, length;
    if (!Take(&r, 1, &flag)) break;
    if (flag) {
      if (!Take(&r, 8, &value)) break;
      done = CursorOf(r);
      block[out++] = (uint8_t)value;
      ring[write++] = (uint8_t)value;
      continue;
    }
    if (!Take(&r, 16, &position)) break;
    if (position == 0) {
      done = CursorOf(r);
      break;
    }
    if (!Take(&r, 4, &length)) break;
    done = CursorOf(r);
    for (uint32_t j = 0; j < length + 3 && out < total; j++) {
      uint8_t b = ring[(uint16_t)(position + j)];
      ring[write++] = b;
      block[out++] = b;
    }
  }
  for (uint64_t k = out; k < total; k++) block[k] = 0xFF;
  *end = done;
  return out;
}

void ReferenceLz(const DecodeJob* job) {
  BitCursor end;
  ReferenceLzTo(job, &end);
}

void ReferenceChainRecords(const DecodeJob* job) {
  const uint64_t count = PixelCount(job);
  const int64_t width = job->width;
  uint8_t* block = job->pixels;
  memset(block, 255, (size_t)PixelBlockBytes(job));
  Reader r = StartReading(job);
  uint64_t p = 0;  // the pixel that a run of 0 names
  uint32_t v;
  for (;;) {
    // The run: n - 1 ones, a zero, n bits of value; the run is the value
    // plus 2^n - 2. 23 ones are the end code.
    if (!Take(&r, 2, &v)) return;
    uint64_t run;
    if (v < 2) {
      run = v;
    } else if (v == 2) {
      if (!Take(&r, 2, &v)) return;
      run = v + 2;
    } else {
      int n = 3;
      for (;;) {
        if (!Take(&r, 1, &v)) return;
        if (!v) break;
        n++;
      }
      if (n >= 24) return;
      if (!Take(&r, n, &v)) return;
      run = (uint64_t)v + ((uint64_t)1 << n) - 2;
    }
    p += run;
    if (p >= count) return;
    // Blue, green, red; then a flag: 1 when a chain follows.
    uint8_t colour[3];
    for (int i = 0; i < 3; i++) {
      if (!Take(&r, 8, &v)) return;
      colour[i] = (uint8_t)v;
    }
    PutPixel(block, count, (int64_t)p, colour);
    if (!Take(&r, 1, &v)) return;
    if (v) {
      // Each move goes one row on: 01, 10, 11 to a column one left, the
      // same, one right; 0010 and 0011 two left and two right; 000 ends.
      int64_t q = (int64_t)p;
      for (;;) {
        if (!Take(&r, 2, &v)) return;
        int64_t move;
        if (v) {
          move = width - 2 + (int64_t)v;
        } else {
          if (!Take(&r, 1, &v)) return;
          if (!v) break;
          if (!Take(&r, 1, &v)) return;
          move = v ? width + 2 : width - 2;
        }
        q += move;
        PutPixel(block, count, q, colour);
      }
    }
    p++;
  }
}

void ReferenceChainFill(const DecodeJob* job) {
  const uint64_t count = PixelCount(job);
  uint8_t previous[3] = {0, 0, 0};
  for (uint64_t i = 0; i < count; i++) {
    uint8_t* at = job->pixels + 3 * i;
    if (at[0] == 255 && at[1] == 255 && at[2] == 255)
      Put3(at, previous);
    else
      Put3(previous, at);
  }
}

void ReferenceChain(const DecodeJob* job) {
  ReferenceChainRecords(job);
  ReferenceChainFill(job);
}

void ReferencePaletteTo(const DecodeJob* job, BitCursor* end) {
  // A count: 2 bits choosing its width, then the count.
  static const int kCountWidth[4] = {4, 6, 8, 20};
  // Chain steps one row on, by code; 6 is a jump of whole rows, 0 the end.
  static const int kSideways[8] = {0, 0, 1, -1, 2, -2, 0, 4};
  Reader r = StartReading(job);
  auto read_count = [&r]() { return Read(&r, kCountWidth[Read(&r, 2)]); };
  uint8_t palette[256][3];  // red, green, blue in the stream; kept as the block's blue, green, red
  for (int k = 0; k < 256; k++) {
    palette[k][2] = (uint8_t)Read(&r, 8);
    palette[k][1] = (uint8_t)Read(&r, 8);
    palette[k][0] = (uint8_t)Read(&r, 8);
  }
  const int64_t count = (int64_t)PixelCount(job);
  const int64_t width = job->width;
  uint8_t* block = job->pixels;
  memset(block, 0, (size_t)PixelBlockBytes(job));
  // Markers: each pixel's first byte, 0 for none.
  int64_t run = -1;
  while (r.bits_left > 0) {
    uint32_t skip = read_count();
    if (skip == 0) break;
    run += skip;
    if (run >= count || r.bits_left == 0) break;
    uint8_t index = (uint8_t)Read(&r, 8);
    block[3 * run] = index;
    int64_t chain = run;
    for (uint32_t code; (code = Read(&r, 3)) != 0;) {
      if (code == 6) {
        chain += width * (int64_t)read_count();
        continue;
      }
      chain += width + kSideways[code];
      if (chain >= 0 && chain < count) block[3 * chain] = index;
    }
  }
  *end = CursorOf(r);
  // The marker pass: an index carries on to the pixels after it until a
  // marker of the same index ends it, or another index takes over.
  uint8_t carried = 0;
  for (int64_t i = 0; i < count; i++) {
    uint8_t* m = block + 3 * i;
    if (*m == 0) {
      *m = carried;
    } else if (*m == carried) {
      *m = 0;
      carried = 0;
    } else {
      carried = *m;
    }
  }
  // The palette pass.
  for (int64_t i = 0; i < count; i++) Put3(block + 3 * i, palette[block[3 * i]]);
}

void ReferencePalette(const DecodeJob* job) {
  BitCursor end;
  ReferencePaletteTo(job, &end);
}

DecoderFn ReferenceFor(GdCoding coding) {
  switch (coding) {
    case kCodingRaw: return ReferenceRaw;
    case kCodingLz: return ReferenceLz;
    case kCodingChain: return ReferenceChain;
    case kCodingPalette: return ReferencePalette;
  }
  return ReferenceRaw;
}
