/*
 * Reads a picture file, or its part from an offset on, into memory, identifies it through
 * vesk_identify and decodes it into a bottom-up BGR block, turning each refusal or failure into a
 * sentence for the user. ReadGdFile fills a GdFile first. IdentifyGd takes that file's bytes, path
 * and input_length, and DecodeGd takes both the GdFile and the GdIdentity that IdentifyGd filled.
 * Each returns 1 on success or 0 with *why set.
 */
#include "gdconv/gdfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


// Path, offset and memory are stored before any check, so later refusal messages can show the
// path. A limit of 0 reads the whole input.
int ReadGdFile(const char* path, uint64_t offset, bool memory, uint64_t limit, GdFile* file, std::string* why) {
  file->path = path;
  file->offset = offset;
  file->memory = memory;
  file->bytes.clear();
  // Without O_NONBLOCK, a FIFO named like a picture would hold open() forever.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::string("cannot open: ") + strerror(errno);
    return 0;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = std::string("cannot read: ") + strerror(errno);
    close(fd);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    close(fd);
    return 0;
  }
  file->file_size = (uint64_t)st.st_size;
  // Sizes are kept to 32 bits; a larger file is refused before any byte is read.
  if (file->file_size > 0xFFFFFFFFu) {
    *why = "4 GiB or larger: beyond what the plug-in reads";
    close(fd);
    return 0;
  }
  if (offset > file->file_size) {
    *why = "offset " + std::to_string(offset) + " lies past the end of the file (" +
           std::to_string(file->file_size) + " bytes)";
    close(fd);
    return 0;
  }
  file->input_length = file->file_size - offset;
  // Only the read is capped; input_length keeps the full remainder. A 10000-byte file at offset
  // 100 with limit 4096 reads 4096 bytes while input_length is 9900.
  uint64_t want = limit && limit < file->input_length ? limit : file->input_length;
  file->bytes.resize((size_t)want);
  uint64_t got = 0;
  while (got < want) {
    // pread may return fewer bytes than asked, so the loop advances by what came back. An
    // interrupted call is retried, and a return of 0 means the file ended before the size fstat
    // gave.
    ssize_t n = pread(fd, file->bytes.data() + got, (size_t)(want - got), (off_t)(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n < 0 ? std::string("cannot read: ") + strerror(errno) : "the file shrank while it was read";
      close(fd);
      return 0;
    }
    got += (uint64_t)n;
  }
  close(fd);
  return 1;
}

const char* CodingName(GdCoding coding) { return vesk_coding_name((vesk_coding)coding); }

std::string DescribeForm(const GdIdentity& id) {
  std::string text;
  switch (id.row->form) {
    case kFormHhp: return ".HHP palette form";
    case kFormGd2: text = "GD2 header"; break;
    case kFormGd3: text = "GD3 header"; break;
    case kFormHeaderless: text = "headerless"; break;
  }
  if (id.letter) return text + ", letter \"" + id.letter + "\"";
  return text + ", no letter";
}

