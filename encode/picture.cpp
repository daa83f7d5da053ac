/*
 * Turns a pixel block into a whole picture in four steps: a size check against the form's rows in
 * GdVariantTable, a choice of variant, the coding of the stream, and the wrapping of that stream
 * in its header or letter. On any refusal, *picture and *variant are left untouched. MapPureWhite
 * stands apart and changes the pixels in place.
 */
#include "encode/picture.h"

#include <stddef.h>


#include "encode/encode.h"

// Takes the first table row of the form. Every row of a form in the table has the same size.
void FormSize(GdForm form, int32_t* width, int32_t* height) {
  for (const GdVariantRow& row : GdVariantTable) {
    if (row.form == form) {
      *width = row.width;
      *height = row.height;
      return;
    }
  }
  *width = *height = 0;
}

int ChooseVariant(GdForm form, GdCoding coding, GdVariant* variant, const char** why) {
  // Both checks are needed: without the second, FindVariant would find no palette row in another
  // form and report the wrong reason.
  if (form == kFormHhp && coding != kCodingPalette) {
    *why = "the .HHP form holds only the palette coding";
    return 0;
  }
  if (coding == kCodingPalette && form != kFormHhp) {
    *why = "the palette coding exists only in the .HHP form";
    return 0;
  }
  // The first row of a form and coding has an upper-case letter. A
  // headerless picture always gets its letter: a bare stream would be
  // misread whenever its first bytes looked like a letter or "GD".
  if (FindVariant(form, coding, 0, variant)) return 1;
  *why = "the headerless form has no letter for raw pixels (use gd2)";
  // Reached for a pair that no row holds, such as raw pixels in the headerless form.
  return 0;
}

int EncodeStream(GdCoding coding, const uint8_t* pixels, int32_t width, int32_t height,
                 std::vector<uint8_t>* out, const char** why) {
  switch (coding) {
    case kCodingRaw:
      // Raw is the block's bytes as they stand, 3 per pixel, with nothing before or after them.
      out->insert(out->end(), pixels, pixels + (size_t)width * (size_t)height * 3);
      return 1;
    case kCodingLz:
      if (EncodeLz(pixels, width, height, out)) return 1;
      *why = "the LZ encoder failed";
      return 0;
    case kCodingChain:
      return EncodeChain(pixels, width, height, out, why);
    case kCodingPalette:
      return EncodePalette(pixels, width, height, out, why);
  }
  *why = "unknown coding";
  return 0;
}

void WrapStream(GdVariant variant, const std::vector<uint8_t>& stream, std::vector<uint8_t>* picture) {
  // The mask keeps the index inside the 16 table rows.
  const GdVariantRow& row = GdVariantTable[variant & 15];
  // Zero bytes up to the stream's offset. For GD2 that is 9030 bytes, with the letter at 9028 and
  // 9029 left zero. For a headerless letter it is 2 bytes, and for .HHP and the bare headerless
  // row it is none.
  picture->assign((size_t)row.stream_offset, 0);
  // Only GD2 and GD3 have a digit, and their offsets leave room for the 3 signature bytes.
  if (char digit = FormDigit(row.form)) {
    (*picture)[0] = 'G';
    (*picture)[1] = 'D';
    (*picture)[2] = (uint8_t)digit;
  }
  if (row.mode_offset >= 0) (*picture)[(size_t)row.mode_offset] = (uint8_t)row.mode_letter;
  picture->insert(picture->end(), stream.begin(), stream.end());
}

int EncodePicture(GdForm form, GdCoding coding, const uint8_t* pixels, int32_t width, int32_t height,
                  std::vector<uint8_t>* picture, GdVariant* variant, const char** why) {
  int32_t form_width = 0, form_height = 0;
  FormSize(form, &form_width, &form_height);
  if (width != form_width || height != form_height) {
    *why = "the picture's size is not the one that the form holds";
    return 0;
  }
  GdVariant chosen = 0;
  if (!ChooseVariant(form, coding, &chosen, why)) return 0;
  std::vector<uint8_t> stream;
  // The stream is coded before any wrapping, so a refused coding leaves *picture as it was.
  if (!EncodeStream(coding, pixels, width, height, &stream, why)) return 0;
  WrapStream(chosen, stream, picture);
  *variant = chosen;
  return 1;
}

uint64_t MapPureWhite(uint8_t* pixels, uint64_t pixel_count) {
  uint64_t changed = 0;
  for (uint64_t i = 0; i < pixel_count; i++) {
    uint8_t* p = pixels + 3 * i;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
      // Byte 0 is blue in block order (B, G, R), so green and red keep 255.
      p[0] = 254;
      changed++;
    }
  }
  return changed;
}
