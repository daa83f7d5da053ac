// The chain colour coding: records of a run code, a colour and a flag, each
// flagged record followed by a chain of moves one row down that repeat its
// colour; pixels that nothing writes take the colour of the pixel before.
//
// Limits: a pixel outside the block is dropped while its chain is still
// read; a run past the last pixel ends decoding, as nothing after it can
// land inside. Bits past the end of the input read as nothing: a field cut
// short ends decoding.
#include "decode/chain.h"

#include <string.h>

#include "decode/bitreader.h"
#include "decode/fast.h"
#include "decode/pixels.h"

namespace {

// Run codes: n - 1 ones, a zero, then n bits v: a run of v + 2^n - 2. 23 or
// more ones make the end code.
const int kEndCodeOnes = 23;

// Run codes of up to 8 bits (runs 0 to 29), by the next 8 bits: the code's
// length and its run; length 0 for a longer code.
struct RunEntry {
  uint8_t length;
  uint8_t run;
};
struct ShortRuns {
  RunEntry of[256];
};
constexpr ShortRuns MakeShortRuns() {
  ShortRuns t = {};
  for (int bits = 0; bits < 256; bits++) {
    int ones = 0;
    while (ones < 8 && ((bits << ones) & 0x80)) ones++;
    int n = ones + 1;
    if (2 * n > 8) continue;
    t.of[bits].length = (uint8_t)(2 * n);
    t.of[bits].run = (uint8_t)(((bits >> (8 - 2 * n)) & ((1 << n) - 1)) + (1 << n) - 2);
  }
  return t;
}
constexpr ShortRuns kShortRuns = MakeShortRuns();

// A record's colour (blue, green, red), then its chain flag.
const int kColourBits = 24;

// The fast path looks up 8 bits right after a word load.
static_assert(kWordBits - 8 >= 8, "a word load leaves a short run code's 8 bits");

// Reads one run code. Returns 1 with its run, or 0 with *how set at the end
// code or when the code runs past the input; either way decoding ends. The
// ones of an end code need not be read to their zero: nothing is read after
// them. A code cut short still gives *run: the least it can be (its missing
// bits zero), which tells whether what was lost could have reached the
// block at all.
inline int ReadRun(BitReader* r, uint64_t* run, DecodeEnd* how) {
  Refill(r);
  // A refill leaves at least 24 bits, and bits past the input read as
  // zeros, so 23 ones are real ones.
  int ones = LeadingZeros(~r->bits);
  *how = kEndCode;
  if (ones >= kEndCodeOnes) return 0;
  *how = kEndInput;
  const int n = ones + 1;
  const uint64_t least = ((uint64_t)1 << n) - 2;
  *run = least;
  if (n > r->count) return 0;
  Skip(r, n);
  if (n > r->count) Refill(r);
  *run = (uint64_t)Peek(r, n) + least;
  if (n > r->count) return 0;
  Skip(r, n);
  return 1;
}

const Colour kUnwritten = 0xFFFFFF;

// Pixels written in place into a block filled with the marker, for the
// final pass afterwards (any pixel size of 3 bytes or more, any width).
struct Marked {
  uint8_t* block;
  uint64_t stride;
  void Record(uint64_t p, Colour c) { PutColour(block + p * stride, c); }
  void Chain(uint64_t q, Colour c) { PutColour(block + q * stride, c); }
  void Straight(uint64_t q, int moves, int64_t width, Colour c) {
    for (int k = 1; k <= moves; k++) Chain(q + (uint64_t)(k * width), c);
  }
  uint64_t PlainRecords(BitReader*, uint64_t p) { return p; }
};

// The final pass done along the way, for 3-byte pixels and rows of at least
// 3 pixels. There every move goes at least one pixel forward, so once the
// runs reach pixel p nothing writes a pixel before it again: the pixels
// before p are final and take their colour a stretch at a time, while in
// the cache. Pixels from `ahead` on are untouched: they get the marker only
// when something is written past them, and those that nothing passes take
// the previous colour outright, without a look at a marker.
struct Sweep {
  uint8_t* block;
  size_t count;  // pixels in the block
  size_t done;   // pixels before it hold their final colour
  size_t ahead;  // pixels from done to ahead hold a colour or the marker
  Colour previous;

