// Source reading, directives and macro expansion: the character stream the
// lexer reads.
#pragma once

#include <string_view>

#include "compiler.h"

namespace zav::cc {

// Splits a cp932 path at its last separator (`\` or `/`, never a trail
// byte): the directory with its separator, and the file name.
void split_source_path(std::string_view path, std::string_view& dir, std::string_view& name);

// Opens the main file as frame 0 (base directory + name) and resets the
// reader; nothing is read yet.
void open_main_source(Compiler& c, std::string_view name);

// Reads and handles the next line: a directive, inline assembly, or a line
// for the lexer (echoed to the listing). At the end of the main file: the
// normal end (`SourceEnd`) in state 0, error 24 in any other.
void read_line(Compiler& c);

// Loads the next character, reading lines and leaving finished macro texts
// as needed; returns it (it is also `c.src.ch`).
int advance_slow(Compiler& c);
// The common case inline: a character of the current line, no macro active.
inline int advance(Compiler& c) {
  Source& s = c.src;
  uint8_t b = *s.p;
  if (b == '\0' || s.depth != 0) return advance_slow(c);
  ++s.p;
  s.ch = b;
  return b;
}
// Advances while the current character is blank; returns the first other.
int skip_blank_run(Compiler& c);
inline int skip_blanks(Compiler& c) {
  Source& s = c.src;
  if (!(c.lex.cls[static_cast<uint8_t>(s.ch)] & kClsBlank)) return s.ch;
  // One blank between two tokens of a line, the commonest case, without the
  // call: what the run would do for it.
  uint8_t b = *s.p;
  if (b != '\0' && s.depth == 0 && !(c.lex.cls[b] & kClsBlank)) {
    ++s.p;
    s.ch = b;
    return b;
  }
  return skip_blank_run(c);
}

// Starts expanding macro `sym`, whose name the lexer has just scanned:
// reads its arguments, then continues reading in its text.
void invoke_macro(Compiler& c, int32_t sym);

// Where an identifier that starts at `q` ends (double-byte characters whole).
const uint8_t* identifier_end(const Compiler& c, const uint8_t* q);

}  // namespace zav::cc
