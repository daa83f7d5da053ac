// The palette chain coding (".HHP"): a palette of 256 colours, then runs and
// chains that put palette indices as markers into byte 0 of the pixels, a
// fill pass that carries markers on into spans, and the palette lookup.
//
// Limits: a marker that would land outside the block is dropped while its
// chain is still read, so the stream stays in step; a run that passes the
// last pixel ends decoding, as nothing after it can land inside. Bits past the
// end of the input read as zero, and decoding ends once every input bit has
// been read.
#include "decode/palette.h"

#include <string.h>

#include "decode/bitreader.h"
#include "decode/fast.h"
#include "decode/pixels.h"

namespace {

// A record: a count field (a 2-bit selector, then 4, 6, 8 or 20 bits: the
// skip to its pixel, 0 for the end), an 8-bit index, then chain codes of 3
// bits, 6 followed by a count field (a jump of rows). A 64-bit word holds a
// record (30 bits) and a jump (25) after one refill; a 32-bit one holds 24
// bits, so it refills between the fields.
const bool kWholeRecords = kWordBits >= 64;
static_assert(kWordBits - 8 >= 2 + 20 + 8 || !kWholeRecords, "a record after one refill");
static_assert(kWordBits - 8 >= 2 + 20, "a count field after one refill");

// The count field's width is byte `selector` of this constant.
const uint32_t kCountWidths = 0x14080604u;

// Precondition: at least 22 bits in the buffer, or the input used up.
inline uint32_t TakeCount(BitReader* in) {
  return Take(in, (int)((kCountWidths >> (8 * Take(in, 2))) & 0xFFu));
}

// Sideways steps of the chain codes 1 to 5 and 7, on top of one row down.
const int kChainOffset[8] = {0, 0, 1, -1, 2, -2, 0, 4};

// The code 1 (one row straight down) over a whole word, from its top bit.
const BitWord kStraightCodes = (BitWord)(0x2492492492492492u >> (64 - kWordBits));

// The fill pass's rule: the index a pixel takes, from its marker and the
// carried index, which becomes the same index. Written so that the carried
// index goes through two steps, not three, from one pixel to the next: the
// marker if any, else the carried index, unless the two are equal (which
// also holds for no marker and a carried 0).
// Selects, not branches: a marker's presence is as hard to foresee as a
// colour change, and the compiler turns the plain form into branches. On x86
// two conditional moves, three steps from one carried index to the next.
inline uint32_t Carry(uint32_t marker, uint32_t carried) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  uint32_t r = marker;
  const uint32_t zero = 0;
  asm("cmpl %[c], %[r]\n\tcmovel %[z], %[r]\n\ttestl %[m], %[m]\n\tcmovel %[c], %[r]"
      : [r] "+&r"(r)
      : [c] "r"(carried), [m] "r"(marker), [z] "r"(zero)
      : "cc");
  return r;
#else
  const uint32_t has = 0u - (uint32_t)(marker != 0), differs = 0u - (uint32_t)(marker != carried);
  return ((marker & has) | (carried & ~has)) & differs;
#endif
}

// Markers written into byte 0 of a cleared block, for the fill and palette
// passes after all runs (the plain layout of the decoder).
struct Plane {
  uint8_t* pixels;
  void Run(uint64_t p, uint32_t index) { Mark(p, index); }
  void Mark(uint64_t p, uint32_t index) { pixels[3 * p] = (uint8_t)index; }
  void Straight(uint64_t q, int moves, int64_t width, uint32_t index) {
    for (int k = 1; k <= moves; k++) Mark(q + (uint64_t)(k * width), index);
  }
  uint64_t ShortRecords(BitReader*, uint64_t p) { return p; }
};

// The fill and palette passes done along the way, for rows of at least 3
// pixels. There every chain step goes at least one pixel forward, so nothing
// marks a pixel before the current run's: once the runs reach pixel p, every
// pixel before it is final and takes its colour, a stretch at a time, while
// in the cache. A touched pixel holds its marker in byte 0 and zeros in
// bytes 1 and 2; pixels from `ahead` on are untouched, cleared only when a
// chain marks a pixel past them, and those that none passes take the
// carried index outright.
struct Sweep {
  uint8_t* pixels;
  const Colour* colours;
  size_t count;  // pixels in the block
  size_t done;   // pixels before it hold their colour
  size_t ahead;  // pixels from done to ahead hold a marker
  uint32_t carried;  // an index, 0 to 255

