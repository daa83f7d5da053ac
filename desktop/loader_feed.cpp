// Feeds damaged and hostile input to the gdk-pixbuf loader modules through
// their own entry points (fill_info, fill_vtable, load, begin_load,
// load_increment, stop_load), as gdk-pixbuf would: every sample, every file
// of the fuzz corpus, and a fixed sweep of cut and mutated samples. For each
// input and module: the one-shot and the incremental loads agree, a failure
// comes with a GError, a success with a pixbuf of a GD size whose pixels are
// the core's, callbacks come in order and in bounds, and a size request of
// zero stops the load.
//
// Usage: pixbuf_loader_feed GD_MODULE HHP_MODULE SAMPLES_DIR CORPUS_DIR
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "include/vesk.h"

namespace {

struct Module {
  const char* path;
  vesk_form form;
  GdkPixbufModule vtable;
  GdkPixbufFormat info;
};

struct Input {
  std::string label;
  std::vector<uint8_t> bytes;
};

int g_failures = 0;  // only main's thread runs

void Fail(const Input& in, const Module& m, const char* what) {
  if (g_failures < 40) fprintf(stderr, "FAIL %s via %s: %s\n", in.label.c_str(), m.info.name, what);
  g_failures++;
}

bool OpenModule(Module* m) {
  void* handle = dlopen(m->path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    fprintf(stderr, "cannot load %s: %s\n", m->path, dlerror());
    return false;
  }
  auto fill_vtable = (GdkPixbufModuleFillVtableFunc)dlsym(handle, "fill_vtable");
  auto fill_info = (GdkPixbufModuleFillInfoFunc)dlsym(handle, "fill_info");
  if (!fill_vtable || !fill_info) {
    fprintf(stderr, "%s lacks fill_vtable or fill_info\n", m->path);
    return false;
  }
  memset(&m->vtable, 0, sizeof m->vtable);
  memset(&m->info, 0, sizeof m->info);
  fill_vtable(&m->vtable);
  fill_info(&m->info);
  if (!m->vtable.load || !m->vtable.begin_load || !m->vtable.load_increment || !m->vtable.stop_load ||
      !m->info.name || !m->info.mime_types || !m->info.mime_types[0] || !m->info.extensions ||
      !m->info.extensions[0] || !m->info.signature || !m->info.description) {
    fprintf(stderr, "%s fills an incomplete table\n", m->path);
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t got;
  out->clear();
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + got);
  fclose(f);
  return true;
}

// Regular files of a folder, sorted (a fixed order: a fixed run); with
// `recurse`, those of its subfolders one level down too.
void ListFiles(const std::string& dir, bool recurse, std::vector<std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string path = dir + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode))
      out->push_back(path);
    else if (S_ISDIR(st.st_mode) && recurse)
      ListFiles(path, false, out);
  }
}

uint32_t Next(uint32_t* state) {  // xorshift32: the same sweep every run
  uint32_t x = *state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *state = x;
}

// Each sample cut at the places where the layout changes, and with a few
// bytes changed at random (a fixed seed), mostly near the start of the stream.
void AddMutants(const Input& sample, uint32_t seed, std::vector<Input>* out) {
  const size_t n = sample.bytes.size();
  const size_t cuts[] = {0, 1, 2, 3, 4, 767, 768, 769, 9027, 9028, 9029, 9030, 9031,
                         14163, 14164, 14165, 14166, 14167, n / 3, n / 2, n - 1};
  for (size_t cut : cuts) {
    if (cut >= n) continue;
    Input in{sample.label + " cut at " + std::to_string(cut), {}};
    in.bytes.assign(sample.bytes.begin(), sample.bytes.begin() + cut);
    out->push_back(in);
  }
  uint32_t state = seed * 2654435761u + 1;
  for (int k = 0; k < 24; k++) {
    Input in{sample.label + " mutant " + std::to_string(k), sample.bytes};
    int changes = 1 + (int)(Next(&state) % 8);
    size_t span = n < 20000 ? n : 20000;
    for (int c = 0; c < changes && n > 0; c++) {
      size_t at = (Next(&state) % 4 == 0) ? Next(&state) % n : Next(&state) % span;
      if (at >= 9000 && at < 9040 && Next(&state) % 2) at = 9028;  // the GD2 mode letter now and then
      in.bytes[at] = (uint8_t)Next(&state);
    }
    out->push_back(in);
  }
}

// What the callbacks of one incremental load saw.
struct Seen {
  int size_calls = 0;
  int prepared_calls = 0;
  int updated_calls = 0;
  int width = 0, height = 0;  // given to the size callback
  int ask_width = -1;         // what the size callback answers (-1: as given)
  int ask_height = -1;
  bool out_of_bounds = false;
  bool order = true;  // prepared after size, updated after prepared
  GdkPixbuf* pixbuf = nullptr;
};

