// The C API: what vesk_identify says of whole, cut, damaged and foreign
// inputs, and vesk_decode's layouts against the DIB block.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/vesk.h"
#include "tests/support/coded_pictures.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes ReadSample(const std::string& name) {
  Bytes bytes;
  coded::ReadWholeFile(std::string(VESK_SAMPLES_DIR) + "/" + name, &bytes);
  return bytes;
}

struct Sample {
  const char* name;
  vesk_form form;
  vesk_coding coding;
  char letter;
};

const Sample kSamples[] = {
    {"gradients-gd2-lz-lower.gd", VESK_FORM_GD2, VESK_CODING_LZ, 'l'},
    {"gradients-gd3-chain.gd", VESK_FORM_GD3, VESK_CODING_CHAIN, 'P'},
    {"gradients-gd3-lz-lower.gd", VESK_FORM_GD3, VESK_CODING_LZ, 'l'},
    {"gradients-headerless-chain-bare.dcl", VESK_FORM_HEADERLESS, VESK_CODING_CHAIN, 0},
    {"gradients-headerless-lz-lower.dcl", VESK_FORM_HEADERLESS, VESK_CODING_LZ, 'l'},
    {"shapes-gd2-chain-lower.gd", VESK_FORM_GD2, VESK_CODING_CHAIN, 'p'},
    {"shapes-headerless-chain.dcl", VESK_FORM_HEADERLESS, VESK_CODING_CHAIN, 'P'},
    {"shapes-headerless-lz.dcl", VESK_FORM_HEADERLESS, VESK_CODING_LZ, 'L'},
    {"shapes.hhp", VESK_FORM_HHP, VESK_CODING_PALETTE, 0},
    {"testcard-gd2-chain.gd", VESK_FORM_GD2, VESK_CODING_CHAIN, 'P'},
    {"testcard-gd2-lz.gd", VESK_FORM_GD2, VESK_CODING_LZ, 'L'},
    {"testcard-gd2-raw.gd", VESK_FORM_GD2, VESK_CODING_RAW, 'b'},
    {"testcard-gd3-chain-lower.gd", VESK_FORM_GD3, VESK_CODING_CHAIN, 'p'},
    {"testcard-gd3-lz.gd", VESK_FORM_GD3, VESK_CODING_LZ, 'L'},
    {"testcard-gd3-raw.gd", VESK_FORM_GD3, VESK_CODING_RAW, 'b'},
    {"testcard-headerless-chain-lower.dcl", VESK_FORM_HEADERLESS, VESK_CODING_CHAIN, 'p'},
    {"testcard.hhp", VESK_FORM_HHP, VESK_CODING_PALETTE, 0},
};

// Decodes into a buffer poisoned with `poison`; the status and the buffer.
vesk_status Decode(const Bytes& in, const vesk_info& info, vesk_layout layout, size_t stride, uint8_t poison,
                   Bytes* out) {
  out->assign(vesk_buffer_size(&info, layout, stride), poison);
  return vesk_decode(in.data(), in.size(), &info, layout, out->data(), stride, out->size());
}

TEST(Api, EverySampleIsIdentifiedAndDecodesWhole) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    Bytes in = ReadSample(s.name);
    ASSERT_FALSE(in.empty());
    vesk_info info;
    ASSERT_EQ(vesk_identify(in.data(), in.size(), s.name, VESK_FORM_ANY, &info), VESK_OK);
    EXPECT_EQ(info.form, s.form);
    EXPECT_EQ(info.coding, s.coding);
    EXPECT_EQ(info.mode_letter, s.letter);
    EXPECT_EQ(info.refusal, VESK_REFUSAL_NONE);
    ASSERT_TRUE(info.variant >= 0 && info.variant < kVariantCount);
    const GdVariantRow& row = GdVariantTable[info.variant];
    EXPECT_EQ(info.width, row.width);
    EXPECT_EQ(info.height, row.height);
    EXPECT_EQ(info.stream_offset, (uint32_t)row.stream_offset);
    // Every byte written: two poisons give the same block.
    Bytes a, b;
    EXPECT_EQ(Decode(in, info, VESK_LAYOUT_BGR_BOTTOM_UP, 0, 0x00, &a), VESK_OK);
    EXPECT_EQ(Decode(in, info, VESK_LAYOUT_BGR_BOTTOM_UP, 0, 0xFF, &b), VESK_OK);
    EXPECT_TRUE(a == b);
  }
}

