// vesk_rgba: the native decoder's answer for each file, in the form that the
// page's decoder gives it, for the web tests to compare byte for byte.
//
//   vesk_rgba [--name NAME | --no-name] FILE...
//
// For each file, one line of JSON (status, refusal, variant, form, coding,
// letter, width, height, the two texts, and `size`), then `size` bytes of
// top-down RGBA rows (none unless the picture decoded). The name given to
// vesk_identify is the file's own unless --name or --no-name says otherwise.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "include/vesk.h"

static bool ReadAll(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

static std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p; p++) {
    if (*p == '"' || *p == '\\') out += '\\';
    if ((unsigned char)*p < 0x20) continue;
    out += *p;
  }
  return out + "\"";
}

int main(int argc, char** argv) {
  const char* name_override = nullptr;
  bool no_name = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--name") && i + 1 < argc)
      name_override = argv[++i];
    else if (!strcmp(argv[i], "--no-name"))
      no_name = true;
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) {
    fprintf(stderr, "usage: vesk_rgba [--name NAME | --no-name] FILE...\n");
    return 2;
  }
  std::vector<uint8_t> bytes, rgba;
  for (const char* path : files) {
    if (!ReadAll(path, &bytes)) {
      fprintf(stderr, "vesk_rgba: cannot read %s\n", path);
      return 1;
    }
    const char* slash = strrchr(path, '/');
    const char* name = no_name ? nullptr : name_override ? name_override : slash ? slash + 1 : path;
    vesk_info info;
    vesk_status status = vesk_identify(bytes.data(), bytes.size(), name, VESK_FORM_ANY, &info);
    rgba.clear();
    if (status == VESK_OK) {
      rgba.resize(vesk_buffer_size(&info, VESK_LAYOUT_RGBA, 0));
      status = vesk_decode(bytes.data(), bytes.size(), &info, VESK_LAYOUT_RGBA, rgba.data(), 0, rgba.size());
    }
    const bool described = status != VESK_NOT_GD || info.refusal == VESK_REFUSAL_NO_STREAM;
    printf("{\"status\":%d,\"refusal\":%d,\"variant\":%d,\"form\":%d,\"coding\":%d,\"letter\":%d,"
           "\"width\":%d,\"height\":%d,\"status_text\":%s,\"refusal_text\":%s,\"size\":%zu}\n",
           (int)status, (int)info.refusal, described ? info.variant : 0, described ? (int)info.form : 0,
           described ? (int)info.coding : 0, described ? (unsigned char)info.mode_letter : 0,
           described ? info.width : 0, described ? info.height : 0, Quoted(vesk_status_text(status)).c_str(),
           Quoted(vesk_refusal_text(info.refusal)).c_str(), rgba.size());
    fwrite(rgba.data(), 1, rgba.size(), stdout);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
