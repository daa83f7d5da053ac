// The W entry points of VESK.SPH against their A partners: the same strings
// (UTF-16, counted in characters), quick checks, sizes, result codes, input
// kinds and progress, on files with Japanese names as well as ASCII ones.
// Each check compares with a fixed expectation as well as with the A call,
// so that two paths that went wrong the same way still fail.
#ifdef _WIN64
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "tests/integration/harness.h"
#include "tests/support/coded_pictures.h"

namespace {

typedef int32_t(SPI_CALL* PluginInfoWFn)(int32_t, wchar_t*, int32_t);
typedef int32_t(SPI_CALL* IsSupportedWFn)(const wchar_t*, const void*);
typedef int32_t(SPI_CALL* PictureInfoWFn)(const wchar_t*, intptr_t, uint32_t, PictureInfo*);
typedef int32_t(SPI_CALL* PictureWFn)(const wchar_t*, intptr_t, uint32_t, void**, void**, ProgressCallback,
                                      intptr_t);

struct WidePlugin {
  PluginInfoWFn get_plugin_info;
  IsSupportedWFn is_supported;
  PictureInfoWFn get_picture_info;
  PictureWFn get_picture;
  PictureWFn get_preview;
};

// The W exports of the loaded module; a failure is recorded when one is missing.
bool FindWide(const Plugin& plugin, WidePlugin* w) {
  HMODULE m = (HMODULE)plugin.module;
  w->get_plugin_info = (PluginInfoWFn)(void*)GetProcAddress(m, "GetPluginInfoW");
  w->is_supported = (IsSupportedWFn)(void*)GetProcAddress(m, "IsSupportedW");
  w->get_picture_info = (PictureInfoWFn)(void*)GetProcAddress(m, "GetPictureInfoW");
  w->get_picture = (PictureWFn)(void*)GetProcAddress(m, "GetPictureW");
  w->get_preview = (PictureWFn)(void*)GetProcAddress(m, "GetPreviewW");
  bool all = w->get_plugin_info && w->is_supported && w->get_picture_info && w->get_picture && w->get_preview;
  if (!all) RecordFailure(__FILE__, __LINE__, "a W export is missing");
  return all;
}

std::wstring Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_ACP, 0, s.c_str(), -1, &w[0], n);
  w.resize(wcslen(w.c_str()));
  return w;
}

std::string Narrow(const std::wstring& w) {
  std::string s;  // for messages: ASCII as it is, the rest as U+XXXX
  char hex[16];
  for (wchar_t c : w) {
    snprintf(hex, sizeof hex, "U+%04X", (unsigned)c);
    s += c < 128 ? std::string(1, (char)c) : std::string(hex);
  }
  return s;
}

std::wstring WideTempPath(const std::wstring& name) { return Widen(TempPath("")) + name; }

bool WriteBytesW(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
  return CloseHandle(h) && ok && put == bytes.size();
}

std::wstring Extension(const std::string& name, bool upper) {
  std::string ext = name.substr(name.find_last_of('.'));
  for (char& c : ext) c = upper ? (char)toupper((unsigned char)c) : c;
  return Widen(ext);
}

Decoded DecodeFileW(const WidePlugin& w, const std::wstring& path, intptr_t offset) {
  void* header = nullptr;
  void* pixels = nullptr;
  int32_t rc = w.get_picture(path.c_str(), offset, 0, &header, &pixels, nullptr, 0);
  return TakeBlocks(rc, header, pixels);
}

Decoded DecodeMemoryW(const WidePlugin& w, const std::vector<uint8_t>& bytes, uint32_t flag) {
  void* header = nullptr;
  void* pixels = nullptr;
  int32_t rc = w.get_picture((const wchar_t*)bytes.data(), (intptr_t)bytes.size(), flag, &header, &pixels,
                             nullptr, 0);
  return TakeBlocks(rc, header, pixels);
}

bool Same(const Decoded& a, const Decoded& b) {
  return a.result == b.result && a.header == b.header && a.pixels == b.pixels;
}

