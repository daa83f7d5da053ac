/* pixbuf_loader.c: a gdk-pixbuf loader module over the core's C API.
 *
 * Built twice: VESK_LOADER_HHP=0 gives the module for ".GD" and ".DCL"
 * pictures (the content decides the form), VESK_LOADER_HHP=1 the one for the
 * palette form, which has nothing in its bytes to tell it by and is reached
 * through its own MIME type. A loader sees bytes only, never the file name.
 *
 * Written in C: gdk-pixbuf's module tables are C structs of char pointers. */
#include <stdio.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "include/vesk.h"

#if VESK_LOADER_HHP
#define LOADER_FORM VESK_FORM_HHP
#else
#define LOADER_FORM VESK_FORM_ANY
#endif

/* No GD picture comes near this (the largest, uncoded, is 1.4 MB); a larger
 * input is refused before it is held in memory. */
#define MAX_INPUT_BYTES ((gsize)64 << 20)

/* Set on a pixbuf whose input ended before the picture did. */
#define TRUNCATED_OPTION "vesk-truncated"

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray* bytes;
  gboolean failed; /* an error was already reported */
} LoadContext;

static void set_error(GError** error, int code, const char* what) {
  g_set_error(error, GDK_PIXBUF_ERROR, code, "Not a GD picture: %s", what);
}

/* A headerless or palette picture is any bytes at all as far as its form
 * goes; a text file named like one (a DCL script, a help project ".hhp")
 * must not be drawn as noise. Coded streams and palettes hold control bytes
 * within their first few hundred bytes; text holds none but tab, line feed,
 * form feed and return. */
static gboolean looks_like_text(const guint8* data, gsize length) {
  gsize n = length < 4096 ? length : 4096;
  for (gsize i = 0; i < n; i++) {
    guint8 c = data[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f' && c != '\r') || c == 0x7f) return FALSE;
  }
  return TRUE;
}

/* Identifies and decodes data[0, length) into a new pixbuf, straight into its
 * own pixels. Calls the size and prepared callbacks when given (incremental
 * loading). Returns NULL with *error set on failure. */
static GdkPixbuf* decode_bytes(const guint8* data, gsize length, LoadContext* callbacks, GError** error) {
  vesk_info info;
  if (vesk_identify(data, length, NULL, LOADER_FORM, &info) != VESK_OK) {
    set_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, vesk_refusal_text(info.refusal));
    return NULL;
  }
  if ((info.form == VESK_FORM_HEADERLESS || info.form == VESK_FORM_HHP) && looks_like_text(data, length)) {
    set_error(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, "the file holds text");
    return NULL;
  }
  if (callbacks && callbacks->size_func) {
    gint w = info.width, h = info.height;
    callbacks->size_func(&w, &h, callbacks->user_data);
    /* A caller that asks for no pixels wanted the size alone. */
    if (w <= 0 || h <= 0) {
      g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "No pixels were asked for");
      return NULL;
    }
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, info.width, info.height);
  if (!pixbuf) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory for the picture");
    return NULL;
  }
  vesk_status status = vesk_decode(data, length, &info, VESK_LAYOUT_RGB, gdk_pixbuf_get_pixels(pixbuf),
                                   (size_t)gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_byte_length(pixbuf));
  if (status != VESK_OK && status != VESK_TRUNCATED) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "GD picture not decoded: %s",
                vesk_status_text(status));
    g_object_unref(pixbuf);
    return NULL;
  }
  /* A picture cut short is whole (the coding's fill past the data): shown,
   * and marked so that a caller that cares can tell. */
  if (status == VESK_TRUNCATED) gdk_pixbuf_set_option(pixbuf, TRUNCATED_OPTION, "true");
  gdk_pixbuf_set_option(pixbuf, "vesk-form", vesk_form_name(info.form));
  gdk_pixbuf_set_option(pixbuf, "vesk-coding", vesk_coding_name(info.coding));
  if (callbacks && callbacks->prepared_func) callbacks->prepared_func(pixbuf, NULL, callbacks->user_data);
  if (callbacks && callbacks->updated_func)
    callbacks->updated_func(pixbuf, 0, 0, info.width, info.height, callbacks->user_data);
  return pixbuf;
}

