#include "text.h"

#include <iconv.h>

#include <cerrno>

namespace zav {
namespace {

// iconv with a replacement for unconvertible input; one descriptor per call
// keeps it safe on any thread.
std::string convert(std::string_view in, const char* to, const char* from, std::string_view bad,
                    bool utf8_input) {
  // ASCII is the same bytes in both: spares loading the conversion module
  // (start-up converts the game's name).
  bool ascii = true;
  for (char ch : in) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return std::string(in);
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return std::string(in);
  out.reserve(in.size() * 3 / 2 + 8);
  char buf[256];
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, op - buf);
    if (r == (size_t)-1 && errno != E2BIG) {
      // Skip the bad sequence (or a cut-off one at the end) and mark it.
      size_t skip = 1;
      if (utf8_input)
        while (skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
      ip += skip;
      il -= skip;
      out += bad;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string cp932_to_utf8(std::string_view cp932) {
  return convert(cp932, "UTF-8", "CP932", "\xEF\xBF\xBD", false);
}

std::string utf8_to_cp932(std::string_view utf8) {
  return convert(utf8, "CP932", "UTF-8", "?", true);
}

std::u32string utf8_code_points(std::string_view utf8) {
  std::u32string out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i++]);
    int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) {
      out.push_back(U'\uFFFD');
      continue;
    }
    char32_t cp = extra ? c & (0x3F >> extra) : c;
    for (int k = 0; k < extra; ++k) {
      if (i >= utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
        cp = U'\uFFFD';
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
    }
    out.push_back(cp);
  }
  return out;
}

}  // namespace zav