// Printable ASCII is shown quoted, any other byte as two hex digits.
static std::string ByteText(uint8_t b) {
  char text[16];
  if (b >= 0x20 && b < 0x7F)
    snprintf(text, sizeof text, "\"%c\"", b);
  else
    snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Why detection said no, with the bytes that decided it.
static std::string RefusalReason(const GdFile& file, const vesk_info& info) {
  const std::vector<uint8_t>& b = file.bytes;
  switch (info.refusal) {
    case VESK_REFUSAL_NAME: {
      const char* ext = PortableFindExtension(file.path.c_str());
      std::string shown = ext && *ext ? std::string("\"") + ext + "\"" : std::string("no extension");
      return "not a GD picture by its name (" + shown + "; GD pictures end in .GD, .DCL or .HHP; "
             "--memory lets the content decide)";
    }
    case VESK_REFUSAL_SHORT: return "not a GD picture: only " + std::to_string(b.size()) + " bytes";
    case VESK_REFUSAL_DIGIT:
      return "not a GD picture: begins with \"GD\" but the format digit is " + ByteText(b[2]) +
             ", not \"2\" or \"3\"";
    case VESK_REFUSAL_NO_LETTER:
    case VESK_REFUSAL_LETTER: {
      // The mode letter sits at a different offset for GD2 and GD3 headers, chosen by the format
      // digit.
      uint32_t at = b[2] == '2' ? kGd2ModeOffset : kGd3ModeOffset;
      std::string head = std::string("GD") + (char)b[2];
      if (info.refusal == VESK_REFUSAL_NO_LETTER)
        return "truncated: a " + head + " header, but the input ends before its mode letter at byte " +
               std::to_string(at) + " (" + std::to_string(file.input_length) + " bytes)";
      return "not a GD picture: a " + head + " header with the mode letter " + ByteText(b[at]) + " at byte " +
             std::to_string(at) + "; known letters are L, l, b, P, p";
    }
    case VESK_REFUSAL_NO_STREAM:
      return file.input_length == 0 ? std::string("empty")
                                     : "truncated: no pixel stream (the input ends at byte " +
                                           std::to_string(file.input_length) + ", the stream would begin at " +
                                           std::to_string(info.stream_offset) + ")";
    case VESK_REFUSAL_FORM:
    case VESK_REFUSAL_NONE:
      break;
  }
  // Refusals with no tailored sentence fall back to the library's own text.
  return vesk_refusal_text(info.refusal);
}

int IdentifyGd(const GdFile& file, GdIdentity* id, std::string* why) {
  // With memory input no name is passed, so the content alone decides the form.
  const char* name = file.memory ? nullptr : file.path.c_str();
  // A limited read holds every byte that detection looks at; the stream's
  // presence is judged on the whole input's length.
  vesk_info info;
  vesk_status status = vesk_identify(file.bytes.data(), file.bytes.size(), name, file.form, &info);
  // A limited read can end before the stream begins although the file does not. With a limit of
  // 64, a stream offset of 128 and an input_length of 5000, vesk_identify reports no stream, but
  // 128 < 5000, so the picture is accepted.
  if (status == VESK_NOT_GD && info.refusal == VESK_REFUSAL_NO_STREAM && info.stream_offset < file.input_length)
    status = VESK_OK;
  if (status != VESK_OK) {
    *why = RefusalReason(file, info);
    return 0;
  }
  // Cleared because the status may have been overridden above, leaving the stale refusal in info.
  info.refusal = VESK_REFUSAL_NONE;
  id->info = info;
  id->variant = info.variant;
  id->row = &GdVariantTable[info.variant];
  id->form = vesk_form_name(info.form);
  id->letter = info.mode_letter;
  return 1;
}

int DecodeGd(const GdFile& file, const GdIdentity& id, std::vector<uint8_t>* block, std::string* why) {
  // Decoding needs every byte of the input, so a file read with a limit is refused here.
  if (file.bytes.size() != file.input_length) {
    *why = "internal: the input was not read in full";
    return 0;
  }
  // The block is sized by the library for this layout before vesk_decode writes into it.
  const size_t size = vesk_buffer_size(&id.info, VESK_LAYOUT_BGR_BOTTOM_UP, 0);
  block->resize(size);
  vesk_status status = vesk_decode(file.bytes.data(), file.bytes.size(), &id.info, VESK_LAYOUT_BGR_BOTTOM_UP,
                                   block->data(), 0, block->size());
  if (status == VESK_OK) return 1;
  if (status != VESK_TRUNCATED) {
    *why = std::string("internal: ") + vesk_status_text(status);
    return 0;
  }
  // For raw coding the message counts the pixel bytes present against those the block needs.
  if (id.info.coding == VESK_CODING_RAW)
    *why = "truncated: " + std::to_string(file.input_length - id.info.stream_offset) + " of the " +
           std::to_string(size) + " pixel bytes";
  else
    *why = std::string("truncated: the ") + vesk_coding_name(id.info.coding) + " stream ends before its end code";
  return 0;
}
