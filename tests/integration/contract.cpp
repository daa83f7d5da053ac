// The plug-in's face as a host sees it: strings, IsSupported, sizes, result
// codes, input kinds and progress, against the real loaded module.
#include <stddef.h>
#include <string.h>

#include "tests/integration/harness.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::vector<uint8_t> Bytes(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

// A raw picture of a headered form, its stream cut to `keep` bytes.
std::vector<uint8_t> RawPicture(GdForm form, size_t keep = (size_t)-1) {
  // The pattern pixels serve as the stream after the header, with mode letter 'b'. The default
  // keep of (size_t)-1 leaves the stream whole. FlagWordChoosesTheInputKind expects the decoded
  // block to begin with these same bytes.
  std::vector<uint8_t> px = PatternPixels(coded::FormRow(form).width, coded::FormRow(form).height, 77);
  if (keep < px.size()) px.resize(keep);
  return coded::Headered(FormDigit(form), 'b', px);
}

// The bytes of a whole block of a form's pictures.
size_t BlockBytes(GdForm form) { return (size_t)coded::FormRow(form).width * coded::FormRow(form).height * 3; }

// An open handle (Windows) or descriptor positioned at `at`, and its position.
struct OpenedFile {
#ifdef _WIN32
  HANDLE h = INVALID_HANDLE_VALUE;
  // The handle is used as it comes back, and ok() shows whether the open failed. The position set
  // here is where the plug-in must begin reading.
  explicit OpenedFile(const std::string& path, long at) {
    h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFilePointer(h, at, nullptr, FILE_BEGIN);
  }
  ~OpenedFile() { CloseHandle(h); }
  const void* value() const { return (const void*)h; }
  // Moving by 0 from FILE_CURRENT returns the current position without changing it.
  long position() const { return (long)SetFilePointer(h, 0, nullptr, FILE_CURRENT); }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
#else
  int fd = -1;
  explicit OpenedFile(const std::string& path, long at) {
    fd = open(path.c_str(), O_RDONLY);
    lseek(fd, at, SEEK_SET);
  }
  ~OpenedFile() { close(fd); }
  // The descriptor number itself travels in the pointer-sized value that IsSupported takes.
  const void* value() const { return (const void*)(intptr_t)fd; }
  long position() const { return (long)lseek(fd, 0, SEEK_CUR); }
  bool ok() const { return fd >= 0; }
#endif
};

int32_t Info(const Plugin& plugin, const std::vector<uint8_t>& bytes, PictureInfo* info) {
  // Flag 1 means memory input. FlagWordChoosesTheInputKind expects flags 1, 2, 4, 7 and 9 to mean
  // memory, and 0, 8 and 0x100 to mean a file name.
  return plugin.get_picture_info((const char*)bytes.data(), (intptr_t)bytes.size(), 1, info);
}

}  // namespace

CONTRACT_TEST(PluginInfoStrings) {
  const char* expected[] = {"00IN", "GD to DIB filter ver0.60", "*.GD;*.DCL;*.HHP", "GD file(*.GD;*.DCL;*.HHP)"};
  for (int i = 0; i < 4; i++) {
    char buf[64];
    // The result is the string's length without its terminator.
    CHECK_EQ(plugin.get_plugin_info(i, buf, sizeof buf), strlen(expected[i]));
    CHECK(strcmp(buf, expected[i]) == 0);
  }
  char buf[8];
  memset(buf, 'z', sizeof buf);
  // With room for 3 bytes, two characters and the terminator are written and 2 is returned. With
  // room for 1, only the terminator fits and 0 is returned.
  CHECK_EQ(plugin.get_plugin_info(0, buf, 3), 2);
  CHECK(strcmp(buf, "00") == 0);
  CHECK_EQ(plugin.get_plugin_info(1, buf, 1), 0);
  CHECK_EQ(buf[0], 0);
  // An index outside 0 to 3 returns 0 and leaves the buffer untouched, which the 'z' fill shows.
  for (int index : {4, -1, 1000}) {
    memset(buf, 'z', sizeof buf);
    CHECK_EQ(plugin.get_plugin_info(index, buf, sizeof buf), 0);
    CHECK_EQ(buf[0], 'z');
  }
  // GetPreview returns -1 whatever it is given, null pointers included.
  CHECK_EQ(plugin.get_preview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0), -1);
  CHECK_EQ(plugin.get_preview("x.gd", 5, 1, nullptr, nullptr, nullptr, 9), -1);
}

