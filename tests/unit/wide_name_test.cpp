// The entry logic with names of 16-bit characters, as the W exports of
// VESK.SPH hand them over: a table whose open and extension test read
// char16_t, and whose text copy writes it, must give what the byte table
// gives, with every platform call failed in turn. This holds only while the
// entry logic never reads a name itself; it is also where the W path's
// results 4 and 5 are seen, which a host cannot provoke.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugin/entry.h"
#include "tests/support/coded_pictures.h"
#include "tests/support/fault_platform.h"
#include "tests/support/run_folder.h"

namespace {

// Reads a name handed over through a char pointer as 16-bit characters, the way the W table
// receives it.
const char16_t* Name16(const char* name) { return (const char16_t*)(const void*)name; }

// UTF-16 to UTF-8, for the system's open.
std::string Utf8(const char16_t* s) {
  std::string out;
  for (; *s; s++) {
    uint32_t c = *s;
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is encoded as it stands.
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++s - 0xDC00);
    // Standard UTF-8 lengths by range; for example, テ (0x30C6) takes the three-byte branch and
    // gives E3 83 86.
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6);
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | c >> 12);
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | c >> 18);
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The fault layer's open, over a 16-bit name: counted and failed the same way.
PlatformFile Open16(void* context, const char* name) {
  FaultPlatform* fp = (FaultPlatform*)context;
  // Every open is counted before the fault check, failed ones included, so fail_nth is a
  // zero-based index over all opens, as in the byte table.
  int n = fp->calls[kOpOpen]++;
  if (fp->fail_op == kOpOpen && fp->fail_nth == n) return kNoFile;
  PlatformFile f = kSystemPlatform.open_file(nullptr, Utf8(Name16(name)).c_str());
  // Only opens that succeed count as open files; the sweep later expects this to be back at zero.
  if (f != kNoFile) fp->open_files++;
  return f;
}

// PortableFindExtension over 16-bit characters.
const char* FindExtension16(const char* name) {
  const char16_t* dot = nullptr;
  const char16_t* p = Name16(name);
  for (; *p; p++) {
    // A backslash, slash or space forgets any dot seen so far, so only a dot in the last name part
    // counts.
    if (*p == u'\\' || *p == u'/' || *p == u' ')
      dot = nullptr;
    else if (*p == u'.')
      dot = p;
  }
  // Points at the last dot, or at the terminating zero when there is none.
  return (const char*)(const void*)(dot ? dot : p);
}

