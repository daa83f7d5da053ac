// gdconv: looks at GD pictures, converts them to PNG or BMP, and writes new
// ones from PNG files.
//
//   gdconv info FILE... [--json] [--offset N] [--memory] [--form F]
//   gdconv convert FILE... [-o OUT | -d DIR] [--format png|bmp] [--offset N] [--memory] [--form F] [-j N] [--force]
//   gdconv encode IN.png -o OUT --coding raw|lz|chain|palette [--form gd2|gd3|headerless|hhp] [--quantize] [--force]
//
// FILE "-" is standard input.
//
// Exit status: 0 when every file went well, 1 when any failed, 2 for a
// command line that cannot be run.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encode/picture.h"
#include "gdconv/gdfile.h"
#include "gdconv/image.h"
#include "gdconv/output.h"
#include "gdconv/quantize.h"

static const char kUsage[] =
    "usage: gdconv info FILE... [--json] [--offset N] [--memory] [--form F]\n"
    "       gdconv convert FILE... [-o OUT | -d DIR] [--format png|bmp] [--offset N] [--memory]\n"
    "                      [--form F] [-j N] [--force]\n"
    "       gdconv encode IN.png -o OUT --coding raw|lz|chain|palette\n"
    "                     [--form gd2|gd3|headerless|hhp] [--quantize] [--force]\n";

static const char kHelp[] =
    "\n"
    "GD pictures (.GD, .DCL, .HHP) are read as the VESK.SPI plug-in reads them:\n"
    "the file from --offset to its end, recognised by its name and content; with\n"
    "--memory the name takes no part and the content alone decides. FILE \"-\" is\n"
    "standard input, which has no name: the content decides there too.\n"
    "--form F  says the form instead: gd (a .GD or .DCL picture, told by its\n"
    "          content; the name takes no part), gd2, gd3 or headerless (that\n"
    "          form and no other), hhp (the palette form, which only its .HHP\n"
    "          name tells otherwise), any (the default: as above).\n"
    "\n"
    "info      the variant, form, coding, size and stream offset of each file;\n"
    "          --json prints one JSON array.\n"
    "convert   decodes each file to PNG (default) or BMP (the plug-in's own bitmap\n"
    "          header and pixels behind a file header). Output goes next to each\n"
    "          input, into DIR with -d, or to OUT with -o (one input only; needed\n"
    "          for standard input). -j N converts N files at once (default: one\n"
    "          per core). Existing files are kept unless --force is given.\n"
    "encode    writes a GD picture from a PNG. Forms and the sizes they hold:\n"
    "          gd2 640 x 480 (raw, lz, chain), gd3 800 x 600 (raw, lz, chain),\n"
    "          headerless 640 x 480 (lz, chain), hhp 640 x 400 (palette); the\n"
    "          default form follows the size and the coding. --quantize reduces\n"
    "          the picture to 256 colours first.\n"
    "\n"
    "Exit status: 0 all went well, 1 a file failed, 2 the command line is wrong.\n";

// Prints the message and then the usage, and returns 2 so that every caller can hand the result
// straight back as the exit status for a command line that cannot be run.
static int UsageError(const std::string& text) {
  fprintf(stderr, "gdconv: %s\n%s", text.c_str(), kUsage);
  return 2;
}

// Filled by ParseOptions; an empty string or zero means the option was not given, and jobs 0 later
// means one worker per core.
struct Options {
  std::vector<std::string> files;
  std::string output;
  std::string dir;
  std::string format;
  std::string coding;
  std::string form;
  uint64_t offset = 0;
  int jobs = 0;
  bool memory = false;
  bool json = false;
  bool force = false;
  bool quantize = false;
};

// Leading "-" is refused before strtoull, which would otherwise accept a negative number and wrap
// it. Base 0 takes "0x10" as 16 and "010" as 8; errno catches overflow, and *end must be the
// terminator, so "12k" is refused.
static bool ParseCount(const char* text, uint64_t limit, uint64_t* value) {
  if (!*text || *text == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 0);
  if (errno || *end || v > limit) return false;
  *value = v;
  return true;
}

