/*
 * Loads the plug-in named on the command line, resolves its five exports into a Plugin and runs
 * each registered contract test against it in registration order, or only those whose names start
 * with an optional prefix. Tests register through static ContractRegistration objects before main
 * runs. The failure count and skip flag are globals that are reset before each test and read after
 * it. On Windows the blocks GetPicture hands over are local-memory handles that are locked, sized
 * and freed through LocalLock, LocalSize and LocalFree; elsewhere they are malloc blocks released
 * with free().
 */
#include "tests/integration/harness.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#endif

namespace {
struct Entry {
  const char* name;
  ContractFn fn;
};
// A function-local static, so registrations made by static initializers in other files find the
// vector already constructed, whatever order those files initialize in.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}
int g_failures_in_test = 0;
bool g_skipped_test = false;
std::string g_temp_dir;
}  // namespace

ContractRegistration::ContractRegistration(const char* name, ContractFn fn) { Registry().push_back({name, fn}); }

void SkipTest(const char* why) {
  printf("  skipped: %s\n", why);
  g_skipped_test = true;
}

void RecordFailure(const char* file, int line, const std::string& what) {
  // Only the first 20 failures of a test are printed, but every failure is counted.
  if (g_failures_in_test < 20) fprintf(stdout, "  %s:%d: failed: %s\n", file, line, what.c_str());
  g_failures_in_test++;
}

#ifdef _WIN32
void FreeHostBlock(void* handle) { LocalFree((HLOCAL)handle); }
const uint8_t* LockHostBlock(void* handle, size_t* size) {
  *size = LocalSize((HLOCAL)handle);
  return (const uint8_t*)LocalLock((HLOCAL)handle);
}
void UnlockHostBlock(void* handle) { LocalUnlock((HLOCAL)handle); }
static void* LoadModule(const char* path) { return (void*)LoadLibraryA(path); }
static void* FindSymbol(void* module, const char* name) { return (void*)GetProcAddress((HMODULE)module, name); }
#else
void FreeHostBlock(void* handle) { free(handle); }
const uint8_t* LockHostBlock(void* handle, size_t* size) {
  *size = malloc_usable_size(handle);
  return (const uint8_t*)handle;
}
void UnlockHostBlock(void*) {}
static void* LoadModule(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* FindSymbol(void* module, const char* name) { return dlsym(module, name); }
#endif

// Only results 0 and 1 carry blocks; for any other result the Decoded keeps empty vectors. Width
// and height are read from offsets 4 and 8 of the 40-byte header. Each pixel row is rounded up to
// four bytes: a width of 5 gives 15 bytes, then (15 + 3) & ~3 = 16 per row. If the block is
// smaller than that total, pixels stays empty, so a later pixel comparison fails.
Decoded TakeBlocks(int32_t rc, void* header, void* pixels) {
  Decoded d;
  d.result = rc;
  if (rc == 0 || rc == 1) {
    size_t size = 0;
    const uint8_t* h = LockHostBlock(header, &size);
    d.header.assign(h, h + 40);
    UnlockHostBlock(header);
    int32_t width, height;
    memcpy(&width, d.header.data() + 4, 4);
    memcpy(&height, d.header.data() + 8, 4);
    size_t bytes = (size_t)((3 * width + 3) & ~3) * (size_t)height;
    const uint8_t* px = LockHostBlock(pixels, &size);
    if (size >= bytes) d.pixels.assign(px, px + bytes);
    UnlockHostBlock(pixels);
    FreeHostBlock(header);
    FreeHostBlock(pixels);
  }
  return d;
}

Decoded DecodeFile(const Plugin& plugin, const std::string& path, intptr_t offset) {
  void* header = nullptr;
  void* pixels = nullptr;
  // Flag 0 makes the path a file name and the second argument the offset of the picture inside
  // that file.
  int32_t rc = plugin.get_picture(path.c_str(), offset, 0, &header, &pixels, nullptr, 0);
  return TakeBlocks(rc, header, pixels);
}

Decoded DecodeMemory(const Plugin& plugin, const std::vector<uint8_t>& bytes) {
  void* header = nullptr;
  void* pixels = nullptr;
  // Flag 1 makes the first argument a byte pointer and the second its length.
  int32_t rc = plugin.get_picture((const char*)bytes.data(), (intptr_t)bytes.size(), 1, &header, &pixels, nullptr, 0);
  return TakeBlocks(rc, header, pixels);
}

std::string TempPath(const std::string& name) { return g_temp_dir + "/" + name; }

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty vector skips fwrite, but the file is still created, empty.
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

Decoded CheckDecodesTo(const Plugin& plugin, const std::vector<uint8_t>& picture, const std::vector<uint8_t>& pixels,
                       const std::string& name, size_t offset, uint8_t filler) {
  // Puts offset bytes of filler before the picture, so the file decode passes only if the plug-in
  // starts reading at the given offset.
  std::vector<uint8_t> file(offset, filler);
  file.insert(file.end(), picture.begin(), picture.end());
  std::string path = TempPath(name);
  CHECK(WriteBytes(path, file));
  Decoded by_file = DecodeFile(plugin, path, (intptr_t)offset);
  CHECK_EQ(by_file.result, 0);
  CHECK(by_file.pixels == pixels);
  Decoded by_memory = DecodeMemory(plugin, picture);
  CHECK_EQ(by_memory.result, 0);
  CHECK(by_memory.pixels == pixels);
  return by_file;
}

std::vector<uint8_t> PatternPixels(int width, int height, uint32_t seed) {
  std::vector<uint8_t> px((size_t)width * height * 3);
  Random rng = SeededRandom(seed);
  for (size_t i = 0; i < px.size(); i++) {
    uint32_t s = rng.Next();
    // The first byte of each pixel comes from the top byte of a random draw. The other two are the
    // pixel index times the channel index, cut to eight bits: byte 4 is pixel 1, channel 1, so it
    // holds 1. A value is drawn for every byte, so the random sequence does not depend on the
    // channel.
    px[i] = (uint8_t)(i % 3 == 0 ? (s >> 24) : (i / 3) * (i % 3));
  }
  return px;
}

// On Windows the folder name carries the process id; elsewhere mkdtemp makes a unique folder, and
// /tmp is used if that fails.
static std::string MakeTempDir() {
#ifdef _WIN32
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "vesk_contract_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
#else
  char templ[] = "/tmp/vesk_contract_XXXXXX";
  const char* dir = mkdtemp(templ);
  return dir ? dir : "/tmp";
#endif
}

// Exits with 2 for a bad command line, a module that won't load or a missing export, with 1 if any
// test failed, and otherwise with 0.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: plugin_contract PLUGIN [TEST-NAME-PREFIX]\n");
    return 2;
  }
  Plugin plugin = {};
  plugin.path = argv[1];
  plugin.module = LoadModule(argv[1]);
  if (!plugin.module) {
    fprintf(stderr, "plugin_contract: cannot load %s\n", argv[1]);
    return 2;
  }
  plugin.get_plugin_info = (PluginInfoFn)FindSymbol(plugin.module, "GetPluginInfo");
  plugin.is_supported = (IsSupportedFn)FindSymbol(plugin.module, "IsSupported");
  plugin.get_picture_info = (PictureInfoFn)FindSymbol(plugin.module, "GetPictureInfo");
  plugin.get_picture = (PictureFn)FindSymbol(plugin.module, "GetPicture");
  plugin.get_preview = (PictureFn)FindSymbol(plugin.module, "GetPreview");
  if (!plugin.get_plugin_info || !plugin.is_supported || !plugin.get_picture_info || !plugin.get_picture ||
      !plugin.get_preview) {
    fprintf(stderr, "plugin_contract: %s lacks an export\n", argv[1]);
    return 2;
  }
  g_temp_dir = MakeTempDir();
  const char* only = argc > 2 ? argv[2] : nullptr;
  int passed = 0, failed = 0, skipped = 0;
  for (const Entry& e : Registry()) {
    if (only && strncmp(e.name, only, strlen(only)) != 0) continue;
    g_failures_in_test = 0;
    g_skipped_test = false;
    e.fn(plugin);
    const char* status = g_failures_in_test ? "FAIL" : g_skipped_test ? "skip" : "ok  ";
    printf("%s %s\n", status, e.name);
    fflush(stdout);
    (g_failures_in_test ? failed : g_skipped_test ? skipped : passed)++;
  }
  printf("plugin_contract: %d passed, %d failed, %d skipped\n", passed, failed, skipped);
  return failed ? 1 : 0;
}

