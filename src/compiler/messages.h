// Compiler messages and the error exit.
#pragma once

#include <string>

#include "compiler.h"

namespace zav::cc {

// The cp932 text of an error code ("内部エラー" for codes out of range).
const char* error_text(int code);

// Formats (at most 1024 characters) and appends to the message buffer, when
// the compilation has one. Text that no longer fits is dropped.
void append_message(Compiler& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Records error `code` with the current file, line and marked source line,
// then unwinds to the compile entry. Never returns. A `reason` (cp932) goes
// on a line of its own after them, where the code's text alone would mislead.
[[noreturn]] void fail(Compiler& c, int code, const char* reason = nullptr);

// `fail` with `detail` (cp932: the name the error is about) after the
// code's text on its line.
[[noreturn]] void fail_detail(Compiler& c, int code, const char* detail);

// Error `code` about the name `name` (up to a renaming suffix after `.`),
// quoted after the code's text.
[[noreturn]] void fail_name(Compiler& c, int code, const char* name);

// `fail` at the end of the token before the current one, where something
// missing belongs (a `;` at the end of a line is reported on that line, not
// at the next token), with `detail` after the code's text.
[[noreturn]] void fail_after_previous(Compiler& c, int code, const char* detail);

// The current source line as `fail` shows it: tabs to multiples of 4, the
// marker at the reading position, ended by a line feed.
std::string marked_source_line(const Compiler& c);

// Shows everything collected as one level-1 report, if anything was.
void show_messages(Compiler& c);

}  // namespace zav::cc
