// Writing to the assembly listing, when the compilation produces one.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Formats one text (cut at 1023 characters) and writes it to the listing, if
// any. A format starting with `*` is a source echo, written only while the
// source-echo switch is on.
void listing(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zav::cc
