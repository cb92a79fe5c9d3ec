// Bad pointers: a string that cannot be read at all, or a destination too
// small for what is written, is the script's memory-access error, except for
// the case-changing built-ins, whose results have a failure value.
//
// Collation. strcmp compares unsigned bytes; strcmpi does the same after
// folding ASCII A-Z to a-z in single-byte characters (double-byte characters
// are compared as they are, so a trail byte is never folded). mbscmp
// compares character values (a double-byte character is lead × 256 +
// trail); mbscmpi folds ASCII letters and the full-width letters Ａ-Ｚ to
// lower case first. A string that ends sorts before any longer one.
#include "str_builtins.h"

#include <cstring>
#include <vector>

#include "base/text.h"
#include "vm/builtin.h"
#include "vm/format.h"

namespace zav {
namespace {

// Strings are read up to their terminator or the end of committed memory.
using Str = ScriptString;

// Bytes of the character at p[i]: a lead byte takes the next byte with it
// unless the string ends there.
uint32_t char_len(const uint8_t* p, uint32_t i, uint32_t len) {
  return is_cp932_lead(p[i]) && i + 1 < len ? 2 : 1;
}

uint32_t count_chars(const uint8_t* p, uint32_t len) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < len; i += char_len(p, i, len)) ++n;
  return n;
}

uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// The character value at p[i] for the mbs… comparisons (0 past the end).
uint32_t char_value(const uint8_t* p, uint32_t i, uint32_t len, bool fold) {
  if (i >= len) return 0;
  if (char_len(p, i, len) == 2) {
    uint32_t v = p[i] * 256u + p[i + 1];
    if (fold && v >= 0x8260 && v <= 0x8279) v += 0x21;  // full-width Ａ-Ｚ -> ａ-ｚ
    return v;
  }
  return fold ? lower(p[i]) : p[i];
}

int32_t sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// Compares two strings; `multibyte` takes a double-byte character as one
// value. While the strings are equal their character boundaries coincide,
// so the byte walk knows which bytes are trail bytes and never folds them.
int32_t compare(Addr args, bool multibyte, bool fold) {
  Str a, b;
  if (!script_string(arg_u32(args, 0), a) || !script_string(arg_u32(args, 1), b))
    return memory_error();
  if (multibyte) {
    for (uint32_t i = 0, j = 0;; i += char_len(a.p, i, a.len), j += char_len(b.p, j, b.len)) {
      uint32_t va = char_value(a.p, i, a.len, fold), vb = char_value(b.p, j, b.len, fold);
      if (va != vb || va == 0) return sign(int64_t{va} - vb);
    }
  }
  bool trail = false;
  for (uint32_t i = 0;; ++i) {
    uint8_t va = i < a.len ? a.p[i] : 0, vb = i < b.len ? b.p[i] : 0;
    if (fold && !trail) {
      va = lower(va);
      vb = lower(vb);
    }
    if (va != vb || va == 0) return sign(int{va} - int{vb});
    trail = !trail && char_len(a.p, i, a.len) == 2;
  }
}

// Copies n bytes to the script address dst and zero-fills it up to `size`
// bytes (at least n + 1: the terminator); dst, or 0 with the memory error
// recorded when [dst, dst + size) is not all committed. The bytes may
// overlap the destination.
int32_t put_bytes(Addr dst, const uint8_t* bytes, uint32_t n, uint64_t size) {
  uint8_t* d = script_span_w(dst, size);
  if (!d) return memory_error();
  std::memmove(d, bytes, n);
  std::memset(d + n, 0, size - n);
  return static_cast<int32_t>(dst);
}

// strcpy and mbscpy: the destination must hold the source and its terminator.
int32_t copy(Addr args) {
  Addr dst = arg_u32(args, 0);
  Str src;
  if (!script_string(arg_u32(args, 1), src)) return memory_error();
  return put_bytes(dst, src.p, src.len, src.len + uint64_t{1});
}

int32_t append(Addr args) {
  Str dst, src;
  if (!script_string(arg_u32(args, 0), dst) || !script_string(arg_u32(args, 1), src))
    return memory_error();
  if (!put_bytes(dst.addr + dst.len, src.p, src.len, src.len + uint64_t{1})) return 0;
  return static_cast<int32_t>(dst.addr);
}

// Changes the case of single-byte letters in place; `bytewise` changes every
// byte in range, trail bytes of double-byte characters included.
bool change_case(Addr a, uint8_t (*f)(uint8_t), bool bytewise) {
  Str s;
  if (!script_string(a, s)) return false;
  for (uint32_t i = 0; i < s.len;) {
    uint32_t n = bytewise ? 1 : char_len(s.p, i, s.len);
    if (n == 1) s.p[i] = f(s.p[i]);
    i += n;
  }
  return true;
}

// The address of the terminator of `s`, or 0 when the walk ended at the end
// of committed memory instead.
int32_t terminator(const Str& s) { return s.terminated ? static_cast<int32_t>(s.addr + s.len) : 0; }

// sprintf's output goes through one host buffer that grows to fit; the
// handlers run one at a time under the built-in lock.
constexpr size_t kFormatStart = 4096;
constexpr size_t kFormatMax = 16u << 20;  // longer results are cut here
std::vector<char> g_format_buffer;

}  // namespace

