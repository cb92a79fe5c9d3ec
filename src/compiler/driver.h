// The compile entry: one compilation from start to end.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "compiler.h"

namespace zav::cc {

struct CompileOptions {
  ListingOutput* listing = nullptr;  // where the listing goes; none when null
  bool echo_source = false;          // source lines into the listing too
  std::string* messages = nullptr;   // if set, also receives the collected text
  // A compilation of the same program already showed its messages: they
  // are shown again only if this one fails.
  bool shown_before = false;
};

// What runs once the front half is ready (main file open, stores, lexer and
// keywords set up, nothing read yet): it parses the unit and returns success.
// It ends through `fail` on an error; the end of the source between
// declarations arrives as `SourceEnd`, which it catches to link, or lets
// through (then the compilation counts as successful).
using CompileUnit = std::function<bool(Compiler&)>;

// Compiles the cp932 script path `path`. Files are opened relative to the
// path's directory; a path with no directory keeps the one the previous
// compilation used. Messages are collected while error boxes are enabled and
// shown as one report at the end. One compilation runs at a time: a second
// caller waits. Everything the compilation held is released on return.
bool run_compilation(std::string_view path, const CompileOptions& options, const CompileUnit& unit);

// A unit for the front half alone: reads every token to the end of the source.
bool scan_all_tokens(Compiler& c);

}  // namespace zav::cc