static gboolean append_bytes(GByteArray* bytes, const guint8* buf, gsize size, GError** error) {
  if (size > MAX_INPUT_BYTES - bytes->len) {
    set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "larger than any GD picture");
    return FALSE;
  }
  g_byte_array_append(bytes, buf, (guint)size);
  return TRUE;
}

static GdkPixbuf* load_file(FILE* f, GError** error) {
  GByteArray* bytes = g_byte_array_new();
  guint8 buf[65536];
  size_t got;
  gboolean ok = TRUE;
  while (ok && (got = fread(buf, 1, sizeof buf, f)) > 0) ok = append_bytes(bytes, buf, got, error);
  if (ok && ferror(f)) {
    g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_IO, "The file could not be read");
    ok = FALSE;
  }
  GdkPixbuf* pixbuf = ok ? decode_bytes(bytes->data, bytes->len, NULL, error) : NULL;
  g_byte_array_unref(bytes);
  return pixbuf;
}

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  (void)error;
  LoadContext* context = g_new0(LoadContext, 1);
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  context->bytes = g_byte_array_new();
  return context;
}

/* The core decodes a picture in one call: bytes are gathered until the end. */
static gboolean load_increment(gpointer data, const guchar* buf, guint size, GError** error) {
  LoadContext* context = data;
  if (context->failed) return FALSE;
  if (!append_bytes(context->bytes, buf, size, error)) {
    context->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

static gboolean stop_load(gpointer data, GError** error) {
  LoadContext* context = data;
  gboolean ok = FALSE;
  if (!context->failed) {
    GdkPixbuf* pixbuf = decode_bytes(context->bytes->data, context->bytes->len, context, error);
    /* The prepared callback took its own reference. */
    if (pixbuf) {
      g_object_unref(pixbuf);
      ok = TRUE;
    }
  } else {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "GD picture not loaded");
  }
  g_byte_array_unref(context->bytes);
  g_free(context);
  return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
  module->load = load_file;
  module->begin_load = begin_load;
  module->stop_load = stop_load;
  module->load_increment = load_increment;
}

/* Read-only tables: gdk-pixbuf's structs want char pointers. */
#if VESK_LOADER_HHP
static GdkPixbufModulePattern signature[] = {{NULL, NULL, 0}};
static gchar* mime_types[] = {"image/x-gd-hhp", NULL};
static gchar* extensions[] = {"hhp", NULL};
#define LOADER_NAME "gd-hhp"
#define LOADER_DESCRIPTION "GD picture, palette form (.HHP)"
#else
/* Used only where gdk-pixbuf sniffs without shared-mime-info; headerless
 * pictures have no signature. */
static GdkPixbufModulePattern signature[] = {{"GD2", NULL, 80}, {"GD3", NULL, 80}, {NULL, NULL, 0}};
/* text/x-dcl: a headerless picture without a mode letter carries nothing to
 * tell it by, and its ".dcl" name is shared with DCL scripts, which are what
 * it is taken for. This loader takes that type too and refuses text. */
static gchar* mime_types[] = {"image/x-gd-picture", "text/x-dcl", NULL};
static gchar* extensions[] = {"gd", "dcl", NULL};
#define LOADER_NAME "gd"
#define LOADER_DESCRIPTION "GD picture"
#endif

void fill_info(GdkPixbufFormat* info) {
  info->name = LOADER_NAME;
  info->signature = signature;
  info->description = LOADER_DESCRIPTION;
  info->mime_types = mime_types;
  info->extensions = extensions;
  /* No state outside each load: any thread may load at any time. */
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "Other";
}