CONTRACT_TEST(IsSupportedFromMemory) {
  // Only the first three bytes are set for each case, and the rest of the 2048 stay zero, so any
  // reading past them stays inside the buffer.
  char buffer[2048] = {};
  struct {
    const char* name;
    const char* content;
    int32_t expected;
  } cases[] = {{"a.GD", "xyz", 1},   {"a.gd", "GD2", 1},      {"a.gd", "GD3", 1},   {"a.gd", "GD4", 0},
               {"a.DCL", "GDx", 0},  {"a.HHP", "GD9", 1},     {"a.bmp", "GD2", 0},  {"a", "xyz", 0},
               {nullptr, "Lxx", 1},  {nullptr, "GD7", 0},     {"a.gd2", "GD2", 1},  {"a.G", "xyz", 0}};
  for (auto& c : cases) {
    memcpy(buffer, c.content, 3);
    // Calls RecordFailure directly so that the message names the case.
    if (plugin.is_supported(c.name, buffer) != c.expected)
      RecordFailure(__FILE__, __LINE__, std::string("IsSupported ") + (c.name ? c.name : "(null)") + " " + c.content);
  }
}

CONTRACT_TEST(IsSupportedWithOpenFiles) {
  // The file holds 9 bytes, with "GD2" at offset 2 and "LGD" at offset 6.
  std::string path = TempPath("quick.gd");
  CHECK(WriteBytes(path, Bytes("..GD2LLGD")));
  struct {
    const char* name;
    long start;
    int32_t expected;
    long end;
  } cases[] = {{"a.gd", 2, 1, 5},  {"a.DCL", 0, 1, 3}, {"a.hhp", 2, 1, 2},
               {"a.bmp", 2, 0, 2}, {"a.gd", 7, 0, 9},  {"a.gd", 6, 1, 9}};
  for (auto& c : cases) {
    OpenedFile f(path, c.start);
    CHECK(f.ok());
    // The test expects the handle or descriptor value to have no bits set above bit 15.
    CHECK(((uintptr_t)f.value() >> 16) == 0);
    CHECK_EQ(plugin.is_supported(c.name, f.value()), c.expected);
    CHECK_EQ(f.position(), c.end);
  }
}

