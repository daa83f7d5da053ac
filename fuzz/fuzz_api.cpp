// The C API on input of any content. The first byte picks what the caller
// knows (a name, a form) and the layout; the rest is the picture's bytes.
// Checks: identification never reads past the input and its refusal is one
// of the listed ones; a picture decodes with VESK_OK or VESK_TRUNCATED,
// writes every byte of the buffer (two poisons give the same bytes), and
// its layout is the DIB block turned over, padding zero and alpha opaque.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "include/vesk.h"

namespace {

void Fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

// Buffers kept from run to run: fresh pages every run would spend most of
// the time in page faults. Sized exactly, so an overrun meets the redzone.
std::vector<uint8_t>& Kept(int role, size_t bytes, uint8_t poison) {
  static std::vector<uint8_t> kept[3];
  kept[role].resize(bytes);
  memset(kept[role].data(), poison, bytes);
  return kept[role];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[4] = {nullptr, "a.gd", "B.HHP", "c.dcl"};
  const uint8_t control = data[0];
  const char* name = kNames[control & 3];
  const int form_pick = (control >> 2) & 7;
  const vesk_form form = form_pick <= VESK_FORM_HHP ? (vesk_form)form_pick : VESK_FORM_ANY;
  const vesk_layout layout = (vesk_layout)((control >> 5) & 3);  // 3: not a layout
  // A copy of exactly the input's length: a read past it meets the redzone.
  std::vector<uint8_t> input(data + 1, data + size);

  vesk_info info;
  vesk_status status = vesk_identify(input.data(), input.size(), name, form, &info);
  if (status != VESK_OK) {
    if (status != VESK_NOT_GD || info.refusal == VESK_REFUSAL_NONE || info.refusal > VESK_REFUSAL_FORM)
      Fail("identification neither succeeds nor says why not");
    return 0;
  }
  const size_t w = (size_t)info.width, h = (size_t)info.height;
  const size_t bpp = layout == VESK_LAYOUT_RGBA ? 4 : 3;
  const size_t stride = (control & 0x80) ? bpp * w + 5 : 0;
  const size_t need = vesk_buffer_size(&info, layout, stride);
  if (layout > VESK_LAYOUT_RGBA) {
    uint8_t spare[16];
    if (need != 0 || vesk_decode(input.data(), input.size(), &info, layout, spare, 0, sizeof spare) !=
                         VESK_BAD_ARGUMENT)
      Fail("an unknown layout is taken");
    return 0;
  }
  std::vector<uint8_t>& a = Kept(0, need, 0x00);
  std::vector<uint8_t>& b = Kept(1, need, 0xFF);
  vesk_status sa = vesk_decode(input.data(), input.size(), &info, layout, a.data(), stride, a.size());
  vesk_status sb = vesk_decode(input.data(), input.size(), &info, layout, b.data(), stride, b.size());
  if (sa != sb || (sa != VESK_OK && sa != VESK_TRUNCATED)) Fail("decoding says neither complete nor truncated");
  if (a != b) Fail("a byte of the buffer is left unwritten");
  if (layout == VESK_LAYOUT_BGR_BOTTOM_UP && stride == 0) return 0;

  std::vector<uint8_t>& dib = Kept(2, 3 * w * h, 0x5A);
  if (vesk_decode(input.data(), input.size(), &info, VESK_LAYOUT_BGR_BOTTOM_UP, dib.data(), 0, dib.size()) != sa)
    Fail("layouts disagree on the status");
  const size_t row_stride = stride ? stride : bpp * w;
  for (size_t y = 0; y < h; y++) {
    const size_t from = layout == VESK_LAYOUT_BGR_BOTTOM_UP ? y : h - 1 - y;
    const uint8_t* d = dib.data() + from * w * 3;
    const uint8_t* o = a.data() + y * row_stride;
    for (size_t x = 0; x < w; x++, d += 3, o += bpp) {
      bool same = layout == VESK_LAYOUT_BGR_BOTTOM_UP ? memcmp(d, o, 3) == 0
                                                      : o[0] == d[2] && o[1] == d[1] && o[2] == d[0];
      if (!same || (bpp == 4 && o[3] != 255)) Fail("a layout is not the DIB block turned over");
    }
    if (y + 1 < h)
      for (size_t k = bpp * w; k < row_stride; k++)
        if (o[k - bpp * w] != 0) Fail("padding between rows is not zero");
  }
  return 0;
}
