// The pieces of gdconv below its command line: reading GD files as the
// plug-in does and saying why one is refused, telling a cut-short stream,
// PNG and BMP files, writes that never leave half a file, colour reduction.
#include <gtest/gtest.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "encode/picture.h"
#include "gdconv/draw.h"
#include "gdconv/gdfile.h"
#include "gdconv/image.h"
#include "gdconv/output.h"
#include "gdconv/quantize.h"
#include "tests/support/coded_pictures.h"
#include "tests/support/in_memory.h"

namespace {

// A fresh folder under /tmp per test; the destructor unlinks every entry but "." and ".." and then
// removes the folder, so files a test leaves behind never outlive it.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/gdconv_test_XXXXXX";
    // mkdtemp fills in the X's of templ in place and returns it, so the name is copied into path_
    // before templ goes out of scope.
    path_ = mkdtemp(templ);
  }
  ~TempDir() {
    DIR* d = opendir(path_.c_str());
    for (dirent* e; d && (e = readdir(d));)
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) unlink((path_ + "/" + e->d_name).c_str());
    if (d) closedir(d);
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Entries other than "." and "..", in readdir order; the tests use it to see that no temporary
  // file was left beside the output.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = opendir(path_.c_str());
    for (dirent* e; d && (e = readdir(d));)
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
  }

 private:
  std::string path_;
};

// ASSERT_NE in a void function only returns early from here; fwrite is skipped for no bytes, so an
// empty vector still leaves an empty file.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A file that cannot be opened reads as no bytes, the same as an empty file.
std::vector<uint8_t> Read(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  for (int c; (c = fgetc(f)) != EOF;) bytes.push_back((uint8_t)c);
  fclose(f);
  return bytes;
}

// Draws a scene at the form's size and encodes it; pure white is mapped away only for chain
// coding. EXPECT rather than ASSERT, so a failed encode still returns whatever picture was built.
std::vector<uint8_t> EncodedPicture(GdForm form, GdCoding coding, SceneKind scene) {
  int32_t w = 0, h = 0;
  FormSize(form, &w, &h);
  Canvas canvas;
  MakeCanvas(w, h, &canvas);
  DrawScene(&canvas, scene, 9);
  if (coding == kCodingChain) MapPureWhite(canvas.block.data(), (uint64_t)w * h);
  std::vector<uint8_t> picture;
  GdVariant variant;
  const char* why = nullptr;
  EXPECT_EQ(EncodePicture(form, coding, canvas.block.data(), w, h, &picture, &variant, &why), 1);
  return picture;
}

// Lengths of headered pictures with some stream after the mode letter; the
// first still within a GD3 header.
const size_t kPastGd2Letter = coded::ModeOffset('2') + 72;
// Used with digit '3' and kPastGd2Letter elsewhere, a GD2-length file stops before a GD3 mode
// letter, giving the "before its mode letter" refusal.
const size_t kPastGd3Letter = coded::ModeOffset('3') + 36;

std::vector<uint8_t> Headered(char digit, char mode, size_t total) { return coded::HeaderedOfSize(digit, mode, total); }

// ---- recognition and its reasons ----

TEST(IdentifyGd, RefusalsNameWhatDecidedThem) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool memory;
    const char* reason;
  };
  const std::string gd2_letter = std::to_string(coded::ModeOffset('2'));
  const std::string gd3_letter = std::to_string(coded::ModeOffset('3'));
  // reason is a std::string here so cases can include the mode letter's byte offset computed
  // above.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool memory;
    std::string reason;
  } cases[] = {
      {"x.bmp", Headered('2', 'b', kPastGd2Letter), false, "by its name (\".bmp\""},
      {"picture", Headered('2', 'b', kPastGd2Letter), false, "no extension"},
      {"x.gd", {'G', 'D', '4', 0, 0}, false, "format digit is \"4\""},
      {"x.gd", Headered('2', 'b', 100), false, "before its mode letter at byte " + gd2_letter},
      {"x.gd", Headered('3', 'b', kPastGd2Letter), false, "before its mode letter at byte " + gd3_letter},
      {"x.gd", Headered('2', 'B', kPastGd2Letter), false, "mode letter \"B\" at byte " + gd2_letter},
      {"x.gd", Headered('2', 0x01, kPastGd2Letter), false, "mode letter 0x01"},
      {"x.gd", {'P', 0}, false, "only 2 bytes"},
      {"x.hhp", {}, false, "empty"},
      {"x.gd", Headered('2', 'L', (size_t)coded::FormRow(kFormGd2).stream_offset), false, "no pixel stream"},
  };
  // Each case must be refused, and the reason must contain the expected piece; with memory false
  // the file name is allowed to decide.
  for (const auto& c : cases) {
    GdFile file = InMemory(c.name, c.bytes);
    file.memory = c.memory;
    GdIdentity id;
    std::string why;
    EXPECT_EQ(IdentifyGd(file, &id, &why), 0) << c.name << " " << c.reason;
    EXPECT_NE(why.find(c.reason), std::string::npos) << "wanted \"" << c.reason << "\" in \"" << why << "\"";
  }
}

