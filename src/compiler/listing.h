// Writing to the assembly listing, when the compilation produces one.
#pragma once

#include "compiler.h"

namespace zav::cc {

// Whether `listing` would write a text of this format: callers that must
// first work out what to list ask this.
inline bool listing_wanted(const Compiler& c, const char* format) {
  return c.listing && (format[0] != '*' || c.echo_source);
}

// Formats one text (cut at 1023 characters) and writes it to the listing.
void write_listing(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// `write_listing` if the compilation has a listing. A format starting with
// `*` is a source echo, written only while the source-echo switch is on.
// Inline: nearly every instruction lists itself, and a load has no listing.
template <typename... Args>
inline void listing(Compiler& c, const char* format, Args... args) {
  if (listing_wanted(c, format)) write_listing(c, format, args...);
}

}  // namespace zav::cc