// Both records in full, the 64-bit filler included.
bool SameInfo(const PictureInfo& a, const PictureInfo& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Japanese stems for the pictures of coded::EveryCoding, in its order; the
// extension comes from the picture's own name.
const wchar_t* const kStems[] = {L"テスト画像", L"えるぜっと", L"連鎖", L"れんさ", L"チェーン", L"パレット", L"生データ"};

}  // namespace

CONTRACT_TEST(WidePluginInfoStrings) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  const wchar_t* expected[] = {L"00IN", L"GD to DIB filter ver0.60", L"*.GD;*.DCL;*.HHP",
                               L"GD file(*.GD;*.DCL;*.HHP)"};
  for (int i = 0; i < 4; i++) {
    wchar_t buf[64];
    CHECK_EQ(w.get_plugin_info(i, buf, 64), wcslen(expected[i]));
    CHECK(wcscmp(buf, expected[i]) == 0);
    // Every buffer length gives what the A call gives, character for character,
    // and nothing is written past the length given.
    for (int32_t size = 1; size <= 30; size++) {
      wchar_t wide[40];
      char narrow[40];
      for (wchar_t& c : wide) c = L'z';
      memset(narrow, 'z', sizeof narrow);
      int32_t got_w = w.get_plugin_info(i, wide, size);
      int32_t got_a = plugin.get_plugin_info(i, narrow, size);
      int32_t want = std::min<int32_t>(size - 1, (int32_t)wcslen(expected[i]));
      CHECK_EQ(got_w, want);
      CHECK_EQ(got_a, want);
      for (int k = 0; k < want; k++) CHECK_EQ(wide[k], (unsigned char)narrow[k]);
      CHECK_EQ(wide[want], 0);
      for (int k = size; k < 40; k++) CHECK_EQ(wide[k], L'z');
    }
  }
  wchar_t buf[8];
  for (wchar_t& c : buf) c = L'z';
  CHECK_EQ(w.get_plugin_info(0, buf, 3), 2);
  CHECK(wcscmp(buf, L"00") == 0);
  CHECK_EQ(w.get_plugin_info(1, buf, 1), 0);
  CHECK_EQ(buf[0], 0);
  for (int index : {4, -1, 1000}) {
    for (wchar_t& c : buf) c = L'z';
    CHECK_EQ(w.get_plugin_info(index, buf, 8), 0);
    CHECK_EQ(buf[0], L'z');
  }
  for (wchar_t& c : buf) c = L'z';
  CHECK_EQ(w.get_plugin_info(0, buf, 0), 0);
  CHECK_EQ(w.get_plugin_info(0, nullptr, 8), 0);
  CHECK_EQ(buf[0], L'z');
  CHECK_EQ(w.get_preview(nullptr, 0, 0, nullptr, nullptr, nullptr, 0), -1);
  CHECK_EQ(w.get_preview(L"テスト画像.GD", 5, 1, nullptr, nullptr, nullptr, 9), -1);
}