// The same bytes are refused when named ".bmp" but accepted as memory input, where the header
// alone gives variant 8.
TEST(IdentifyGd, MemoryInputLetsTheContentDecide) {
  std::vector<uint8_t> raw = Headered('2', 'b', kPastGd2Letter);
  GdFile named = InMemory("x.bmp", raw);
  GdIdentity id;
  std::string why;
  EXPECT_EQ(IdentifyGd(named, &id, &why), 0);
  named.memory = true;
  ASSERT_EQ(IdentifyGd(named, &id, &why), 1) << why;
  EXPECT_EQ(id.variant, 8);
  // A palette picture is one only by its name: as memory input its first
  // byte decides instead.
  std::vector<uint8_t> palette(800, 0);
  palette[0] = 'L';
  GdFile hhp = InMemory("x.hhp", palette);
  ASSERT_EQ(IdentifyGd(hhp, &id, &why), 1);
  EXPECT_EQ(id.variant, 0);
  hhp.memory = true;
  ASSERT_EQ(IdentifyGd(hhp, &id, &why), 1);
  EXPECT_EQ(id.variant, 1);
}

TEST(IdentifyGd, ReportsFormAndLetter) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* name;
    GdVariant variant;
    const char* form;
    char letter;
  };
  // Extensions match whatever their case ("a.DCL", "a.HhP"); a headerless stream's first byte is
  // reported as the letter only when it is a mode letter ('l' yes, 'x' gives 0); bytes "GD2" under
  // a ".hhp" name are still taken as hhp.
  const Case cases[] = {
      {Headered('2', 'p', kPastGd2Letter), "a.gd", 10, "gd2", 'p'},
      {Headered('3', 'l', kPastGd3Letter), "a.DCL", 12, "gd3", 'l'},
      {{'l', 0, 1, 2}, "a.gd", 2, "headerless", 'l'},
      {{'x', 0, 1, 2}, "a.gd", 5, "headerless", 0},
      {{'G', 'D', '2'}, "a.HhP", 0, "hhp", 0},
  };
  for (const Case& c : cases) {
    GdIdentity id;
    std::string why;
    ASSERT_EQ(IdentifyGd(InMemory(c.name, c.bytes), &id, &why), 1) << c.name << why;
    EXPECT_EQ(id.variant, c.variant);
    EXPECT_STREQ(id.form, c.form);
    EXPECT_EQ(id.letter, c.letter);
  }
}

// ---- reading files ----

TEST(ReadGdFile, ReadsFromTheOffsetToTheEnd) {
  TempDir dir;
  std::vector<uint8_t> bytes(5000);
  // i * 7 makes the bytes differ from their neighbours, so a read starting at the wrong offset
  // fails the comparison.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
  Write(dir.File("a.gd"), bytes);
  GdFile file;
  std::string why;
  // A limit of 0 reads to the end: 5000 bytes from offset 1234 leave 3766.
  ASSERT_EQ(ReadGdFile(dir.File("a.gd").c_str(), 1234, false, 0, &file, &why), 1) << why;
  EXPECT_EQ(file.input_length, 5000u - 1234);
  EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.end(), bytes.begin() + 1234));
  // A limited read stops early but knows the whole length.
  ASSERT_EQ(ReadGdFile(dir.File("a.gd").c_str(), 1000, false, 10, &file, &why), 1);
  EXPECT_EQ(file.bytes.size(), 10u);
  EXPECT_EQ(file.input_length, 4000u);
  // The end itself leaves an empty input; one byte further is an error.
  EXPECT_EQ(ReadGdFile(dir.File("a.gd").c_str(), 5000, false, 0, &file, &why), 1);
  EXPECT_EQ(file.input_length, 0u);
  EXPECT_EQ(ReadGdFile(dir.File("a.gd").c_str(), 5001, false, 0, &file, &why), 0);
  EXPECT_NE(why.find("past the end"), std::string::npos) << why;
}

