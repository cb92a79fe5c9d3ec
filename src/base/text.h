// Text conversions at the edges of the runtime. Everything inside is cp932;
// file names, messages for the user and typed text cross to UTF-8 here only.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// True when `c` starts a double-byte cp932 character.
constexpr bool is_cp932_lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Bytes that have no UTF-8 form become U+FFFD; the conversion never fails.
std::string cp932_to_utf8(std::string_view cp932);

// Characters that have no cp932 form become '?'.
std::string utf8_to_cp932(std::string_view utf8);

// The code points of UTF-8 text, for drawing it; malformed bytes become U+FFFD.
std::u32string utf8_code_points(std::string_view utf8);

}  // namespace zav