CONTRACT_TEST(WideIsSupportedFromMemory) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  char buffer[2048] = {};
  // The ASCII names of the A test, widened: the same answers from both.
  struct {
    const char* name;
    const char* content;
    int32_t expected;
  } ascii[] = {{"a.GD", "xyz", 1},     {"a.gd", "GD2", 1},   {"a.gd", "GD3", 1},     {"a.gd", "GD4", 0},
               {"a.DCL", "GDx", 0},    {"a.HHP", "GD9", 1},  {"a.bmp", "GD2", 0},    {"a", "xyz", 0},
               {nullptr, "Lxx", 1},    {nullptr, "GD7", 0},  {"a.gd2", "GD2", 1},    {"a.G", "xyz", 0},
               {"a.dclx", "Lxx", 1},   {"a.hh", "xyz", 0},   {"d.gd\\a", "xyz", 0},  {"a.x.Dcl", "xyz", 1},
               {"a.hHp", "GD0", 1},    {".gd", "GD3", 1}};
  for (auto& c : ascii) {
    memcpy(buffer, c.content, 3);
    std::wstring name = c.name ? Widen(c.name) : L"";
    int32_t got_w = w.is_supported(c.name ? name.c_str() : nullptr, buffer);
    int32_t got_a = plugin.is_supported(c.name, buffer);
    if (got_w != c.expected || got_a != c.expected)
      RecordFailure(__FILE__, __LINE__,
                    std::string("IsSupported(W) ") + (c.name ? c.name : "(null)") + " " + c.content + ": W " +
                        std::to_string(got_w) + ", A " + std::to_string(got_a));
  }
  // Japanese names: the extension alone is looked at, whatever comes before it.
  struct {
    const wchar_t* name;
    const char* content;
    int32_t expected;
  } japanese[] = {{L"テスト画像.GD", "xyz", 1},  {L"テスト画像.gd", "GD3", 1},   {L"テスト画像.gd", "GD4", 0},
                  {L"かな.HHP", "GD9", 1},       {L"カタカナ.dcl", "Pxx", 1},    {L"画像.bmp", "GD2", 0},
                  {L"画像", "xyz", 0},           {L"フォルダ.gd\\画像", "xyz", 0}, {L"画像.GD画", "xyz", 1},
                  {L"画像.HH", "xyz", 0},        {L"フォルダ\\画像.Dcl", "GD2", 1}};
  for (auto& c : japanese) {
    memcpy(buffer, c.content, 3);
    int32_t got = w.is_supported(c.name, buffer);
    if (got != c.expected)
      RecordFailure(__FILE__, __LINE__, "IsSupportedW " + Narrow(c.name) + " " + c.content + ": " +
                                            std::to_string(got));
  }
}

CONTRACT_TEST(WideIsSupportedWithOpenFiles) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  std::wstring path = WideTempPath(L"クイック.gd");
  const char content[] = "..GD2LLGD";
  CHECK(WriteBytesW(path, std::vector<uint8_t>(content, content + 9)));
  // As the A test: where the handle stands after the check tells what was read.
  struct {
    const wchar_t* name;
    long start;
    int32_t expected;
    long end;
  } cases[] = {{L"テスト画像.gd", 2, 1, 5}, {L"a.DCL", 0, 1, 3},   {L"かな.hhp", 2, 1, 2},
               {L"画像.bmp", 2, 0, 2},      {L"テスト画像.gd", 7, 0, 9}, {L"a.gd", 6, 1, 9}, {nullptr, 2, 1, 5}};
  for (auto& c : cases) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) continue;
    CHECK((((uintptr_t)h) >> 16) == 0);
    SetFilePointer(h, c.start, nullptr, FILE_BEGIN);
    CHECK_EQ(w.is_supported(c.name, (const void*)h), c.expected);
    CHECK_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), c.end);
    CloseHandle(h);
  }
}