TEST(ReadGdFile, MissingFilesAndFoldersAreRefused) {
  TempDir dir;
  GdFile file;
  std::string why;
  EXPECT_EQ(ReadGdFile(dir.File("none.gd").c_str(), 0, false, 0, &file, &why), 0);
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  // /tmp exists but is a folder, so the refusal must name that rather than a missing file.
  EXPECT_EQ(ReadGdFile("/tmp", 0, false, 0, &file, &why), 0);
  EXPECT_NE(why.find("directory"), std::string::npos) << why;
}

// ---- cut-short pictures ----

TEST(DecodeGd, RawPicturesCutShortAreRefused) {
  // Dropping one byte leaves a raw picture one short of width * height * 3; the reason must say "N
  // - 1 of the N".
  std::vector<uint8_t> picture = EncodedPicture(kFormGd2, kCodingRaw, kSceneShapes);
  picture.pop_back();
  GdFile file = InMemory("a.gd", picture);
  GdIdentity id;
  std::string why;
  ASSERT_EQ(IdentifyGd(file, &id, &why), 1);
  std::vector<uint8_t> block;
  EXPECT_EQ(DecodeGd(file, id, &block, &why), 0);
  const GdVariantRow& row = coded::FormRow(kFormGd2);
  const size_t bytes = (size_t)row.width * row.height * 3;
  EXPECT_NE(why.find(std::to_string(bytes - 1) + " of the " + std::to_string(bytes)), std::string::npos) << why;
}

// A coded stream cut anywhere is either refused, or it decodes to exactly
// the picture that the whole stream gives (the lost bytes held nothing that
// the decoder needed: the zeros of an LZ end code, say). Cut in half it is
// always refused.
TEST(DecodeGd, CodedStreamsCutShortAreRefusedOrHarmless) {
  struct Case {
    GdForm form;
    GdCoding coding;
    SceneKind scene;
  };
  const Case cases[] = {
      {kFormGd2, kCodingLz, kSceneShapes},
      {kFormHeaderless, kCodingLz, kSceneGradient},
      {kFormGd3, kCodingChain, kSceneStripes},
      {kFormHeaderless, kCodingChain, kSceneShapes},
      {kFormHhp, kCodingPalette, kSceneShapes},
      {kFormHhp, kCodingPalette, kSceneDots},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CodingName(c.coding)) + " scene " + std::to_string(c.scene));
    std::vector<uint8_t> picture = EncodedPicture(c.form, c.coding, c.scene);
    const std::string name = c.form == kFormHhp ? "a.hhp" : "a.gd";
    GdFile whole = InMemory(name, picture);
    GdIdentity id;
    std::string why;
    ASSERT_EQ(IdentifyGd(whole, &id, &why), 1);
    std::vector<uint8_t> expected;
    ASSERT_EQ(DecodeGd(whole, id, &expected, &why), 1) << why;

    // Cuts are counted from the stream's start: one byte in, the half, each sixteenth (k = 8
    // repeats the half), and the last four bytes; for a 1000-byte stream that is start + 1, +500,
    // +62, +125 ... +937, and +999 down to +996.
    const size_t start = (size_t)id.row->stream_offset, length = picture.size() - start;
    std::vector<size_t> cuts = {start + 1, start + length / 2};
    for (size_t k = 1; k < 16; k++) cuts.push_back(start + length * k / 16);
    // k < length keeps the end cuts above the stream's start on very short streams.
    for (size_t k = 1; k <= 4 && k < length; k++) cuts.push_back(picture.size() - k);
    for (size_t cut : cuts) {
      // Each part keeps the whole header, and id from the whole file is reused, so only the stream
      // decoder decides.
      std::vector<uint8_t> part(picture.begin(), picture.begin() + (long)cut);
      GdFile file = InMemory(name, part);
      std::vector<uint8_t> block;
      // Acceptance is allowed only when the block equals the whole stream's block; any refusal
      // must say "truncated".
      if (DecodeGd(file, id, &block, &why)) {
        EXPECT_TRUE(block == expected) << "accepted a cut at " << cut << " of " << picture.size();
      } else {
        EXPECT_NE(why.find("truncated"), std::string::npos) << why;
      }
    }
    std::vector<uint8_t> half(picture.begin(), picture.begin() + (long)(start + length / 2));
    std::vector<uint8_t> block;
    EXPECT_EQ(DecodeGd(InMemory(name, half), id, &block, &why), 0);
  }
}

