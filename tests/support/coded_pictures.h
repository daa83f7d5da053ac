// Small, valid pictures of every coding and form, made from a seed: streams
// that use every kind of code (literals and copies of every distance class,
// run codes of many lengths, chains with every move, row jumps, every count
// selector), as seeds for mutation sweeps, fuzzing and thread tests. Their
// pixels are whatever the decoder makes of them; only the streams are built
// here. Header-only, so the unit tests, the contract tests and the fuzz
// programs share it without a library of their own.
#ifndef VESK_TESTS_CODED_PICTURES_H
#define VESK_TESTS_CODED_PICTURES_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "format/variant.h"
#include "tests/support/bit_writer.h"
#include "tests/support/random.h"

namespace coded {

typedef std::vector<uint8_t> Bytes;

// LZ: literals, then copies of every kind: the byte just decoded, overlapping
// copies, far copies, copies that start at positions not yet written, at
// ring position 65535, and every length field; then the end code. Decodes
// to about `bytes` bytes.
inline Bytes LzStream(uint32_t seed, uint32_t bytes) {
  Random rng = SeededRandom(seed);
  BitWriter w;
  uint32_t written = 0;
  while (written < bytes) {
    uint32_t kind = written < 8 ? 0 : rng.Below(10);
    if (kind < 4) {
      w.Put(0x100u | (rng.Next() >> 24), 9);
      written++;
      continue;
    }
    uint32_t back = kind == 4 ? 1 : kind < 7 ? 2 + rng.Below(16) : kind < 9 ? 1 + rng.Below(written) : 0;
    // Decoded byte n sits at ring position n + 1; `back` 0 picks a position
    // no byte has reached yet (or 65535).
    uint32_t position = back ? (written + 1 - back) & 0xFFFFu : (rng.Below(2) ? 65535u : written + 2 + rng.Below(50));
    if (position == 0) position = 1;
    uint32_t length = rng.Below(16);
    w.Put(0, 1);
    w.Put(position, 16);
    w.Put(length, 4);
    written += length + 3;
  }
  w.Put(0, 17);
  return w.bytes;
}

// Chain colour: `records` records of run codes up to 9 bits of value, some
// white colours, chains of every move; then an end code of 23 or more ones.
inline Bytes ChainStream(uint32_t seed, int records) {
  static const uint32_t kMoves[5][2] = {{1, 2}, {2, 2}, {3, 2}, {2, 4}, {3, 4}};
  Random rng = SeededRandom(seed);
  BitWriter w;
  for (int i = 0; i < records; i++) {
    uint32_t bits = 1 + rng.Below(9);
    PutChainRun(&w, rng.Below((1u << bits) - 1));
    bool white = rng.Below(16) == 0;
    for (int c = 0; c < 3; c++) w.PutByte(white ? 255 : (uint8_t)(rng.Next() >> 24));
    bool chain = rng.Below(3) != 0;
    w.Put(chain ? 1 : 0, 1);
    if (chain) {
      int steps = (int)rng.Below(24);
      for (int s = 0; s < steps; s++) {
        const uint32_t* m = kMoves[rng.Below(5)];
        w.Put(m[0], (int)m[1]);
      }
      w.Put(0, 3);
    }
  }
  w.PutOnes(23 + (int)rng.Below(3));
  w.Put(0, 1);
  return w.bytes;
}

// Palette chain: a palette, `runs` runs with chains of every code (row jumps
// of every selector among them), counts written with wider selectors than
// needed now and then; then an end marker of any selector.
inline Bytes PaletteStream(uint32_t seed, int runs) {
  static const int kWidth[4] = {4, 6, 8, 20};
  Random rng = SeededRandom(seed);
  BitWriter w;
  for (int k = 0; k < 768; k++) w.PutByte((uint8_t)(rng.Next() >> 24));
  auto count = [&](uint32_t n) {
    int selector = n < 16 ? 0 : n < 64 ? 1 : n < 256 ? 2 : 3;
    if (selector < 3 && rng.Below(6) == 0) selector++;
    w.Put((uint32_t)selector, 2);
    w.Put(n, kWidth[selector]);
  };
  for (int i = 0; i < runs; i++) {
    count(1 + rng.Below(i % 7 == 0 ? 900 : 60));
    w.PutByte((uint8_t)(rng.Below(12) == 0 ? 0 : 1 + rng.Below(12)));
    int steps = (int)rng.Below(20);
    for (int s = 0; s < steps; s++) {
      uint32_t code = 1 + rng.Below(7);
      w.Put(code, 3);
      if (code == 6) count(rng.Below(4));
    }
    w.Put(0, 3);
  }
  uint32_t selector = rng.Below(4);
  w.Put(selector, 2);
  w.Put(0, kWidth[selector]);
  return w.bytes;
}

// The forms around a stream, placed as the variant table says.
inline GdForm HeaderedForm(char digit) { return digit == FormDigit(kFormGd3) ? kFormGd3 : kFormGd2; }

// The variant of `form` with `letter` (0: the one without); -1 if none.
inline GdVariant VariantOf(GdForm form, char letter) {
  for (GdVariant v = 0; v < kVariantCount; v++)
    if (GdVariantTable[v].form == form && GdVariantTable[v].mode_letter == letter) return v;
  return -1;
}

// The first row of a form: what all its variants share (size, offsets).
inline const GdVariantRow& FormRow(GdForm form) {
  for (const GdVariantRow& row : GdVariantTable)
    if (row.form == form) return row;
  return GdVariantTable[0];
}

inline uint32_t ModeOffset(char digit) { return (uint32_t)FormRow(HeaderedForm(digit)).mode_offset; }

// "GD", the digit, `mode` at the letter's place (any byte, so that refusals
// can be built too) and `stream` at the stream offset. The rest of the
// header holds `filler`, which no reader looks at.
inline Bytes Headered(char digit, char mode, const Bytes& stream, uint8_t filler = 0x20) {
  const GdVariantRow& row = FormRow(HeaderedForm(digit));
  Bytes b((size_t)row.stream_offset + stream.size(), filler);
  b[0] = 'G';
  b[1] = 'D';
  b[2] = (uint8_t)digit;
  b[(size_t)row.mode_offset] = (uint8_t)mode;
  if (!stream.empty()) memcpy(b.data() + row.stream_offset, stream.data(), stream.size());
  return b;
}

// The first `total` bytes of Headered(digit, mode, {}, 0), zeros after its
// end: the letter is cut off when they end before it.
inline Bytes HeaderedOfSize(char digit, char mode, size_t total) {
  Bytes b = Headered(digit, mode, {}, 0);
  b.resize(total, 0);
  return b;
}

// A headerless picture with a letter; the byte after it is not read.
inline Bytes Headerless(char letter, const Bytes& stream) {
  const GdVariantRow& row = GdVariantTable[VariantOf(kFormHeaderless, letter)];
  Bytes b((size_t)row.stream_offset + stream.size(), 0x5C);
  b[(size_t)row.mode_offset] = (uint8_t)letter;
  memcpy(b.data() + row.stream_offset, stream.data(), stream.size());
  return b;
}

// A whole picture with what the tests need to know about it.
struct Picture {
  std::string label;
  std::string name;  // a file name whose extension selects the form
  Bytes bytes;
  int32_t width, height;
  uint32_t stream_offset;
  bool by_name;  // ".HHP": only file input with this name reads it as palette
  GdVariant variant;
};

// A picture of `bytes` read as `variant`: its size and stream offset from the table.
inline Picture PictureOf(const std::string& label, const std::string& name, GdVariant variant, const Bytes& bytes) {
  const GdVariantRow& row = GdVariantTable[variant];
  return Picture{label, name, bytes, row.width, row.height, (uint32_t)row.stream_offset, row.form == kFormHhp, variant};
}

// The bytes of a file; false when it cannot be opened.
inline bool ReadWholeFile(const std::string& path, Bytes* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  uint8_t chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// A file named `name` as detection reads it: the palette form by its name,
// the others by their content. False when it is no GD picture.
inline bool PictureOfFile(const std::string& name, const Bytes& bytes, Picture* p) {
  NameClass kind = ClassifyName(&kPortableTextOps, name.c_str());
  if (kind == kNameRefused) return false;
  GdVariant variant = 0;
  const char* by_name = kind == kNamePalette ? name.c_str() : nullptr;
  if (!DetectVariantInMemory(&kPortableTextOps, by_name, bytes.data(), bytes.size(), &variant)) return false;
  *p = PictureOf(name, name, variant, bytes);
  return true;
}

// One picture of each coding and form, small enough to sweep byte by byte.
inline std::vector<Picture> EveryCoding(uint32_t seed) {
  std::vector<Picture> v;
  Bytes chain = ChainStream(seed, 60);
  // A headerless stream without a letter must not begin like a letter or "GD".
  const GdVariant bare = VariantOf(kFormHeaderless, 0);
  for (GdVariant found = -1;
       !DetectVariantInMemory(&kPortableTextOps, nullptr, chain.data(), chain.size(), &found) || found != bare;)
    chain = ChainStream(++seed, 60);
  v.push_back(PictureOf("lz headerless L", "lz.gd", VariantOf(kFormHeaderless, 'L'), Headerless('L', LzStream(seed, 1800))));
  v.push_back(PictureOf("lz GD3 l", "lz3.dcl", VariantOf(kFormGd3, 'l'), Headered('3', 'l', LzStream(seed + 1, 1500))));
  v.push_back(PictureOf("chain headerless", "chain.gd", bare, chain));
  v.push_back(PictureOf("chain headerless p", "chainp.gd", VariantOf(kFormHeaderless, 'p'), Headerless('p', ChainStream(seed + 2, 50))));
  v.push_back(PictureOf("chain GD2 P", "chain2.gd", VariantOf(kFormGd2, 'P'), Headered('2', 'P', ChainStream(seed + 3, 50))));
  v.push_back(PictureOf("palette", "pal.hhp", VariantOf(kFormHhp, 0), PaletteStream(seed, 50)));
  const GdVariant raw_variant = VariantOf(kFormGd2, 'b');
  Bytes raw((size_t)GdVariantTable[raw_variant].width * GdVariantTable[raw_variant].height * 3);
  Random rng = SeededRandom(seed);
  for (uint8_t& b : raw) b = (uint8_t)(rng.Next() >> 24);
  v.push_back(PictureOf("raw GD2 b", "raw.gd", raw_variant, Headered('2', 'b', raw)));
  return v;
}

}  // namespace coded

#endif