  // Precondition: done <= to <= count. The marked pixels take the previous
  // colour by a select, not a branch: which of them a chain has written is
  // hard to foresee. Sixteen at a time that are all unwritten (most pixels
  // of a drawn picture) or all written (chains side by side) are told apart
  // first.
  //
  // Always inlined: the sweep lives in its caller's registers, never seen
  // through a pointer, which every store to the block might alias.
  __attribute__((always_inline)) void Settle(size_t to) {
    const size_t marked = to < ahead ? to : ahead;
    uint8_t* at = block + 3 * done;
    uint8_t* const end = block + 3 * marked;
    Colour last = previous;
    // Built again only when the colour has changed since.
    Colour block_of = last;
    ColourBlock fill = MakeColourBlock(last);
    // 4-byte loads: the last pixel of the block is read on its own.
    uint8_t* const loads_end = marked < count ? end : end - 3;
    while (loads_end - at >= 48) {
      if (SixteenPixelsAllOnes(at)) {
        if (block_of != last) {
          block_of = last;
          fill = MakeColourBlock(last);
        }
        PutSixteenPixels(at, fill);
      } else if (!SixteenPixelsWith(at, 255)) {
        last = GetColour(at + 45);
      } else {
        // Each pixel is read before the one before it is stored: that
        // store takes 4 bytes, reaching into it.
        Colour c = GetColourBeforeMore(at);
        for (int k = 0; k < 15; k++) {
          Colour next = GetColourBeforeMore(at + 3 * k + 3);
          last = c == kUnwritten ? last : c;
          PutColourAndOneMore(at + 3 * k, last);
          c = next;
        }
        last = c == kUnwritten ? last : c;
        PutColour(at + 45, last);
      }
      at += 48;
    }
    for (; at < end; at += 3) {
      Colour c = at < loads_end ? GetColourBeforeMore(at) : GetColour(at);
      Colour unwritten = 0u - (Colour)(c == kUnwritten);
      last = (c & ~unwritten) | (last & unwritten);
      PutColour(at, last);
    }
    if (to > marked) FillColour(end, to - marked, last);
    previous = last;
    done = to;
    if (ahead < to) ahead = to;
  }

