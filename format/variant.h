// Recognition of GD pictures and the table of their sixteen variants.
#ifndef VESK_FORMAT_VARIANT_H
#define VESK_FORMAT_VARIANT_H

#include <stdint.h>

typedef int32_t GdVariant;  // 0 to 15, an index into GdVariantTable

enum GdCoding { kCodingRaw, kCodingLz, kCodingChain, kCodingPalette };

// The four forms around a coded stream.
enum GdForm {
  kFormGd2,         // "GD2" header, 640 x 480
  kFormGd3,         // "GD3" header, 800 x 600
  kFormHeaderless,  // a mode letter in byte 0 or none, 640 x 480
  kFormHhp,         // palette stream from byte 0, named *.HHP, 640 x 400
};

const int kVariantCount = 16;

// One variant: every fact of the format that a picture's identity fixes.
struct GdVariantRow {
  int32_t width;
  int32_t height;
  int32_t stream_offset;
  GdCoding decoder;
  GdForm form;
  char mode_letter;     // 0 when the variant has none
  int32_t mode_offset;  // where the letter is, -1 when there is none
};

extern const GdVariantRow GdVariantTable[kVariantCount];

// Offsets of the mode letter after "GD2" and "GD3".
const uint32_t kGd2ModeOffset = 9028;
const uint32_t kGd3ModeOffset = 14164;

// The signature's format digit of a headered form ('2' or '3'), 0 for others.
char FormDigit(GdForm form);

// The variant that holds `coding` in `form` with `letter` (0: the first
// that does, which has an upper-case letter where there is one); 1 when found.
int FindVariant(GdForm form, GdCoding coding, char letter, GdVariant* variant);

// The two text operations of the extension test. On Windows they are
// PathFindExtensionA and StrCmpNIA; elsewhere the portable pair below gives
// the same results.
struct TextOps {
  // Points at the name's extension ("." included) or at its terminating zero;
  // null when no extension can be taken at all.
  const char* (*find_extension)(const char* name);
  // Compares at most n characters ignoring ASCII case; 0 when equal. `a` is
  // what find_extension gave, `b` an ASCII pattern: a name kept in another
  // encoding needs only these two to know it.
  int (*compare_ni)(const char* a, const char* b, int n);
};

const char* PortableFindExtension(const char* name);
int PortableCompareNI(const char* a, const char* b, int n);
extern const TextOps kPortableTextOps;

enum NameClass {
  kNameRefused = 0,  // no extension, or one that is not ours
  kNamePalette = 1,  // ".HHP": the name alone decides
  kNameContent = 2,  // ".GD" or ".DCL": the content decides
};
NameClass ClassifyName(const TextOps* text, const char* name);

// Where detection takes the picture's bytes from: `read` fills buf with up to
// n bytes found at offset `at` from the picture's first byte and returns how
// many it got. Detection asks for 3 bytes at 0 and then at most one mode byte.
struct DetectSource {
  void* context;
  uint32_t (*read)(void* context, uint32_t at, uint8_t* buf, uint32_t n);
};

// Returns 1 and stores the variant when the input is a GD picture, else 0 and
// leaves *variant alone. name may be null (memory input): the content decides.
int DetectVariant(const TextOps* text, const char* name, const DetectSource* source, GdVariant* variant);

// The same over a block of memory with its length.
int DetectVariantInMemory(const TextOps* text, const char* name, const uint8_t* data, uint64_t length,
                          GdVariant* variant);

#endif