// Top-down RGB and RGBA rows, with and without padding, are the DIB block
// turned over with red and blue swapped; padding is zero, alpha opaque.
TEST(Api, LayoutsAreTheDibBlockTurnedOver) {
  for (const char* name : {"testcard-gd3-lz.gd", "shapes.hhp", "testcard-gd2-chain.gd"}) {
    SCOPED_TRACE(name);
    Bytes in = ReadSample(name);
    vesk_info info;
    ASSERT_EQ(vesk_identify(in.data(), in.size(), name, VESK_FORM_ANY, &info), VESK_OK);
    const size_t w = (size_t)info.width, h = (size_t)info.height;
    Bytes dib;
    ASSERT_EQ(Decode(in, info, VESK_LAYOUT_BGR_BOTTOM_UP, 0, 0x11, &dib), VESK_OK);
    struct Case {
      vesk_layout layout;
      size_t bpp, stride;
    } cases[] = {{VESK_LAYOUT_RGB, 3, 0},      {VESK_LAYOUT_RGB, 3, 3 * w + 5},
                 {VESK_LAYOUT_RGBA, 4, 0},     {VESK_LAYOUT_RGBA, 4, 4 * w + 64},
                 {VESK_LAYOUT_BGR_BOTTOM_UP, 3, 3 * w + 7}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "layout " << c.layout << " stride " << c.stride);
      Bytes out;
      ASSERT_EQ(Decode(in, info, c.layout, c.stride, 0xA5, &out), VESK_OK);
      const size_t stride = c.stride ? c.stride : c.bpp * w;
      ASSERT_EQ(out.size(), stride * (h - 1) + c.bpp * w);
      size_t wrong = 0, padding = 0;
      for (size_t y = 0; y < h; y++) {
        const size_t from = c.layout == VESK_LAYOUT_BGR_BOTTOM_UP ? y : h - 1 - y;
        for (size_t x = 0; x < w; x++) {
          const uint8_t* d = &dib[(from * w + x) * 3];
          const uint8_t* o = &out[y * stride + x * c.bpp];
          if (c.layout == VESK_LAYOUT_BGR_BOTTOM_UP)
            wrong += memcmp(d, o, 3) != 0;
          else
            wrong += o[0] != d[2] || o[1] != d[1] || o[2] != d[0] || (c.bpp == 4 && o[3] != 255);
        }
        if (y + 1 < h)
          for (size_t k = c.bpp * w; k < stride; k++) padding += out[y * stride + k] != 0;
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_EQ(padding, 0u);
    }
  }
}

TEST(Api, PictureCutShortIsTruncatedAndStillFullyWritten) {
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.name);
    Bytes whole = ReadSample(s.name);
    vesk_info info;
    ASSERT_EQ(vesk_identify(whole.data(), whole.size(), s.name, VESK_FORM_ANY, &info), VESK_OK);
    const size_t stream = whole.size() - info.stream_offset;
    for (size_t keep : {stream / 2, (size_t)3}) {
      Bytes cut(whole.begin(), whole.begin() + (long)(info.stream_offset + keep));
      vesk_info again;
      ASSERT_EQ(vesk_identify(cut.data(), cut.size(), s.name, VESK_FORM_ANY, &again), VESK_OK);
      Bytes a, b;
      EXPECT_EQ(Decode(cut, again, VESK_LAYOUT_RGBA, 0, 0x00, &a), VESK_TRUNCATED) << keep;
      EXPECT_EQ(Decode(cut, again, VESK_LAYOUT_RGBA, 0, 0xFF, &b), VESK_TRUNCATED) << keep;
      EXPECT_TRUE(a == b) << keep;
    }
  }
}

Bytes Headered(char digit, char letter, size_t size) { return coded::HeaderedOfSize(digit, letter, size); }

