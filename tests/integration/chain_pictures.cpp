// Chain-coded pictures of every form decode to the pictures they were made
// from, by file and by memory input.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encode/encode.h"
#include "tests/integration/harness.h"
#include "tests/support/bit_writer.h"
#include "tests/support/random.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Colour {
  uint8_t b, g, r;
};

// A picture of slanting stripes with single dots, built as a list of records
// at the same time as its pixels, so that the expected bytes do not come from
// any decoder. Stripe k begins at column edge[k][y] in row y; edge 0 is
// column 0 in every row. Each stripe's record in row 0 carries a chain down
// the whole picture along its edge. A dot is a record of its own colour and a
// record after it that gives the stripe's colour back.
struct Record {
  uint64_t pixel;
  Colour colour;
  std::vector<int> moves;  // columns relative to straight down, -2 to 2
};

const int kStripes = 9;

struct StripePicture {
  int width, height;
  std::vector<Record> records;
  Bytes pixels;
};

StripePicture MakeStripes(int width, int height, uint32_t seed) {
  Random rng = {seed};
  StripePicture pic;
  pic.width = width;
  pic.height = height;
  Colour colours[kStripes];
  for (int k = 0; k < kStripes; k++)
    colours[k] = {(uint8_t)rng.Next(), (uint8_t)(k * 30), (uint8_t)rng.Next()};
  colours[3] = {255, 255, 254};  // near white is an ordinary colour
  colours[5] = {0, 0, 0};
  // Edges wander by up to two columns a row within 20 columns of evenly
  // spaced homes, so stripes never meet.
  std::vector<std::vector<int>> edge(kStripes, std::vector<int>(height));
  const int spacing = width / kStripes;
  for (int k = 0; k < kStripes; k++) {
    int home = k * spacing, reach = k ? 20 : 0;
    edge[k][0] = home;
    for (int y = 1; y < height; y++) {
      int x = edge[k][y - 1] + (int)(rng.Next() % 5) - 2;
      edge[k][y] = std::max(home - reach, std::min(home + reach, x));
    }
  }
  pic.pixels.resize((size_t)width * height * 3);
  for (int y = 0; y < height; y++) {
    int k = 0;
    for (int x = 0; x < width; x++) {
      while (k + 1 < kStripes && x >= edge[k + 1][y]) k++;
      memcpy(&pic.pixels[((size_t)y * width + x) * 3], &colours[k], 3);
    }
  }
  for (int k = 0; k < kStripes; k++) {
    Record rec = {(uint64_t)edge[k][0], colours[k], {}};
    for (int y = 1; y < height; y++) rec.moves.push_back(edge[k][y] - edge[k][y - 1]);
    pic.records.push_back(rec);
  }
  // Dots away from the edges; their second record restores the stripe.
  for (int i = 0; i < 400; i++) {
    int y = 1 + (int)(rng.Next() % (height - 1));
    int x = 1 + (int)(rng.Next() % (width - 3));
    bool near_edge = false;
    for (int k = 0; k < kStripes; k++)
      if (x >= edge[k][y] - 1 && x <= edge[k][y] + 1) near_edge = true;
    if (near_edge) continue;
    size_t at = (size_t)y * width + x;
    Colour dot = {(uint8_t)rng.Next(), 7, 7}, back;
    memcpy(&back, &pic.pixels[(at + 1) * 3], 3);
    bool taken = false;
    for (const Record& r : pic.records)
      if (r.pixel >= at - 1 && r.pixel <= at + 2) taken = true;
    if (taken) continue;
    memcpy(&pic.pixels[at * 3], &dot, 3);
    pic.records.push_back({at, dot, {}});
    pic.records.push_back({at + 1, back, {}});
  }
  std::sort(pic.records.begin(), pic.records.end(),
            [](const Record& a, const Record& b) { return a.pixel < b.pixel; });
  return pic;
}

Bytes StreamOf(const StripePicture& pic) {
  static const uint32_t kMoveCodes[5][2] = {{2, 4}, {1, 2}, {2, 2}, {3, 2}, {3, 4}};  // -2 .. 2
  BitWriter w;
  uint64_t next = 0;  // the pixel a run of 0 would name
  for (const Record& rec : pic.records) {
    PutChainRun(&w, rec.pixel - next);
    w.PutByte(rec.colour.b);
    w.PutByte(rec.colour.g);
    w.PutByte(rec.colour.r);
    w.Put(rec.moves.empty() ? 0 : 1, 1);
    if (!rec.moves.empty()) {
      for (int m : rec.moves) w.Put(kMoveCodes[m + 2][0], (int)kMoveCodes[m + 2][1]);
      w.Put(0, 3);
    }
    next = rec.pixel + 1;
  }
  w.PutOnes(23);
  w.Put(0, 1);
  return w.bytes;
}

}  // namespace

