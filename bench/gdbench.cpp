// gdbench: times the product's decoders on every benchmark picture, next to
// a memcpy of the same block, the straightforward reference decoder of the
// same coding and GetPicture end to end, all in one run, and prints ratios.
//
//   gdbench [--samples DIR] [--rounds N] [--min-ms M] [--only TEXT] [--no-builtin]
//
// Each measurement repeats its operation for at least M milliseconds and
// divides; each round measures all four operations of a picture one after
// the other, and the table shows medians over the rounds (ratios are the
// median of each round's ratio, which holds up better on a busy machine).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/pictures.h"
#include "decode/dispatch.h"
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
  std::string samples = "samples";
  std::string work;  // folder for the files of file-input runs
  int rounds = 21;
  double min_seconds = 0.003;
  std::string only;
  bool builtin = true;
};

// One picture with everything its operations need.
struct Bench {
  const BenchPicture* picture;
  const GdVariantRow* row;
  DecodeJob job;
  uint64_t block_bytes;
  std::vector<uint8_t> block;  // the decoders' output
  std::vector<uint8_t> other;  // memcpy's source
  std::string file;            // for file input, when memory input cannot name the picture
};

// kFreshBlock: what GetPicture pays for its blocks alone: both allocated,
// locked, every page of the pixel block touched once, and freed again.
enum Op { kMemcpy, kDecoder, kReference, kGetPicture, kFreshBlock, kOpCount };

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
      o->samples = argv[++i];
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
    } else {
      fprintf(stderr,
              "usage: gdbench [--samples DIR] [--rounds N] [--min-ms M] [--only TEXT] [--no-builtin] "
              "[--work DIR]\n");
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

  std::vector<BenchPicture> pictures;
  int samples = AddSamplePictures(options.samples, &pictures);
  if (options.builtin) AddBuiltInPictures(&pictures);
  printf("gdbench: %d sample pictures from %s, %d built-in; %d rounds, >= %.0f ms per measurement, %d-bit build\n",
         samples, options.samples.c_str(), (int)pictures.size() - samples, options.rounds,
         options.min_seconds * 1000, (int)(8 * sizeof(void*)));
  printf("ratios: decoder time / memcpy time (x memcpy), reference time / decoder time (ref/dec),\n"
         "        GetPicture time / decoder time (GetPic/dec; * = file input, memory input cannot name .HHP)\n");
  printf("        fresh ms: allocating, locking, touching and freeing GetPicture's two blocks alone\n\n");
  printf("%-28s %-7s %7s %6s %8s %8s %9s %8s %8s %9s %8s  %s\n", "picture", "coding", "KiB in", "in/out", "dec ms",
         "MB/s", "x memcpy", "ref ms", "ref/dec", "GetPic/dec", "fresh ms", "targets");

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
    std::vector<uint8_t> through_entry = GetPicturePixels(&b);
    if (b.block != expected || through_entry != expected) {
      printf("%-28s MISMATCH: %s\n", picture.name.c_str(),
             b.block != expected ? "decoder and reference differ" : "GetPicture and reference differ");
      mismatches++;
      continue;
    }

    int reps[kOpCount];
    for (int op = 0; op < kOpCount; op++) {
      double once = TimeOp(&b, (Op)op, 1);
      reps[op] = (int)std::min(100000.0, std::max(1.0, options.min_seconds / std::max(once, 1e-9)));
    }
    std::vector<double> times[kOpCount], vs_memcpy, ref_ratio, entry_ratio;
    for (int round = 0; round < options.rounds; round++) {
      double t[kOpCount];
      for (int op = 0; op < kOpCount; op++) t[op] = TimeOp(&b, (Op)op, reps[op]);
      for (int op = 0; op < kOpCount; op++) times[op].push_back(t[op]);
      vs_memcpy.push_back(t[kDecoder] / t[kMemcpy]);
      ref_ratio.push_back(t[kReference] / t[kDecoder]);
      entry_ratio.push_back(t[kGetPicture] / t[kDecoder]);
    }
    double decoder = Median(times[kDecoder]);
    double x_memcpy = Median(vs_memcpy), ref = Median(ref_ratio), entry = Median(entry_ratio);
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
    printf("%-28s %-7s %7.1f %5.1f%% %8.3f %8.1f %9.2f %8.3f %8.1f %8.2f%s %8.3f  %s\n", picture.name.c_str(),
           CodingName(b.row->decoder), stream_bytes / 1024.0, 100 * in_out, decoder * 1000,
           b.block_bytes / decoder / 1e6, x_memcpy, Median(times[kReference]) * 1000, ref, entry,
           b.file.empty() ? " " : "*",
           Median(times[kFreshBlock]) * 1000,
           missed.empty() ? "ok" : ("MISS" + missed).c_str());
    fflush(stdout);
  }
  if (mismatches) printf("\n%d pictures decoded differently by the decoder, the reference or GetPicture\n", mismatches);
  printf("\n%d pictures missed a target\n", misses);
  return mismatches ? 1 : 0;
}