// Parses the options that `allowed` lists (their long names, space
// separated) into *o. Returns 0, or 2 after a message.
static int ParseOptions(int argc, char** argv, const char* allowed, Options* o) {
  // Padding the list with spaces lets the search below match whole names only: "--form" would
  // otherwise be found inside "--format".
  std::string allow = std::string(" ") + allowed + " ";
  bool options_done = false;
  for (int i = 0; i < argc; i++) {
    std::string arg = argv[i];
    // Files and options may come in any order; everything after "--", an empty argument, or "-"
    // alone (standard input) is a file.
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      o->files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // "--name=value" splits at the first '='; a short option longer than two characters keeps the
    // rest as its value, so "-j4" gives "-j" and "4".
    std::string name = arg, value;
    bool has_value = false;
    if (arg.compare(0, 2, "--") == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
        has_value = true;
      }
    } else if (arg.size() > 2) {  // -j4, -oOUT
      name = arg.substr(0, 2);
      value = arg.substr(2);
      has_value = true;
    }
    // Short names become long ones here, so the allowed list and every test below use long names
    // only; an unmapped short option such as "-x" keeps its name and is refused as unknown.
    static const std::map<std::string, std::string> kShort = {{"-o", "--output"}, {"-d", "--dir"}, {"-j", "--jobs"}};
    auto shorter = kShort.find(name);
    if (shorter != kShort.end()) name = shorter->second;
    if (allow.find(" " + name + " ") == std::string::npos) return UsageError("unknown option " + arg);
    // Flags refuse "=value"; every other option takes its value from "=", the attached text, or
    // the next argument as it stands, even one that starts with '-'.
    const bool flag = name == "--json" || name == "--memory" || name == "--force" || name == "--quantize";
    if (flag) {
      if (has_value) return UsageError(name + " takes no value");
    } else if (!has_value) {
      if (i + 1 >= argc) return UsageError(name + " needs a value");
      value = argv[++i];
    }
    // A repeated option overwrites the earlier value, so the last one given wins.
    if (name == "--json") o->json = true;
    else if (name == "--memory") o->memory = true;
    else if (name == "--force") o->force = true;
    else if (name == "--quantize") o->quantize = true;
    else if (name == "--output") o->output = value;
    else if (name == "--dir") o->dir = value;
    else if (name == "--format") o->format = value;
    else if (name == "--coding") o->coding = value;
    else if (name == "--form") o->form = value;
    else if (name == "--offset") {
      // The offset is kept to 32 bits, as ReadGdFile refuses files of 4 GiB or more anyway.
      if (!ParseCount(value.c_str(), 0xFFFFFFFFu, &o->offset))
        return UsageError("--offset wants a byte count from 0 to 4294967295, not \"" + value + "\"");
    } else if (name == "--jobs") {
      uint64_t jobs = 0;
      // Zero is refused here because Options uses jobs 0 to mean the per-core default.
      if (!ParseCount(value.c_str(), kMaxWriters, &jobs) || jobs == 0)
        return UsageError("-j wants a number of jobs from 1 to " + std::to_string(kMaxWriters));
      o->jobs = (int)jobs;
    }
  }
  return 0;
}

// ---- reading inputs ----

// --form's names for reading, and what each tells vesk_identify. "gd" lets
// the content decide among the forms that it can tell (all but the palette).
struct ReadForm {
  const char* name;
  vesk_form form;
};
// "any" and "gd" both tell vesk_identify nothing; they differ only in ReadInput, where any name
// but "any" makes the content alone decide.
static const ReadForm kReadForms[] = {{"any", VESK_FORM_ANY},         {"gd", VESK_FORM_ANY},
                                      {"gd2", VESK_FORM_GD2},         {"gd3", VESK_FORM_GD3},
                                      {"headerless", VESK_FORM_HEADERLESS}, {"hhp", VESK_FORM_HHP}};

// Returns nullptr for an unknown name; main checks --form with it before info or convert run, and
// ReadInput relies on that check.
static const ReadForm* FindReadForm(const std::string& name) {
  for (const ReadForm& f : kReadForms)
    if (name == f.name) return &f;
  return nullptr;
}

