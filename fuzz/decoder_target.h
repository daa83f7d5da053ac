// The common body of the decoder fuzz targets. The input is one shape byte
// and then the stream, which the decoder gets as its whole, length-bounded
// source (no copy: past its end lies the fuzzer's redzone). The shape byte
// picks a small block of 1 to 92 by 1 to 22 pixels: every row-end and
// block-end rule is met there just as in a real picture (odd widths meet
// the chains' row-end rules), and the fuzzer runs fast, the more so as most
// shapes are smaller still; real sizes are the picture target's. The block
// is exactly the decoder's size.
//
// Checks: the decoder's fast and careful ways give the same pixels and stop
// reading at the same place, they write every byte (the two runs go over
// blocks poisoned with different bytes), and the pixels are the reference
// decoder's.
#ifndef VESK_FUZZ_DECODER_TARGET_H
#define VESK_FUZZ_DECODER_TARGET_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <utility>
#include <vector>

#include "decode/decode.h"

struct Shape {
  int32_t width, height;
};

// Widths: one and two pixels (the careful way only), three (the narrowest
// rows of the fast way), up to rows longer than the 64-pixel stretches of
// the fills along the way. Heights up to 22 rows, for long chains. The two
// top bits are free.
inline Shape PickShape(uint8_t s) {
  static const int32_t kWidths[8] = {1, 2, 3, 4, 7, 16, 33, 92};
  static const int32_t kHeights[8] = {1, 2, 3, 5, 8, 12, 16, 22};
  return Shape{kWidths[(s >> 3) & 7], kHeights[s & 7]};
}

// Shapes for seeds: 4 by 1 and 4 by 3 (the worked examples'), 33 by 12, and
// the largest, 92 by 22.
const uint8_t kShape4x1 = 3 << 3 | 0, kShape4x3 = 3 << 3 | 2;
const uint8_t kSeedShape = 6 << 3 | 5, kLargestShape = 7 << 3 | 7;

inline void FuzzFail(const char* what, const DecodeJob& job) {
  fprintf(stderr, "fuzz: %s (width %d, height %d, %llu bytes of stream)\n", what, job.width, job.height,
          (unsigned long long)job.source_length);
  abort();
}

// One way of decoding; it stores where reading ended, where it can tell, and
// says how decoding stopped.
typedef DecodeEnd (*DecodeWay)(const DecodeJob* job, BitCursor* end);

// A block of exactly `bytes` for `role`, kept from run to run: fresh pages
// for every run would spend most of the fuzzer's time in page faults. Its
// size is still exact, so a write past it lands in the redzone.
inline uint8_t* KeptBlock(int role, size_t bytes) {
  static std::map<std::pair<int, size_t>, std::vector<uint8_t>> kept;
  std::vector<uint8_t>& v = kept[std::make_pair(role, bytes)];
  if (v.size() != bytes) v.assign(bytes, 0);
  return v.data();
}

// Runs the two ways and `reference` on the same stream, each into a block
// poisoned its own way.
inline void RunDecoderTarget(DecodeWay fast, DecodeWay careful, void (*reference)(const DecodeJob*),
                             const uint8_t* data, size_t size) {
  if (size < 1) return;
  Shape shape = PickShape(data[0]);
  DecodeJob job = {};
  job.source = data + 1;
  job.source_length = size - 1;
  job.stream_offset = 0;
  job.width = shape.width;
  job.height = shape.height;
  job.bit_count = 24;
  job.bytes_per_pixel = 3;
  size_t bytes = (size_t)PixelBlockBytes(&job);
  uint8_t* first = KeptBlock(0, bytes);
  uint8_t* second = KeptBlock(1, bytes);
  uint8_t* expected = KeptBlock(2, bytes);
  memset(first, 0xA5, bytes);
  memset(second, 0x5A, bytes);
  memset(expected, 0x3C, bytes);
  BitCursor fast_end = {0, 0}, careful_end = {0, 0};
  job.pixels = first;
  DecodeEnd fast_how = fast(&job, &fast_end);
  job.pixels = second;
  DecodeEnd careful_how = careful(&job, &careful_end);
  if (fast_how != careful_how) FuzzFail("fast and careful decoding stop for different reasons", job);
  if (memcmp(first, second, bytes) != 0)
    FuzzFail("fast and careful decoding differ, or a byte of the block is left unwritten", job);
  if (fast_end.position != careful_end.position || fast_end.bit_mask != careful_end.bit_mask)
    FuzzFail("fast and careful decoding stop reading at different places", job);
  job.pixels = expected;
  reference(&job);
  if (memcmp(first, expected, bytes) != 0) FuzzFail("the decoder and the reference decoder disagree", job);
}

#endif
