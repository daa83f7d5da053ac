// LZ pictures of every size decode to the pixels they were coded from.
#include <string.h>

#include "encode/encode.h"
#include "tests/integration/harness.h"

CONTRACT_TEST(LzPicturesDecodeExactly) {
  struct Case {
    const char* name;
    GdForm form;
    char mode;
  } cases[] = {{"lz.gd", kFormHeaderless, 'L'}, {"lz2.gd", kFormGd2, 'l'}, {"lz3.dcl", kFormGd3, 'L'}};
  for (const Case& c : cases) {
    const int width = coded::FormRow(c.form).width, height = coded::FormRow(c.form).height;
    std::vector<uint8_t> pixels = PatternPixels(width, height, (uint32_t)width + (uint32_t)c.mode);
    // The upper half repeats rows from far below, and runs of one colour,
    // so that the stream holds copies of every reach.
    size_t row = (size_t)width * 3;
    for (int y = height / 2; y < height; y++) {
      memcpy(&pixels[y * row], &pixels[(y - 13 - y % 11) * row], row);
      memset(&pixels[y * row + (y % 40) * 30], y, (size_t)(y % 7) * 50);
    }
    std::vector<uint8_t> stream;
    CHECK_EQ(EncodeLz(pixels.data(), width, height, &stream), 1);
    std::vector<uint8_t> picture = c.form == kFormHeaderless ? coded::Headerless(c.mode, stream)
                                                             : coded::Headered(FormDigit(c.form), c.mode, stream);
    CheckDecodesTo(plugin, picture, pixels, c.name, 77, 0x3C);
  }
}

// Runs that repeat every 1 to 7 bytes, long enough to be coded as strings of
// the longest copy from the same distance, which the decoders store a
// period at a time: each row has its own period and phase, and a few runs
// break off at odd points, one just before the block's end.
CONTRACT_TEST(LzRunsOfEveryPeriodDecodeExactly) {
  const int width = coded::FormRow(kFormGd2).width, height = coded::FormRow(kFormGd2).height;
  const size_t row = (size_t)width * 3;
  std::vector<uint8_t> pixels((size_t)height * row);
  Random rng = SeededRandom(12345);
  for (int y = 0; y < height; y++) {
    const size_t period = 1 + (size_t)y % 7;
    uint8_t pattern[7];
    for (size_t k = 0; k < period; k++) pattern[k] = (uint8_t)(rng.Next() >> 24);
    // A break of a few other bytes somewhere in most rows.
    const size_t break_at = (size_t)(y * 37) % row, break_length = (size_t)y % 5;
    for (size_t x = 0; x < row; x++)
      pixels[y * row + x] = x >= break_at && x < break_at + break_length ? (uint8_t)(x ^ y) : pattern[(x + y) % period];
  }
  pixels[pixels.size() - 7] ^= 0x55;
  std::vector<uint8_t> stream;
  CHECK_EQ(EncodeLz(pixels.data(), width, height, &stream), 1);
  std::vector<uint8_t> picture = coded::Headered('2', 'l', stream);
  Decoded got = DecodeMemory(plugin, picture);
  CHECK_EQ(got.result, 0);
  CHECK(got.pixels == pixels);
}