// Reads one input as --form says: a file as ReadGdFile does, or standard
// input ("-") whole, from --offset on. Only --form any lets a file's name
// decide; standard input has none.
static int ReadInput(const std::string& path, const Options& o, uint64_t limit, GdFile* file, std::string* why) {
  const ReadForm* form = FindReadForm(o.form);
  // With "gd" this behaves exactly like "any" with --memory: the name is ignored.
  const bool by_content = o.memory || o.form != "any";
  if (path != "-") {
    if (!ReadGdFile(path.c_str(), o.offset, by_content, limit, file, why)) return 0;
    file->form = form->form;
    return 1;
  }
  // Standard input is read whole in 64 KiB chunks whatever `limit` says, and the offset is applied
  // only after the end is reached.
  std::vector<uint8_t> all;
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    // A read interrupted by a signal is retried instead of being reported as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::string("cannot read: ") + strerror(errno);
      return 0;
    }
    if (n == 0) break;
    all.insert(all.end(), chunk, chunk + n);
    // Checked after each chunk, so sizes above 4294967295 bytes, that is 4 GiB or more, are
    // refused, holding at most one chunk past the bound.
    if (all.size() > 0xFFFFFFFFu) {
      *why = "4 GiB or larger: beyond what the plug-in reads";
      return 0;
    }
  }
  // An offset equal to the size is let through and leaves an empty input, which IdentifyGd then
  // refuses as having no stream.
  if (o.offset > all.size()) {
    *why = "offset " + std::to_string(o.offset) + " lies past the end of the input (" + std::to_string(all.size()) +
           " bytes)";
    return 0;
  }
  file->path = path;
  file->offset = o.offset;
  // Standard input has no name, so it is always recognised by content.
  file->memory = true;
  file->form = form->form;
  file->file_size = all.size();
  file->input_length = all.size() - o.offset;
  // Only the bytes from the offset on are kept, matching what ReadGdFile stores for a file.
  file->bytes.assign(all.begin() + (ptrdiff_t)o.offset, all.end());
  return 1;
}

// IdentifyGd, and for a picture of another form than --form names, which
// form the content makes it.
static int IdentifyInput(const GdFile& file, GdIdentity* id, std::string* why) {
  if (IdentifyGd(file, id, why)) return 1;
  // The retry with no form runs on a copy and only improves the message; if it fails too, the
  // first refusal in *why stands and the retry's reason is thrown away.
  GdFile any = file;
  any.form = VESK_FORM_ANY;
  GdIdentity other;
  std::string unused;
  if (file.form != VESK_FORM_ANY && IdentifyGd(any, &other, &unused))
    *why = std::string("not a ") + vesk_form_name(file.form) + " picture: the content makes it " + DescribeForm(other);
  return 0;
}

// ---- info ----

static std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

static int RunInfo(const Options& o) {
  if (o.files.empty()) return UsageError("info needs at least one file");
  // Detection looks no further than the "GD3" mode letter.
  const uint64_t kHeadBytes = kGd3ModeOffset + 1;
  int failed = 0;
  if (o.json) printf("[");
  for (size_t i = 0; i < o.files.size(); i++) {
    const std::string& path = o.files[i];
    GdFile file;
    GdIdentity id;
    std::string why;
    // Only the head bytes are read, yet input_length still holds the whole length from the offset,
    // so the stream byte count printed below is for the whole input.
    bool ok = ReadInput(path, o, kHeadBytes, &file, &why) && IdentifyInput(file, &id, &why);
    if (!ok) failed++;
    if (o.json) {
      // A comma goes before every entry but the first; failed files get an entry too, with ok
      // false and the reason.
      printf("%s\n  {\"file\": %s, ", i ? "," : "", JsonString(path).c_str());
      if (!ok) {
        printf("\"ok\": false, \"error\": %s}", JsonString(why).c_str());
        continue;
      }
      std::string letter = id.letter ? JsonString(std::string(1, id.letter)) : "null";
      printf("\"ok\": true, \"variant\": %d, \"form\": \"%s\", \"letter\": %s, \"coding\": \"%s\", "
             "\"width\": %d, \"height\": %d, \"offset\": %llu, \"stream_offset\": %d, \"stream_bytes\": %llu}",
             (int)id.variant, id.form, letter.c_str(), CodingName(id.row->decoder), (int)id.row->width,
             (int)id.row->height, (unsigned long long)o.offset, (int)id.row->stream_offset,
             (unsigned long long)(file.input_length - (uint64_t)id.row->stream_offset));
      continue;
    }
    if (!ok) {
      fprintf(stderr, "gdconv: %s: %s\n", path.c_str(), why.c_str());
      continue;
    }
    // The offset appears in the text line only when it is not zero.
    std::string at = o.offset ? " from byte " + std::to_string(o.offset) : std::string();
    printf("%s: variant %d, %s, %s coding, %d x %d, stream at byte %d%s, %llu stream bytes\n", path.c_str(),
           (int)id.variant, DescribeForm(id).c_str(), CodingName(id.row->decoder), (int)id.row->width,
           (int)id.row->height, (int)id.row->stream_offset, at.c_str(),
           (unsigned long long)(file.input_length - (uint64_t)id.row->stream_offset));
  }
  if (o.json) printf("\n]\n");
  // A failure does not stop the loop; every file is reported, and the exit status is 1 if any
  // failed.
  return failed ? 1 : 0;
}