// Every coding and form, from files with Japanese names, with ASCII names and
// at an offset, and as memory: the W calls give what the A calls give.
CONTRACT_TEST(WideCallsDecodeLikeTheNarrowOnes) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  std::vector<coded::Picture> pictures = coded::EveryCoding(31);
  CHECK(pictures.size() <= sizeof kStems / sizeof kStems[0]);
  for (size_t i = 0; i < pictures.size() && i < sizeof kStems / sizeof kStems[0]; i++) {
    const coded::Picture& p = pictures[i];
    std::string ascii = TempPath("w-" + p.name);
    std::wstring japanese = WideTempPath(kStems[i] + Extension(p.name, true));
    std::wstring inside = WideTempPath(std::wstring(L"中に") + kStems[i] + Extension(p.name, false));
    const intptr_t offset = 300 + (intptr_t)i;
    std::vector<uint8_t> padded(offset, 'G');
    padded.insert(padded.end(), p.bytes.begin(), p.bytes.end());
    CHECK(WriteBytes(ascii, p.bytes));
    CHECK(WriteBytesW(japanese, p.bytes));
    CHECK(WriteBytesW(inside, padded));

    PictureInfo by_a, by_w, ascii_w, inside_w;
    memset(&by_a, 0x11, sizeof by_a);
    memset(&by_w, 0x22, sizeof by_w);
    memset(&ascii_w, 0x33, sizeof ascii_w);
    memset(&inside_w, 0x44, sizeof inside_w);
    CHECK_EQ(plugin.get_picture_info(ascii.c_str(), 0, 0, &by_a), 0);
    CHECK_EQ(w.get_picture_info(japanese.c_str(), 0, 0, &by_w), 0);
    CHECK_EQ(w.get_picture_info(Widen(ascii).c_str(), 0, 0, &ascii_w), 0);
    CHECK_EQ(w.get_picture_info(inside.c_str(), offset, 0, &inside_w), 0);
    CHECK_EQ(by_w.width, p.width);
    CHECK_EQ(by_w.height, p.height);
    CHECK_EQ(by_w.color_depth, 24);
    CHECK(SameInfo(by_a, by_w));
    CHECK(SameInfo(by_a, ascii_w));
    CHECK(SameInfo(by_a, inside_w));

    Decoded a = DecodeFile(plugin, ascii, 0);
    CHECK_EQ(a.result, 0);
    CHECK_EQ(a.pixels.size(), (size_t)p.width * p.height * 3);
    CHECK(Same(a, DecodeFileW(w, japanese, 0)));
    CHECK(Same(a, DecodeFileW(w, Widen(ascii), 0)));
    CHECK(Same(a, DecodeFileW(w, inside, offset)));

    // The quick check by name and first bytes.
    CHECK_EQ(w.is_supported(japanese.c_str(), p.bytes.data()), 1);
    CHECK_EQ(plugin.is_supported(ascii.c_str(), p.bytes.data()), 1);

    // Memory input: the pointer is the picture's bytes, whatever its type.
    // A palette picture without its name is read by content; both paths agree.
    Decoded m = DecodeMemory(plugin, p.bytes);
    Decoded mw = DecodeMemoryW(w, p.bytes, 1);
    CHECK(Same(m, mw));
    if (!p.by_name) CHECK(Same(a, mw));
    PictureInfo mem_a, mem_w;
    memset(&mem_a, 0x55, sizeof mem_a);
    memset(&mem_w, 0x66, sizeof mem_w);
    int32_t rc_a = plugin.get_picture_info((const char*)p.bytes.data(), (intptr_t)p.bytes.size(), 1, &mem_a);
    int32_t rc_w = w.get_picture_info((const wchar_t*)p.bytes.data(), (intptr_t)p.bytes.size(), 1, &mem_w);
    CHECK_EQ(rc_w, rc_a);
    if (rc_a == 0) CHECK(SameInfo(mem_a, mem_w));
    if (!p.by_name) CHECK(SameInfo(by_a, mem_w));
  }
}

