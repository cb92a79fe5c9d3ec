// Writing to the assembly listing, when the compilation produces one.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Formats one text (cut at 1023 characters) and writes it to the listing, if
// any. A format starting with `*` is a source echo, written only while the
// source-echo switch is on.
void listing(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether `listing` would write a text of this format: callers that must
// first work out what to list ask this.
inline bool listing_wanted(const Compiler& c, const char* format) {
  return c.listing && (format[0] != '*' || c.echo_source);
}

}  // namespace zav::cc