  // Precondition: done <= to <= count. Always inlined: the sweep lives in
  // its caller's registers, never seen through a pointer, which every store
  // to the block might alias. Sixteen pixels without a marker (48 bytes of
  // 0) take the carried index at once.
  __attribute__((always_inline)) void Settle(size_t to) {
    const size_t marked = to < ahead ? to : ahead;
    uint8_t* at = pixels + 3 * done;
    uint8_t* const end = pixels + 3 * marked;
    uint32_t index = carried;
    // Built again only when the index has changed since.
    uint32_t block_of = index;
    ColourBlock block = MakeColourBlock(colours[index]);
    while (end - at >= 24) {
      if (end - at >= 48 && SixteenPixelsAll(at, 0)) {
        if (block_of != index) {
          block_of = index;
          block = MakeColourBlock(colours[index]);
        }
        PutSixteenPixels(at, block);
        at += 48;
        continue;
      }
      // Eight pixels one by one, each by one store of 4 bytes that reaches
      // into the next pixel, whose marker is read before.
      uint32_t marker = at[0];
      for (int k = 0; k < 7; k++) {
        const uint32_t next = at[3 * k + 3];
        index = Carry(marker, index);
        PutColourAndOneMore(at + 3 * k, colours[index]);
        marker = next;
      }
      index = Carry(marker, index);
      PutColour(at + 21, colours[index]);
      at += 24;
    }
    for (; at < end; at += 3) {
      index = Carry(at[0], index);
      PutColour(at, colours[index]);
    }
    if (to > marked) FillColour(end, to - marked, colours[index]);
    carried = index;
    done = to;
    if (ahead < to) ahead = to;
  }
  // Pixels [ahead, q] are cleared, and a few beyond q too, so that the next
  // chains of a picture with many find their pixels cleared already.
  void Reach(size_t q) {
    const size_t kClearAhead = 32;
    size_t to = count - q > kClearAhead ? q + kClearAhead : count;
    memset(pixels + 3 * ahead, 0, 3 * (to - ahead));
    ahead = to;
  }
  // A run's marker is the last write to its pixel. Where nothing is marked
  // behind it, the pixels up to it take their colour at once, and it too.
  void Run(size_t p, uint32_t index) {
    const size_t kStretch = 64;
    if (p >= ahead && ahead == done) {
      Settle(p);
      carried = Carry(index, carried);
      PutColour(pixels + 3 * p, colours[carried]);
      done = ahead = p + 1;
      return;
    }
    if (p >= ahead) Reach(p);
    if (p - done >= kStretch) Settle(p);
    PutColour(pixels + 3 * p, index);
  }
  void Mark(size_t q, uint32_t index) {
    if (q >= ahead) Reach(q);
    PutColour(pixels + 3 * q, index);
  }
  // `moves` rows straight down from q, inside the block.
  void Straight(size_t q, int moves, int64_t width, uint32_t index) {
    const size_t last = q + (size_t)moves * (size_t)width;
    if (last >= ahead) Reach(last);
    uint8_t* at = pixels + 3 * q;
    const ptrdiff_t row = 3 * (ptrdiff_t)width;
    for (int k = 0; k < moves; k++) PutColour(at += row, index);
  }
  // Records of a skip of 1 to 4, an index and no chain (17 bits: 00, the
  // skip, the index, 000), one after another where nothing is marked ahead:
  // a noisy picture is made of them, one a pixel. Each is told by its fixed
  // fields and taken whole, its pixel and those before it by five stores of
  // 4 bytes that may land on untouched pixels beyond. `p` is the last run's
  // pixel; returns the last run's pixel after the records taken. A load
  // leaves at least one such record in the word (three in a 64-bit one).
  uint64_t ShortRecords(BitReader* in, uint64_t p) {
    const size_t kShortSkip = 4;
    if (p + 1 != done || ahead != done) return p;
    uint32_t index = carried;
    Colour colour = colours[index];
    size_t at = done;
    while (in->count >= 17 || CanLoadWord(in)) {
      if (in->count < 17) RefillWord(in);
      const uint32_t record = Peek(in, 17);
      const size_t skip = record >> 11;
      if ((record & 0x18007u) != 0 || skip == 0 || skip > kShortSkip || at + kShortSkip + 1 >= count) break;
      for (size_t k = 0; k < kShortSkip; k++) PutColourAndOneMore(pixels + 3 * (at + k), colour);
      index = Carry((record >> 3) & 0xFFu, index);
      colour = colours[index];
      at += skip;
      PutColourAndOneMore(pixels + 3 * (at - 1), colour);
      Skip(in, 17);
    }
    carried = index;
    done = ahead = at;
    return at - 1;
  }
};