  // Pixels [ahead, q] take the marker, and a few beyond q too, so that the
  // next chains of a picture with many (one row on, a few pixels apart)
  // find their pixels marked already. Where the runs reach q on their own
  // and no chain has passed, the pixels before q are settled outright.
  void Reach(size_t q, bool record) {
    const size_t kShortGap = 16, kMarkAhead = 32;
    if (record && q - ahead > kShortGap) {
      Settle(q);
      ahead = q + 1;
      return;
    }
    size_t to = count - q > kMarkAhead ? q + kMarkAhead : count;
    memset(block + 3 * ahead, 255, 3 * (to - ahead));
    ahead = to;
  }
  // `moves` rows straight down from q, inside the block.
  void Straight(size_t q, int moves, int64_t width, Colour c) {
    const size_t last = q + (size_t)moves * (size_t)width;
    if (last >= ahead) Reach(last, false);
    uint8_t* at = block + 3 * q;
    const ptrdiff_t row = 3 * (ptrdiff_t)width;
    for (int k = 0; k < moves; k++) PutColour(at += row, c);
  }
  // Records settle the pixels behind them a stretch at a time; where nothing
  // is marked behind them, at once, and a colour other than the marker's is
  // final at once too.
  void Record(size_t p, Colour c) {
    const size_t kStretch = 64;
    if (p >= ahead && ahead == done) {
      Settle(p);
      PutColour(block + 3 * p, c);
      ahead = p + 1;
      if (c != kUnwritten) {
        previous = c;
        done = p + 1;
      }
      return;
    }
    if (p >= ahead) Reach(p, true);
    if (p - done >= kStretch) Settle(p);
    PutColour(block + 3 * p, c);
  }
  // Records of a run of 0 to 4 and no chain, one after another where no
  // chain has gone ahead (a picture of short runs, one colour each, or
  // noise): the pixels before each take the previous colour outright, by
  // four stores of 4 bytes that may land on untouched pixels beyond it,
  // with the sweep's state in registers. `p` is where the next run starts;
  // returns where the run after the records taken starts. After one load
  // the word holds such a record whole: 64 bits counted, or 32 bits that are
  // all input though only 24 are counted, after which the reader starts
  // again at the record's end.
  size_t PlainRecords(BitReader* r, size_t p) {
    const size_t kShortRun = 4;
    if (p != done || ahead > done) return p;
    Colour last = previous;
    while (CanLoadWord(r)) {
      RefillWord(r);
      // 00 and 01: runs 0 and 1; 10 vv: runs 2 to 5; 11: longer. The two
      // lengths go different ways, not through a lookup, so that the next
      // record's position waits on a predicted branch rather than on a load.
      const uint32_t top = Peek(r, 2);
      size_t run;
      BitWord fields;
      int length;
      if (top < 2) {
        run = top;
        fields = r->bits << 2;
        length = 2;
      } else {
        run = 2 + (Peek(r, 4) & 3);
        if (top == 3 || run > kShortRun) break;
        fields = r->bits << 4;
        length = 4;
        asm("" : "+r"(fields));  // two ways, not a select
      }
      const Colour c = __builtin_bswap32((uint32_t)(fields >> (kWordBits - 32))) & 0xFFFFFFu;
      const size_t at = p + run;
      // The flag bit, the marker's colour or the block's end near go back to
      // the caller's loop, which reads the record again.
      if ((fields >> (kWordBits - kColourBits - 1) & 1) || c == kUnwritten || at + kShortRun + 1 >= count) break;
      // Where a 32-bit word's reader starts again: the record's end is 4 bits
      // before `next` to 5 after it.
      const int beyond = length + kColourBits + 1 - r->count;
      const size_t restart = r->next - (size_t)(beyond < 0);
      if (kWordBits < 64 && r->length - restart < kWordBytes) break;
      // Stores are what this loop waits on: five for any run up to 4.
      uint8_t* from = block + 3 * p;
      for (size_t k = 0; k < kShortRun; k++) PutColourAndOneMore(from + 3 * k, last);
      PutColourAndOneMore(block + 3 * at, c);
      last = c;
      if (kWordBits >= 64) {
        r->bits = fields << (kColourBits + 1);
        r->count -= length + kColourBits + 1;
      } else {
        r->next = restart;
        r->bits = 0;
        r->count = 0;
        RefillWord(r);
        Skip(r, beyond & 7);
      }
      p = at + 1;
    }
    previous = last;
    done = ahead = p;
    return p;
  }
  void Chain(size_t q, Colour c) {
    if (q >= ahead) Reach(q, false);
    PutColour(block + 3 * q, c);
  }
};

// Move codes by their first 4 bits: 01, 10 and 11 go one row down and -1,
// 0, +1 columns; 000 ends the chain; 0010 and 0011 go -2 and +2 columns.
// The columns plus 2 in 4 bits each, and the code's length less 2 in 2
// bits each, held in constants rather than read from a table, so that the
// next move waits on no load; and taken without a branch, as the moves of
// 2 columns are common in a dithered picture and hard to foresee.
const uint64_t kMoveColumns = 0x3333222211114022u;
const uint32_t kMoveLengths = 0xA5u;
// Moves 10 over a whole word: a vertical edge.
const BitWord kStraightMoves = (BitWord)0xAAAAAAAAAAAAAAAAu;

// Reads a chain's moves up to its end code from the record's pixel p.
// Returns 0 when the input ends inside a move, which ends decoding. With
// `fast`, a stretch of straight moves inside the block (a vertical edge)
// goes to the output at once.
template <class Out>
__attribute__((always_inline)) inline int ReadChain(BitReader* r, uint64_t p, Colour colour, uint64_t count,
                                                    int64_t width, Out* out, int fast) {
  // With every move forward (rows of 2 pixels or more), a chain past the
  // block never comes back, so it may stop at `count`, far from overflow.
  const bool moves_forward = width >= 2;
  int64_t q = (int64_t)p;
  for (;;) {
    if (r->count < 8) Refill(r);
    // Four straight moves ahead (8 bits 10101010) are worth counting.
    if (fast && moves_forward && Peek(r, 8) == 0xAA && r->count >= 8) {
      int straight = LeadingZeros(r->bits ^ kStraightMoves) >> 1;
      if (2 * straight > r->count) straight = r->count >> 1;
      if ((uint64_t)(q + straight * width) < count) {
        out->Straight((uint64_t)q, straight, width, colour);
        Skip(r, 2 * straight);
        q += straight * width;
        continue;
      }
    }
    const uint32_t code = Peek(r, 4);
    const int length = 2 + (int)((kMoveLengths >> (2 * code)) & 3);
    if (length > r->count) return 0;
    Skip(r, length);
    if (code < 2) return 1;
    q += width + (int64_t)((kMoveColumns >> (4 * code)) & 15) - 2;
    // A negative q (only for width 1) casts to a huge index and is skipped.
    if ((uint64_t)q < count)
      out->Chain((uint64_t)q, colour);
    else if (moves_forward && q > (int64_t)count)
      q = (int64_t)count;
  }
}

// Reads the records and chains up to the end code, the end of the input or
// a run past the block, handing every pixel inside the block to `out`.
//
// Fast loop and careful tail, switched per record: while a word's bytes of
// input lie beyond the reader, a short run code (up to 8 bits) is taken by
// one lookup after one load; anything else, or with `fast` 0 everything,
// goes through ReadRun, which checks each field against the input's end.
template <class Out>
DecodeEnd ReadRecords(const DecodeJob* job, Out* result, int fast) {
  const uint64_t count = (uint64_t)job->width * (uint64_t)job->height;
  const int64_t width = job->width;
  BitReader r = StartReader(job->source, job->source_length, StreamStart(job));
  // A copy in registers: stores to the block cannot alias it.
  Out out = *result;
  DecodeEnd how;
  uint64_t p = 0;
  for (;;) {
    uint64_t run;
    RunEntry e = {0, 0};
    if (fast && CanLoadWord(&r)) {
      RefillWord(&r);
      e = kShortRuns.of[Peek(&r, 8)];
    }
    if (e.length) {
      run = e.run;
      Skip(&r, e.length);
    } else if (!ReadRun(&r, &run, &how)) {
      // A stream cut inside its last run code lost nothing if no record it
      // could have led to lies inside the block (the end code's ones, say).
      if (how == kEndInput && run >= count - p) how = kEndBlockFull;
      break;
    }
    p += run;
    // p never decreases, so no later record can land inside the block.
    how = kEndBlockFull;
    if (p >= count) break;
    how = kEndInput;
    if (r.count < kColourBits + 1) Refill(&r);
    if (r.count < kColourBits) break;
    // Fields blue, green, red: the first is the colour's low byte.
    Colour colour = __builtin_bswap32(Take(&r, kColourBits)) >> 8;
    out.Record(p, colour);
    if (r.count < 1) Refill(&r);
    if (r.count < 1) break;
    if (Take(&r, 1) && !ReadChain(&r, p, colour, count, width, &out, fast)) break;
    p += 1;
    if (fast) p = out.PlainRecords(&r, p);
  }
  *result = out;
  return how;
}

}  // namespace

