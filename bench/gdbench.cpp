// gdbench: times the product's decoders on every benchmark picture, next to
// a memcpy of the same block, the straightforward reference decoder of the
// same coding and GetPicture end to end, all in one run, and prints ratios.
//
//   gdbench [--samples DIR]... [--baseline LIB] [--rounds N] [--min-ms M] [--only TEXT] [--no-builtin]
//
// --samples may be given more than once (bench/make_real_pictures.py writes
// the real pictures to build/real). --baseline loads the decoders of an
// earlier commit, built by bench/build_baseline.sh as a library with the C
// API, and times them against this tree's on the same input and block, the
// two alternating in every round, after checking that both give the same
// bytes.
//
// Each measurement repeats its operation for at least M milliseconds and
// divides; each round measures all four operations of a picture one after
// the other, and the table shows medians over the rounds (ratios are the
// median of each round's ratio, which holds up better on a busy machine);
// with --best, the least time of each over the rounds and their ratios,
// which hold up better on a machine that other work keeps busy.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "bench/pictures.h"
#include "decode/dispatch.h"
#include "include/vesk.h"
#include "plugin/entry.h"
#include "tests/support/reference.h"

namespace {

const char* CodingName(GdCoding coding) {
  switch (coding) {
    case kCodingRaw: return "raw";
    case kCodingLz: return "lz";
    case kCodingChain: return "chain";
    case kCodingPalette: return "palette";
  }
  return "?";
}

// Keeps the compiler from dropping or merging work whose result is unused.
inline void Clobber() { asm volatile("" ::: "memory"); }

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Options {
  std::vector<std::string> samples;
  std::string baseline;  // a library with the C API of an earlier commit
  std::string work;  // folder for the files of file-input runs
  int rounds = 21;
  double min_seconds = 0.003;
  std::string only;
  bool builtin = true;
  bool best = false;  // ratios of the least times over the rounds
};

// The earlier commit's C API, loaded from its library.
typedef vesk_status (*IdentifyFn)(const uint8_t*, size_t, const char*, vesk_form, vesk_info*);
typedef vesk_status (*DecodeFn)(const uint8_t*, size_t, const vesk_info*, vesk_layout, uint8_t*, size_t, size_t);
struct Baseline {
  IdentifyFn identify = nullptr;
  DecodeFn decode = nullptr;
};

bool LoadBaseline(const std::string& path, Baseline* b) {
#if defined(_WIN32)
  HMODULE lib = LoadLibraryA(path.c_str());
  if (!lib) return false;
  b->identify = (IdentifyFn)(void*)GetProcAddress(lib, "vesk_identify");
  b->decode = (DecodeFn)(void*)GetProcAddress(lib, "vesk_decode");
#else
  // Its own symbols first: the library must not call into this program's.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!lib) return false;
  b->identify = (IdentifyFn)dlsym(lib, "vesk_identify");
  b->decode = (DecodeFn)dlsym(lib, "vesk_decode");
#endif
  return b->identify && b->decode;
}

Baseline g_baseline;

// One picture with everything its operations need.
struct Bench {
  const BenchPicture* picture;
  const GdVariantRow* row;
  DecodeJob job;
  uint64_t block_bytes;
  std::vector<uint8_t> block;  // the decoders' output
  std::vector<uint8_t> other;  // memcpy's source
  std::string file;            // for file input, when memory input cannot name the picture
  vesk_info info;              // for the baseline's vesk_decode
  bool has_baseline;
};

// kFreshBlock: what GetPicture pays for its blocks alone: both allocated,
// locked, every page of the pixel block touched once, and freed again.
// kBaseline: the earlier commit's decoder, by its vesk_decode into the same
// block (packed bottom-up rows: the block itself, nothing moved after).
enum Op { kMemcpy, kDecoder, kReference, kGetPicture, kFreshBlock, kBaseline, kOpCount };

void RunOp(Bench* b, Op op) {
  switch (op) {
    case kMemcpy:
      memcpy(b->block.data(), b->other.data(), (size_t)b->block_bytes);
      break;
    case kDecoder:
      RunDecoder(b->row->decoder, &b->job);
      break;
    case kReference:
      ReferenceFor(b->row->decoder)(&b->job);
      break;
    case kGetPicture: {
      void* header = nullptr;
      void* pixels = nullptr;
      int32_t rc;
      if (b->file.empty())
        rc = PictureCall(&kSystemPlatform, (const char*)b->picture->bytes.data(), (intptr_t)b->picture->bytes.size(),
                         SPI_INPUT_MEMORY, &header, &pixels, nullptr, 0);
      else
        rc = PictureCall(&kSystemPlatform, b->file.c_str(), 0, SPI_INPUT_FILE, &header, &pixels, nullptr, 0);
      if (rc != SPI_OK) {
        fprintf(stderr, "gdbench: GetPicture gave %d for %s\n", (int)rc, b->picture->name.c_str());
        exit(2);
      }
      kSystemPlatform.free_moveable(kSystemPlatform.context, header);
      kSystemPlatform.free_moveable(kSystemPlatform.context, pixels);
      break;
    }
    case kFreshBlock: {
      const Platform* p = &kSystemPlatform;
      void* header = p->alloc_moveable(p->context, 40);
      void* pixels = p->alloc_moveable(p->context, (size_t)b->block_bytes);
      uint8_t* bytes = (uint8_t*)p->lock(p->context, pixels);
      for (uint64_t at = 0; at < b->block_bytes; at += 4096) bytes[at] = 0;
      Clobber();
      p->unlock(p->context, pixels);
      p->free_moveable(p->context, pixels);
      p->free_moveable(p->context, header);
      break;
    }
    case kBaseline:
      if (b->has_baseline)
        g_baseline.decode(b->picture->bytes.data(), b->picture->bytes.size(), &b->info, VESK_LAYOUT_BGR_BOTTOM_UP,
                          b->block.data(), 0, (size_t)b->block_bytes);
      break;
    default:
      break;
  }
  Clobber();
}

// Seconds per run of op, over at least `reps` runs.
double TimeOp(Bench* b, Op op, int reps) {
  double start = Now();
  for (int i = 0; i < reps; i++) RunOp(b, op);
  return (Now() - start) / reps;
}

// GetPicture's pixels for the output check.
std::vector<uint8_t> GetPicturePixels(Bench* b) {
  void* header = nullptr;
  void* pixels = nullptr;
  int32_t rc = b->file.empty() ? PictureCall(&kSystemPlatform, (const char*)b->picture->bytes.data(),
                                             (intptr_t)b->picture->bytes.size(), SPI_INPUT_MEMORY, &header,
                                             &pixels, nullptr, 0)
                               : PictureCall(&kSystemPlatform, b->file.c_str(), 0, SPI_INPUT_FILE, &header,
                                             &pixels, nullptr, 0);
  std::vector<uint8_t> out;
  if (rc != SPI_OK) return out;
  const uint8_t* bytes = (const uint8_t*)kSystemPlatform.lock(kSystemPlatform.context, pixels);
  out.assign(bytes, bytes + b->block_bytes);
  kSystemPlatform.unlock(kSystemPlatform.context, pixels);
  kSystemPlatform.free_moveable(kSystemPlatform.context, header);
  kSystemPlatform.free_moveable(kSystemPlatform.context, pixels);
  return out;
}

std::string WorkFolder(const char* argv0) {
  std::string path = argv0;
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool ParseOptions(int argc, char** argv, Options* o) {
  o->work = WorkFolder(argv[0]);
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--samples" && has_value) {
      o->samples.push_back(argv[++i]);
    } else if (a == "--baseline" && has_value) {
      o->baseline = argv[++i];
    } else if (a == "--rounds" && has_value) {
      o->rounds = std::max(1, atoi(argv[++i]));
    } else if (a == "--min-ms" && has_value) {
      o->min_seconds = atof(argv[++i]) / 1000;
    } else if (a == "--only" && has_value) {
      o->only = argv[++i];
    } else if (a == "--work" && has_value) {
      o->work = argv[++i];
    } else if (a == "--no-builtin") {
      o->builtin = false;
    } else if (a == "--best") {
      o->best = true;
    } else {
      fprintf(stderr,
              "usage: gdbench [--samples DIR]... [--baseline LIB] [--rounds N] [--min-ms M] [--only TEXT] [--no-builtin] "
              "[--work DIR] [--best]\n");
      return false;
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;

  if (options.samples.empty()) options.samples.push_back("samples");
  if (!options.baseline.empty() && !LoadBaseline(options.baseline, &g_baseline)) {
    fprintf(stderr, "gdbench: cannot load vesk_identify and vesk_decode from %s\n", options.baseline.c_str());
    return 2;
  }
  std::vector<BenchPicture> pictures;
  int samples = 0;
  std::string folders;
  for (const std::string& folder : options.samples) {
    samples += AddSamplePictures(folder, &pictures);
    folders += (folders.empty() ? "" : ", ") + folder;
  }
  if (options.builtin) AddBuiltInPictures(&pictures);
  printf("gdbench: %d sample pictures from %s, %d built-in; %d rounds, >= %.0f ms per measurement, %d-bit build\n",
         samples, folders.c_str(), (int)pictures.size() - samples, options.rounds, options.min_seconds * 1000,
         (int)(8 * sizeof(void*)));
  if (g_baseline.decode) printf("baseline: %s (base/new: its time over this tree's decoder's)\n", options.baseline.c_str());
  printf("ratios: decoder time / memcpy time (x memcpy), reference time / decoder time (ref/dec),\n"
         "        GetPicture time / decoder time (GetPic/dec; * = file input, memory input cannot name .HHP)\n");
  printf("        fresh ms: allocating, locking, touching and freeing GetPicture's two blocks alone\n\n");
  printf("%-44s %-7s %7s %6s %8s %8s %9s %8s %8s %9s %8s %8s  %s\n", "picture", "coding", "KiB in", "in/out", "dec ms",
         "MB/s", "x memcpy", "ref ms", "ref/dec", "GetPic/dec", "fresh ms", "base/new", "targets");

  int mismatches = 0, misses = 0;
  for (const BenchPicture& picture : pictures) {
    if (!options.only.empty() && picture.name.find(options.only) == std::string::npos) continue;
    Bench b;
    b.picture = &picture;
    b.row = &GdVariantTable[picture.variant];
    memset(&b.job, 0, sizeof b.job);
    b.job.source = picture.bytes.data();
    b.job.source_length = picture.bytes.size();
    b.job.stream_offset = b.row->stream_offset;
    b.job.width = b.row->width;
    b.job.height = b.row->height;
    b.job.bit_count = 24;
    b.job.bytes_per_pixel = 3;
    b.block_bytes = PixelBlockBytes(&b.job);
    b.block.assign((size_t)b.block_bytes, 0);
    b.other.assign((size_t)b.block_bytes, 1);
    b.job.pixels = b.block.data();
    b.has_baseline = false;
    if (g_baseline.decode) {
      // The palette form has no mark of its own: only its name tells it.
      vesk_form form = b.row->decoder == kCodingPalette ? VESK_FORM_HHP : VESK_FORM_ANY;
      b.has_baseline = g_baseline.identify(picture.bytes.data(), picture.bytes.size(), nullptr, form, &b.info) == VESK_OK;
    }
    if (b.row->decoder == kCodingPalette) {
      b.file = picture.path;
      if (b.file.empty()) {
        b.file = options.work + "/gdbench-" + picture.name;
        if (!WriteFile(b.file, picture.bytes)) {
          fprintf(stderr, "gdbench: cannot write %s\n", b.file.c_str());
          return 2;
        }
      }
    }

    // The three decodings must agree byte for byte before any is timed.
    ReferenceFor(b.row->decoder)(&b.job);
    std::vector<uint8_t> expected = b.block;
    RunDecoder(b.row->decoder, &b.job);
    std::vector<uint8_t> decoded = b.block;
    std::vector<uint8_t> through_entry = GetPicturePixels(&b);
    std::vector<uint8_t> by_baseline = expected;
    if (b.has_baseline) {
      RunOp(&b, kBaseline);
      by_baseline = b.block;
    }
    if (decoded != expected || through_entry != expected || by_baseline != expected) {
      printf("%-44s MISMATCH: %s\n", picture.name.c_str(),
             decoded != expected         ? "decoder and reference differ"
             : through_entry != expected ? "GetPicture and reference differ"
                                         : "baseline and reference differ");
      mismatches++;
      continue;
    }

    int reps[kOpCount];
    for (int op = 0; op < kOpCount; op++) {
      double once = TimeOp(&b, (Op)op, 1);
      reps[op] = (int)std::min(100000.0, std::max(1.0, options.min_seconds / std::max(once, 1e-9)));
    }
    std::vector<double> times[kOpCount], vs_memcpy, ref_ratio, entry_ratio, base_ratio;
    for (int round = 0; round < options.rounds; round++) {
      double t[kOpCount];
      // The baseline and this tree's decoder side by side, their order
      // turned every round.
      static const Op kOrder[2][kOpCount] = {{kMemcpy, kDecoder, kBaseline, kReference, kGetPicture, kFreshBlock},
                                             {kMemcpy, kBaseline, kDecoder, kReference, kGetPicture, kFreshBlock}};
      for (int k = 0; k < kOpCount; k++) {
        Op op = kOrder[round & 1][k];
        t[op] = op == kBaseline && !b.has_baseline ? 0 : TimeOp(&b, op, reps[op]);
      }
      for (int op = 0; op < kOpCount; op++) times[op].push_back(t[op]);
      vs_memcpy.push_back(t[kDecoder] / t[kMemcpy]);
      ref_ratio.push_back(t[kReference] / t[kDecoder]);
      entry_ratio.push_back(t[kGetPicture] / t[kDecoder]);
      base_ratio.push_back(t[kBaseline] / t[kDecoder]);
    }
    double decoder = Median(times[kDecoder]);
    double x_memcpy = Median(vs_memcpy), ref = Median(ref_ratio), entry = Median(entry_ratio);
    double vs_base = Median(base_ratio);
    if (options.best) {
      // On a busy machine the least time of each is the one least disturbed.
      double least[kOpCount];
      for (int op = 0; op < kOpCount; op++) least[op] = *std::min_element(times[op].begin(), times[op].end());
      decoder = least[kDecoder];
      x_memcpy = least[kDecoder] / least[kMemcpy];
      ref = least[kReference] / least[kDecoder];
      entry = least[kGetPicture] / least[kDecoder];
      vs_base = least[kBaseline] / least[kDecoder];
    }
    char base[16] = "-";
    if (b.has_baseline) snprintf(base, sizeof base, "%.2f", vs_base);
    uint64_t stream_bytes = picture.bytes.size() - (uint64_t)b.row->stream_offset;
    double in_out = (double)stream_bytes / (double)b.block_bytes;

    // The targets: coded decoders 5x the reference, and within 10x memcpy
    // where the stream is small against the block; raw within 1.5x memcpy;
    // GetPicture within 1.2x the decoder alone.
    std::string missed;
    if (b.row->decoder == kCodingRaw) {
      if (x_memcpy > 1.5) missed += " memcpy>1.5";
    } else {
      if (ref < 5) missed += " ref<5";
      if (in_out <= 0.2 && x_memcpy > 10) missed += " memcpy>10";
    }
    if (entry > 1.2) missed += " GetPic>1.2";
    if (!missed.empty()) misses++;
    printf("%-44s %-7s %7.1f %5.1f%% %8.3f %8.1f %9.2f %8.3f %8.1f %8.2f%s %8.3f %8s  %s\n", picture.name.c_str(),
           CodingName(b.row->decoder), stream_bytes / 1024.0, 100 * in_out, decoder * 1000,
           b.block_bytes / decoder / 1e6, x_memcpy, Median(times[kReference]) * 1000, ref, entry,
           b.file.empty() ? " " : "*",
           Median(times[kFreshBlock]) * 1000, base,
           missed.empty() ? "ok" : ("MISS" + missed).c_str());
    fflush(stdout);
  }
  if (mismatches) printf("\n%d pictures decoded differently by the decoder, the reference or GetPicture\n", mismatches);
  printf("\n%d pictures missed a target\n", misses);
  return mismatches ? 1 : 0;
}