// ---- PNG and BMP ----

TEST(Png, TopRowOfTheFileIsTheBlocksLastRowInRgb) {
  // Block rows run bottom-up in B, G, R order, so canvas (0, 0) is in the block's last row while a
  // PNG's first row is the top.
  Canvas c;
  MakeCanvas(5, 3, &c);
  SetPixel(&c, 0, 0, 0xFF0000);  // top left, red
  SetPixel(&c, 4, 2, 0x0000FF);  // bottom right, blue
  SetPixel(&c, 2, 1, 0x123456);
  std::vector<uint8_t> png;
  std::string why;
  ASSERT_EQ(EncodePng(c.block.data(), 5, 3, &png, &why), 1) << why;
  // Read with libpng's plain top-down RGB layout, not through ReadPng.
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, 5u);
  EXPECT_EQ(image.height, 3u);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(5 * 3 * 3);
  // A stride of 15 is 5 pixels * 3 bytes; bytes 21 to 23 are pixel (2, 1), since 1 * 15 + 2 * 3 =
  // 21.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 15, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(rgb.end() - 3, rgb.end()), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin() + 21, rgb.begin() + 24), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
  // The block itself: red sits in the last row, as B, G, R.
  EXPECT_EQ(c.block[2 * 15 + 2], 255);
  EXPECT_EQ(c.block[2 * 15 + 0], 0);
}

TEST(Png, WrittenPicturesReadBackToTheSameBlock) {
  TempDir dir;
  // Each scene kind goes through a real file at 37 x 23, an odd width, and must come back byte for
  // byte.
  for (int kind = 0; kind < kSceneKinds; kind++) {
    Canvas c;
    MakeCanvas(37, 23, &c);
    DrawScene(&c, (SceneKind)kind, 5);
    std::vector<uint8_t> png, back;
    std::string why;
    ASSERT_EQ(EncodePng(c.block.data(), c.width, c.height, &png, &why), 1);
    Write(dir.File("p.png"), png);
    int32_t w = 0, h = 0;
    ASSERT_EQ(ReadPng(dir.File("p.png").c_str(), &back, &w, &h, &why), 1) << why;
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 23);
    EXPECT_TRUE(back == c.block) << "scene " << kind;
  }
}