// Reads the runs and their chains from the reader's position up to the end
// marker, the end of the input or a run past the block, handing every marker
// inside the block to `out`.
//
// Fast loop and careful tail, switched per record: while a word's bytes of
// input lie beyond the reader, one load refills it with input bits only, and
// the record's fields are taken without asking whether the input is used up;
// near the end, or with `fast` 0, the careful way asks before each field.
template <class Out>
DecodeEnd ReadRuns(BitReader* in, int64_t width, uint64_t count, Out* result, int fast) {
  const int64_t pixel_count = (int64_t)count;
  // A chain position this far past the block can never come back inside it
  // (steps go back at most 2 pixels, and only at widths below 3); holding it
  // there keeps long chains of row jumps from overflowing.
  const int64_t far_past = pixel_count + ((int64_t)1 << 40);
  // A copy in registers: stores to the block cannot alias it.
  Out out = *result;
  DecodeEnd how;
  int64_t run = -1;
  for (;;) {
    if (fast && CanLoadWord(in)) {
      RefillWord(in);
    } else {
      how = kEndInput;
      if (Exhausted(in)) break;
      Refill(in);
    }
    const uint32_t skip = TakeCount(in);
    how = kEndCode;
    if (skip == 0) break;
    run += skip;
    how = kEndBlockFull;
    if (run >= pixel_count) break;
    // A skip that used up the input has no index: reading zeros would only
    // erase the marker already there.
    how = kEndInput;
    if (Exhausted(in)) break;
    if (!kWholeRecords) Refill(in);
    const uint32_t index = Take(in, 8);
    out.Run((uint64_t)run, index);

    int64_t chain = run;
    for (;;) {
      // A step takes at most 25 bits: the code and a count field.
      if (in->count < (kWholeRecords ? 25 : 3)) Refill(in);
      // A vertical edge is a long stretch of code 1: as many of them at
      // once as the buffer holds, when two are next. They go forward, so
      // the last is the farthest.
      if (fast && Peek(in, 6) == 011 && in->count >= 6) {
        int straight = LeadingZeros(in->bits ^ kStraightCodes) / 3;
        if (3 * straight > in->count) straight = in->count / 3;
        if ((uint64_t)(chain + straight * width) < count) {
          out.Straight((uint64_t)chain, straight, width, index);
          Skip(in, 3 * straight);
          chain += straight * width;
          continue;
        }
      }
      const uint32_t code = Take(in, 3);
      if (code == 0) break;
      if (code == 6) {
        if (!kWholeRecords && in->count < 22) Refill(in);
        chain += width * (int64_t)TakeCount(in);
        if (chain > far_past) chain = far_past;
        continue;
      }
      chain += width + kChainOffset[code];
      if ((uint64_t)chain < count)
        out.Mark((uint64_t)chain, index);
      else if (chain > far_past)
        chain = far_past;
    }
    if (fast) run = (int64_t)out.ShortRecords(in, (uint64_t)run);
  }
  *result = out;
  return how;
}

}  // namespace

DecodeEnd DecodePaletteChainTo(const DecodeJob* job, BitCursor* end, int fast) {
  // The palette is the stream's first 768 bytes, red, green and blue,
  // whole bytes from its start; zeros past the end of the input.
  const uint64_t kPaletteBytes = 256 * 3;
  const uint64_t start = StreamStart(job);
  const uint64_t have = start >= job->source_length               ? 0
                        : job->source_length - start < kPaletteBytes ? job->source_length - start
                                                                     : kPaletteBytes;
  uint8_t palette[kPaletteBytes];
  if (have) memcpy(palette, job->source + start, (size_t)have);
  memset(palette + have, 0, (size_t)(kPaletteBytes - have));
  BitReader in = StartReader(job->source, job->source_length, start + kPaletteBytes);

  uint8_t* pixels = job->pixels;
  uint64_t block_bytes = PixelBlockBytes(job);
  uint64_t count = block_bytes ? (uint64_t)job->width * (uint64_t)job->height : 0;
  if (count * 3 > block_bytes) count = block_bytes / 3;  // fewer than 3 bytes per pixel

  DecodeEnd how = kEndBlockFull;
  if (fast && job->width >= 3 && count) {
    Colour colours[256];
    for (int k = 0; k < 256; k++)
      colours[k] = palette[3 * k + 2] | (Colour)palette[3 * k + 1] << 8 | (Colour)palette[3 * k] << 16;
    Sweep out = {pixels, colours, (size_t)count, 0, 0, 0};
    how = ReadRuns(&in, job->width, count, &out, 1);
    out.Settle((size_t)count);
    // Bytes of a block wider than 3 bytes a pixel, past the last pixel.
    if (block_bytes > count * 3) memset(pixels + count * 3, 0, (size_t)(block_bytes - count * 3));
  } else {
    if (block_bytes) memset(pixels, 0, (size_t)block_bytes);
    Plane out = {pixels};
    how = ReadRuns(&in, job->width, count, &out, 0);
    // The fill pass and the palette pass in one sweep: a pixel's index
    // depends only on its own marker and on the index of the pixel before
    // it, which is the carried index.
    uint32_t carried = 0;
    uint8_t* p = pixels;
    for (uint64_t i = 0; i < count; i++, p += 3) {
      carried = Carry(p[0], carried);
      const uint8_t* rgb = palette + 3 * carried;
      p[0] = rgb[2];
      p[1] = rgb[1];
      p[2] = rgb[0];
    }
  }

  // Runs said to start past the input read as zeros from their start.
  uint64_t bits_read = BitsRead(&in);
  if (start + kPaletteBytes > in.length) bits_read += (start + kPaletteBytes - in.length) * 8;
  end->position = bits_read >> 3;
  end->bit_mask = (uint8_t)(128u >> (bits_read & 7));
  // Bits past the input read as zeros: a field that took some of them is
  // not the stream's own, whatever it said.
  return bits_read > (uint64_t)in.length * 8 ? kEndInput : how;
}

void DecodePaletteChain(const DecodeJob* job) {
  BitCursor end;
  DecodePaletteChainTo(job, &end, kFastLoops);
}