void OnSize(gint* width, gint* height, gpointer data) {
  Seen* s = (Seen*)data;
  s->size_calls++;
  s->width = *width;
  s->height = *height;
  if (s->ask_width >= 0) *width = s->ask_width;
  if (s->ask_height >= 0) *height = s->ask_height;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* anim, gpointer data) {
  Seen* s = (Seen*)data;
  (void)anim;
  s->prepared_calls++;
  if (s->size_calls != 1) s->order = false;
  if (!s->pixbuf) s->pixbuf = (GdkPixbuf*)g_object_ref(pixbuf);
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  Seen* s = (Seen*)data;
  s->updated_calls++;
  if (s->prepared_calls != 1 || pixbuf != s->pixbuf) s->order = false;
  if (x < 0 || y < 0 || width < 0 || height < 0 || x + width > gdk_pixbuf_get_width(pixbuf) ||
      y + height > gdk_pixbuf_get_height(pixbuf))
    s->out_of_bounds = true;
}

// Runs one incremental load in chunks of `chunk` bytes.
bool LoadIncrementally(const Module& m, const std::vector<uint8_t>& bytes, size_t chunk, Seen* seen,
                       GError** error) {
  gpointer context = m.vtable.begin_load(OnSize, OnPrepared, OnUpdated, seen, error);
  if (!context) return false;
  bool ok = true;
  for (size_t at = 0; at < bytes.size() && ok; at += chunk) {
    size_t len = bytes.size() - at < chunk ? bytes.size() - at : chunk;
    ok = m.vtable.load_increment(context, bytes.data() + at, (guint)len, error);
  }
  // stop_load always runs: it frees the context.
  GError** stop_error = ok ? error : nullptr;
  bool stopped = m.vtable.stop_load(context, stop_error);
  return ok && stopped;
}

bool SamePixels(GdkPixbuf* a, const uint8_t* b, size_t b_stride) {
  int h = gdk_pixbuf_get_height(a);
  size_t row = (size_t)gdk_pixbuf_get_width(a) * 3;
  const uint8_t* pa = gdk_pixbuf_read_pixels(a);
  size_t sa = (size_t)gdk_pixbuf_get_rowstride(a);
  for (int y = 0; y < h; y++)
    if (memcmp(pa + y * sa, b + y * b_stride, row) != 0) return false;
  return true;
}

bool ErrorIsClear(const GError* e) {
  return e && e->message && e->message[0] &&
         (e->domain == GDK_PIXBUF_ERROR || e->domain == G_FILE_ERROR);
}