CONTRACT_TEST(PictureInfoForEveryForm) {
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    GdForm form;
  } cases[] = {
      {"L", Bytes("Lxyz"), kFormHeaderless},
      {"p", Bytes("pxyz"), kFormHeaderless},
      {"no letter", Bytes("xyz"), kFormHeaderless},
      {"GD2 L", coded::Headered('2', 'L', {}), kFormGd2},
      {"GD2 b", coded::Headered('2', 'b', {}), kFormGd2},
      {"GD3 p", coded::Headered('3', 'p', {}), kFormGd3},
      {"GD3 l", coded::Headered('3', 'l', {}), kFormGd3},
  };
  for (auto& c : cases) {
    const GdVariantRow& row = coded::FormRow(c.form);
    PictureInfo info;
    // The 0x5C fill means each field that checks as expected must have been written by the call.
    memset(&info, 0x5C, sizeof info);
    CHECK_EQ(Info(plugin, c.bytes, &info), 0);
    CHECK_EQ(info.left, 0);
    CHECK_EQ(info.top, 0);
    CHECK_EQ(info.width, row.width);
    CHECK_EQ(info.height, row.height);
    CHECK_EQ(info.x_density, 0);
    CHECK_EQ(info.y_density, 0);
    CHECK_EQ(info.color_depth, 24);
    CHECK(info.info_handle == nullptr);
  }
  // The record is written exactly: nothing past its end, the 64-bit filler zero.
  {
    uint8_t guarded[sizeof(PictureInfo) + 8];
    memset(guarded, 0xEE, sizeof guarded);
    CHECK_EQ(Info(plugin, Bytes("Lxyz"), (PictureInfo*)guarded), 0);
    // Eight 0xEE guard bytes after the record must survive. Bytes 22 onward must be zero: on
    // 32-bit builds that is the 4-byte info_handle at 22, and on 64-bit builds 2 filler bytes and
    // then the 8-byte handle at 24.
    for (size_t i = sizeof(PictureInfo); i < sizeof guarded; i++) CHECK_EQ(guarded[i], 0xEE);
    CHECK_EQ(sizeof(PictureInfo), sizeof(void*) == 8 ? 32 : 26);
    CHECK_EQ(offsetof(PictureInfo, info_handle), sizeof(void*) == 8 ? 24 : 22);
    for (size_t i = 22; i < sizeof(PictureInfo); i++) CHECK_EQ(guarded[i], 0);
  }
  // The palette form by name: its size, the file is opened but not read.
  std::string hhp = TempPath("empty.HHP");
  CHECK(WriteBytes(hhp, {}));
  PictureInfo info;
  // An empty file with an .HHP name still gets the palette form's size, because the name alone
  // decides it; a missing file gives 6.
  CHECK_EQ(plugin.get_picture_info(hhp.c_str(), 0, 0, &info), 0);
  CHECK_EQ(info.height, coded::FormRow(kFormHhp).height);
  CHECK_EQ(plugin.get_picture_info(TempPath("missing.hhp").c_str(), 0, 0, &info), 6);
  // An unknown mode letter passes the quick check only.
  std::vector<uint8_t> odd = coded::Headered('2', 'x', {1, 2, 3});
  // A 'x' mode letter passes IsSupported but gets 2 from both GetPictureInfo and GetPicture.
  CHECK_EQ(plugin.is_supported("odd.gd", odd.data()), 1);
  CHECK_EQ(Info(plugin, odd, &info), 2);
  CHECK_EQ(DecodeMemory(plugin, odd).result, 2);
}

CONTRACT_TEST(ResultCodesOfFileInput) {
  std::string missing = TempPath("missing.gd");
  PictureInfo info;
  // A missing file gives 6 for both calls. An offset of -1, or one past the end of the file, also
  // gives 6. An offset exactly at the end leaves nothing to read and gives 2, as does a valid
  // picture under a .bmp name.
  CHECK_EQ(plugin.get_picture_info(missing.c_str(), 0, 0, &info), 6);
  CHECK_EQ(DecodeFile(plugin, missing, 0).result, 6);
  std::string path = TempPath("short.gd");
  std::vector<uint8_t> raw = RawPicture(kFormGd2, 30);
  CHECK(WriteBytes(path, raw));
  CHECK_EQ(plugin.get_picture_info(path.c_str(), -1, 0, &info), 6);
  CHECK_EQ(DecodeFile(plugin, path, -1).result, 6);
  CHECK_EQ(DecodeFile(plugin, path, (intptr_t)raw.size() + 1).result, 6);
  CHECK_EQ(DecodeFile(plugin, path, (intptr_t)raw.size()).result, 2);
  std::string bmp = TempPath("picture.bmp");
  CHECK(WriteBytes(bmp, raw));
  CHECK_EQ(DecodeFile(plugin, bmp, 0).result, 2);
  CHECK_EQ(plugin.get_picture_info(bmp.c_str(), 0, 0, &info), 2);
  // GD2 shorter than its mode letter.
  std::string cut = TempPath("cut.gd");
  // The file is cut before the GD2 mode letter, so it cannot be told apart from other data and
  // gives 2.
  CHECK(WriteBytes(cut, std::vector<uint8_t>(raw.begin(), raw.begin() + coded::ModeOffset('2') - 28)));
  CHECK_EQ(plugin.get_picture_info(cut.c_str(), 0, 0, &info), 2);
  CHECK_EQ(DecodeFile(plugin, cut, 0).result, 2);
}