// ---- convert ----

// One line on a terminal that the workers redraw, and that error lines
// interrupt cleanly; nothing at all when standard error is not a terminal.
class ProgressLine {
 public:
  ProgressLine(size_t total, bool shown) : total_(total), shown_(shown) {}
  // The "\r\033[K" sequence returns to the line start and erases it, so the error line does not
  // run into the bar; the error is printed even when no bar is shown, and the bar is then redrawn
  // under it.
  void Fail(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    if (shown_) fputs("\r\033[K", stderr);
    fprintf(stderr, "%s\n", line.c_str());
    Draw();
  }
  void Step() {
    std::lock_guard<std::mutex> hold(lock_);
    done_++;
    Draw();
  }
  // Clears the bar so that later output starts on a clean line.
  void Finish() {
    std::lock_guard<std::mutex> hold(lock_);
    if (shown_) fputs("\r\033[K", stderr);
    fflush(stderr);
  }

 private:
  void Draw() {
    if (!shown_) return;
    const int kBar = 30;
    // With 7 of 20 done the bar holds 7 * 30 / 20 = 10 '#' and 20 '.'; with no tasks at all it is
    // drawn full.
    int filled = total_ ? (int)(done_ * kBar / total_) : kBar;
    std::string bar(filled, '#');
    bar.resize(kBar, '.');
    fprintf(stderr, "\r\033[Kconverting [%s] %zu/%zu", bar.c_str(), done_, total_);
    fflush(stderr);
  }
  // Held by every public method, so lines from concurrent workers never interleave on standard
  // error.
  std::mutex lock_;
  size_t done_ = 0;
  size_t total_;
  bool shown_;
};

struct Task {
  std::string input;
  std::string output;
  // The worker reports this reason instead of converting, so the input is counted as failed
  // without being read.
  std::string early_error;  // set when the task is refused before it runs
};

