#include "base/text.h"

#include <gtest/gtest.h>

namespace zav {
namespace {

TEST(Text, Cp932RoundTripsThroughUtf8) {
  // "表示" has 0x5C as a trail byte of its first character.
  const std::string cp932 = "\x95\x5C\x8E\xA6 abc";
  std::string utf8 = cp932_to_utf8(cp932);
  EXPECT_EQ(utf8, "表示 abc");
  EXPECT_EQ(utf8_to_cp932(utf8), cp932);
}

TEST(Text, AsciiIsTheSameBytesBothWays) {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  EXPECT_EQ(cp932_to_utf8(all), all);
  EXPECT_EQ(utf8_to_cp932(all), all);
  // One byte outside ASCII and the text is converted whole.
  EXPECT_EQ(cp932_to_utf8(all + "\x95\x5C"), all + "表");
  EXPECT_EQ(utf8_to_cp932(all + "表"), all + "\x95\x5C");
}

TEST(Text, BadInputIsReplacedNotDropped) {
  EXPECT_EQ(cp932_to_utf8("a\x81"), "a\xEF\xBF\xBD");     // cut-off lead byte
  EXPECT_EQ(utf8_to_cp932("x\xF0\x9F\x98\x80y"), "x?y");  // no cp932 form
  EXPECT_EQ(utf8_to_cp932("x\xC3"), "x?");                // cut-off sequence
}

TEST(Text, LeadBytes) {
  for (int c = 0; c < 256; ++c) {
    bool expected = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    EXPECT_EQ(is_cp932_lead(static_cast<unsigned char>(c)), expected) << c;
  }
}

}  // namespace
}  // namespace zav
