// The core's C API: identification from the variant table, decoding into the
// caller's buffer. The decoders write the block as a DIB holds it (rows
// bottom-up, blue, green, red, packed); other layouts are made in place, in
// the caller's buffer, so no second block is ever needed.
#include "include/vesk.h"

#include <string.h>

#include "decode/dispatch.h"
#include "format/variant.h"

namespace {

const vesk_form kFormOf[] = {VESK_FORM_GD2, VESK_FORM_GD3, VESK_FORM_HEADERLESS, VESK_FORM_HHP};

int BytesPerPixel(vesk_layout layout) { return layout == VESK_LAYOUT_RGBA ? 4 : 3; }

bool KnownLayout(int layout) {
  return layout == VESK_LAYOUT_BGR_BOTTOM_UP || layout == VESK_LAYOUT_RGB || layout == VESK_LAYOUT_RGBA;
}

void FillInfo(GdVariant variant, vesk_info* info) {
  const GdVariantRow& row = GdVariantTable[variant];
  info->variant = variant;
  info->form = kFormOf[row.form];
  info->coding = (vesk_coding)row.decoder;
  info->mode_letter = row.mode_letter;
  info->width = row.width;
  info->height = row.height;
  info->stream_offset = (uint32_t)row.stream_offset;
}

// Why content-only detection said no: the same tests, naming the one that
// failed.
vesk_refusal ContentRefusal(const uint8_t* data, size_t length) {
  if (length < 3) return VESK_REFUSAL_SHORT;
  if (data[2] != (uint8_t)FormDigit(kFormGd2) && data[2] != (uint8_t)FormDigit(kFormGd3)) return VESK_REFUSAL_DIGIT;
  uint32_t at = data[2] == (uint8_t)FormDigit(kFormGd2) ? kGd2ModeOffset : kGd3ModeOffset;
  return length <= at ? VESK_REFUSAL_NO_LETTER : VESK_REFUSAL_LETTER;
}

// The info must be one that vesk_identify gives: its variant's own row.
bool ValidInfo(const vesk_info* info) {
  if (info->variant < 0 || info->variant >= kVariantCount) return false;
  const GdVariantRow& row = GdVariantTable[info->variant];
  return info->width == row.width && info->height == row.height &&
         info->stream_offset == (uint32_t)row.stream_offset && info->coding == (vesk_coding)row.decoder;
}

// Swaps rows k and height - 1 - k of a packed block, through a small buffer.
void FlipRows(uint8_t* block, size_t row_bytes, int32_t height) {
  uint8_t chunk[512];
  for (int32_t k = 0; k < height / 2; k++) {
    uint8_t* a = block + (size_t)k * row_bytes;
    uint8_t* b = block + (size_t)(height - 1 - k) * row_bytes;
    for (size_t done = 0; done < row_bytes; done += sizeof chunk) {
      size_t n = row_bytes - done < sizeof chunk ? row_bytes - done : sizeof chunk;
      memcpy(chunk, a + done, n);
      memcpy(a + done, b + done, n);
      memcpy(b + done, chunk, n);
    }
  }
}

// Spreads the packed BGR block at `block` (at or after `out`) into rows
// `stride` apart from `out`, in the order of `layout`. Each output row
// ends at or before the start of the next packed row not yet read (the
// block lies at the end of the buffer), so going forward reads every pixel
// before anything overwrites it.
void SpreadRows(const uint8_t* block, int32_t width, int32_t height, vesk_layout layout, uint8_t* out,
                size_t stride) {
  const int bpp = BytesPerPixel(layout);
  const size_t packed_row = 3 * (size_t)width;
  const size_t out_row = (size_t)bpp * (size_t)width;
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* src = block + (size_t)y * packed_row;
    uint8_t* dst = out + (size_t)y * stride;
    if (layout == VESK_LAYOUT_BGR_BOTTOM_UP) {
      memmove(dst, src, packed_row);
    } else if (bpp == 3) {
      for (int32_t x = 0; x < width; x++, src += 3, dst += 3) {
        uint8_t b = src[0], g = src[1], r = src[2];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
      }
    } else {
      for (int32_t x = 0; x < width; x++, src += 3, dst += 4) {
        uint8_t b = src[0], g = src[1], r = src[2];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
        dst[3] = 255;
      }
    }
    // Padding between rows: never left holding pixels of the packed block.
    if (y + 1 < height && stride > out_row) memset(out + (size_t)y * stride + out_row, 0, stride - out_row);
  }
}

}  // namespace

