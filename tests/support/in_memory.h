// gdconv's view of a file, built from bytes in memory, for the tests of
// gdconv's reading and of whole pictures.
#ifndef VESK_TESTS_SUPPORT_IN_MEMORY_H
#define VESK_TESTS_SUPPORT_IN_MEMORY_H

#include <stdint.h>

#include <string>
#include <vector>

#include "gdconv/gdfile.h"

// A file named `name` that holds `bytes`, as if read whole.
inline GdFile InMemory(const std::string& name, const std::vector<uint8_t>& bytes) {
  GdFile file;
  file.path = name;
  file.bytes = bytes;
  file.file_size = file.input_length = bytes.size();
  return file;
}

#endif
