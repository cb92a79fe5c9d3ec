// The lexer: tokens for the parser.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Fills the character classes, resets the token state and enters the 26
// keywords (the stores must be initialised).
void init_lexer(Compiler& c);

// Scans the next token into `c.lex` and returns its code.
int32_t next_token(Compiler& c);

// Remembers where the current token ends, before the next one is read
// (next_token does it): where something missing after it is reported.
void note_token_end(Compiler& c);
// The file and line where the token before the current one ended (where
// reading is, when that file is already closed).
void token_end_place(const Compiler& c, const char** path, int32_t* line);

// Consumes `token` if it is the current one; otherwise reports it missing
// ("file(line) : item がありません") and goes on without consuming anything.
void expect(Compiler& c, int32_t token);

}  // namespace zav::cc