TEST(Api, RefusalsSayWhy) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* name;
    vesk_form form;
    vesk_refusal refusal;
  } cases[] = {
      {"empty, named .GD", {}, "a.gd", VESK_FORM_ANY, VESK_REFUSAL_SHORT},
      {"empty, named .HHP", {}, "a.HHP", VESK_FORM_ANY, VESK_REFUSAL_NO_STREAM},
      {"empty, palette form asked", {}, nullptr, VESK_FORM_HHP, VESK_REFUSAL_NO_STREAM},
      {"two bytes", {'L', 0}, nullptr, VESK_FORM_ANY, VESK_REFUSAL_SHORT},
      {"a PNG's name", {'L', 0, 1, 2}, "a.png", VESK_FORM_ANY, VESK_REFUSAL_NAME},
      {"no extension", {'L', 0, 1, 2}, "picture", VESK_FORM_ANY, VESK_REFUSAL_NAME},
      {"GD4", {'G', 'D', '4', 0}, "a.gd", VESK_FORM_ANY, VESK_REFUSAL_DIGIT},
      {"GD2 cut before its letter", Headered('2', 'L', coded::ModeOffset('2')), nullptr, VESK_FORM_ANY, VESK_REFUSAL_NO_LETTER},
      {"GD3 with letter x", Headered('3', 'x', 20000), "a.dcl", VESK_FORM_ANY, VESK_REFUSAL_LETTER},
      {"GD2 with letter 0", Headered('2', 0, 20000), nullptr, VESK_FORM_ANY, VESK_REFUSAL_LETTER},
      {"GD2 without a stream byte", Headered('2', 'P', coded::FormRow(kFormGd2).stream_offset), "a.gd", VESK_FORM_ANY, VESK_REFUSAL_NO_STREAM},
      {"headerless letter only", {'L', 0}, nullptr, VESK_FORM_HEADERLESS, VESK_REFUSAL_SHORT},
      {"GD2 asked to be GD3", Headered('2', 'P', coded::ModeOffset('2') + 72), nullptr, VESK_FORM_GD3, VESK_REFUSAL_FORM},
      {"headerless asked to be GD2", {'P', 0, 1, 2, 3}, nullptr, VESK_FORM_GD2, VESK_REFUSAL_FORM},
  };
  for (const Case& c : cases) {
    vesk_info info;
    info.refusal = VESK_REFUSAL_NONE;
    EXPECT_EQ(vesk_identify(c.bytes.data(), c.bytes.size(), c.name, c.form, &info), VESK_NOT_GD) << c.what;
    EXPECT_EQ(info.refusal, c.refusal) << c.what;
    EXPECT_NE(std::string(vesk_refusal_text(info.refusal)), "") << c.what;
  }
}

// Bytes with no name can still be read in the palette form, and only when
// the caller says so; a name of another extension does not override it.
TEST(Api, ThePaletteFormIsTheCallersWordWithoutAName) {
  Bytes in = ReadSample("testcard.hhp");
  vesk_info by_name, by_word, by_content;
  ASSERT_EQ(vesk_identify(in.data(), in.size(), "TESTCARD.HHP", VESK_FORM_ANY, &by_name), VESK_OK);
  ASSERT_EQ(vesk_identify(in.data(), in.size(), nullptr, VESK_FORM_HHP, &by_word), VESK_OK);
  ASSERT_EQ(vesk_identify(in.data(), in.size(), "x.bin", VESK_FORM_HHP, &by_word), VESK_OK);
  ASSERT_EQ(vesk_identify(in.data(), in.size(), nullptr, VESK_FORM_ANY, &by_content), VESK_OK);
  EXPECT_EQ(by_word.variant, by_name.variant);
  EXPECT_NE(by_content.form, VESK_FORM_HHP);  // the palette's first bytes read as some other form
  Bytes a, b;
  EXPECT_EQ(Decode(in, by_name, VESK_LAYOUT_RGB, 0, 0, &a), VESK_OK);
  EXPECT_EQ(Decode(in, by_word, VESK_LAYOUT_RGB, 0, 0, &b), VESK_OK);
  EXPECT_TRUE(a == b);
}

