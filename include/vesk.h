/* vesk.h: reading GD pictures (".GD", ".DCL", ".HHP") from memory.
 *
 * The core's own interface, for every caller that is not a Susie host: the
 * converter, the desktop loader, the browser page, scripts. Two calls:
 * vesk_identify() tells what a picture is from its bytes (and, if known, its
 * file name or its form), vesk_decode() writes its pixels into the caller's
 * buffer in the layout the caller asks for. Nothing is allocated, nothing is
 * kept between calls, any thread may call at any time.
 *
 *   vesk_info info;
 *   if (vesk_identify(bytes, length, "PICTURE.GD", VESK_FORM_ANY, &info) != VESK_OK) {
 *     fprintf(stderr, "%s\n", vesk_refusal_text(info.refusal));
 *     return 1;
 *   }
 *   size_t stride = 3 * (size_t)info.width;
 *   uint8_t* rgb = malloc(stride * info.height);
 *   vesk_status s = vesk_decode(bytes, length, &info, VESK_LAYOUT_RGB, rgb, stride,
 *                               stride * info.height);
 *   if (s == VESK_TRUNCATED) fprintf(stderr, "cut short: shown as far as it goes\n");
 */
#ifndef VESK_H
#define VESK_H

#include <stddef.h>
#include <stdint.h>

#if defined(VESK_BUILDING_LIBRARY) && !defined(_WIN32)
#define VESK_API __attribute__((visibility("default")))
#else
#define VESK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum vesk_status {
  VESK_OK = 0,           /* the whole picture decoded (or identified) */
  VESK_TRUNCATED = 1,    /* the input ended before the picture was complete:
                            pixels are lost, the buffer is still fully written
                            (as far as the data goes, then the coding's fill) */
  VESK_NOT_GD = 2,       /* not a GD picture; vesk_info.refusal says why */
  VESK_BAD_ARGUMENT = 3  /* a null pointer, an unknown layout, a stride or
                            buffer too small, an info not from vesk_identify */
} vesk_status;

/* The four forms. VESK_FORM_ANY asks vesk_identify to decide by the name
 * (when given) and the content; any other value says what the caller knows:
 * VESK_FORM_HHP is the only way to read the palette form without its name. */
typedef enum vesk_form {
  VESK_FORM_ANY = 0,
  VESK_FORM_GD2 = 1,        /* "GD2" header, 640 x 480 */
  VESK_FORM_GD3 = 2,        /* "GD3" header, 800 x 600 */
  VESK_FORM_HEADERLESS = 3, /* 640 x 480, a mode letter in byte 0 or none */
  VESK_FORM_HHP = 4         /* palette stream from byte 0, 640 x 400 */
} vesk_form;

typedef enum vesk_coding {
  VESK_CODING_RAW = 0,
  VESK_CODING_LZ = 1,
  VESK_CODING_CHAIN = 2,
  VESK_CODING_PALETTE = 3
} vesk_coding;

/* Why an input is not a GD picture. */
typedef enum vesk_refusal {
  VESK_REFUSAL_NONE = 0,
  VESK_REFUSAL_NAME = 1,      /* the name's extension is not .GD, .DCL or .HHP */
  VESK_REFUSAL_SHORT = 2,     /* fewer than 3 bytes */
  VESK_REFUSAL_DIGIT = 3,     /* "GD" followed by neither "2" nor "3" */
  VESK_REFUSAL_NO_LETTER = 4, /* a header, but the input ends before its mode letter */
  VESK_REFUSAL_LETTER = 5,    /* a header whose mode letter is none of L, l, b, P, p */
  VESK_REFUSAL_NO_STREAM = 6, /* recognised, but not one byte of pixel stream */
  VESK_REFUSAL_FORM = 7       /* the content is not of the form the caller named */
} vesk_refusal;

typedef struct vesk_info {
  int32_t variant;        /* 0 to 15 */
  vesk_form form;
  vesk_coding coding;
  char mode_letter;       /* 'L', 'l', 'b', 'P', 'p', or 0 when there is none */
  int32_t width;          /* 640 or 800 */
  int32_t height;         /* 400, 480 or 600 */
  uint32_t stream_offset; /* where the coded stream begins in the input */
  vesk_refusal refusal;   /* VESK_REFUSAL_NONE unless identification failed */
} vesk_info;

/* Pixel layouts of vesk_decode's output. */
typedef enum vesk_layout {
  VESK_LAYOUT_BGR_BOTTOM_UP = 0, /* a 24-bit DIB's pixels: first row = bottom */
  VESK_LAYOUT_RGB = 1,           /* top-down rows, 3 bytes a pixel */
  VESK_LAYOUT_RGBA = 2           /* top-down rows, 4 bytes a pixel, alpha 255 */
} vesk_layout;

/* Recognises the picture in data[0, length). name may be null; when given,
 * its extension decides as a file's does (".HHP" alone makes the palette
 * form, ".GD" and ".DCL" let the content decide, any other is refused).
 * Returns VESK_OK and fills *info, or VESK_NOT_GD with info->refusal set;
 * for VESK_REFUSAL_NO_STREAM the other fields of *info are filled too. */
VESK_API vesk_status vesk_identify(const uint8_t* data, size_t length, const char* name, vesk_form form,
                                   vesk_info* info);

/* Bytes a buffer needs for the picture in `layout` with rows `stride` bytes
 * apart (0: rows packed): stride * (height - 1) + one row's pixels; 0 when
 * the arguments cannot work. */
VESK_API size_t vesk_buffer_size(const vesk_info* info, vesk_layout layout, size_t stride);

/* Decodes the picture that vesk_identify described into out (out_size bytes,
 * rows `stride` bytes apart, 0 for packed rows). The buffer is the only
 * memory used: no second block is allocated. Every byte of it up to
 * vesk_buffer_size() is written, padding between rows with zeros. Returns
 * VESK_OK, VESK_TRUNCATED (still fully written) or VESK_BAD_ARGUMENT. */
VESK_API vesk_status vesk_decode(const uint8_t* data, size_t length, const vesk_info* info, vesk_layout layout,
                                 uint8_t* out, size_t stride, size_t out_size);

/* One line of English for a status or a refusal, never null. */
VESK_API const char* vesk_status_text(vesk_status status);
VESK_API const char* vesk_refusal_text(vesk_refusal refusal);
VESK_API const char* vesk_form_name(vesk_form form);     /* "gd2", "gd3", "headerless", "hhp" */
VESK_API const char* vesk_coding_name(vesk_coding coding); /* "raw", "lz", "chain", "palette" */

#ifdef __cplusplus
}
#endif

#endif