static bool EndsWithNoCase(const std::string& s, const char* tail) {
  size_t n = strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

static std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The input's name with its last extension replaced.
static std::string OutputName(const std::string& input, const std::string& dir, const std::string& ext) {
  // "pics/A.GD" with no DIR and ext "png" gives "pics/A.png"; "a.b.gd" gives "a.b.png"; a leading
  // dot, as in ".hidden", is not taken for an extension, giving ".hidden.png".
  std::string base = BaseName(input);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  std::string folder = dir;
  if (folder.empty()) {
    size_t slash = input.rfind('/');
    folder = slash == std::string::npos ? std::string() : input.substr(0, slash);
    // For "/x.gd" the folder before the slash is empty, so the root is named explicitly, giving
    // "/x.png" and not "x.png".
    if (slash == 0) folder = "/";
  }
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + base + "." + ext;
}

// Comparing device and inode also catches links and different spellings of one path; when either
// path does not exist yet, the answer is false.
static bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static int ConvertOne(const Task& task, const Options& o, bool bmp, int writer, std::string* why) {
  if (!task.early_error.empty()) {
    *why = task.early_error;
    return 0;
  }
  // Refused before the work, and again at the rename for a file that
  // appears meanwhile.
  if (!o.force && PathTaken(task.output)) {
    *why = task.output + " exists (--force replaces it)";
    return 0;
  }
  GdFile file;
  GdIdentity id;
  std::vector<uint8_t> block;
  // A limit of 0 reads the whole input, which DecodeGd needs.
  if (!ReadInput(task.input, o, 0, &file, why) || !IdentifyInput(file, &id, why) ||
      !DecodeGd(file, id, &block, why))
    return 0;
  std::vector<uint8_t> bytes;
  if (bmp)
    EncodeBmp(block.data(), id.row->width, id.row->height, &bytes);
  else if (!EncodePng(block.data(), id.row->width, id.row->height, &bytes, why))
    return 0;
  std::string write_why;
  // The worker's number is passed on with the bytes; its reason is prefixed with the output's name
  // for the message.
  if (!WriteWholeFile(task.output, bytes, o.force, writer, &write_why)) {
    *why = task.output + " " + write_why;
    return 0;
  }
  return 1;
}

// Options comes by value because the default format is filled in below.
static int RunConvert(Options o) {
  if (o.files.empty()) return UsageError("convert needs at least one file");
  if (!o.output.empty() && !o.dir.empty()) return UsageError("-o and -d exclude each other");
  if (!o.output.empty() && o.files.size() > 1) return UsageError("-o names one output; use -d for several files");
  if (o.output.empty() && std::count(o.files.begin(), o.files.end(), "-"))
    return UsageError("standard input has no name to make the output's from; give -o OUT");
  // Without --format the format follows the -o name, case ignored, and is PNG when there is no -o.
  if (o.format.empty()) {
    if (o.output.empty() || EndsWithNoCase(o.output, ".png"))
      o.format = "png";
    else if (EndsWithNoCase(o.output, ".bmp"))
      o.format = "bmp";
    else
      return UsageError("cannot tell the format from \"" + o.output + "\"; give --format png or bmp");
  }
  if (o.format != "png" && o.format != "bmp") return UsageError("--format is png or bmp, not \"" + o.format + "\"");
  const bool bmp = o.format == "bmp";
  if (!o.dir.empty()) {
    struct stat st;
    // The folder is made only when stat fails, and only one level deep, with mode 0777 before the
    // umask.
    if (stat(o.dir.c_str(), &st) != 0 && mkdir(o.dir.c_str(), 0777) != 0) {
      fprintf(stderr, "gdconv: cannot make the folder %s: %s\n", o.dir.c_str(), strerror(errno));
      return 1;
    }
  }

  std::vector<Task> tasks(o.files.size());
  std::map<std::string, size_t> claimed;
  for (size_t i = 0; i < o.files.size(); i++) {
    Task& t = tasks[i];
    t.input = o.files[i];
    t.output = !o.output.empty() ? o.output : OutputName(t.input, o.dir, o.format);
    // A duplicate output keeps the first input that claimed it and refuses the later ones:
    // "a/x.gd" and "b/x.gd" with -d out both map to "out/x.png", so the second is refused.
    auto first = claimed.emplace(t.output, i);
    if (!first.second)
      t.early_error = t.output + " is already the output of " + o.files[first.first->second] +
                      " (give the files separately, or -d)";
    else if (SameFile(t.input, t.output))
      t.early_error = "the output " + t.output + " would replace the input itself";
  }

  RemoveTemporariesOnSignals();
  // hardware_concurrency may report 0, hence the floor of one; the next line keeps the number of
  // threads from exceeding the number of tasks.
  int jobs = o.jobs ? o.jobs : (int)std::max(1u, std::thread::hardware_concurrency());
  jobs = (int)std::min<size_t>((size_t)jobs, tasks.size());
  // A bar is drawn only for several files with standard error on a terminal.
  ProgressLine progress(tasks.size(), tasks.size() > 1 && isatty(STDERR_FILENO));
  std::atomic<size_t> next(0);
  std::atomic<size_t> failures(0);
  auto work = [&](int writer) {
    // fetch_add hands each index to exactly one worker; a worker stops at the first index past the
    // end.
    for (size_t i; (i = next.fetch_add(1)) < tasks.size();) {
      std::string why;
      if (!ConvertOne(tasks[i], o, bmp, writer, &why)) {
        failures++;
        progress.Fail("gdconv: " + tasks[i].input + ": " + why);
      }
      // Failed tasks count as steps too, so the bar still reaches the total.
      progress.Step();
    }
  };
  std::vector<std::thread> workers;
  // The calling thread works as writer 0 and the extra threads take 1 to jobs - 1.
  for (int w = 1; w < jobs; w++) workers.emplace_back(work, w);
  work(0);
  for (std::thread& t : workers) t.join();
  progress.Finish();
  if (failures && tasks.size() > 1)
    fprintf(stderr, "gdconv: %zu of %zu files failed\n", failures.load(), tasks.size());
  return failures ? 1 : 0;
}

// ---- encode ----

static int ParseCoding(const std::string& s, GdCoding* coding) {
  // The position in this list is cast to GdCoding, so its order has to follow that enum.
  static const char* const kNames[] = {"raw", "lz", "chain", "palette"};
  for (int i = 0; i < 4; i++)
    if (s == kNames[i]) {
      *coding = (GdCoding)i;
      return 1;
    }
  return 0;
}

static const char* FormName(GdForm form) {
  // Indexed by the GdForm value; ParseForm walks the same list backwards, so this order has to
  // follow that enum too.
  static const char* const kNames[] = {"gd2", "gd3", "headerless", "hhp"};
  return kNames[form];
}

static int ParseForm(const std::string& s, GdForm* form) {
  for (int i = 0; i < 4; i++)
    if (s == FormName((GdForm)i)) {
      *form = (GdForm)i;
      return 1;
    }
  return 0;
}

// The form a picture goes in without --form: the headered form of its size
// that holds the coding (GD2 when none, which then names the size it
// holds); a coding that no headered form holds goes in the form that does.
static GdForm DefaultForm(GdCoding coding, int32_t width, int32_t height) {
  // Lz at 800 x 600 finds the GD3 row; lz at 1024 x 768 matches a row whose form FormDigit accepts
  // but no size, so it goes to GD2 and the size check in RunEncode names 640 x 480; palette
  // matches no such row, so it takes the first palette row's form.
  int headered = 0;
  for (const GdVariantRow& row : GdVariantTable) {
    if (row.decoder != coding || !FormDigit(row.form)) continue;
    if (row.width == width && row.height == height) return row.form;
    headered = 1;
  }
  if (!headered)
    for (const GdVariantRow& row : GdVariantTable)
      if (row.decoder == coding) return row.form;
  return kFormGd2;
}

static int EncodeFailure(const std::string& input, const std::string& why) {
  fprintf(stderr, "gdconv: %s: %s\n", input.c_str(), why.c_str());
  return 1;
}

static int RunEncode(const Options& o) {
  if (o.files.size() != 1) return UsageError("encode takes one PNG file");
  if (o.output.empty()) return UsageError("encode needs -o OUT");
  if (o.coding.empty()) return UsageError("encode needs --coding raw, lz, chain or palette");
  GdCoding coding;
  if (!ParseCoding(o.coding, &coding))
    return UsageError("--coding is raw, lz, chain or palette, not \"" + o.coding + "\"");
  const std::string& input = o.files[0];
  const std::string& out = o.output;
  const NameClass out_class = ClassifyName(&kPortableTextOps, out.c_str());

  std::string why;
  // Checked before the PNG is read, so no work is done for an output that would be refused.
  if (!o.force && PathTaken(out)) return EncodeFailure(input, out + " exists (--force replaces it)");
  std::vector<uint8_t> block;
  int32_t width = 0, height = 0;
  if (!ReadPng(input.c_str(), &block, &width, &height, &why)) return EncodeFailure(input, why);

  GdForm form;
  if (!o.form.empty()) {
    if (!ParseForm(o.form, &form))
      return UsageError("--form is gd2, gd3, headerless or hhp, not \"" + o.form + "\"");
  } else {
    form = DefaultForm(coding, width, height);
  }
  int32_t form_width = 0, form_height = 0;
  FormSize(form, &form_width, &form_height);
  GdVariant variant = 0;
  const char* refusal = "";
  // The coding and the form are checked against each other before the size, so that mismatch is
  // reported first.
  if (!ChooseVariant(form, coding, &variant, &refusal))
    return EncodeFailure(input, std::string("cannot write the ") + o.coding + " coding in the " + FormName(form) +
                                    " form: " + refusal);
  if (width != form_width || height != form_height)
    return EncodeFailure(input, std::to_string(width) + " x " + std::to_string(height) + " pixels, but the " + FormName(form) +
                                    " form holds " + std::to_string(form_width) + " x " +
                                    std::to_string(form_height) + " pictures");
  // Readers tell the palette form by its name alone, both ways round.
  if (form == kFormHhp && out_class != kNamePalette)
    return EncodeFailure(input, "a palette picture is recognised by its name alone: " + out + " must end in .HHP");
  if (form != kFormHhp && out_class == kNamePalette)
    return EncodeFailure(input, out + " ends in .HHP, so readers would take it for a palette picture; name it .GD");
  // Only a note: the file is still written, and the read-back below then goes by content.
  if (out_class == kNameRefused)
    fprintf(stderr, "gdconv: note: readers recognise GD pictures by the extensions .GD, .DCL and .HHP; %s has none of them\n",
            out.c_str());

  const uint64_t pixel_count = (uint64_t)width * (uint64_t)height;
  // Reduction runs only above 256 colours; without --quantize a palette picture with more colours
  // is refused.
  if (o.quantize) {
    uint64_t before = CountColours(block.data(), pixel_count);
    if (before > 256) {
      ReduceColours(block.data(), pixel_count, 256);
      fprintf(stderr, "gdconv: note: %s: %llu colours reduced to %llu\n", input.c_str(), (unsigned long long)before,
              (unsigned long long)CountColours(block.data(), pixel_count));
    }
  } else if (coding == kCodingPalette) {
    uint64_t colours = CountColours(block.data(), pixel_count);
    if (colours > 256)
      return EncodeFailure(input, std::to_string(colours) +
                                      " colours, and a palette picture holds at most 256 (--quantize reduces them)");
  }
  // The block itself is changed, so the read-back comparison below is made against the stored
  // colours.
  if (coding == kCodingChain) {
    uint64_t changed = MapPureWhite(block.data(), pixel_count);
    if (changed)
      fprintf(stderr,
              "gdconv: note: %s: %llu pure white pixels (255, 255, 255) stored as (255, 255, 254), "
              "since the chain coding cannot hold pure white\n",
              input.c_str(), (unsigned long long)changed);
  }

  std::vector<uint8_t> picture;
  const char* encode_why = "";
  // The variant may be updated here, and the read-back must find that same variant.
  if (!EncodePicture(form, coding, block.data(), width, height, &picture, &variant, &encode_why))
    return EncodeFailure(input, encode_why);

  // Read back exactly as a reader will, by OUT's name, before anything is
  // written.
  GdFile check;
  check.path = out;
  // A name that readers refuse is checked as memory input, by content alone, as IdentifyGd's
  // memory mode does.
  check.memory = out_class == kNameRefused;
  check.file_size = check.input_length = picture.size();
  check.bytes = picture;
  GdIdentity id;
  std::vector<uint8_t> decoded;
  // The block already holds the reduced and white-mapped pixels, so an exact match means the file
  // decodes to what was encoded.
  if (!IdentifyGd(check, &id, &why) || id.variant != variant || !DecodeGd(check, id, &decoded, &why) ||
      decoded != block)
    return EncodeFailure(input, "internal error: the written picture would not decode to the same pixels" +
                                    (why.empty() ? std::string() : " (" + why + ")"));
  if (!WriteWholeFile(out, picture, o.force, 0, &why)) return EncodeFailure(input, out + " " + why);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    printf("%s%s", kUsage, kHelp);
    return 0;
  }
  // Help is looked for before any option is parsed, so "-h" anywhere after the command wins, even
  // after "--" or where a value was expected.
  for (int i = 2; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      printf("%s%s", kUsage, kHelp);
      return 0;
    }
  }
  Options o;
  // Info and convert check --form here against the reading names; encode's --form takes other
  // names and is checked in RunEncode.
  if (command == "info" || command == "convert") {
    const char* allowed = command == "info" ? "--json --offset --memory --form"
                                            : "--output --dir --format --offset --memory --form --jobs --force";
    if (ParseOptions(argc - 2, argv + 2, allowed, &o)) return 2;
    if (o.form.empty()) o.form = "any";
    if (!FindReadForm(o.form))
      return UsageError("--form is any, gd, gd2, gd3, headerless or hhp, not \"" + o.form + "\"");
    // Standard input can be consumed only once, so a second "-" is refused before any reading
    // starts.
    if (std::count(o.files.begin(), o.files.end(), "-") > 1) return UsageError("standard input (-) can be read once");
    return command == "info" ? RunInfo(o) : RunConvert(o);
  }
  if (command == "encode") {
    if (ParseOptions(argc - 2, argv + 2, "--output --coding --form --quantize --force", &o)) return 2;
    return RunEncode(o);
  }
  return UsageError("unknown command \"" + command + "\"");
}