// Every result code of file input, under Japanese and ASCII names.
CONTRACT_TEST(WideResultCodesOfFileInput) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  const GdVariantRow& gd2 = coded::FormRow(kFormGd2);
  std::vector<uint8_t> raw = coded::Headered('2', 'b', PatternPixels(gd2.width, gd2.height, 77));
  std::vector<uint8_t> short_raw(raw.begin(), raw.begin() + gd2.stream_offset + 30);
  std::vector<uint8_t> cut(raw.begin(), raw.begin() + gd2.mode_offset - 28);  // ends before its mode letter
  const intptr_t past_end = (intptr_t)short_raw.size() + 1, at_end = (intptr_t)short_raw.size();
  struct Case {
    const wchar_t* japanese;
    const char* ascii;
    const std::vector<uint8_t>* content;  // null: no such file
    intptr_t offset;
    int32_t info_result, picture_result;
  } cases[] = {
      {L"ない.gd", "none.gd", nullptr, 0, 6, 6},
      {L"ないパレット.hhp", "none.hhp", nullptr, 0, 6, 6},
      {L"全部.gd", "whole.gd", &raw, 0, 0, 0},
      {L"短い.gd", "short.gd", &short_raw, 0, 0, 0},
      {L"短い.gd", "short.gd", &short_raw, -1, 6, 6},
      {L"短い.gd", "short.gd", &short_raw, past_end, 2, 6},
      {L"短い.gd", "short.gd", &short_raw, at_end, 2, 2},
      {L"絵.bmp", "picture.bmp", &raw, 0, 2, 2},
      {L"切れた.gd", "cut.gd", &cut, 0, 2, 2},
      {L"からっぽ.HHP", "empty.HHP", &short_raw, at_end, 0, 2},
  };
  for (const Case& c : cases) {
    std::wstring japanese = WideTempPath(c.japanese);
    std::string ascii = TempPath(std::string("rc-") + c.ascii);
    if (c.content) {
      CHECK(WriteBytesW(japanese, *c.content));
      CHECK(WriteBytes(ascii, *c.content));
    }
    PictureInfo info;
    int32_t info_w = w.get_picture_info(japanese.c_str(), c.offset, 0, &info);
    int32_t info_a = plugin.get_picture_info(ascii.c_str(), c.offset, 0, &info);
    int32_t info_wa = w.get_picture_info(Widen(ascii).c_str(), c.offset, 0, &info);
    int32_t pic_w = DecodeFileW(w, japanese, c.offset).result;
    int32_t pic_a = DecodeFile(plugin, ascii, c.offset).result;
    int32_t pic_wa = DecodeFileW(w, Widen(ascii), c.offset).result;
    if (info_w != c.info_result || info_a != c.info_result || info_wa != c.info_result ||
        pic_w != c.picture_result || pic_a != c.picture_result || pic_wa != c.picture_result)
      RecordFailure(__FILE__, __LINE__,
                    std::string(c.ascii) + " at " + std::to_string((long long)c.offset) + ": info W/A/W-ascii " +
                        std::to_string(info_w) + "/" + std::to_string(info_a) + "/" + std::to_string(info_wa) +
                        ", picture " + std::to_string(pic_w) + "/" + std::to_string(pic_a) + "/" +
                        std::to_string(pic_wa));
  }
  // Null input and a null record are refused before anything is opened.
  PictureInfo info;
  void* h = nullptr;
  void* px = nullptr;
  CHECK_EQ(w.get_picture_info(nullptr, 0, 0, &info), 2);
  CHECK_EQ(w.get_picture_info(L"全部.gd", 0, 0, nullptr), 2);
  CHECK_EQ(w.get_picture(nullptr, 0, 0, &h, &px, nullptr, 0), 2);
}

// Where the ANSI code page cannot spell a name, the A call has no way to open
// the file; the W call opens it.
CONTRACT_TEST(WideNameBeyondTheAnsiCodePage) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  std::wstring path = WideTempPath(L"テスト画像.GD");
  const GdVariantRow& gd3 = coded::FormRow(kFormGd3);
  CHECK(WriteBytesW(path, coded::Headered('3', 'b', PatternPixels(gd3.width, gd3.height, 3))));
  CHECK_EQ(DecodeFileW(w, path, 0).result, 0);
  BOOL lossy = FALSE;
  char narrow[MAX_PATH * 2];
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, narrow, sizeof narrow, nullptr, &lossy);
  if (n <= 0 || !lossy) {
    SkipTest("the ANSI code page spells this name (a Japanese Windows)");
    return;
  }
  CHECK_EQ(DecodeFile(plugin, narrow, 0).result, 6);
}

// Progress and stopping through GetPictureW, file input by a Japanese name
// and memory input.
CONTRACT_TEST(WideProgressCallbacks) {
  WidePlugin w;
  if (!FindWide(plugin, &w)) return;
  const GdVariantRow& gd2 = coded::FormRow(kFormGd2);
  std::vector<uint8_t> raw = coded::Headered('2', 'b', PatternPixels(gd2.width, gd2.height, 9));
  std::wstring path = WideTempPath(L"進み具合.gd");
  CHECK(WriteBytesW(path, raw));
  for (bool memory : {false, true}) {
    for (int stop_at : {-1, 0, 1}) {
      ProgressLog log;
      log.stop_at = stop_at;
      void* h = (void*)0x1234;
      void* p = (void*)0x1234;
      int32_t rc = memory ? w.get_picture((const wchar_t*)raw.data(), (intptr_t)raw.size(), 1, &h, &p,
                                          LogProgress, (intptr_t)&log)
                          : w.get_picture(path.c_str(), 0, 0, &h, &p, LogProgress, (intptr_t)&log);
      CheckProgressRun(rc, log, h, p, raw.data() + gd2.stream_offset, (size_t)gd2.width * gd2.height * 3);
    }
  }
}
#endif