void Check(const Module& m, const Input& in, FILE* file) {
  // The core's own view of the bytes, as the module is told to take them.
  vesk_info info;
  bool recognised = vesk_identify(in.bytes.data(), in.bytes.size(), nullptr, m.form, &info) == VESK_OK;
  std::vector<uint8_t> expect;
  vesk_status status = VESK_NOT_GD;
  if (recognised) {
    expect.resize(vesk_buffer_size(&info, VESK_LAYOUT_RGB, 0));
    status = vesk_decode(in.bytes.data(), in.bytes.size(), &info, VESK_LAYOUT_RGB, expect.data(), 0,
                         expect.size());
  }

  // One shot, from a file.
  if (ftruncate(fileno(file), 0) != 0) return Fail(in, m, "temporary file");
  rewind(file);
  if (!in.bytes.empty() && fwrite(in.bytes.data(), 1, in.bytes.size(), file) != in.bytes.size())
    return Fail(in, m, "temporary file");
  fflush(file);
  rewind(file);
  GError* error = nullptr;
  GdkPixbuf* whole = m.vtable.load(file, &error);
  if (!whole && !ErrorIsClear(error)) Fail(in, m, "load failed without a clear GError");
  if (whole && error) Fail(in, m, "load gave a pixbuf and an error");
  if (whole && !recognised) Fail(in, m, "load gave a pixbuf for input the core refuses");
  // The one refusal of the module's own: headerless input that is text.
  if (!whole && recognised && error && !strstr(error->message, "text"))
    Fail(in, m, "refused a picture the core reads");
  if (whole) {
    int w = gdk_pixbuf_get_width(whole), h = gdk_pixbuf_get_height(whole);
    bool gd_size = (w == 640 && (h == 400 || h == 480)) || (w == 800 && h == 600);
    if (!gd_size || gdk_pixbuf_get_n_channels(whole) != 3 || gdk_pixbuf_get_has_alpha(whole) ||
        gdk_pixbuf_get_bits_per_sample(whole) != 8)
      Fail(in, m, "pixbuf of the wrong shape");
    else if (w != info.width || h != info.height || !SamePixels(whole, expect.data(), (size_t)w * 3))
      Fail(in, m, "pixels differ from the core's");
    const char* cut = gdk_pixbuf_get_option(whole, "vesk-truncated");
    if ((status == VESK_TRUNCATED) != (cut != nullptr)) Fail(in, m, "truncation not marked as the core says");
  }
  g_clear_error(&error);

  // Incrementally, in chunks of several sizes: the same outcome and pixels.
  const size_t chunks[] = {4096, 1 + in.bytes.size() / 3};
  for (size_t chunk : chunks) {
    Seen seen;
    bool ok = LoadIncrementally(m, in.bytes, chunk, &seen, &error);
    if (ok != (whole != nullptr)) Fail(in, m, "incremental and one-shot loads disagree");
    if (!ok && !ErrorIsClear(error)) Fail(in, m, "incremental load failed without a clear GError");
    if (ok && error) Fail(in, m, "incremental load gave an error on success");
    if (ok && (!seen.pixbuf || seen.size_calls != 1 || seen.prepared_calls != 1 || seen.updated_calls < 1 ||
               !seen.order))
      Fail(in, m, "callbacks missing or out of order");
    if (seen.out_of_bounds) Fail(in, m, "updated area out of bounds");
    if (ok && seen.pixbuf && whole) {
      if (seen.width != gdk_pixbuf_get_width(whole) || seen.height != gdk_pixbuf_get_height(whole))
        Fail(in, m, "size callback told a size other than the picture's");
      else if (!SamePixels(seen.pixbuf, gdk_pixbuf_read_pixels(whole), (size_t)gdk_pixbuf_get_rowstride(whole)))
        Fail(in, m, "incremental pixels differ from one-shot");
    }
    if (!ok && seen.prepared_calls != 0) Fail(in, m, "a failed load prepared a pixbuf");
    if (seen.pixbuf) g_object_unref(seen.pixbuf);
    g_clear_error(&error);
  }

  // A size request of zero (the size alone was wanted): no pixbuf, an error.
  if (whole) {
    Seen seen;
    seen.ask_width = 0;
    seen.ask_height = 0;
    bool ok = LoadIncrementally(m, in.bytes, 65536, &seen, &error);
    if (ok || seen.prepared_calls != 0 || !ErrorIsClear(error)) Fail(in, m, "a zero size request did not stop");
    if (seen.pixbuf) g_object_unref(seen.pixbuf);
    g_clear_error(&error);
    g_object_unref(whole);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s GD_MODULE HHP_MODULE SAMPLES_DIR CORPUS_DIR\n", argv[0]);
    return 2;
  }
  Module modules[2] = {{argv[1], VESK_FORM_ANY, {}, {}}, {argv[2], VESK_FORM_HHP, {}, {}}};
  for (Module& m : modules)
    if (!OpenModule(&m)) return 1;

  std::vector<Input> inputs;
  std::vector<std::string> paths;
  ListFiles(argv[3], false, &paths);
  size_t samples = 0;
  for (const std::string& p : paths) {
    Input in{p, {}};
    if (!ReadFile(p, &in.bytes)) continue;
    inputs.push_back(in);
    AddMutants(in, (uint32_t)samples + 1, &inputs);
    samples++;
  }
  paths.clear();
  ListFiles(argv[4], true, &paths);
  for (const std::string& p : paths) {
    Input in{p, {}};
    if (ReadFile(p, &in.bytes)) inputs.push_back(in);
  }
  inputs.push_back(Input{"empty input", {}});
  if (samples < 10 || inputs.size() < samples + 100) {
    fprintf(stderr, "too few inputs (%zu samples, %zu inputs): wrong folders?\n", samples, inputs.size());
    return 1;
  }

  FILE* file = tmpfile();
  if (!file) {
    perror("tmpfile");
    return 1;
  }
  size_t loaded[2] = {0, 0};
  for (const Input& in : inputs) {
    for (int k = 0; k < 2; k++) {
      int before = g_failures;
      Check(modules[k], in, file);
      vesk_info info;
      if (g_failures == before &&
          vesk_identify(in.bytes.data(), in.bytes.size(), nullptr, modules[k].form, &info) == VESK_OK)
        loaded[k]++;
    }
  }
  fclose(file);
  printf("pixbuf_loader_feed: %zu inputs (%zu samples with their cuts and mutants, the corpus, empty) through"
         " 2 modules; recognised by the core: %zu (gd), %zu (gd-hhp); %d failures\n",
         inputs.size(), samples, loaded[0], loaded[1], g_failures);
  return g_failures == 0 ? 0 : 1;
}
