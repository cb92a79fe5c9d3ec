// Compiler messages and the error exit.
//
// Every stage reports problems the same way: a numbered error whose text
// comes from one table, written as "file(line) : text。" followed by the
// source line with a marker where reading stopped. Messages are collected in
// a fixed 8 KiB buffer (only while error boxes are enabled) and shown once, as
// a single report, when the compilation ends. A stopping error throws
// `CompileError`, which only the compile entry catches; everything the
// compilation holds belongs to the `Compiler` object and goes with it.
#include "messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/report.h"
#include "base/text.h"
#include "compiler_msg.h"
#include "lexer.h"

namespace zav::cc {
namespace {

const bool kTranslationsAdded =
    (add_translations(compiler_msg::kTranslations, std::size(compiler_msg::kTranslations)), true);

constexpr const char* kErrorTexts[kErrorCount] = {
#define X(name) compiler_msg::name,
    ZAV_COMPILER_ERRORS(X)
#undef X
};

// Appends raw bytes, keeping one NUL at the end and never cutting a
// double-byte character in two.
void append_bytes(Compiler& c, const char* text, size_t len) {
  if (!c.msg.buffer) return;
  size_t room = static_cast<size_t>(kMessageBufferSize - 1 - c.msg.fill);
  if (len > room) {
    size_t keep = 0;
    while (keep < room) {
      size_t step = is_cp932_lead(static_cast<unsigned char>(text[keep])) ? 2 : 1;
      if (keep + step > room) break;
      keep += step;
    }
    len = keep;
  }
  std::memcpy(c.msg.buffer.get() + c.msg.fill, text, len);
  c.msg.fill += static_cast<int32_t>(len);
  c.msg.buffer[c.msg.fill] = '\0';
}

// Where the marker goes: the read pointer, or while macros expand, the place
// in the line where the outermost expansion began.
const uint8_t* reading_position(const Compiler& c) {
  const Source& s = c.src;
  return s.depth > 0 ? s.expansions[0].saved_p : s.p;
}

}  // namespace

const char* error_text(int code) {
  return code >= 0 && code < kErrorCount ? kErrorTexts[code] : kErrorTexts[0];
}

void append_message(Compiler& c, const char* format, ...) {
  if (!c.msg.buffer) return;
  char text[kMessageTextMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  append_bytes(c, text, std::strlen(text));
}

namespace {

// `text` as an error shows it: tabs to multiples of 4, double-byte
// characters whole, the marker before byte `mark` (or after the text), ended
// by a line feed.
std::string marked_line(const uint8_t* text, size_t mark) {
  std::string out;
  size_t column = 0;
  size_t i = 0;
  bool marked = false;
  while (i < kLineSize) {
    uint8_t b = text[i];
    if (b == '\0' || b == '\n' || b == '\r') break;
    if (!marked && i >= mark) {
      out += compiler_msg::kMarker;
      marked = true;
    }
    if (b == '\t') {
      do {
        out += ' ';
        ++column;
      } while (column % 4 != 0);
      ++i;
    } else if (is_cp932_lead(b) && i + 1 < kLineSize && text[i + 1] != '\0') {
      out += static_cast<char>(b);
      out += static_cast<char>(text[i + 1]);
      column += 2;
      i += 2;
    } else {
      out += static_cast<char>(b);
      ++column;
      ++i;
    }
  }
  if (!marked) out += compiler_msg::kMarker;
  out += '\n';
  return out;
}

// Records the error at `path`(`line`) with its marked source line (none for
// line 0), `detail` after the code's text and `reason` on a line of its own,
// then unwinds.
[[noreturn]] void fail_at(Compiler& c, int code, const char* path, int32_t line,
                          const uint8_t* text, size_t mark, const char* detail,
                          const char* reason) {
  if (c.msg.buffer) {
    if (detail) {
      append_message(c, compiler_msg::kErrorDetailFormat, path, line, error_text(code), detail);
    } else {
      append_message(c, compiler_msg::kErrorFormat, path, line, error_text(code));
    }
    if (line > 0) {
      std::string marked = marked_line(text, mark);
      append_bytes(c, marked.data(), marked.size());
    }
    if (reason) append_message(c, "%s\n", reason);
  }
  throw CompileError{code};
}

[[noreturn]] void fail_here(Compiler& c, int code, const char* detail, const char* reason) {
  const Source& s = c.src;
  const char* path = "";
  int32_t line = 0;
  if (s.frame_count > 0) {
    path = s.frames[s.frame_count - 1].path;
    line = s.frames[s.frame_count - 1].line;
  }
  const uint8_t* pos = reading_position(c);
  size_t mark = kLineSize;  // past the end unless the position is in the line
  if (pos >= s.line && pos < s.line + kLineSize) mark = static_cast<size_t>(pos - s.line);
  fail_at(c, code, path, line, s.line, mark, detail, reason);
}

}  // namespace

std::string marked_source_line(const Compiler& c) {
  const Source& s = c.src;
  const uint8_t* pos = reading_position(c);
  size_t mark = kLineSize;
  if (pos >= s.line && pos < s.line + kLineSize) mark = static_cast<size_t>(pos - s.line);
  return marked_line(s.line, mark);
}

void fail(Compiler& c, int code, const char* reason) { fail_here(c, code, nullptr, reason); }

void fail_detail(Compiler& c, int code, const char* detail) { fail_here(c, code, detail, nullptr); }

void fail_name(Compiler& c, int code, const char* name) {
  char detail[kIdentMax + 32];
  const char* dot = std::strchr(name, '.');
  int len = dot ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
  std::snprintf(detail, sizeof detail, compiler_msg::kQuotedName, std::min(len, kIdentMax), name);
  fail_detail(c, code, detail);
}

void fail_after_previous(Compiler& c, int code, const char* detail) {
  TokenEnd e = token_end(c);
  fail_at(c, code, e.path, e.line, e.text, e.mark, detail, nullptr);
}

void show_messages(Compiler& c) {
  if (!c.msg.buffer || c.msg.fill == 0) return;
  report_text(1, c.msg.buffer.get());
}

}  // namespace zav::cc
