// Uncompressed pictures decode to exactly their stored bytes.
#include <string.h>

#include "tests/integration/harness.h"

CONTRACT_TEST(RawPicturesDecodeExactly) {
  for (GdForm form : {kFormGd2, kFormGd3}) {
    const GdVariantRow& row = coded::FormRow(form);
    const char digit = FormDigit(form);
    std::vector<uint8_t> pixels = PatternPixels(row.width, row.height, (uint32_t)digit);
    std::vector<uint8_t> picture = coded::Headered(digit, 'b', pixels);
    // The picture sits at a non-zero offset inside a larger file.
    Decoded by_file = CheckDecodesTo(plugin, picture, pixels, std::string("raw") + digit + ".gd", 1234, 0x5A);
    const int32_t expected_header[] = {40, row.width, row.height};
    for (int i = 0; i < 3 && by_file.header.size() == 40; i++) {
      int32_t v;
      memcpy(&v, by_file.header.data() + 4 * i, 4);
      CHECK_EQ(v, expected_header[i]);
    }
  }
}