extern "C" {

vesk_status vesk_identify(const uint8_t* data, size_t length, const char* name, vesk_form form, vesk_info* info) {
  if (!info) return VESK_BAD_ARGUMENT;
  memset(info, 0, sizeof *info);
  if ((!data && length) || form < VESK_FORM_ANY || form > VESK_FORM_HHP) return VESK_BAD_ARGUMENT;

  GdVariant variant = 0;
  if (form == VESK_FORM_HHP) {
    variant = 0;  // the palette form has no mark of its own: the caller's word decides
  } else {
    // A name of its own decides the palette form; otherwise the content.
    if (name && form == VESK_FORM_ANY) {
      NameClass kind = ClassifyName(&kPortableTextOps, name);
      if (kind == kNameRefused) {
        info->refusal = VESK_REFUSAL_NAME;
        return VESK_NOT_GD;
      }
      if (kind == kNamePalette) form = VESK_FORM_HHP;
    }
    if (form != VESK_FORM_HHP &&
        !DetectVariantInMemory(&kPortableTextOps, nullptr, data, (uint64_t)length, &variant)) {
      info->refusal = ContentRefusal(data, length);
      return VESK_NOT_GD;
    }
  }
  FillInfo(variant, info);
  if (form != VESK_FORM_ANY && info->form != form) {
    info->refusal = VESK_REFUSAL_FORM;
    return VESK_NOT_GD;
  }
  // A stream without a single byte is no picture.
  if ((uint64_t)info->stream_offset >= (uint64_t)length) {
    info->refusal = VESK_REFUSAL_NO_STREAM;
    return VESK_NOT_GD;
  }
  return VESK_OK;
}

size_t vesk_buffer_size(const vesk_info* info, vesk_layout layout, size_t stride) {
  if (!info || !ValidInfo(info) || !KnownLayout(layout)) return 0;
  const size_t row = (size_t)BytesPerPixel(layout) * (size_t)info->width;
  if (stride == 0) stride = row;
  if (stride < row) return 0;
  const size_t rows = (size_t)info->height - 1;
  if (stride > (SIZE_MAX - row) / rows) return 0;
  return stride * rows + row;
}

vesk_status vesk_decode(const uint8_t* data, size_t length, const vesk_info* info, vesk_layout layout, uint8_t* out,
                        size_t stride, size_t out_size) {
  if (!data || !info || !out || !KnownLayout(layout) || !ValidInfo(info)) return VESK_BAD_ARGUMENT;
  if ((uint64_t)info->stream_offset >= (uint64_t)length) return VESK_BAD_ARGUMENT;
  const size_t need = vesk_buffer_size(info, layout, stride);
  if (need == 0 || out_size < need) return VESK_BAD_ARGUMENT;
  if (stride == 0) stride = (size_t)BytesPerPixel(layout) * (size_t)info->width;

  const size_t block_bytes = 3 * (size_t)info->width * (size_t)info->height;
  // The packed block goes at the end of the buffer; for the DIB layout with
  // packed rows that is the whole buffer, and nothing moves afterwards.
  uint8_t* block = out + (need - block_bytes);
  const GdVariantRow& row = GdVariantTable[info->variant];
  DecodeJob job = {};
  job.source = data;
  job.source_length = (uint64_t)length;
  job.pixels = block;
  job.stream_offset = row.stream_offset;
  job.width = row.width;
  job.height = row.height;
  job.bit_count = 24;
  job.bytes_per_pixel = 3;
  DecodeEnd how = RunDecoder(row.decoder, &job);

  if (layout != VESK_LAYOUT_BGR_BOTTOM_UP) FlipRows(block, 3 * (size_t)row.width, row.height);
  if (block != out || layout != VESK_LAYOUT_BGR_BOTTOM_UP) SpreadRows(block, row.width, row.height, layout, out, stride);
  return how == kEndInput ? VESK_TRUNCATED : VESK_OK;
}

const char* vesk_status_text(vesk_status status) {
  switch (status) {
    case VESK_OK: return "complete";
    case VESK_TRUNCATED: return "truncated: the input ends before the picture is complete";
    case VESK_NOT_GD: return "not a GD picture";
    case VESK_BAD_ARGUMENT: return "bad argument";
  }
  return "unknown status";
}

const char* vesk_refusal_text(vesk_refusal refusal) {
  switch (refusal) {
    case VESK_REFUSAL_NONE: return "a GD picture";
    case VESK_REFUSAL_NAME: return "not a GD picture by its name (GD pictures end in .GD, .DCL or .HHP)";
    case VESK_REFUSAL_SHORT: return "not a GD picture: fewer than 3 bytes";
    case VESK_REFUSAL_DIGIT: return "not a GD picture: \"GD\" followed by neither \"2\" nor \"3\"";
    case VESK_REFUSAL_NO_LETTER: return "truncated: a GD header, but the input ends before its mode letter";
    case VESK_REFUSAL_LETTER: return "not a GD picture: a GD header with an unknown mode letter";
    case VESK_REFUSAL_NO_STREAM: return "truncated: no pixel stream";
    case VESK_REFUSAL_FORM: return "not a GD picture of the form asked for";
  }
  return "unknown refusal";
}

const char* vesk_form_name(vesk_form form) {
  switch (form) {
    case VESK_FORM_ANY: return "any";
    case VESK_FORM_GD2: return "gd2";
    case VESK_FORM_GD3: return "gd3";
    case VESK_FORM_HEADERLESS: return "headerless";
    case VESK_FORM_HHP: return "hhp";
  }
  return "?";
}

const char* vesk_coding_name(vesk_coding coding) {
  switch (coding) {
    case VESK_CODING_RAW: return "raw";
    case VESK_CODING_LZ: return "lz";
    case VESK_CODING_CHAIN: return "chain";
    case VESK_CODING_PALETTE: return "palette";
  }
  return "?";
}

}  // extern "C"
