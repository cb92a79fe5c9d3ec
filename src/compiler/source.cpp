// Source reading and the preprocessor.
//
// Every source file is read whole into its include frame (16 frames, frame 0
// the main file) with one line feed appended, and lines are cut from that
// buffer into a 4 KiB line buffer. A line whose first character is `#` is a
// directive: `#define`, `#include`, `#trap`, `#asm`, `#endasm`, or `# ...` as
// a comment; there are no conditionals. Every file is included at most once
// per compilation, whatever the case of its name.
//
// Macros are expanded as text: the lexer finds a macro name, `invoke_macro`
// collects the arguments into the macro-argument area, points each parameter
// symbol (named "MACRO_i") at its argument, and the read pointer moves into
// the macro's stored text. When that text ends, reading resumes where it left
// off. `##name` inside macro text splices an object-like macro (usually a
// parameter) into the token being read.
#include "source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "listing.h"
#include "messages.h"
#include "source_file.h"
#include "symbols.h"

namespace zav::cc {
namespace {

uint8_t char_class(const Compiler& c, int ch) { return c.lex.cls[static_cast<uint8_t>(ch)]; }

bool is_space_or_tab(uint8_t b) { return b == ' ' || b == '\t'; }

const uint8_t* skip_spaces(const uint8_t* q) {
  while (is_space_or_tab(*q)) ++q;
  return q;
}

// Equal ignoring ASCII case; double-byte characters compare exactly.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (is_cp932_lead(x)) {
      if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

std::string_view bytes_view(const uint8_t* from, const uint8_t* to) {
  return {reinterpret_cast<const char*>(from), static_cast<size_t>(to - from)};
}

// A name as symbols store it: at most kIdentMax bytes.
std::string_view stored_name(const uint8_t* from, const uint8_t* to) {
  std::string_view v = bytes_view(from, to);
  if (v.size() <= static_cast<size_t>(kIdentMax)) return v;
  size_t keep = 0;
  while (keep < v.size()) {
    size_t step = is_cp932_lead(static_cast<unsigned char>(v[keep])) ? 2 : 1;
    if (keep + step > static_cast<size_t>(kIdentMax)) break;
    keep += step;
  }
  return v.substr(0, keep);
}

std::string parameter_name(std::string_view macro, int i) {
  std::string name(macro);
  name += '_';
  name += std::to_string(i);
  return name;
}

// ---- included names ----

bool already_included(const Compiler& c, std::string_view name) {
  const char* at = c.src.included;
  while (*at) {
    size_t len = std::strlen(at);
    if (same_name_ignoring_case(name, {at, len})) return true;
    at += len + 1;
  }
  return false;
}

void add_included_name(Compiler& c, std::string_view name) {
  Source& s = c.src;
  // The name, its NUL and the empty name that ends the list must fit.
  if (s.included_fill + static_cast<int32_t>(name.size()) + 2 > kIncludedNamesSize) {
    fail(c, kErrIncludeDepth);
  }
  std::memcpy(s.included + s.included_fill, name.data(), name.size());
  s.included_fill += static_cast<int32_t>(name.size());
  s.included[s.included_fill++] = '\0';
  s.included[s.included_fill] = '\0';
}

// ---- include frames ----

// Pushes a frame for base directory + name, with its path set, so that an
// error while opening names the file that failed.
IncludeFrame& push_frame(Compiler& c, std::string_view name) {
  Source& s = c.src;
  IncludeFrame& f = s.frames[s.frame_count++];
  std::string path = s.base_dir;
  path += name;
  size_t len = std::min(path.size(), static_cast<size_t>(kPathSize - 1));  // callers check
  std::memcpy(f.path, path.data(), len);
  f.path[len] = '\0';
  f.pos = 0;
  f.size = 0;
  f.line = 0;
  return f;
}

void open_source(Compiler& c, std::string_view name) {
  ++c.src.file_serial;
  add_included_name(c, name);
  IncludeFrame& f = c.src.frames[c.src.frame_count - 1];
  switch (read_source_file(f.path, f.text)) {
    case SourceRead::kOk: break;
    case SourceRead::kOpenFailed: fail(c, kErrOpen);
    case SourceRead::kReadFailed: fail(c, kErrRead);
    case SourceRead::kNoMemory: fail(c, kErrNoMemory);
  }
  try {
    f.text.push_back('\n');
  } catch (const std::bad_alloc&) {
    fail(c, kErrNoMemory);
  }
  f.size = static_cast<uint32_t>(f.text.size());
}

void pop_frame(Compiler& c) {
  ++c.src.file_serial;
  IncludeFrame& f = c.src.frames[--c.src.frame_count];
  std::string().swap(f.text);
  f.pos = f.size = 0;
}

[[noreturn]] void end_of_source(Compiler& c) {
  if (c.state == kStateTop) throw SourceEnd{};
  fail(c, kErrEndOfFile);
}

// Of eight bytes, the high bit of each that is a line feed, a carriage
// return or above 0x7F (a double-byte character's, or any other: that keeps
// the test simple). A byte equal to v is a zero byte of w ^ v..., found by
// the usual (x - 0x01...) & ~x & 0x80... test; a borrow can flag a byte
// above a true one, never below, so the lowest flag is always a true one.
uint64_t bytes_to_look_at(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  uint64_t lf = w ^ (kOnes * '\n');
  uint64_t cr = w ^ (kOnes * '\r');
  return (w | ((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighBits;
}

// Copies the next line of `f` into the line buffer when it is plain ASCII
// with no carriage return: eight bytes at a time to the word with the line
// feed (near the end of the text, byte by byte). False (nothing consumed)
// for any other line.
bool copy_plain_line(Source& s, IncludeFrame& f) {
  const uint8_t* from = reinterpret_cast<const uint8_t*>(f.text.data()) + f.pos;
  size_t rest = f.size - f.pos;
  size_t n = 0;
  while (n + 8 <= rest && n + 8 <= static_cast<size_t>(kLineMax)) {
    uint64_t w;
    std::memcpy(&w, from + n, 8);
    uint64_t look = bytes_to_look_at(w);
    std::memcpy(s.line + n, &w, 8);
    if (look) {
      size_t first = n + static_cast<size_t>(std::countr_zero(look) >> 3);
      if (from[first] != '\n') return false;
      n = first + 1;
      s.line[n] = '\0';
      s.line_len = static_cast<int32_t>(n);
      s.p = s.line;
      f.pos += static_cast<uint32_t>(n);
      return true;
    }
    n += 8;
  }
  while (n < rest && n < static_cast<size_t>(kLineMax)) {
    uint8_t b = from[n];
    if (b >= 0x80 || b == '\r') return false;
    s.line[n++] = b;
    if (b == '\n') {
      s.line[n] = '\0';
      s.line_len = static_cast<int32_t>(n);
      s.p = s.line;
      f.pos += static_cast<uint32_t>(n);
      return true;
    }
  }
  return false;
}

// Cuts the next line into the line buffer, carriage returns dropped and
// double-byte characters kept whole; always ends it with a line feed. The
// line number counted is that of the file the line comes from.
void read_raw_line(Compiler& c) {
  Source& s = c.src;
  while (s.frames[s.frame_count - 1].pos >= s.frames[s.frame_count - 1].size) {
    if (s.frame_count == 1) end_of_source(c);
    pop_frame(c);
  }
  IncludeFrame& f = s.frames[s.frame_count - 1];
  ++f.line;
  if (copy_plain_line(s, f)) return;  // most lines
  int n = 0;
  auto store = [&](uint8_t b) {
    if (n >= kLineMax) {
      s.line[n] = '\0';
      s.line_len = n;
      s.p = s.line + n;
      fail(c, kErrLineTooLong);
    }
    s.line[n++] = b;
  };
  while (f.pos < f.size) {
    uint8_t b = static_cast<uint8_t>(f.text[f.pos++]);
    if (b == '\r') continue;
    store(b);
    if (b == '\n') break;
    if (is_cp932_lead(b) && f.pos < f.size) store(static_cast<uint8_t>(f.text[f.pos++]));
  }
  if (n == 0 || s.line[n - 1] != '\n') s.line[n++] = '\n';  // a lead byte took the last one
  s.line[n] = '\0';
  s.line_len = n;
  s.p = s.line;
}

void empty_line(Source& s) {
  s.line[0] = '\0';
  s.line_len = 0;
  s.p = s.line;
}

// The line without its line feed, for the listing; nothing for empty lines.
void list_line(Compiler& c, const char* format) {
  if (!listing_wanted(c, format)) return;  // spares the scan for the line's end
  const uint8_t* end = c.src.line;
  while (*end && *end != '\n') ++end;
  if (end == c.src.line) return;
  listing(c, format, static_cast<int>(end - c.src.line), reinterpret_cast<char*>(c.src.line));
}

// ---- #define ----

// Copies a function-like macro's body into the pool, parameters renamed to
// their symbols; a backslash before the line feed continues it on the next
// line. Numbers and quoted text are copied as they stand, so `0x1F` or "x"
// are never taken for a parameter `x`.
void copy_macro_body(Compiler& c, const uint8_t* q, std::string_view macro,
                     const std::vector<std::string>& params) {
  Source& s = c.src;
  for (;;) {
    s.p = q;
    uint8_t b = *q;
    if (b == '\\' && q[1] == '\n') {
      read_raw_line(c);
      q = s.line;
      continue;
    }
    if (b == '\n' || b == '\0') break;
    uint8_t k = char_class(c, b);
    if (k & (kClsIdStart | kClsLead)) {
      const uint8_t* end = identifier_end(c, q);
      std::string_view word = bytes_view(q, end);
      int match = -1;
      for (size_t i = 0; i < params.size() && match < 0; ++i) {
        if (same_name_ignoring_case(word, params[i])) match = static_cast<int>(i);
      }
      std::string out = match >= 0 ? parameter_name(macro, match) : std::string(word);
      for (char ch : out) pool_put(c, static_cast<uint8_t>(ch));
      q = end;
    } else if (k & kClsDigit) {
      while (char_class(c, *q) & (kClsIdStart | kClsDigit)) pool_put(c, *q++);
    } else if (b == '"' || b == '\'') {
      pool_put(c, *q++);
      while (*q && *q != '\n' && *q != b) {
        if (*q == '\\' && q[1] == '\n') break;  // continuation: the outer loop reads on
        bool pair = (*q == '\\' || is_cp932_lead(*q)) && q[1] && q[1] != '\n';
        pool_put(c, *q++);
        if (pair) pool_put(c, *q++);
      }
      if (*q == b) pool_put(c, *q++);
    } else {
      pool_put(c, b);
      ++q;
    }
  }
  pool_put(c, '\n');
  pool_put(c, '\0');
}

void define_function_like(Compiler& c, int32_t sym, std::string_view macro, const uint8_t* q) {
  Source& s = c.src;
  std::vector<std::string> params;
  q = skip_spaces(q);
  if (*q == ')') {
    ++q;
  } else {
    for (;;) {
      q = skip_spaces(q);
      s.p = q;
      if (!(char_class(c, *q) & (kClsIdStart | kClsLead))) fail(c, kErrSyntax);
      const uint8_t* end = identifier_end(c, q);
      params.emplace_back(stored_name(q, end));
      q = skip_spaces(end);
      s.p = q;
      if (*q == ',') {
        ++q;
      } else if (*q == ')') {
        ++q;
        break;
      } else {
        fail(c, kErrSyntax);
      }
    }
  }
  for (size_t i = 0; i < params.size(); ++i) {
    int32_t p = enter_global(c, parameter_name(macro, static_cast<int>(i)));
    Symbol& ps = c.work.symbols[p];
    if (ps.kind != kSymUndeclared) fail(c, kErrSyntax);
    ps = Symbol{ps.name, kSymMacro, 0, 0};  // offset 0: the empty text
  }
  int32_t body = c.work.pool_fill;
  copy_macro_body(c, q, macro, params);
  Symbol& m = c.work.symbols[sym];
  m.kind = kSymMacro;
  m.type = params.empty() ? kMacroEmptyParams : static_cast<int32_t>(params.size());
  m.value = body;
}

void define_macro(Compiler& c, const uint8_t* q) {
  Source& s = c.src;
  q = skip_spaces(q);
  s.p = q;
  if (!(char_class(c, *q) & (kClsIdStart | kClsLead))) fail(c, kErrDirective);
  const uint8_t* end = identifier_end(c, q);
  std::string macro(stored_name(q, end));
  s.p = end;
  int32_t sym = enter_global(c, macro);
  if (c.work.symbols[sym].kind != kSymUndeclared) fail(c, kErrDirective);
  if (*end == '(') {
    define_function_like(c, sym, macro, end + 1);
    return;
  }
  // Object-like: the text starts after the one character that follows the
  // name and keeps the line's line feed.
  const uint8_t* text = *end ? end + 1 : end;
  int32_t at = pool_store(c, reinterpret_cast<const char*>(text));
  Symbol& m = c.work.symbols[sym];
  m.kind = kSymMacro;
  m.type = 0;
  m.value = at;
}

// ---- #include ----

void include_file(Compiler& c, const uint8_t* q) {
  Source& s = c.src;
  if (s.frame_count >= kFrameCount) fail(c, kErrIncludeDepth);
  q = skip_spaces(q);
  s.p = q;
  if (*q != '"') fail(c, kErrIncludeSpec);
  const uint8_t* start = ++q;
  while (*q != '"') {
    s.p = q;
    if (*q == '\n' || *q == '\0') fail(c, kErrIncludeSpec);
    q += is_cp932_lead(*q) && q[1] ? 2 : 1;
  }
  std::string_view name = bytes_view(start, q);
  s.p = q + 1;
  if (name.empty()) fail(c, kErrIncludeSpec);
  if (already_included(c, name)) return;
  if (s.base_dir.size() + name.size() >= static_cast<size_t>(kPathSize)) fail(c, kErrIncludeSpec);
  push_frame(c, name);
  open_source(c, name);
}

// Runs the directive in the line buffer.
void directive(Compiler& c) {
  Source& s = c.src;
  const uint8_t* q = s.line + 1;
  auto word = [&](const char* w) {
    size_t n = std::strlen(w);
    if (std::strncmp(reinterpret_cast<const char*>(q), w, n) != 0) return false;
    q += n;
    return true;
  };
  s.p = q;
  if (word("define")) {
    define_macro(c, q);
  } else if (word("include")) {
    include_file(c, q);
  } else if (word("trap")) {
    s.pending_trap = s.trap_counter++;
  } else if (word("asm")) {
    if (s.asm_mode) fail(c, kErrDirective);
    s.asm_mode = true;
  } else if (word("endasm")) {
    if (!s.asm_mode) fail(c, kErrDirective);
    s.asm_mode = false;
  } else if (!(char_class(c, *q) & kClsBlank)) {
    fail(c, kErrDirective);
  }
  // `#` and a blank: a comment line.
}

// ---- macro expansion ----

void arg_put(Compiler& c, uint8_t b) {
  // The area's last byte stays 0, so argument text always ends inside it.
  if (c.work.arg_fill >= kPoolSize + kMacroArgSize - 1) fail(c, kErrSymbolBuffer);
  c.work.bytes[c.work.arg_fill++] = b;
}

void arg_put_word(Compiler& c, int32_t w) {
  uint8_t bytes[4];
  std::memcpy(bytes, &w, 4);
  for (uint8_t b : bytes) arg_put(c, b);
}

int32_t arg_word(const Compiler& c, int32_t at) {
  int32_t w;
  std::memcpy(&w, c.work.bytes.get() + at, 4);
  return w;
}

void count_expansion(Compiler& c) {
  if (c.src.depth >= kMacroDepth) fail(c, kErrMacroDepth);
  if (++c.src.expansions_total > kMacroExpansionLimit) fail(c, kErrMacroDepth);
}

// Reads the arguments of macro `sym` (n parameters): in parentheses up to `)`
// (consumed), or without them up to `;` (left for the parser). The old values
// of the parameter symbols are kept beside them and put back when the
// expansion ends, so a macro used inside its own argument still sees its own.
void collect_arguments(Compiler& c, int32_t sym, int32_t n, Expansion& e) {
  Source& s = c.src;
  std::string macro = symbol_name(c, sym);
  e.param_saves = c.work.arg_fill;
  for (int32_t i = 0; i < n; ++i) {
    int32_t p = lookup_global(c, parameter_name(macro, i));
    if (p < 0 || c.work.symbols[p].kind != kSymMacro) fail(c, kErrInternal);
    arg_put_word(c, p);
    arg_put_word(c, c.work.symbols[p].value);
  }
  e.param_count = n;
  s.collecting_args = true;
  skip_blanks(c);
  int end = ';';
  if (s.ch == '(') {
    end = ')';
    advance(c);
  }
  for (int32_t i = 0; i < n; ++i) {
    bool last = i == n - 1;
    skip_blanks(c);
    int32_t start = c.work.arg_fill;
    int level = 0;
    for (;;) {
      int ch = s.ch;
      if (level <= 0) {
        if (ch == end) {
          if (!last) fail(c, kErrSyntax);  // fewer arguments than parameters
          break;
        }
        if (ch == ',' && !last) break;
      }
      if (ch == '(') ++level;
      if (ch == ')') --level;
      if (char_class(c, ch) & (kClsIdStart | kClsLead)) {
        while (char_class(c, s.ch) & (kClsIdStart | kClsDigit | kClsLead)) {
          bool lead = char_class(c, s.ch) & kClsLead;
          arg_put(c, static_cast<uint8_t>(s.ch));
          advance(c);
          if (lead) {
            arg_put(c, static_cast<uint8_t>(s.ch));
            advance(c);
          }
        }
      } else {
        arg_put(c, static_cast<uint8_t>(ch));
        advance(c);
      }
    }
    arg_put(c, '\0');
    c.work.symbols[arg_word(c, e.param_saves + 8 * i)].value = start;
    if (!last) advance(c);  // the comma
  }
  if (end == ')') advance(c);
  s.collecting_args = false;
}

// The macro named right after `##` at `q`, or -1.
int32_t spliced_macro(Compiler& c, const uint8_t* q) {
  if (q[0] != '#' || q[1] != '#' || !(char_class(c, q[2]) & (kClsIdStart | kClsLead))) return -1;
  int32_t sym = lookup_global(c, stored_name(q + 2, identifier_end(c, q + 2)));
  return sym >= 0 && c.work.symbols[sym].kind == kSymMacro ? sym : -1;
}

// `##name` in macro text with `name` an object-like macro: continue inside
// its text. False when `name` is no macro (the `#`s are ordinary characters).
bool splice(Compiler& c) {
  Source& s = c.src;
  int32_t sym = spliced_macro(c, s.p);
  if (sym < 0) return false;
  if (c.work.symbols[sym].type != 0) fail(c, kErrDirective);
  count_expansion(c);
  const uint8_t* end = identifier_end(c, s.p + 2);
  Expansion& e = s.expansions[s.depth++];
  e = Expansion{end, ' ', c.work.arg_fill, c.work.arg_fill, 0, true};
  s.p = reinterpret_cast<const uint8_t*>(block_text(c, c.work.symbols[sym].value));
  return true;
}

// The text of the innermost expansion has ended. True when the restored
// current character is final; false when reading goes on at the read pointer.
bool end_expansion(Compiler& c) {
  Source& s = c.src;
  const Expansion& e = s.expansions[--s.depth];
  for (int32_t i = 0; i < e.param_count; ++i) {
    int32_t at = e.param_saves + 8 * i;
    c.work.symbols[arg_word(c, at)].value = arg_word(c, at + 4);
  }
  // Arguments of an invocation still being read lie above; keep them.
  if (!s.collecting_args) c.work.arg_fill = e.saved_arg_fill;
  s.p = e.saved_p;
  if (e.splice) {
    // The `##` after a spliced name is dropped, unless it splices the next
    // macro too (`p##x##y`).
    if (s.p[0] == '#' && s.p[1] == '#' && spliced_macro(c, s.p) < 0) s.p += 2;
    if (*s.p != '\0') return false;
  }
  s.ch = e.saved_ch;  // a splice that ended its text resumes with a blank
  return true;
}

}  // namespace

void split_source_path(std::string_view path, std::string_view& dir, std::string_view& name) {
  size_t cut = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    if (is_cp932_lead(b)) {
      ++i;
    } else if (b == '\\' || b == '/') {
      cut = i + 1;
    }
  }
  dir = path.substr(0, cut);
  name = path.substr(cut);
}

const uint8_t* identifier_end(const Compiler& c, const uint8_t* q) {
  while (char_class(c, *q) & (kClsIdStart | kClsDigit | kClsLead)) {
    q += (char_class(c, *q) & kClsLead) && q[1] ? 2 : 1;
  }
  return q;
}

void open_main_source(Compiler& c, std::string_view name) {
  Source& s = c.src;
  if (s.base_dir.size() + name.size() >= static_cast<size_t>(kPathSize)) {
    push_frame(c, {});
    fail(c, kErrOpen);
  }
  push_frame(c, name);
  open_source(c, name);
  s.asm_mode = false;
  s.pending_trap = -1;
  s.trap_counter = 0;
  s.depth = 0;
  s.collecting_args = false;
  s.expansions_total = 0;
  s.macro_chars = 0;
  empty_line(s);
  s.ch = '\n';
}

void read_line(Compiler& c) {
  Source& s = c.src;
  if (s.token_end) {  // the last token's line is about to go: keep it
    std::memcpy(s.token_line, s.line, static_cast<size_t>(s.line_len) + 1);
    s.token_end_frame = s.frame_count - 1;
    s.token_end_line = s.frame_count > 0 ? s.frames[s.frame_count - 1].line : 0;
    s.token_end_offset = s.token_end > s.line && s.token_end <= s.line + kLineSize
                             ? static_cast<int32_t>(s.token_end - 1 - s.line)
                             : -1;
    s.token_end = nullptr;
  }
  read_raw_line(c);
  if (c.lex.comment_depth > 0) return;  // comment text: no directives, no echo
  if (s.line[0] == '#') {
    directive(c);
    empty_line(s);
  } else if (s.asm_mode) {
    list_line(c, "%.*s\n");
    empty_line(s);
  } else {
    list_line(c, "*\t%.*s\n");
  }
}

int advance_slow(Compiler& c) {
  Source& s = c.src;
  for (;;) {
    uint8_t b = *s.p;
    if (b == '\0') {
      if (s.depth == 0) {
        read_line(c);
        continue;
      }
      if (end_expansion(c)) return s.ch;
      continue;
    }
    if (b == '#' && s.depth > 0 && s.p[1] == '#' &&
        (char_class(c, s.p[2]) & (kClsIdStart | kClsLead)) && splice(c)) {
      continue;
    }
    if (s.depth > 0 && ++s.macro_chars > kMacroTextLimit) fail(c, kErrMacroDepth);
    ++s.p;
    s.ch = b;
    return b;
  }
}

int skip_blank_run(Compiler& c) {
  Source& s = c.src;
  while (char_class(c, s.ch) & kClsBlank) {
    // Runs of spaces and tabs in the line (indentation) are passed in one go.
    if (s.depth == 0) {
      const uint8_t* q = s.p;
      while (*q == ' ' || *q == '\t') ++q;
      s.p = q;
    }
    advance(c);
  }
  return s.ch;
}

void invoke_macro(Compiler& c, int32_t sym) {
  Source& s = c.src;
  count_expansion(c);
  Expansion e{};
  e.saved_arg_fill = c.work.arg_fill;
  e.param_saves = c.work.arg_fill;
  int32_t n = c.work.symbols[sym].type;
  if (n == kMacroEmptyParams) {
    skip_blanks(c);
    if (s.ch == '(') {
      advance(c);
      if (skip_blanks(c) != ')') fail(c, kErrSyntax);
      advance(c);
    }
  } else if (n > 0) {
    collect_arguments(c, sym, n, e);
  }
  // Splices met while reading the arguments may have used up the depth.
  if (s.depth >= kMacroDepth) fail(c, kErrMacroDepth);
  e.saved_p = s.p;
  e.saved_ch = s.ch;
  e.splice = false;
  s.expansions[s.depth++] = e;
  s.p = reinterpret_cast<const uint8_t*>(block_text(c, c.work.symbols[sym].value));
  advance(c);
}

}  // namespace zav::cc