// Compares n characters of a 16-bit name with a byte string, folding ASCII letters only; it stops
// early at a terminator both strings share.
int CompareNI16(const char* a, const char* b, int n) {
  const char16_t* wa = Name16(a);
  for (int i = 0; i < n; i++) {
    uint32_t ca = wa[i], cb = (unsigned char)b[i];
    if (ca >= u'a' && ca <= u'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Size counts characters: at most size - 1 are widened byte by byte, then a zero follows; the
// result excludes that zero.
int32_t CopyText16(void*, char* buffer, const char* text, int32_t size) {
  char16_t* out = (char16_t*)(void*)buffer;
  int32_t n = 0;
  for (; n + 1 < size && text[n]; n++) out[n] = (char16_t)(unsigned char)text[n];
  out[n] = 0;
  return n;
}

// Only open, text copy and the extension routines are replaced; every other operation stays with
// the fault layer, so call counts stay comparable.
void InitWide(FaultPlatform* fp) {
  InitFaultPlatform(fp);
  fp->table.open_file = Open16;
  fp->table.copy_text = CopyText16;
  fp->table.text = {FindExtension16, CompareNI16};
}

// The picture starts this many bytes into the file, after filler, and every entry call is given
// this offset.
const intptr_t kOffset = 21;

enum Call { kPicture, kInfo, kQuickName, kCallCount };

struct Outcome {
  int32_t rc = -1;
  // Preset, so that a call which never writes its outputs leaves equal values in both runs.
  void* header = (void*)16;
  void* pixels = (void*)16;
  PictureInfo info;
  int open_files = 0, locks_held = 0;
  size_t fixed = 0, moveable = 0;
};

// One call through fp, with the name in the table's own characters.
Outcome CallEntry(FaultPlatform* fp, Call call, const char* name, const coded::Picture& p) {
  Outcome o;
  // Fills info with a known byte so unwritten fields compare equal instead of holding whatever was
  // there.
  memset(&o.info, 0x3C, sizeof o.info);
  if (call == kPicture) o.rc = PictureCall(&fp->table, name, kOffset, 0, &o.header, &o.pixels, nullptr, 0);
  if (call == kInfo) o.rc = PictureInfoCall(&fp->table, name, kOffset, 0, &o.info);
  if (call == kQuickName) o.rc = QuickCheck(&fp->table, name, p.bytes.data());
  // Counts are taken before freeing, so they show what the call itself left held.
  o.open_files = fp->open_files;
  o.locks_held = fp->locks_held;
  o.fixed = fp->fixed_blocks.size();
  o.moveable = fp->moveable_blocks.size();
  if (o.rc == SPI_OK || o.rc == SPI_STOPPED) {
    if (call == kPicture) {
      fp->table.free_moveable(fp, o.header);
      fp->table.free_moveable(fp, o.pixels);
      // The two runs allocate different addresses, so handed-over blocks are compared only as
      // handed over.
      o.header = o.pixels = (void*)1;  // compared as "handed over"
    }
  }
  return o;
}

}  // namespace

TEST(WideNameEntry, PluginInfoCountsCharacters) {
  FaultPlatform bytes, wide;
  InitFaultPlatform(&bytes);
  InitWide(&wide);
  for (int32_t index : {0, 1, 2, 3, 4, -1}) {
    for (int32_t size = 1; size <= 30; size++) {
      char narrow[40];
      char16_t text[40];
      memset(narrow, 'z', sizeof narrow);
      for (char16_t& c : text) c = u'z';
      int32_t got_a = PluginInfoCall(&bytes.table, index, narrow, size);
      // Same size for both buffers, but the wide one counts in 16-bit characters.
      int32_t got_w = PluginInfoCall(&wide.table, index, (char*)text, size);
      ASSERT_EQ(got_w, got_a) << index << " " << size;
      if (index < 0 || index > 3) {
        EXPECT_EQ(text[0], u'z');
        continue;
      }
      // Up to and including the terminator, each wide character must equal the widened byte.
      for (int32_t k = 0; k <= got_a; k++) EXPECT_EQ(text[k], (unsigned char)narrow[k]) << index << " " << size;
      for (int32_t k = size; k < 40; k++) EXPECT_EQ(text[k], u'z');
    }
  }
}

TEST(WideNameEntry, SameResultsAsByteNamesUnderEveryFault) {
  // Non-ASCII stems drive the multi-byte branches of Utf8 and the 16-bit open.
  const char16_t* const stems[] = {u"テスト画像", u"えるぜっと", u"連鎖", u"れんさ", u"チェーン", u"パレット", u"生データ"};
  std::vector<coded::Picture> pictures = coded::EveryCoding(7);
  ASSERT_LE(pictures.size(), sizeof stems / sizeof stems[0]);
  int seen[7] = {};  // how often each result code came up (0, 1, 2, 4, 5, 6)
  int compared = 0;
  for (size_t i = 0; i < pictures.size(); i++) {
    const coded::Picture& p = pictures[i];
    std::u16string name16 = std::u16string(RunFolder().begin(), RunFolder().end()) + u"/" + stems[i];
    // The extension is upper-cased, so the extension test must match regardless of case.
    for (char c : p.name.substr(p.name.find_last_of('.'))) name16 += (char16_t)toupper((unsigned char)c);
    std::string name8 = Utf8(name16.c_str());
    std::vector<uint8_t> file(kOffset, 'G');
    file.insert(file.end(), p.bytes.begin(), p.bytes.end());
    FILE* f = fopen(name8.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fwrite(file.data(), 1, file.size(), f), file.size());
    fclose(f);

    for (int c = 0; c < kCallCount; c++) {
      Call call = (Call)c;
      FaultPlatform clean;
      InitFaultPlatform(&clean);
      // The clean run's per-operation call counts bound the loop below, so each call of each
      // operation is failed once.
      Outcome base = CallEntry(&clean, call, name8.c_str(), p);
      ASSERT_EQ(base.rc, call == kQuickName ? 1 : 0) << p.label;
      for (int op = -1; op < kOpCount; op++) {
        // op -1 is the run with no fault: fail_op becomes kOpCount, which no real operation
        // matches.
        for (int nth = 0; nth < (op < 0 ? 1 : clean.calls[op]); nth++) {
          FaultPlatform bytes, wide;
          InitFaultPlatform(&bytes);
          InitWide(&wide);
          bytes.fail_op = wide.fail_op = op < 0 ? kOpCount : (FaultOp)op;
          bytes.fail_nth = wide.fail_nth = nth;
          Outcome a = CallEntry(&bytes, call, name8.c_str(), p);
          Outcome w = CallEntry(&wide, call, (const char*)name16.c_str(), p);
          std::string what = p.label + ", call " + std::to_string(c) + ", op " + std::to_string(op) + " #" +
                             std::to_string(nth);
          EXPECT_EQ(w.rc, a.rc) << what;
          EXPECT_EQ(w.header, a.header) << what;
          EXPECT_EQ(w.pixels, a.pixels) << what;
          EXPECT_EQ(memcmp(&w.info, &a.info, sizeof a.info), 0) << what;
          // The wide run must leave no open file, lock or fixed block, and the same moveable
          // blocks as the byte run.
          EXPECT_EQ(w.open_files, 0) << what;
          EXPECT_EQ(w.locks_held, 0) << what;
          EXPECT_EQ(w.fixed, 0u) << what;
          EXPECT_EQ(w.moveable, a.moveable) << what;
          // Equal call counts show the entry logic made the same platform calls whatever the
          // name's characters.
          for (int k = 0; k < kOpCount; k++) EXPECT_EQ(wide.calls[k], bytes.calls[k]) << what << " op " << k;
          if (w.rc >= 0 && w.rc <= 6) seen[w.rc]++;
          compared++;
        }
      }
    }
  }
  // The sweep reached every result code of file input.
  for (int rc : {0, 2, 4, 5, 6}) EXPECT_GT(seen[rc], 0) << "result " << rc << " never came up";
  // Guards against a sweep that silently compared almost nothing.
  EXPECT_GT(compared, 100);
}
