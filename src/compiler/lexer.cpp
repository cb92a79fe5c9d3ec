// The lexer.
//
// Turns the character stream of the source reader into tokens for the
// top-down parser, one token of lookahead: `next_token` leaves the code, the
// value (constant, float bits or literal length) and the symbol the
// identifier resolved to in `c.lex`. Identifiers are looked up as they are
// scanned: keywords come back as their codes, macros are expanded on the spot
// (the reader then delivers the macro's text), everything else resolves to a
// global entry and, inside function bodies, a local one. Text is cp932: a
// double-byte character is always taken whole, so its trail byte (which may
// be `\`) never means anything on its own.
#include "lexer.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "compiler_msg.h"
#include "messages.h"
#include "source.h"
#include "symbols.h"

namespace zav::cc {
namespace {

struct Keyword {
  const char* text;
  int32_t token;
};

constexpr Keyword kKeywords[] = {
    {"int", kTokInt},         {"void", kTokInt},          {"char", kTokChar},
    {"short", kTokShort},     {"long", kTokLong},         {"float", kTokFloat},
    {"signed", kTokSigned},   {"unsigned", kTokUnsigned}, {"struct", kTokStruct},
    {"union", kTokUnion},     {"static", kTokStatic},     {"extern", kTokExtern},
    {"typedef", kTokTypedef}, {"sizeof", kTokSizeof},     {"goto", kTokGoto},
    {"return", kTokReturn},   {"break", kTokBreak},       {"continue", kTokContinue},
    {"if", kTokIf},           {"else", kTokElse},         {"for", kTokFor},
    {"do", kTokDo},           {"while", kTokWhile},       {"switch", kTokSwitch},
    {"case", kTokCase},       {"default", kTokDefault},
};
static_assert(std::size(kKeywords) == 26);

uint8_t char_class(const Compiler& c, int ch) { return c.lex.cls[static_cast<uint8_t>(ch)]; }

uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

int hex_value(int ch) {
  if (ch >= 'a') return ch - 'a' + 10;
  if (ch >= 'A') return ch - 'A' + 10;
  return ch - '0';
}

// identifier: (letter | '_' | double-byte) (letter | '_' | digit | double-byte)*
// False when the name was a macro: its text is now being read instead.
bool scan_identifier(Compiler& c) {
  Lexer& L = c.lex;
  Source& s = c.src;
  int n = 0;
  int run_n = -1;  // the name's length after its ASCII run, and its hash so far
  uint32_t run_hash = 0;
  if (s.depth == 0 && !(char_class(c, s.ch) & kClsLead)) {
    // The ASCII run of the name straight from the line (it cannot be longer
    // than the name limit); a double-byte part goes on below.
    const uint8_t* q = s.p;
    uint32_t h = name_hash_add(0, static_cast<char>(s.ch));
    while (char_class(c, *q) & (kClsIdStart | kClsDigit))
      h = name_hash_add(h, static_cast<char>(*q++));
    int run = static_cast<int>(q - s.p);
    if (run < kIdentMax) {
      L.ident[0] = static_cast<char>(s.ch);
      std::memcpy(L.ident + 1, s.p, static_cast<size_t>(run));
      n = run_n = run + 1;
      run_hash = h;
      s.p = q;
      advance(c);
    }
  }
  bool full = false;  // once a character is dropped, so is the rest
  while (char_class(c, s.ch) & (kClsIdStart | kClsDigit | kClsLead)) {
    uint8_t b = static_cast<uint8_t>(s.ch);
    int width = char_class(c, b) & kClsLead ? 2 : 1;
    uint8_t trail = width == 2 ? static_cast<uint8_t>(advance(c)) : 0;
    full = full || n + width > kIdentMax;
    if (!full) {
      L.ident[n++] = static_cast<char>(b);
      if (width == 2) L.ident[n++] = static_cast<char>(trail);
    }
    advance(c);
  }
  L.ident[n] = '\0';
  L.ident_len = n;
  L.hash = n == run_n ? run_hash : name_hash({L.ident, static_cast<size_t>(n)});
  int32_t g = lookup_global(c, {L.ident, static_cast<size_t>(n)}, L.hash);
  if (g >= 0) {
    const Symbol& sym = c.work.symbols[g];
    if (sym.kind == kSymKeyword) {
      L.token = sym.value;
      return true;
    }
    if (sym.kind == kSymMacro) {
      invoke_macro(c, g);
      return false;
    }
  }
  if (L.rename_suffix != 0) {
    n += std::snprintf(L.ident + n, sizeof L.ident - n, "_%d", L.rename_suffix);
    L.ident_len = n;
    L.hash = name_hash({L.ident, static_cast<size_t>(n)});
    g = enter_global(c, {L.ident, static_cast<size_t>(n)}, L.hash);
  } else if (g < 0) {
    g = enter_global(c, {L.ident, static_cast<size_t>(n)}, L.hash);
  }
  L.token = kTokIdent;
  L.sym = L.global_sym = g;
  if (!is_global_state(c.state)) {
    int32_t local = lookup_local(c, {L.ident, static_cast<size_t>(n)}, L.hash, g);
    // In statements a name not declared locally means the global one.
    if (!(c.state == kStateBody && c.work.symbols[local].kind == kSymUndeclared)) L.sym = local;
  }
  return true;
}

// number: '0' [xX] hex* | '0' [bB] [01]* | digit+ ['.' digit*] [fF]
void scan_number(Compiler& c) {
  Lexer& L = c.lex;
  Source& s = c.src;
  uint32_t v = 0;
  L.is_float = false;
  L.token = kTokNumber;
  if (s.ch == '0') {
    int next = advance(c);
    if (next == 'x' || next == 'X') {
      while (char_class(c, advance(c)) & kClsHex) v = v * 16 + hex_value(s.ch);
      L.value = v;
      return;
    }
    if (next == 'b' || next == 'B') {
      while (advance(c) == '0' || s.ch == '1') v = v * 2 + (s.ch - '0');
      L.value = v;
      return;
    }
  }
  while (char_class(c, s.ch) & kClsDigit) {
    v = v * 10 + (s.ch - '0');
    advance(c);
  }
  if (s.ch == '.') {
    // "N." and the fraction digits, read as a float (no exponent part).
    char text[96];
    int n = std::snprintf(text, sizeof text, "%d.", static_cast<int32_t>(v));
    while (char_class(c, advance(c)) & kClsDigit) {
      if (n < static_cast<int>(sizeof text) - 1) text[n++] = static_cast<char>(s.ch);
    }
    float f = 0;
    std::from_chars(text, text + n, f);
    v = float_bits(f);
    L.is_float = true;
  }
  if (s.ch == 'f' || s.ch == 'F') {
    advance(c);
    if (!L.is_float) v = float_bits(static_cast<float>(static_cast<int32_t>(v)));
    L.is_float = true;
  }
  L.value = v;
}

// One character of a literal with its backslash sequence; -1 for a
// backslash-newline, which stands for nothing.
int literal_char(Compiler& c) {
  Source& s = c.src;
  int ch = s.ch;
  if (ch == '\n') fail(c, kErrStringLine);
  if (ch != '\\') {
    advance(c);
    return ch & 0xFF;
  }
  int d = advance(c);
  int v = 0;
  switch (d) {
    case 'x':
      advance(c);
      for (int k = 0; k < 2 && (char_class(c, s.ch) & kClsHex); ++k, advance(c)) {
        v = v * 16 + hex_value(s.ch);
      }
      return v & 0xFF;
    case '0':
      advance(c);
      for (int k = 0; k < 3 && s.ch >= '0' && s.ch <= '7'; ++k, advance(c)) v = v * 8 + s.ch - '0';
      return v & 0xFF;
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Decimal, not octal: up to three digits in all.
      v = d - '0';
      advance(c);
      for (int k = 0; k < 2 && (char_class(c, s.ch) & kClsDigit); ++k, advance(c)) {
        v = v * 10 + s.ch - '0';
      }
      return v & 0xFF;
    case 'b': v = 8; break;
    case 'f': v = 12; break;
    case 'n': v = 10; break;
    case 'r': v = 13; break;
    case 't': v = 9; break;
    case '\n': advance(c); return -1;
    default: v = d & 0xFF; break;  // `\"`, `\'`, `\\` and any other character itself
  }
  advance(c);
  return v;
}

// char-constant: '\'' (double-byte | literal-char) '\''
void scan_char_constant(Compiler& c) {
  Lexer& L = c.lex;
  Source& s = c.src;
  advance(c);
  uint32_t v;
  if (char_class(c, s.ch) & kClsLead) {
    uint32_t lead = static_cast<uint8_t>(s.ch);
    v = lead * 256 + static_cast<uint8_t>(advance(c));
    advance(c);
  } else {
    int ch;
    do ch = literal_char(c);
    while (ch < 0);
    v = static_cast<uint32_t>(ch);
  }
  if (s.ch != '\'') fail(c, kErrQuote);
  advance(c);
  L.token = kTokNumber;
  L.value = v;
  L.is_float = false;
}

// string-literal: '"' (double-byte | literal-char)* '"', stored in the pool.
// A literal joined to the previous one starts over that one's NUL.
void scan_string(Compiler& c, bool join) {
  Lexer& L = c.lex;
  Source& s = c.src;
  WorkBlock& w = c.work;
  if (join && L.string_end == w.pool_fill) --w.pool_fill;
  int32_t start = w.pool_fill;
  advance(c);
  while (s.ch != '"') {
    if (char_class(c, s.ch) & kClsLead) {
      pool_put(c, static_cast<uint8_t>(s.ch));
      pool_put(c, static_cast<uint8_t>(advance(c)));
      advance(c);
      continue;
    }
    int ch = literal_char(c);
    if (ch >= 0) pool_put(c, static_cast<uint8_t>(ch));
  }
  advance(c);
  pool_put(c, '\0');
  L.token = kTokString;
  L.value = static_cast<uint32_t>(w.pool_fill - start);
  L.string_start = start;
  L.string_end = w.pool_fill;
}

// Block comments nest; the depth also tells the reader that `#` lines are
// comment text. Double-byte characters are skipped whole.
void skip_block_comment(Compiler& c) {
  Source& s = c.src;
  int32_t& depth = c.lex.comment_depth;
  depth = 1;
  advance(c);
  while (depth > 0) {
    int ch = s.ch;
    if (char_class(c, ch) & kClsLead) {
      advance(c);
      advance(c);
    } else if (ch == '*') {
      if (advance(c) == '/') {
        --depth;
        advance(c);
      }
    } else if (ch == '/') {
      if (advance(c) == '*') {
        ++depth;
        advance(c);
      }
    } else {
      advance(c);
    }
  }
}

// After an operator character: `op=` when '=' follows, else `op`.
int32_t with_assign(Compiler& c, int32_t op, int32_t op_assign) {
  if (c.src.ch != '=') return op;
  advance(c);
  return op_assign;
}

// The longest punctuator starting with `ch` (already consumed); 0 when `ch`
// starts none.
int32_t punctuator(Compiler& c, int ch) {
  Source& s = c.src;
  auto doubled = [&](int32_t twice) {
    advance(c);
    return twice;
  };
  switch (ch) {
    case '+':
      if (s.ch == '+') return doubled(kTokInc);
      return with_assign(c, kTokPlus, kTokAddAssign);
    case '-':
      if (s.ch == '-') return doubled(kTokDec);
      if (s.ch == '>') return doubled(kTokArrow);
      return with_assign(c, kTokMinus, kTokSubAssign);
    case '&':
      if (s.ch == '&') return doubled(kTokAndAnd);
      return with_assign(c, kTokAmp, kTokAndAssign);
    case '|':
      if (s.ch == '|') return doubled(kTokOrOr);
      return with_assign(c, kTokPipe, kTokOrAssign);
    case '<':
      if (s.ch == '<') {
        advance(c);
        return with_assign(c, kTokShl, kTokShlAssign);
      }
      return with_assign(c, kTokLt, kTokLe);
    case '>':
      if (s.ch == '>') {
        advance(c);
        return with_assign(c, kTokShr, kTokShrAssign);
      }
      return with_assign(c, kTokGt, kTokGe);
    case '!': return with_assign(c, kTokNot, kTokNe);
    case '%': return with_assign(c, kTokPercent, kTokModAssign);
    case '*': return with_assign(c, kTokStar, kTokMulAssign);
    case '/': return with_assign(c, kTokSlash, kTokDivAssign);
    case '^': return with_assign(c, kTokCaret, kTokXorAssign);
    case '=': return with_assign(c, kTokAssign, kTokEq);
    case '(': return kTokLParen;
    case ')': return kTokRParen;
    case '[': return kTokLBracket;
    case ']': return kTokRBracket;
    case '{': return kTokLBrace;
    case '}': return kTokRBrace;
    case ',': return kTokComma;
    case '.': return kTokDot;
    case ':': return kTokColon;
    case ';': return kTokSemicolon;
    case '?': return kTokQuestion;
    case '~': return kTokTilde;
    default: return 0;
  }
}

}  // namespace

void init_lexer(Compiler& c) {
  Lexer& L = c.lex;
  L.cls.fill(0);
  for (int ch : {' ', '\t', '\n', '\r'}) L.cls[ch] = kClsBlank;
  for (int ch = '0'; ch <= '9'; ++ch) L.cls[ch] = kClsDigit | kClsHex;
  for (int ch = 'a'; ch <= 'z'; ++ch) L.cls[ch] = kClsLower | kClsIdStart;
  for (int ch = 'A'; ch <= 'Z'; ++ch) L.cls[ch] = kClsUpper | kClsIdStart;
  for (int ch : {'a', 'b', 'c', 'd', 'e', 'f', 'A', 'B', 'C', 'D', 'E', 'F'}) L.cls[ch] |= kClsHex;
  L.cls['_'] = kClsIdStart;
  for (int ch = 0; ch < 256; ++ch) {
    if (is_cp932_lead(static_cast<unsigned char>(ch))) L.cls[ch] = kClsLead;
  }
  L.token = 0;
  L.value = 0;
  L.is_float = false;
  L.ident[0] = '\0';
  L.ident_len = 0;
  L.sym = L.global_sym = -1;
  L.comment_depth = 0;
  L.rename_suffix = 0;
  L.join_string = false;
  L.string_start = 0;
  L.string_end = -1;
  for (const Keyword& k : kKeywords) enter_keyword(c, k.text, k.token);
}

int32_t next_token(Compiler& c) {
  Lexer& L = c.lex;
  Source& s = c.src;
  // The reader stands one character past the token just ended (the
  // character it looked at to end it); inside a macro, the place of the
  // macro's use counts.
  s.token_end = s.depth > 0 ? s.expansions[0].saved_p : s.p;
  bool join = L.join_string;
  L.join_string = false;
  for (;;) {
    int ch = skip_blanks(c);
    uint8_t k = char_class(c, ch);
    if (k & (kClsIdStart | kClsLead)) {
      if (scan_identifier(c)) return L.token;
      continue;  // a macro: its text follows
    }
    if (k & kClsDigit) {
      scan_number(c);
      return L.token;
    }
    if (ch == '\'') {
      scan_char_constant(c);
      return L.token;
    }
    if (ch == '"') {
      scan_string(c, join);
      return L.token;
    }
    advance(c);
    if (ch == '/' && s.ch == '*') {
      skip_block_comment(c);
      continue;
    }
    if (ch == '/' && s.ch == '/') {
      while (s.ch != '\n') advance(c);
      continue;
    }
    int32_t token = punctuator(c, ch);
    if (token == 0) fail(c, kErrSyntax);
    L.token = token;
    return token;
  }
}

TokenEnd token_end(const Compiler& c) {
  const Source& s = c.src;
  TokenEnd e;
  if (s.token_end) {  // still in its line
    const IncludeFrame& f = s.frames[s.frame_count - 1];
    e = {f.path, f.line, s.line, kLineSize};
    if (s.token_end > s.line && s.token_end <= s.line + kLineSize)
      e.mark = static_cast<size_t>(s.token_end - 1 - s.line);
  } else if (s.token_end_frame >= 0 && s.token_end_frame < s.frame_count) {
    e = {s.frames[s.token_end_frame].path, s.token_end_line, s.token_line,
         s.token_end_offset >= 0 ? static_cast<size_t>(s.token_end_offset) : kLineSize};
  } else {  // its file is closed already: where reading is
    const IncludeFrame& f = s.frames[s.frame_count - 1];
    e = {f.path, f.line, s.line, kLineSize};
  }
  return e;
}

void expect(Compiler& c, int32_t token) {
  if (c.lex.token == token) {
    next_token(c);
    return;
  }
  const char* item = compiler_msg::kIdentifierItem;
  switch (token) {
    case kTokLParen: item = "'('"; break;
    case kTokRParen: item = "')'"; break;
    case kTokRBracket: item = "']'"; break;
    case kTokColon: item = "':'"; break;
    case kTokSemicolon: item = "';'"; break;
    case kTokWhile: item = "'while'"; break;
    default: break;
  }
  // Missing after the token before: on its line, not the next token's.
  TokenEnd e = token_end(c);
  append_message(c, compiler_msg::kMissingFormat, e.path, e.line, item);
}

}  // namespace zav::cc
