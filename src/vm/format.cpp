/*
 * Formats a script's printf-style string into a host buffer, reading each argument as a 32-bit
 * word of script memory. Numeric conversions are rebuilt as host format strings for snprintf,
 * while %c and %s are padded here. Output stops at cap - 1 bytes, is always zero-terminated, and
 * the number of words consumed is reported.
 */
#include "format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "script_memory.h"

namespace zav {
namespace {

// The bytes of the string at `a` up to its zero or the end of committed memory.
std::string_view readable_string(Addr a) {
  ScriptString s;
  if (a == 0 || !script_string(a, s)) return "";
  return {reinterpret_cast<const char*>(s.p), s.len};
}

// Appends without passing cap - 1 bytes, keeping room for the final zero; any excess is silently
// dropped.
struct Output {
  char* out;
  size_t cap;
  size_t len = 0;
  void put(const char* s, size_t n) {
    size_t room = cap - 1 - len;
    if (n > room) n = room;
    std::memcpy(out + len, s, n);
    len += n;
  }
  void pad(char c, int n) {
    for (; n > 0 && len < cap - 1; --n) out[len++] = c;
  }
};

}  // namespace

size_t format_script(Addr format, Addr args, char* out, size_t cap, uint32_t* words_used) {
  if (cap == 0) return 0;
  Output o{out, cap};
  uint32_t used = 0;
  // Each conversion and each * width or precision takes the next word, so "%*d" uses two words.
  auto next_word = [&]() {
    uint32_t w = 0;
    script_read(args + 4 * used, &w, 4);  // unreadable words read as 0
    ++used;
    return w;
  };
  std::string_view f = readable_string(format);
  size_t i = 0;
  while (i < f.size() && o.len < cap - 1) {
    if (f[i] != '%') {
      size_t j = f.find('%', i);
      if (j == std::string_view::npos) j = f.size();
      o.put(f.data() + i, j - i);
      i = j;
      continue;
    }
    size_t start = i++;
    // A conversion: copy flags, width and precision into a host format.
    char host_fmt[32] = "%";
    size_t n = 1;
    bool left = false;
    while (i < f.size() && std::strchr("-+ #0", f[i])) {
      if (f[i] == '-') left = true;
      if (n < 8) host_fmt[n++] = f[i];
      ++i;
    }
    int width = -1, precision = -1;
    auto number = [&](int& v) {
      if (i < f.size() && f[i] == '*') {
        v = static_cast<int32_t>(next_word());
        ++i;
        return;
      }
      if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        v = 0;
        // Digits stop accumulating once the value reaches 100000, so it cannot overflow before the
        // 4096 clamp below.
        while (i < f.size() && f[i] >= '0' && f[i] <= '9' && v < 100000)
          v = v * 10 + (f[i++] - '0');
      }
    };
    bool star_width = i < f.size() && f[i] == '*';
    number(width);
    if (star_width && width < 0) {  // a negative * width means left-aligned
      left = true;
      // INT32_MIN has no positive int32 counterpart, so it takes the cap instead.
      width = width == INT32_MIN ? 4096 : -width;
      host_fmt[n++] = '-';
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      precision = 0;
      number(precision);
      if (precision < 0) precision = -1;  // a negative * precision is none at all
    }
    if (width > 4096) width = 4096;
    if (precision > 4096) precision = 4096;
    while (i < f.size() && std::strchr("hlLI", f[i])) ++i;
    // Length modifiers were skipped because every argument is one word; a format that ends inside
    // a conversion is copied as written.
    if (i >= f.size()) {
      o.put(f.data() + start, f.size() - start);
      break;
    }
    char conv = f[i++];
    char buf[4200];
    int written = 0;
    if (width >= 0) n += std::snprintf(host_fmt + n, sizeof host_fmt - n, "%d", width);
    if (precision >= 0) n += std::snprintf(host_fmt + n, sizeof host_fmt - n, ".%d", precision);
    switch (conv) {
      case 'd':
      case 'i':
        host_fmt[n++] = 'd';
        host_fmt[n] = 0;
        // The word is read as signed, so 0xFFFFFFFF prints as -1.
        written = std::snprintf(buf, sizeof buf, host_fmt, static_cast<int32_t>(next_word()));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        host_fmt[n++] = conv;
        host_fmt[n] = 0;
        written = std::snprintf(buf, sizeof buf, host_fmt, next_word());
        break;
      // Always eight uppercase hex digits; flags, width and precision are ignored.
      case 'p': written = std::snprintf(buf, sizeof buf, "%08X", next_word()); break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G': {
        // The word carries the float's bits, which are widened to double for snprintf.
        uint32_t w = next_word();
        float value;
        std::memcpy(&value, &w, 4);
        host_fmt[n++] = conv;
        host_fmt[n] = 0;
        written = std::snprintf(buf, sizeof buf, host_fmt, static_cast<double>(value));
        break;
      }
      case 'c': {
        // Only the low byte prints, and width pads with spaces even under the 0 flag.
        char c = static_cast<char>(next_word());
        if (!left) o.pad(' ', width - 1);
        o.put(&c, 1);
        if (left) o.pad(' ', width - 1);
        continue;
      }
      case 's': {
        Addr a = next_word();
        // A null address prints "(null)" and an unreadable one prints nothing; for example,
        // "%-6.3s" of "abcdef" gives "abc" followed by three spaces.
        std::string_view s = a ? readable_string(a) : std::string_view("(null)");
        if (precision >= 0 && s.size() > static_cast<size_t>(precision)) s = s.substr(0, precision);
        int fill = width - static_cast<int>(s.size());
        if (!left) o.pad(' ', fill);
        o.put(s.data(), s.size());
        if (left) o.pad(' ', fill);
        continue;
      }
      case '%': o.put("%", 1); continue;
      default:  // not a conversion: keep the text as written
        // An unknown conversion is copied from its '%' onward, but any * words it read stay
        // consumed.
        o.put(f.data() + start, i - start);
        continue;
    }
    // snprintf returns the length it wanted, which can exceed buf, so only what buf holds is
    // copied.
    if (written > 0) o.put(buf, std::min<size_t>(static_cast<size_t>(written), sizeof buf - 1));
  }
  out[o.len] = 0;
  if (words_used) *words_used = used;
  return o.len;
}

}  // namespace zav
