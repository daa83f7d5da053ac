// The browser page's entry points into the core, compiled to WebAssembly with
// it: decoding to the RGBA rows that a canvas takes, and writing GD pictures
// from such rows with the project's encoders. The page's script (core.js)
// reads the two result records below at fixed offsets, so both are all
// 32-bit fields; a field added here is added there too.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "encode/picture.h"
#include "gdconv/quantize.h"
#include "include/vesk.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

// What vesk_web_decode gives. The pixels are malloc'd; vesk_web_free_picture
// frees them with the record.
struct WebPicture {
  int32_t status;   // vesk_status
  int32_t refusal;  // vesk_refusal
  int32_t variant;
  int32_t form;     // vesk_form
  int32_t coding;   // vesk_coding
  int32_t letter;   // the mode letter, 0 when there is none
  int32_t width;
  int32_t height;
  uint8_t* rgba;    // width * height * 4 bytes, top row first; null unless decoded
  uint32_t rgba_size;
};

// What vesk_web_encode gives. `why` is a static message when ok is 0.
struct WebEncoded {
  int32_t ok;
  int32_t variant;
  uint32_t colours_before;  // distinct colours of the rows handed in
  uint32_t colours_after;   // distinct colours written (the palette coding reduces to 256)
  uint32_t whites_changed;  // pure white pixels written as 255, 255, 254 (chain coding)
  uint8_t* bytes;           // the GD picture, malloc'd
  uint32_t size;
  const char* why;
};

static_assert(sizeof(WebPicture) == 40 && sizeof(WebEncoded) == 32,
              "core.js reads these records as 32-bit words: wasm32 only");

GdForm FormOf(vesk_form form) {
  switch (form) {
    case VESK_FORM_GD3: return kFormGd3;
    case VESK_FORM_HEADERLESS: return kFormHeaderless;
    case VESK_FORM_HHP: return kFormHhp;
    default: return kFormGd2;
  }
}

// A name whose extension makes vesk_identify read the form that was written:
// ".HHP" is the only way the palette form is told.
const char* NameForForm(vesk_form form) {
  switch (form) {
    case VESK_FORM_HHP: return "check.HHP";
    case VESK_FORM_HEADERLESS: return "check.DCL";
    default: return "check.GD";
  }
}

// Top-down RGBA rows to a pixel block (blue, green, red; first row = bottom
// row), the encoders' input. Alpha is dropped: the page has already laid the
// picture on an opaque background.
void RgbaToBlock(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* block) {
  for (int32_t y = 0; y < height; y++) {
    const uint8_t* src = rgba + (size_t)(height - 1 - y) * (size_t)width * 4;
    uint8_t* dst = block + (size_t)y * (size_t)width * 3;
    for (int32_t x = 0; x < width; x++, src += 4, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
}

}  // namespace

// Identifies and decodes data[0, length). `name` (UTF-8, may be null) decides
// the form as a file's name does for the plug-in: ".HHP" alone makes the
// palette form. Returns null only when memory runs out.
WEB_EXPORT WebPicture* vesk_web_decode(const uint8_t* data, uint32_t length, const char* name) {
  WebPicture* picture = (WebPicture*)calloc(1, sizeof(WebPicture));
  if (!picture) return nullptr;
  vesk_info info;
  vesk_status status = vesk_identify(data, length, name, VESK_FORM_ANY, &info);
  picture->status = status;
  picture->refusal = info.refusal;
  if (status != VESK_OK && info.refusal != VESK_REFUSAL_NO_STREAM) return picture;
  // What identification learned is worth showing even without a stream.
  picture->variant = info.variant;
  picture->form = info.form;
  picture->coding = info.coding;
  picture->letter = (uint8_t)info.mode_letter;
  picture->width = info.width;
  picture->height = info.height;
  if (status != VESK_OK) return picture;
  size_t size = vesk_buffer_size(&info, VESK_LAYOUT_RGBA, 0);
  picture->rgba = (uint8_t*)malloc(size ? size : 1);
  if (!picture->rgba) {
    free(picture);
    return nullptr;
  }
  picture->rgba_size = (uint32_t)size;
  picture->status = vesk_decode(data, length, &info, VESK_LAYOUT_RGBA, picture->rgba, 0, size);
  return picture;
}

WEB_EXPORT void vesk_web_free_picture(WebPicture* picture) {
  if (!picture) return;
  free(picture->rgba);
  free(picture);
}

// Writes a GD picture of `form` (vesk_form) and `coding` (vesk_coding) from
// top-down RGBA rows of exactly the form's size. The palette coding first
// reduces the picture to 256 colours (median cut), the chain coding turns
// pure white into 255, 255, 254; then the picture is decoded again and
// offered only if that gives back exactly the pixels that were encoded.
// Returns null only when memory runs out.
WEB_EXPORT WebEncoded* vesk_web_encode(const uint8_t* rgba, int32_t width, int32_t height, int32_t form,
                                       int32_t coding) {
  WebEncoded* result = (WebEncoded*)calloc(1, sizeof(WebEncoded));
  if (!result) return nullptr;
  if (form < VESK_FORM_GD2 || form > VESK_FORM_HHP || coding < VESK_CODING_RAW || coding > VESK_CODING_PALETTE) {
    result->why = "unknown form or coding";
    return result;
  }
  const GdForm gd_form = FormOf((vesk_form)form);
  const GdCoding gd_coding = (GdCoding)coding;  // the two enums share their order
  int32_t form_width = 0, form_height = 0;
  FormSize(gd_form, &form_width, &form_height);
  GdVariant variant = 0;
  if (!ChooseVariant(gd_form, gd_coding, &variant, &result->why)) return result;
  if (!rgba || width != form_width || height != form_height) {
    result->why = "the picture's size is not the one that the form holds";
    return result;
  }

  const uint64_t pixels = (uint64_t)width * (uint64_t)height;
  std::vector<uint8_t> block((size_t)pixels * 3);
  RgbaToBlock(rgba, width, height, block.data());
  result->colours_before = (uint32_t)CountColours(block.data(), pixels);
  if (gd_coding == kCodingPalette) ReduceColours(block.data(), pixels, 256);
  if (gd_coding == kCodingChain) result->whites_changed = (uint32_t)MapPureWhite(block.data(), pixels);
  result->colours_after = (uint32_t)CountColours(block.data(), pixels);

  std::vector<uint8_t> picture;
  if (!EncodePicture(gd_form, gd_coding, block.data(), width, height, &picture, &variant, &result->why))
    return result;

  // The check: the picture as any reader finds it, by its name and bytes.
  vesk_info info;
  if (vesk_identify(picture.data(), picture.size(), NameForForm((vesk_form)form), VESK_FORM_ANY, &info) != VESK_OK ||
      info.variant != variant) {
    result->why = "the written picture is not recognised as the variant it was written as";
    return result;
  }
  std::vector<uint8_t> again(block.size());
  if (vesk_decode(picture.data(), picture.size(), &info, VESK_LAYOUT_BGR_BOTTOM_UP, again.data(), 0, again.size()) !=
          VESK_OK ||
      again != block) {
    result->why = "the written picture does not decode to the pixels it was written from";
    return result;
  }

  result->bytes = (uint8_t*)malloc(picture.size());
  if (!result->bytes) {
    free(result);
    return nullptr;
  }
  memcpy(result->bytes, picture.data(), picture.size());
  result->size = (uint32_t)picture.size();
  result->variant = variant;
  result->ok = 1;
  return result;
}

WEB_EXPORT void vesk_web_free_encoded(WebEncoded* result) {
  if (!result) return;
  free(result->bytes);
  free(result);
}