TEST(Png, TransparencyAndNonPngsAreRefused) {
  TempDir dir;
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  // Two RGBA pixels, the second with alpha 128, so exactly one pixel must be named as not fully
  // opaque.
  image.format = PNG_FORMAT_RGBA;
  const uint8_t pixels[8] = {1, 2, 3, 255, 4, 5, 6, 128};
  ASSERT_TRUE(png_image_write_to_file(&image, dir.File("alpha.png").c_str(), 0, pixels, 0, nullptr));
  std::vector<uint8_t> block;
  int32_t w, h;
  std::string why;
  EXPECT_EQ(ReadPng(dir.File("alpha.png").c_str(), &block, &w, &h, &why), 0);
  EXPECT_NE(why.find("1 pixels are not fully opaque"), std::string::npos) << why;
  Write(dir.File("text.png"), {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(ReadPng(dir.File("text.png").c_str(), &block, &w, &h, &why), 0);
  EXPECT_NE(why.find("cannot read as PNG"), std::string::npos) << why;
}

// Little-endian 32-bit read; the top byte is widened first so shifting it by 24 cannot overflow
// int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

TEST(Bmp, FileHeaderThenThePluginsBitmapHeaderThenTheBlock) {
  const GdVariantRow& row = coded::FormRow(kFormGd3);
  Canvas c;
  MakeCanvas(row.width, row.height, &c);
  DrawScene(&c, kSceneNoise, 1);
  std::vector<uint8_t> bmp;
  EncodeBmp(c.block.data(), row.width, row.height, &bmp);
  // 14-byte file header, 40-byte bitmap header, then the block with no row padding.
  ASSERT_EQ(bmp.size(), 14u + 40u + (size_t)row.width * row.height * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Bytes 2 to 5 hold the whole file's length, 6 to 9 are zero, and 10 to 13 point at the pixels,
  // 14 + 40 = 54.
  EXPECT_EQ(Le32(&bmp[2]), bmp.size());
  EXPECT_EQ(Le32(&bmp[6]), 0u);
  EXPECT_EQ(Le32(&bmp[10]), 54u);
  // Ten little-endian words: header size 40, width, positive height, then planes 1 and 24 bits per
  // pixel packed as 0x180001 (low half 1, high half 0x18), then six zeros.
  const uint32_t expected[10] = {40, (uint32_t)row.width, (uint32_t)row.height, 0x180001 /* planes 1, 24 bits */, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 10; i++) EXPECT_EQ(Le32(&bmp[14 + 4 * i]), expected[i]) << "header word " << i;
  EXPECT_TRUE(std::equal(c.block.begin(), c.block.end(), bmp.begin() + 54));
}

// ---- writing ----

TEST(WriteWholeFile, KeepsExistingFilesUnlessForced) {
  TempDir dir;
  const std::string out = dir.File("out.png");
  Write(out, {'o', 'l', 'd'});
  std::string why;
  // Without force an existing file is refused, its old contents stay, and the folder still holds
  // only that one file.
  EXPECT_EQ(WriteWholeFile(out, {'n', 'e', 'w'}, false, 0, &why), 0);
  EXPECT_NE(why.find("exists"), std::string::npos) << why;
  EXPECT_EQ(Read(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names().size(), 1u);  // no temporary left behind
  EXPECT_EQ(WriteWholeFile(out, {'n', 'e', 'w'}, true, 0, &why), 1) << why;
  EXPECT_EQ(Read(out), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_EQ(dir.Names().size(), 1u);
}

TEST(WriteWholeFile, WritesWholeFilesWithTheUsualMode) {
  TempDir dir;
  // 3 MiB of bytes with a pattern that does not repeat every 256 bytes, so a short or misplaced
  // write shows up in the comparison.
  std::vector<uint8_t> bytes(3 << 20);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i ^ (i >> 9));
  std::string why;
  ASSERT_EQ(WriteWholeFile(dir.File("big.bmp"), bytes, false, 3, &why), 1) << why;
  EXPECT_TRUE(Read(dir.File("big.bmp")) == bytes);
  struct stat st;
  ASSERT_EQ(stat(dir.File("big.bmp").c_str(), &st), 0);
  // umask can only be read by setting it, so it is set and then put back; with umask 022 the file
  // must be 0644.
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"big.bmp"});
}

TEST(WriteWholeFile, AFolderThatCannotBeWrittenLeavesNothing) {
  std::string why;
  // A write into a missing folder must fail with "cannot write" and leave nothing at the target
  // path.
  EXPECT_EQ(WriteWholeFile("/nonexistent-folder/out.png", {1, 2, 3}, false, 0, &why), 0);
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
  EXPECT_FALSE(PathTaken("/nonexistent-folder/out.png"));
}

// ---- colour reduction ----

TEST(ReduceColours, FewColoursStayExactlyAsTheyAre) {
  Canvas c;
  MakeCanvas(640, 400, &c);
  DrawShapes(&c);
  std::vector<uint8_t> before = c.block;
  // The shapes use at most 256 colours, so reducing to 256 must leave every byte untouched.
  ASSERT_LE(CountColours(c.block.data(), 640 * 400), 256u);
  ReduceColours(c.block.data(), 640 * 400, 256);
  EXPECT_TRUE(c.block == before);
}

TEST(ReduceColours, ManyColoursBecomeAtMostTheLimitAndStayClose) {
  struct Case {
    SceneKind scene;
    int limit;
    int worst_error;  // per channel
  };
  // A two-axis ramp of 65,536 and more colours falls into 256 boxes of about
  // 16 x 16 values: half a box is 8; noise spreads over the whole cube.
  const Case cases[] = {{kSceneGradient, 256, 24}, {kSceneNoise, 256, 64}, {kSceneGradient, 16, 80}};
  // For each case there must be more colours than the limit before, at most the limit after, and
  // no channel may move further than worst_error.
  for (const Case& k : cases) {
    Canvas c;
    MakeCanvas(320, 240, &c);
    DrawScene(&c, k.scene, 2);
    std::vector<uint8_t> before = c.block;
    const uint64_t n = 320 * 240;
    ASSERT_GT(CountColours(c.block.data(), n), (uint64_t)k.limit);
    ReduceColours(c.block.data(), n, k.limit);
    EXPECT_LE(CountColours(c.block.data(), n), (uint64_t)k.limit);
    int worst = 0;
    // The largest change of any single channel byte over the whole block.
    for (size_t i = 0; i < before.size(); i++) worst = std::max(worst, abs((int)before[i] - (int)c.block[i]));
    EXPECT_LE(worst, k.worst_error) << "scene " << k.scene << " limit " << k.limit;
  }
}

}  // namespace