TEST(Api, BadArgumentsAreRefusedWithoutWriting) {
  Bytes in = ReadSample("shapes-headerless-lz.dcl");
  vesk_info info;
  ASSERT_EQ(vesk_identify(in.data(), in.size(), nullptr, VESK_FORM_ANY, &info), VESK_OK);
  const size_t need = vesk_buffer_size(&info, VESK_LAYOUT_RGB, 0);
  const size_t w = (size_t)info.width, h = (size_t)info.height;
  EXPECT_EQ(need, w * h * 3u);
  EXPECT_EQ(vesk_buffer_size(&info, VESK_LAYOUT_RGBA, 4 * w + 4), (4u * w + 4u) * (h - 1) + 4u * w);
  EXPECT_EQ(vesk_buffer_size(&info, VESK_LAYOUT_RGBA, 4 * w - 1), 0u);
  EXPECT_EQ(vesk_buffer_size(&info, (vesk_layout)7, 0), 0u);

  Bytes out(need + 16, 0x77);
  vesk_info forged = info;
  forged.variant = 16;
  vesk_info resized = info;
  resized.height = 400;
  struct Case {
    const char* what;
    const uint8_t* data;
    size_t length;
    const vesk_info* info;
    int layout;
    uint8_t* out;
    size_t stride, size;
  } cases[] = {
      {"no input", nullptr, in.size(), &info, VESK_LAYOUT_RGB, out.data(), 0, need},
      {"no info", in.data(), in.size(), nullptr, VESK_LAYOUT_RGB, out.data(), 0, need},
      {"no buffer", in.data(), in.size(), &info, VESK_LAYOUT_RGB, nullptr, 0, need},
      {"unknown layout", in.data(), in.size(), &info, 9, out.data(), 0, need},
      {"buffer a byte short", in.data(), in.size(), &info, VESK_LAYOUT_RGB, out.data(), 0, need - 1},
      {"stride below a row", in.data(), in.size(), &info, VESK_LAYOUT_RGB, out.data(), 3 * w - 3, need},
      {"variant out of the table", in.data(), in.size(), &forged, VESK_LAYOUT_RGB, out.data(), 0, need},
      {"size not the variant's", in.data(), in.size(), &resized, VESK_LAYOUT_RGB, out.data(), 0, need},
      {"input shorter than the info's", in.data(), info.stream_offset, &info, VESK_LAYOUT_RGB, out.data(), 0, need},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vesk_decode(c.data, c.length, c.info, (vesk_layout)c.layout, c.out, c.stride, c.size),
              VESK_BAD_ARGUMENT)
        << c.what;
  }
  EXPECT_EQ(out, Bytes(need + 16, 0x77));
  EXPECT_EQ(vesk_identify(in.data(), in.size(), nullptr, VESK_FORM_ANY, nullptr), VESK_BAD_ARGUMENT);
  EXPECT_EQ(vesk_identify(nullptr, 5, nullptr, VESK_FORM_ANY, &info), VESK_BAD_ARGUMENT);
  EXPECT_EQ(vesk_identify(in.data(), in.size(), nullptr, (vesk_form)9, &info), VESK_BAD_ARGUMENT);
}

TEST(Api, EveryStatusAndNameHasItsText) {
  std::vector<std::string> texts;
  for (int s = VESK_OK; s <= VESK_BAD_ARGUMENT; s++) texts.push_back(vesk_status_text((vesk_status)s));
  for (int r = VESK_REFUSAL_NONE; r <= VESK_REFUSAL_FORM; r++) texts.push_back(vesk_refusal_text((vesk_refusal)r));
  for (size_t i = 0; i < texts.size(); i++)
    for (size_t j = i + 1; j < texts.size(); j++) EXPECT_NE(texts[i], texts[j]);
  EXPECT_STREQ(vesk_coding_name(VESK_CODING_PALETTE), "palette");
  EXPECT_STREQ(vesk_form_name(VESK_FORM_HEADERLESS), "headerless");
}

}  // namespace
