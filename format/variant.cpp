/*
 * Holds the table of the sixteen variants and recognises pictures against it. Encoding asks
 * FindVariant for the first row of a form and coding. Detection first classifies the name by its
 * extension through a TextOps pair. A .HHP name decides alone; otherwise the first 3 bytes decide.
 * "GD2" or "GD3" leads to the letter at the form's mode offset, and anything else to the
 * headerless row of the first byte's letter, or to the row without a letter. DetectVariantInMemory
 * serves a memory block to DetectSource's read callback.
 */
#include "format/variant.h"

#include <string.h>

// Row order matters. FindVariant with no letter takes the upper-case rows first, DetectVariant's
// .HHP case stores 0, and row 5 is the one headerless row without a letter. A headered stream
// starts 2 bytes past its letter (9028 + 2 = 9030).
const GdVariantRow GdVariantTable[kVariantCount] = {
    {640, 400, 0, kCodingPalette, kFormHhp, 0, -1},                        // 0
    {640, 480, 2, kCodingLz, kFormHeaderless, 'L', 0},                     // 1
    {640, 480, 2, kCodingLz, kFormHeaderless, 'l', 0},                     // 2
    {640, 480, 2, kCodingChain, kFormHeaderless, 'P', 0},                  // 3
    {640, 480, 2, kCodingChain, kFormHeaderless, 'p', 0},                  // 4
    {640, 480, 0, kCodingChain, kFormHeaderless, 0, -1},                   // 5
    {640, 480, 9030, kCodingLz, kFormGd2, 'L', kGd2ModeOffset},            // 6
    {640, 480, 9030, kCodingLz, kFormGd2, 'l', kGd2ModeOffset},            // 7
    {640, 480, 9030, kCodingRaw, kFormGd2, 'b', kGd2ModeOffset},           // 8
    {640, 480, 9030, kCodingChain, kFormGd2, 'P', kGd2ModeOffset},         // 9
    {640, 480, 9030, kCodingChain, kFormGd2, 'p', kGd2ModeOffset},         // 10
    {800, 600, 14166, kCodingLz, kFormGd3, 'L', kGd3ModeOffset},           // 11
    {800, 600, 14166, kCodingLz, kFormGd3, 'l', kGd3ModeOffset},           // 12
    {800, 600, 14166, kCodingRaw, kFormGd3, 'b', kGd3ModeOffset},          // 13
    {800, 600, 14166, kCodingChain, kFormGd3, 'P', kGd3ModeOffset},        // 14
    {800, 600, 14166, kCodingChain, kFormGd3, 'p', kGd3ModeOffset},        // 15
};

char FormDigit(GdForm form) { return form == kFormGd2 ? '2' : form == kFormGd3 ? '3' : 0; }

int FindVariant(GdForm form, GdCoding coding, char letter, GdVariant* variant) {
  for (GdVariant v = 0; v < kVariantCount; v++) {
    const GdVariantRow& row = GdVariantTable[v];
    // A letter of 0 matches any row of the form and coding.
    if (row.form == form && row.decoder == coding && (!letter || row.mode_letter == letter)) {
      *variant = v;
      return 1;
    }
  }
  return 0;
}

// Mirrors PathFindExtensionA: the last "." after the last separator; a
// backslash, a slash or a space starts over.
const char* PortableFindExtension(const char* name) {
  if (!name) return nullptr;
  const char* dot = nullptr;
  const char* p = name;
  for (; *p; p++) {
    if (*p == '\\' || *p == '/' || *p == ' ')
      dot = nullptr;
    else if (*p == '.')
      dot = p;
  }
  // With no dot, the result points at the terminating zero, an empty extension. For example,
  // "a.b/c" gives "" and "x.gd" gives ".gd".
  return dot ? dot : p;
}

