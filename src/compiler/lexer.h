// The lexer: tokens for the parser.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Fills the character classes, resets the token state and enters the 26
// keywords (the stores must be initialised).
void init_lexer(Compiler& c);

// Scans the next token into `c.lex` and returns its code.
int32_t next_token(Compiler& c);

// Where the token before the current one ended: its file, line, the text
// of that line and the offset of the character after the token in it
// (kLineSize when not in it). Something missing after the token is reported
// there.
struct TokenEnd {
  const char* path = "";
  int32_t line = 0;
  const uint8_t* text = nullptr;
  size_t mark = kLineSize;
};
TokenEnd token_end(const Compiler& c);

// Consumes `token` if it is the current one; otherwise reports it missing
// ("file(line) : item がありません") and goes on without consuming anything.
void expect(Compiler& c, int32_t token);

}  // namespace zav::cc
