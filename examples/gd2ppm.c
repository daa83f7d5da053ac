/* gd2ppm: a GD picture to a PPM file, through the C API of libvesk.so.
 *   gd2ppm PICTURE.GD out.ppm */
#include <stdio.h>
#include <stdlib.h>

#include "vesk.h"

int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: gd2ppm PICTURE out.ppm\n"), 2;
  FILE* in = fopen(argv[1], "rb");
  if (!in) return perror(argv[1]), 1;
  static uint8_t bytes[4 << 20];  /* GD pictures are under 1.5 MB */
  size_t length = fread(bytes, 1, sizeof bytes, in);
  fclose(in);

  vesk_info info;
  if (vesk_identify(bytes, length, argv[1], VESK_FORM_ANY, &info) != VESK_OK)
    return fprintf(stderr, "%s: %s\n", argv[1], vesk_refusal_text(info.refusal)), 1;
  size_t size = vesk_buffer_size(&info, VESK_LAYOUT_RGB, 0);
  uint8_t* rgb = malloc(size);
  vesk_status status = vesk_decode(bytes, length, &info, VESK_LAYOUT_RGB, rgb, 0, size);
  if (status == VESK_TRUNCATED) fprintf(stderr, "%s: %s\n", argv[1], vesk_status_text(status));

  FILE* out = fopen(argv[2], "wb");
  if (!out) return perror(argv[2]), 1;
  fprintf(out, "P6\n%d %d\n255\n", info.width, info.height);
  fwrite(rgb, 1, size, out);
  free(rgb);
  return fclose(out) == 0 && status == VESK_OK ? 0 : 1;
}
