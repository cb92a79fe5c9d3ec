// The listing output: every stage writes its part of the assembly listing
// through here. Where the text goes (a file, or nowhere) is the compile
// entry's choice.
#include "listing.h"

#include <cstdarg>
#include <cstdio>

namespace zav::cc {

void write_listing(Compiler& c, const char* format, ...) {
  char text[kListingTextMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  c.listing->write(text, n < static_cast<int>(sizeof text) ? n : kListingTextMax);
}

}  // namespace zav::cc