// Records the first four calls and stops the decode (returns 1) on the call whose zero-based
// number equals stop_at. The number is compared before it is incremented, so a stop_at of -1 never
// matches.
int32_t SPI_CALL LogProgress(int32_t num, int32_t denom, intptr_t data) {
  ProgressLog* log = (ProgressLog*)data;
  if (log->calls < 4) {
    log->seen[log->calls][0] = num;
    log->seen[log->calls][1] = denom;
  }
  log->data_seen = data;
  return log->calls++ == log->stop_at ? 1 : 0;
}

void CheckProgressRun(int32_t rc, const ProgressLog& log, void* header, void* pixels, const uint8_t* expected,
                      size_t bytes) {
  CHECK_EQ(rc, log.stop_at < 0 ? 0 : 1);
  // Stopping at the first call means that call is the only one; otherwise exactly two calls are
  // expected, 0 of 1 and then 1 of 1.
  CHECK_EQ(log.calls, log.stop_at == 0 ? 1 : 2);
  CHECK_EQ(log.seen[0][0], 0);
  CHECK_EQ(log.seen[0][1], 1);
  CHECK(log.data_seen == (intptr_t)&log);
  if (log.stop_at == 0) {
    // A stop at the first call must leave the out-parameters holding the values the caller preset,
    // with no blocks to free.
    CHECK(header == (void*)0x1234 && pixels == (void*)0x1234);
    return;
  }
  CHECK_EQ(log.seen[1][0], 1);
  CHECK_EQ(log.seen[1][1], 1);
  size_t size = 0;
  const uint8_t* px = LockHostBlock(pixels, &size);
  CHECK(px && size >= bytes && memcmp(px, expected, bytes) == 0);
  UnlockHostBlock(pixels);
  FreeHostBlock(header);
  FreeHostBlock(pixels);
}
