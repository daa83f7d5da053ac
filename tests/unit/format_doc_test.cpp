// docs/FORMAT.md spells out the sixteen variants for readers; its table must
// say what GdVariantTable says.
#include <gtest/gtest.h>
#include <ctype.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "format/variant.h"
#include "include/vesk.h"
#include "tests/support/coded_pictures.h"

namespace {

// Finds the source tree's root by cutting this file's compile-time path just before "tests/unit/",
// keeping the trailing slash, so the path below becomes root plus "docs/FORMAT.md"; a path without
// that folder falls back to ".".
std::string SourceFolder() {
  std::string here = __FILE__;
  size_t cut = here.rfind("tests/unit/");
  return cut == std::string::npos ? "." : here.substr(0, cut);
}

// The cells of a table row "| a | b | ... |", trimmed.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // Starting at 1 skips the row's opening bar; each span between two bars becomes one cell, and
  // text after the last bar is dropped, so "| 3 | gd2 |" gives {"3", "gd2"} and an all-space cell
  // gives "".
  size_t at = 1;
  for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
    std::string cell = line.substr(at, bar - at);
    size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

// Negative values stand for "none" and are written as an en dash, the same mark the mode-letter
// column uses.
std::string Number(int32_t v) { return v < 0 ? "–" : std::to_string(v); }

TEST(FormatDoc, VariantTableMatchesTheCode) {
  std::string path = SourceFolder() + "docs/FORMAT.md";
  coded::Bytes text;
  ASSERT_TRUE(coded::ReadWholeFile(path, &text)) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  // Lines are gathered byte by byte and only judged at a newline, so a last line with no newline
  // after it is never looked at.
  for (uint8_t c : text) {
    if (c != '\n') {
      line += (char)c;
      continue;
    }
    // The variant table's rows: eight cells, the first a number.
    std::vector<std::string> cells = line.size() > 2 && line[0] == '|' ? Cells(line) : std::vector<std::string>();
    if (cells.size() == 8 && !cells[0].empty() && isdigit((unsigned char)cells[0][0])) rows.push_back(cells);
    line.clear();
  }
  // The rows must come in variant order and be exactly as many as the code's table, so a missing,
  // extra or reordered row fails here or in the loop below.
  ASSERT_EQ(rows.size(), (size_t)kVariantCount);
  for (int v = 0; v < kVariantCount; v++) {
    const GdVariantRow& row = GdVariantTable[v];
    const std::vector<std::string>& c = rows[v];
    EXPECT_EQ(c[0], std::to_string(v));
    // The table's form is one below the public vesk_form numbering, hence the + 1 before asking
    // for its name.
    EXPECT_EQ(c[1], vesk_form_name((vesk_form)(row.form + 1))) << v;
    EXPECT_EQ(c[2], vesk_coding_name((vesk_coding)row.decoder)) << v;
    EXPECT_EQ(c[3], row.mode_letter ? std::string(1, row.mode_letter) : "–") << v;
    EXPECT_EQ(c[4], Number(row.width)) << v;
    EXPECT_EQ(c[5], Number(row.height)) << v;
    EXPECT_EQ(c[6], Number(row.stream_offset)) << v;
    EXPECT_EQ(c[7], Number(row.mode_offset)) << v;
  }
}

}  // namespace