DecodeEnd DecodeChainRecordsTo(const DecodeJob* job) {
  uint64_t total = PixelBlockBytes(job);
  if (total == 0) return kEndBlockFull;
  // Every write sets three bytes; a narrower pixel would run past the block,
  // so such a job gets black rather than a colour half in the next pixel.
  if (job->bytes_per_pixel < 3) {
    memset(job->pixels, 0, (size_t)total);
    return kEndBlockFull;
  }
  memset(job->pixels, 255, (size_t)total);
  Marked out = {job->pixels, (uint64_t)job->bytes_per_pixel};
  return ReadRecords(job, &out, 0);
}

void DecodeChainRecords(const DecodeJob* job) { DecodeChainRecordsTo(job); }

void FillUnwrittenPixels(const DecodeJob* job) {
  uint64_t total = PixelBlockBytes(job);
  if (total == 0 || job->bytes_per_pixel < 3) return;
  const uint64_t stride = (uint64_t)job->bytes_per_pixel;
  Colour previous = 0;
  for (uint8_t *at = job->pixels, *end = job->pixels + total; at < end; at += stride) {
    Colour c = GetColour(at);
    if (c == kUnwritten)
      PutColour(at, previous);
    else
      previous = c;
  }
}

void DecodeChainInTwoPasses(const DecodeJob* job) {
  DecodeChainRecords(job);
  FillUnwrittenPixels(job);
}

DecodeEnd DecodeChainStream(const DecodeJob* job, int fast) {
  uint64_t total = PixelBlockBytes(job);
  if (total == 0) return kEndBlockFull;
  if (job->bytes_per_pixel != 3 || job->width < 3) {
    DecodeEnd how = DecodeChainRecordsTo(job);
    FillUnwrittenPixels(job);
    return how;
  }
  const size_t count = (size_t)((uint64_t)job->width * (uint64_t)job->height);
  Sweep out = {job->pixels, count, 0, 0, 0};
  DecodeEnd how = ReadRecords(job, &out, fast);
  out.Settle(count);
  return how;
}

void DecodeChain(const DecodeJob* job) { DecodeChainStream(job, kFastLoops); }
