// The gdk-pixbuf loaders' entry points on input of any content: the one-shot
// load and the incremental one give the same outcome and the same pixels, a
// failure comes with a GError, a success with a pixbuf of a GD size.
//
// Input: one byte k, then the content. k & 1 picks the module (the one for
// ".GD" and ".DCL", or the palette form's); k >> 1 picks the chunk size of
// the incremental load.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

// Both modules are compiled into this program under these names.
extern "C" void vesk_gd_fill_vtable(GdkPixbufModule* module);
extern "C" void vesk_hhp_fill_vtable(GdkPixbufModule* module);

namespace {

void Fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

struct Seen {
  GdkPixbuf* pixbuf = nullptr;
};

void OnSize(gint* width, gint* height, gpointer) {
  if (*width <= 0 || *height <= 0) Fail("size callback told no size");
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  Seen* s = (Seen*)data;
  if (s->pixbuf) Fail("prepared twice");
  s->pixbuf = (GdkPixbuf*)g_object_ref(pixbuf);
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int w, int h, gpointer) {
  if (x < 0 || y < 0 || x + w > gdk_pixbuf_get_width(pixbuf) || y + h > gdk_pixbuf_get_height(pixbuf))
    Fail("updated area out of bounds");
}

bool SamePixels(GdkPixbuf* a, GdkPixbuf* b) {
  if (gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) || gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b))
    return false;
  size_t row = (size_t)gdk_pixbuf_get_width(a) * 3;
  for (int y = 0; y < gdk_pixbuf_get_height(a); y++)
    if (memcmp(gdk_pixbuf_read_pixels(a) + y * (size_t)gdk_pixbuf_get_rowstride(a),
               gdk_pixbuf_read_pixels(b) + y * (size_t)gdk_pixbuf_get_rowstride(b), row) != 0)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  GdkPixbufModule module;
  memset(&module, 0, sizeof module);
  if (data[0] & 1)
    vesk_hhp_fill_vtable(&module);
  else
    vesk_gd_fill_vtable(&module);
  static const size_t kChunks[] = {1, 3, 100, 769, 4096, 9029, 65536, 1u << 30};
  size_t chunk = kChunks[(data[0] >> 1) % 8];
  const uint8_t* content = data + 1;
  size_t length = size - 1;

  GError* error = nullptr;
  FILE* f = length ? fmemopen((void*)content, length, "rb") : fopen("/dev/null", "rb");
  if (!f) Fail("fmemopen");
  GdkPixbuf* whole = module.load(f, &error);
  fclose(f);
  if (!whole && (!error || !error->message || !error->message[0])) Fail("failed without a GError");
  if (whole && error) Fail("a pixbuf and an error");
  if (whole) {
    int w = gdk_pixbuf_get_width(whole), h = gdk_pixbuf_get_height(whole);
    if (!((w == 640 && (h == 400 || h == 480)) || (w == 800 && h == 600))) Fail("not a GD size");
  }
  g_clear_error(&error);

  Seen seen;
  gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &seen, &error);
  if (!context) Fail("begin_load failed");
  bool ok = true;
  for (size_t at = 0; at < length && ok; at += chunk)
    ok = module.load_increment(context, content + at, (guint)(length - at < chunk ? length - at : chunk), &error);
  ok = module.stop_load(context, ok ? &error : nullptr) && ok;
  if (ok != (whole != nullptr)) Fail("incremental and one-shot loads disagree");
  if (!ok && !error) Fail("incremental load failed without a GError");
  if (ok && (!seen.pixbuf || !SamePixels(seen.pixbuf, whole))) Fail("incremental pixels differ");
  if (!ok && seen.pixbuf) Fail("a failed load prepared a pixbuf");
  g_clear_error(&error);
  if (seen.pixbuf) g_object_unref(seen.pixbuf);
  if (whole) g_object_unref(whole);
  return 0;
}
