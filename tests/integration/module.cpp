// The Windows module itself: its export directory, what it imports, and its
// version resource read back through the Windows version API.
#ifdef _WIN32
#include <windows.h>
#include <string.h>

#include <algorithm>

#include "tests/integration/harness.h"

namespace {

// Reads the file in 64 KiB chunks; a file that cannot be opened gives an empty vector, which the
// size check in ExportsAndImports rejects.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

// Raw bytes of a PE file. u32 and u16 return 0 for a read that would pass the end, so a bad offset
// yields 0 and the callers stop instead of reading outside the vector.
struct PeImage {
  std::vector<uint8_t> bytes;
  uint32_t sections_at = 0, section_count = 0;
  uint32_t u32(uint32_t at) const { return at + 4 <= bytes.size() ? *(const uint32_t*)&bytes[at] : 0; }
  uint16_t u16(uint32_t at) const { return at + 2 <= bytes.size() ? *(const uint16_t*)&bytes[at] : 0; }
  // File offset of a relative virtual address.
  uint32_t Offset(uint32_t rva) const {
    for (uint32_t i = 0; i < section_count; i++) {
      // Section headers are 40 bytes each: virtual size at 8, virtual address at 12, raw size at
      // 16, raw offset at 20. The larger of the two sizes is the span, and 0 is returned when no
      // section holds the address.
      uint32_t s = sections_at + 40 * i;
      uint32_t va = u32(s + 12), size = std::max(u32(s + 8), u32(s + 16)), raw = u32(s + 20);
      if (rva >= va && rva < va + size) return rva - va + raw;
    }
    return 0;
  }
  std::string Text(uint32_t rva) const {
    uint32_t at = Offset(rva);
    std::string s;
    while (at && at < bytes.size() && bytes[at]) s += (char)bytes[at++];
    return s;
  }
};

std::string Upper(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values,
  // which is undefined.
  for (char& c : s) c = (char)toupper((unsigned char)c);
  return s;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CONTRACT_TEST(ExportsAndImports) {
  PeImage pe;
  pe.bytes = ReadAll(plugin.path);
  CHECK(pe.bytes.size() > 1024);
  if (pe.bytes.size() < 1024) return;
  // The NT headers' offset is stored at 0x3C of the DOS header.
  uint32_t nt = pe.u32(0x3C);
  CHECK_EQ(pe.u32(nt), 0x4550);  // "PE\0\0"
  // Past the 4-byte signature comes the 20-byte file header, holding the section count at +6 and
  // the optional header's size at +20; the section table follows the optional header.
  pe.section_count = pe.u16(nt + 6);
  uint32_t optional = nt + 24;
  uint16_t magic = pe.u16(optional);
  // Magic 0x20B marks a PE32+ image, whose data directories start 16 bytes later than in PE32.
  // Entry 0 is exports and entry 1, at dirs+8, is imports.
  uint32_t dirs = optional + (magic == 0x20B ? 112 : 96);
  pe.sections_at = optional + pe.u16(nt + 20);

  uint32_t exports = pe.Offset(pe.u32(dirs));
  CHECK(exports != 0);
  // Export directory fields: +12 is the module name, +24 the number of names, +32 the table of
  // name RVAs, 4 bytes each.
  CHECK(pe.Text(pe.u32(exports + 12)) == Upper(BaseName(plugin.path)));
  uint32_t count = pe.u32(exports + 24);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; i++) names.push_back(pe.Text(pe.u32(pe.Offset(pe.u32(exports + 32)) + 4 * i)));
  // The name table is sorted. VESK.SPI has the five A exports exactly;
  // VESK.SPH adds their W partners.
  std::vector<std::string> expected =
      magic == 0x20B ? std::vector<std::string>{"GetPicture",    "GetPictureInfo", "GetPictureInfoW", "GetPictureW",
                                                "GetPluginInfo", "GetPluginInfoW", "GetPreview",      "GetPreviewW",
                                                "IsSupported",   "IsSupportedW"}
                     : std::vector<std::string>{"GetPicture", "GetPictureInfo", "GetPluginInfo", "GetPreview",
                                                "IsSupported"};
  CHECK_EQ(names.size(), magic == 0x20B ? 10 : 5);
  if (names != expected) {
    std::string got;
    for (const std::string& n : names) got += " " + n;
    RecordFailure(__FILE__, __LINE__, "exports:" + got);
  }
  CHECK_EQ(magic, sizeof(void*) == 8 ? 0x20B : 0x10B);

  // Only libraries that every Windows has.
  uint32_t imports = pe.Offset(pe.u32(dirs + 8));
  const char* system[] = {"KERNEL32.DLL", "SHLWAPI.DLL", "MSVCRT.DLL", "USER32.DLL"};
  // Import descriptors are 20 bytes each with the DLL name at +12; a descriptor whose name is 0
  // ends the table.
  for (uint32_t at = imports; at && pe.u32(at + 12); at += 20) {
    std::string dll = Upper(pe.Text(pe.u32(at + 12)));
    bool known = std::find(std::begin(system), std::end(system), dll) != std::end(system);
    if (!known) RecordFailure(__FILE__, __LINE__, "imports " + dll);
  }
}

CONTRACT_TEST(VersionResource) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(plugin.path.c_str(), &ignored);
  CHECK(size > 0);
  if (!size) return;
  std::vector<uint8_t> data(size);
  CHECK(GetFileVersionInfoA(plugin.path.c_str(), 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  CHECK(VerQueryValueA(data.data(), "\\", (void**)&fixed, &len));
  if (!fixed) return;
  CHECK_EQ(fixed->dwFileVersionMS, 0x00000008);
  CHECK_EQ(fixed->dwFileVersionLS, 0x00000020);
  CHECK_EQ(fixed->dwProductVersionMS, 0x00000008);
  CHECK_EQ(fixed->dwProductVersionLS, 0x00000001);
  WORD* translation = nullptr;
  CHECK(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", (void**)&translation, &len));
  if (translation) {
    // The string block key 041104B0 is these two values in hex, since 1200 is 0x04B0.
    CHECK_EQ(translation[0], 0x0411);
    CHECK_EQ(translation[1], 1200);
  }
  std::string module = Upper(BaseName(plugin.path));
  for (const char* field : {"InternalName", "OriginalFilename"}) {
    char* value = nullptr;
    std::string query = std::string("\\StringFileInfo\\041104B0\\") + field;
    CHECK(VerQueryValueA(data.data(), query.c_str(), (void**)&value, &len));
    CHECK(value && module == value);
  }
  char* version = nullptr;
  CHECK(VerQueryValueA(data.data(), "\\StringFileInfo\\041104B0\\FileVersion", (void**)&version, &len));
  CHECK(version && strcmp(version, "0.8.0.32") == 0);
}
#endif
