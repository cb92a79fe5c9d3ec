// Declarations: the top of the parser.
#pragma once

#include <cstdint>

#include "compiler.h"

namespace zav::cc {

// The whole unit after the front half is set up: the listing header, `main`
// pre-declared, then declarations until the source ends, then the link
// check. True when everything compiled and linked.
bool compile_unit(Compiler& c);

// True when the current token starts a type name (a type keyword, `struct`,
// `union`, `signed`, `unsigned` or a typedef name).
bool starts_type(Compiler& c);
// type-name: type-specifier abstract-declarator (casts and `sizeof`).
int32_t type_name(Compiler& c);
// One declaration in the current state (top level, locals, members).
void declaration(Compiler& c);

}  // namespace zav::cc
