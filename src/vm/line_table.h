// Where code came from: for each program image, the source file, line and
// function of each stretch of its code. The compiler hands the table over
// when it has built the image (it lives only in memory, beside the image), so
// a run-time error can name the place it happened and the calls that led
// there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "arena.h"

namespace zav {

struct LineRow {
  uint32_t offset;    // image offset of the stretch's first code byte
  int32_t line;       // 1-based line in `file`
  uint16_t file;      // index into LineTable::files
  uint16_t function;  // index into LineTable::functions, or kNoFunction
};

constexpr uint16_t kNoFunction = 0xFFFF;

struct LineTable {
  std::vector<std::string> files;      // cp932 paths as the compiler opened them
  std::vector<std::string> functions;  // cp932 names
  std::vector<LineRow> rows;           // ascending offsets
  uint32_t code_size = 0;              // bytes of code; data lies above it
};

// A place in the source; `line` is 0 when the address is in no table.
struct SourcePlace {
  std::string file, function;
  int32_t line = 0;
};

// Replaces the table of the image at `base`.
void set_line_table(Addr base, LineTable table);
// The image at `base` is gone.
void forget_line_table(Addr base);
// The place of the code byte at `a`, in whichever image holds it.
SourcePlace find_source_place(Addr a);
// Whether the code bytes [a, a + len) all have the place of `a` (true where
// no table holds `a`).
bool one_source_place(Addr a, uint32_t len);

}  // namespace zav