namespace bi {

int32_t strlen_(Addr args) {
  Str s;
  if (!script_string(arg_u32(args, 0), s)) return memory_error();
  return static_cast<int32_t>(s.len);
}

int32_t strcpy_(Addr args) { return copy(args); }
int32_t strcat_(Addr args) { return append(args); }
int32_t strcmp_(Addr args) { return compare(args, false, false); }
int32_t strcmpi(Addr args) { return compare(args, false, true); }
int32_t strlwr(Addr args) { return change_case(arg_u32(args, 0), lower, true) ? 0 : 1; }
int32_t strupr(Addr args) { return change_case(arg_u32(args, 0), upper, true) ? 0 : 1; }

// A negative start counts from the first byte (never before the string); a
// negative length copies nothing.
int32_t strcut(Addr args) {
  Addr dst = arg_u32(args, 0);
  Str src;
  int32_t start = arg_i32(args, 2), len = arg_i32(args, 3);
  if (!script_string(arg_u32(args, 1), src)) return memory_error();
  uint32_t from = start > 0 ? static_cast<uint32_t>(start) : 0;
  uint32_t n = 0;
  if (from <= src.len && len > 0) n = std::min(static_cast<uint32_t>(len), src.len - from);
  return put_bytes(dst, src.p + from, n, n + uint64_t{1});
}

int32_t strchr_(Addr args) {
  Str s;
  if (!script_string(arg_u32(args, 0), s)) return memory_error();
  uint8_t c = static_cast<uint8_t>(arg_u32(args, 1));
  if (c == 0) return terminator(s);
  const void* hit = std::memchr(s.p, c, s.len);
  return hit ? static_cast<int32_t>(arena::to_addr(hit)) : 0;
}

int32_t sprintf_(Addr args) {
  uint32_t w[2];  // dst, format
  Str format;
  if (!arg_words(args, w, 2)) return 0;
  if (!script_string(w[1], format)) return memory_error();
  if (g_format_buffer.empty()) g_format_buffer.resize(kFormatStart);
  size_t len;
  for (;;) {
    len = format_script(w[1], args + 8, g_format_buffer.data(), g_format_buffer.size());
    if (len + 1 < g_format_buffer.size() || g_format_buffer.size() >= kFormatMax) break;
    g_format_buffer.resize(g_format_buffer.size() * 2);  // it may have been cut: try again
  }
  if (!script_write(w[0], g_format_buffer.data(), static_cast<uint32_t>(len) + 1))
    return memory_error();
  return static_cast<int32_t>(count_chars(reinterpret_cast<const uint8_t*>(g_format_buffer.data()),
                                          static_cast<uint32_t>(len)));
}

// Overflow wraps modulo 2^32, as the platform's accumulation did.
int32_t atoi_(Addr args) {
  Str s;
  if (!script_string(arg_u32(args, 0), s)) return memory_error();
  uint32_t i = 0;
  while (i < s.len && (s.p[i] == ' ' || (s.p[i] >= '\t' && s.p[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.len && (s.p[i] == '+' || s.p[i] == '-')) negative = s.p[i++] == '-';
  uint32_t v = 0;
  for (; i < s.len && s.p[i] >= '0' && s.p[i] <= '9'; ++i) v = v * 10 + (s.p[i] - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

int32_t mbslen(Addr args) {
  Str s;
  if (!script_string(arg_u32(args, 0), s)) return memory_error();
  return static_cast<int32_t>(count_chars(s.p, s.len));
}

int32_t mbscpy(Addr args) { return copy(args); }
int32_t mbscat(Addr args) { return append(args); }
int32_t mbscmp(Addr args) { return compare(args, true, false); }
int32_t mbscmpi(Addr args) { return compare(args, true, true); }

int32_t mbslwr(Addr args) {
  Addr s = arg_u32(args, 0);
  return change_case(s, lower, false) ? static_cast<int32_t>(s) : 0;
}
int32_t mbsupr(Addr args) {
  Addr s = arg_u32(args, 0);
  return change_case(s, upper, false) ? static_cast<int32_t>(s) : 0;
}

// Copies k <= count characters (b bytes), zero-fills up to count bytes and
// puts the terminator after the count-th character position: the copied
// characters, then one position per missing character. Every byte between
// the copy and that terminator is zeroed too, so no earlier contents of dst
// can show through as characters of the result.
int32_t mbscut(Addr args) {
  Addr dst = arg_u32(args, 0);
  Str src;
  int32_t start = arg_i32(args, 2), count = arg_i32(args, 3);
  if (!script_string(arg_u32(args, 1), src)) return memory_error();
  uint32_t from = 0;
  for (int32_t c = 0; c < start && from < src.len; ++c) from += char_len(src.p, from, src.len);
  uint32_t want = count > 0 ? static_cast<uint32_t>(count) : 0;
  uint32_t b = 0, k = 0;
  while (k < want && from + b < src.len) {
    b += char_len(src.p, from + b, src.len);
    ++k;
  }
  uint64_t end = uint64_t{b} + (want - k);  // the terminator's offset
  return put_bytes(dst, src.p + from, b, std::max<uint64_t>(want, end + 1));
}

// c is a single byte, or lead × 256 + trail; 0 finds the terminator.
int32_t mbschr(Addr args) {
  Str s;
  if (!script_string(arg_u32(args, 0), s)) return memory_error();
  uint32_t c = arg_u32(args, 1) & 0xFFFF;
  if (c == 0) return terminator(s);
  for (uint32_t i = 0; i < s.len;) {
    uint32_t n = char_len(s.p, i, s.len);
    uint32_t v = n == 2 ? s.p[i] * 256u + s.p[i + 1] : s.p[i];
    if (v == c) return static_cast<int32_t>(s.addr + i);
    i += n;
  }
  return 0;
}

}  // namespace bi
}  // namespace zav