CONTRACT_TEST(FlagWordChoosesTheInputKind) {
  std::vector<uint8_t> raw = RawPicture(kFormGd3);
  std::string path = TempPath("flags.gd");
  CHECK(WriteBytes(path, raw));
  const std::vector<uint8_t> expected(raw.begin() + coded::FormRow(kFormGd3).stream_offset, raw.end());
  for (uint32_t flag : {0u, 8u, 0x100u}) {
    void* h = nullptr;
    void* p = nullptr;
    // Flags 0, 8 and 0x100 make the first argument a path. Only the result is checked; any blocks
    // returned are freed.
    CHECK_EQ(plugin.get_picture(path.c_str(), 0, flag, &h, &p, nullptr, 0), 0);
    if (h) FreeHostBlock(h);
    if (p) FreeHostBlock(p);
  }
  for (uint32_t flag : {1u, 2u, 4u, 7u, 9u}) {
    void* h = nullptr;
    void* p = nullptr;
    CHECK_EQ(plugin.get_picture((const char*)raw.data(), (intptr_t)raw.size(), flag, &h, &p, nullptr, 0), 0);
    size_t size = 0;
    const uint8_t* px = p ? LockHostBlock(p, &size) : nullptr;
    // The block may be larger than the pixels it holds, so only its first expected.size() bytes
    // are compared.
    CHECK(size >= expected.size());
    CHECK(px && memcmp(px, expected.data(), expected.size()) == 0);
    if (p) UnlockHostBlock(p);
    if (h) FreeHostBlock(h);
    if (p) FreeHostBlock(p);
  }
}

CONTRACT_TEST(HeaderAndBlockOfGd3) {
  Decoded d = DecodeMemory(plugin, RawPicture(kFormGd3));
  CHECK_EQ(d.result, 0);
  CHECK_EQ(d.header.size(), 40);
  CHECK_EQ(d.pixels.size(), BlockBytes(kFormGd3));
  // Returns early so the loop below never reads past a short header.
  if (d.header.size() != 40) return;
  // Field widths in bytes, each read little-endian. 40 comes from bytes 28 00 00 00. After the
  // size come width and height, then 1 and 24 in the two-byte fields, then six zero fields.
  const int widths[] = {4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 4};
  const long long values[] = {40, coded::FormRow(kFormGd3).width, coded::FormRow(kFormGd3).height, 1, 24, 0, 0, 0, 0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 11; i++) {
    long long v = 0;
    // Starts at the field's highest byte and works down, so v = v * 256 + byte puts each byte in
    // its place.
    for (int b = widths[i] - 1; b >= 0; b--) v = v * 256 + d.header[at + b];
    CHECK_EQ(v, values[i]);
    at += widths[i];
  }
}

CONTRACT_TEST(MemoryLengthExactOrPadded) {
  // A raw picture cut short decodes the same whether the host's block ends
  // where the data ends or is padded with zeros.
  std::vector<uint8_t> cut = RawPicture(kFormGd2, 5000);
  std::vector<uint8_t> padded = cut;
  padded.resize(cut.size() + 100000, 0);
  Decoded a = DecodeMemory(plugin, cut);
  Decoded b = DecodeMemory(plugin, padded);
  CHECK_EQ(a.result, 0);
  CHECK(a.pixels == b.pixels);
  CHECK(a.header == b.header);
  // Too short for the first three bytes: not a picture.
  CHECK_EQ(DecodeMemory(plugin, Bytes("Lx")).result, 2);
}

CONTRACT_TEST(ProgressCallbacks) {
  std::vector<uint8_t> raw = RawPicture(kFormGd2);
  // Tries a stop at the first progress call, a stop at the second, and no stop.
  for (int stop_at : {-1, 0, 1}) {
    ProgressLog log;
    log.stop_at = stop_at;
    // The handles are preset to 0x1234 so CheckProgressRun can tell that a decode stopped at the
    // first call left them alone.
    void* h = (void*)0x1234;
    void* p = (void*)0x1234;
    int32_t rc = plugin.get_picture((const char*)raw.data(), (intptr_t)raw.size(), 1, &h, &p, LogProgress,
                                    (intptr_t)&log);
    CheckProgressRun(rc, log, h, p, raw.data() + coded::FormRow(kFormGd2).stream_offset, BlockBytes(kFormGd2));
  }
}
