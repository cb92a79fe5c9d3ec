// Statements and control flow inside function bodies.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Statements up to the closing '}' of a function body (left current).
void function_body(Compiler& c);
// One statement starting at the current token.
void statement(Compiler& c);

}  // namespace zav::cc