CONTRACT_TEST(ChainPicturesDecodeExactly) {
  struct Case {
    const char* name;
    GdForm form;
    char letter;  // 0: no letter
  } cases[] = {
      {"gd2P", kFormGd2, 'P'},        {"gd2p", kFormGd2, 'p'},        {"gd3P", kFormGd3, 'P'}, {"gd3p", kFormGd3, 'p'},
      {"barP", kFormHeaderless, 'P'}, {"barp", kFormHeaderless, 'p'}, {"bare", kFormHeaderless, 0},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const GdVariantRow& row = coded::FormRow(c.form);
    StripePicture pic = MakeStripes(row.width, row.height, seed++);
    Bytes stream = StreamOf(pic);
    Bytes picture;
    if (FormDigit(c.form)) {
      picture = coded::Headered(FormDigit(c.form), c.letter, stream);
    } else if (c.letter) {
      picture = coded::Headerless(c.letter, stream);
    } else {
      picture = stream;
      // Detection must see neither a letter nor "GD" here.
      GdVariant variant = -1;
      CHECK(DetectVariantInMemory(&kPortableTextOps, nullptr, picture.data(), picture.size(), &variant));
      CHECK_EQ(variant, coded::VariantOf(kFormHeaderless, 0));
    }
    // The picture sits at a non-zero offset inside a larger file.
    Decoded by_file = CheckDecodesTo(plugin, picture, pic.pixels, std::string("chain_") + c.name + ".gd", 77, 0x5A);
    if (by_file.header.size() == 40) {
      int32_t w, h;
      memcpy(&w, by_file.header.data() + 4, 4);
      memcpy(&h, by_file.header.data() + 8, 4);
      CHECK_EQ(w, row.width);
      CHECK_EQ(h, row.height);
    }
  }
}

// A stream cut short still gives a whole picture, and no pixel of it is
// left at the unwritten marker.
CONTRACT_TEST(ChainPictureCutShortIsStillWhole) {
  const GdVariantRow& row = coded::FormRow(kFormHeaderless);
  StripePicture pic = MakeStripes(row.width, row.height, 99);
  Bytes stream = StreamOf(pic);
  stream.resize(stream.size() / 2);
  Decoded d = DecodeMemory(plugin, coded::Headerless('P', stream));
  CHECK_EQ(d.result, 0);
  CHECK_EQ(d.pixels.size(), (size_t)row.width * row.height * 3);
  size_t white = 0;
  for (size_t i = 0; i + 2 < d.pixels.size(); i += 3)
    if (d.pixels[i] == 255 && d.pixels[i + 1] == 255 && d.pixels[i + 2] == 255) white++;
  CHECK_EQ(white, 0);
  // The first rows come before the cut and are exact.
  CHECK(memcmp(d.pixels.data(), pic.pixels.data(), (size_t)row.width * 3) == 0);
}

// The encoder's streams read back through the plug-in.
CONTRACT_TEST(EncodedChainPicturesDecodeExactly) {
  for (GdForm form : {kFormGd2, kFormGd3}) {
    const GdVariantRow& c = coded::FormRow(form);
    Bytes pixels = PatternPixels(c.width, c.height, 5);
    // Wide flat bands over the pattern, for chains to carry; no pure white.
    for (size_t i = 0; i < pixels.size(); i += 3) {
      size_t x = (i / 3) % c.width, y = (i / 3) / c.width;
      if ((x + y / 3) % 97 < 60) pixels[i] = pixels[i + 1] = pixels[i + 2] = (uint8_t)(x / 97 * 20);
      if (pixels[i] == 255 && pixels[i + 1] == 255 && pixels[i + 2] == 255) pixels[i] = 254;
    }
    Bytes stream;
    const char* why = nullptr;
    CHECK_EQ(EncodeChain(pixels.data(), c.width, c.height, &stream, &why), 1);
    Decoded d = DecodeMemory(plugin, coded::Headered(FormDigit(form), 'P', stream));
    CHECK_EQ(d.result, 0);
    CHECK(d.pixels == pixels);
  }
}