// Only a to z are folded; bytes of 128 and up stay as they are.
static int FoldAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int PortableCompareNI(const char* a, const char* b, int n) {
  for (int i = 0; i < n; i++) {
    int ca = FoldAscii((unsigned char)a[i]);
    int cb = FoldAscii((unsigned char)b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    // A zero shared by both strings ends the comparison. A shorter `a` meets its zero against a
    // pattern letter, so ".G" against ".GD" with n = 3 gives -1.
    if (ca == 0) return 0;
  }
  return 0;
}

const TextOps kPortableTextOps = {PortableFindExtension, PortableCompareNI};

NameClass ClassifyName(const TextOps* text, const char* name) {
  const char* ext = text->find_extension(name);
  if (!ext) return kNameRefused;
  // Bounded comparisons: an extension that merely begins with a pattern passes.
  if (text->compare_ni(ext, ".HHP", 4) == 0) return kNamePalette;
  if (text->compare_ni(ext, ".DCL", 4) == 0) return kNameContent;
  if (text->compare_ni(ext, ".GD", 3) == 0) return kNameContent;
  return kNameRefused;
}

// A headerless picture whose first byte is no letter of its form has none.
static GdVariant HeaderlessVariant(uint8_t first) {
  GdVariant bare = 0;
  for (GdVariant v = 0; v < kVariantCount; v++) {
    const GdVariantRow& row = GdVariantTable[v];
    if (row.form != kFormHeaderless) continue;
    // Row 5 sets bare. A first byte of 0 never matches a letter, since rows without a letter take
    // this branch.
    if (!row.mode_letter) bare = v;
    else if ((uint8_t)row.mode_letter == first) return v;
  }
  return bare;
}

static int HeaderedVariant(GdForm form, uint8_t mode, GdVariant* variant) {
  for (GdVariant v = 0; v < kVariantCount; v++) {
    const GdVariantRow& row = GdVariantTable[v];
    // The letter test keeps a mode byte of 0 from matching a row without a letter. A byte that is
    // no letter of the form, such as 'X', is refused.
    if (row.form == form && row.mode_letter && (uint8_t)row.mode_letter == mode) {
      *variant = v;
      return 1;
    }
  }
  return 0;
}

int DetectVariant(const TextOps* text, const char* name, const DetectSource* source, GdVariant* variant) {
  if (name) {
    NameClass kind = ClassifyName(text, name);
    if (kind == kNameRefused) return 0;
    // A .HHP name needs no bytes at all: source is never read.
    if (kind == kNamePalette) {
      *variant = 0;
      return 1;
    }
  }
  uint8_t head[3];
  // Fewer than 3 bytes are refused, even as headerless.
  if (source->read(source->context, 0, head, 3) != 3) return 0;
  if (head[0] == 'G' && head[1] == 'D') {
    GdForm form;
    // "GD" with any other digit is refused rather than read as headerless.
    if (head[2] == (uint8_t)FormDigit(kFormGd2))
      form = kFormGd2;
    else if (head[2] == (uint8_t)FormDigit(kFormGd3))
      form = kFormGd3;
    else
      return 0;
    uint8_t mode;
    // An input shorter than the mode offset fails here, because read returns 0.
    if (source->read(source->context, form == kFormGd2 ? kGd2ModeOffset : kGd3ModeOffset, &mode, 1) != 1) return 0;
    return HeaderedVariant(form, mode, variant);
  }
  *variant = HeaderlessVariant(head[0]);
  return 1;
}

struct MemoryInput {
  const uint8_t* data;
  uint64_t length;
};

static uint32_t ReadMemory(void* context, uint32_t at, uint8_t* buf, uint32_t n) {
  const MemoryInput* in = (const MemoryInput*)context;
  if (at >= in->length) return 0;
  // The 64-bit difference cannot wrap. Reads are clamped to what is left, so at == length gives 0.
  uint64_t have = in->length - at;
  uint32_t got = have < n ? (uint32_t)have : n;
  memcpy(buf, in->data + at, got);
  return got;
}

int DetectVariantInMemory(const TextOps* text, const char* name, const uint8_t* data, uint64_t length,
                          GdVariant* variant) {
  MemoryInput in = {data, length};
  DetectSource source = {&in, ReadMemory};
  return DetectVariant(text, name, &source, variant);
}
