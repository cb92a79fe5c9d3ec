// The formatter shared by log_out, sprintf and gtextf.
#include "vm/format.h"

#include <cstring>
#include <vector>

#include "vm_fixture.h"

namespace zav::test {
namespace {

class Format : public VmTest {
 protected:
  // Formats `format` with `words` as the argument words; strings are given
  // as "@text" and become addresses of copies in script memory.
  std::string fmt(const std::string& format, std::vector<std::string> words, size_t cap = 512,
                  uint32_t* used = nullptr) {
    Addr f = copy(format);
    Addr args = arena::alloc_zeroed(4 * (words.size() + 1));
    for (size_t k = 0; k < words.size(); ++k) {
      uint32_t w = words[k][0] == '@' ? copy(words[k].substr(1))
                                      : static_cast<uint32_t>(std::stoll(words[k], nullptr, 0));
      poke32(args + 4 * k, w);
    }
    std::vector<char> out(cap);
    size_t n = format_script(f, args, out.data(), cap, used);
    EXPECT_EQ(n, std::strlen(out.data()));
    return std::string(out.data());
  }
  Addr copy(const std::string& s) {
    Addr a = arena::alloc(static_cast<uint32_t>(s.size() + 1));
    std::memcpy(arena::host(a), s.c_str(), s.size() + 1);
    return a;
  }
};

TEST_F(Format, Conversions) {
  struct Case {
    const char* format;
    std::vector<std::string> words;
    const char* out;
  } cases[] = {
      {"%d:%s", {"5", "@abc"}, "5:abc"},
      {"%d %i", {"-7", "0xFFFFFFFF"}, "-7 -1"},
      {"%u", {"0xFFFFFFFF"}, "4294967295"},
      {"%x %X %o", {"255", "255", "8"}, "ff FF 10"},
      {"%#x %08X", {"255", "0xBEEF"}, "0xff 0000BEEF"},
      {"[%5d][%-5d][%+d][% d]", {"42", "42", "42", "42"}, "[   42][42   ][+42][ 42]"},
      {"[%*d][%-*d]", {"6", "1", "-3", "2"}, "[     1][2  ]"},
      {"[%*d][%.*d]", {"-2", "1", "-1", "5"}, "[1 ][5]"},  // negative * width and precision
      {"[%.3d][%.2s][%6.2s]", {"7", "@abcdef", "@xyz"}, "[007][ab][    xy]"},
      {"%c%c%c", {"65", "0x142", "67"}, "ABC"},  // %c takes the low byte
      {"100%%", {}, "100%"},
      {"%s", {"0"}, "(null)"},
      {"%ld %hd %lu", {"1", "2", "3"}, "1 2 3"},  // size letters ignored
      {"%.2f %e", {"0x3FC00000", "0x40490FDB"}, "1.50 3.141593e+00"},
      {"%q %", {}, "%q %"},  // not conversions: kept
      {"\x95\x5C%d",
       {"1"},
       "\x95\x5C"
       "1"},  // a 0x5C trail byte is text
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.format, c.words), c.out) << c.format;
}

TEST_F(Format, CountsTheWordsItReads) {
  uint32_t used = 0;
  fmt("%d %s %*d %%", {"1", "@x", "3", "4"}, 512, &used);
  EXPECT_EQ(used, 4u);
}

TEST_F(Format, NeverWritesPastTheBuffer) {
  EXPECT_EQ(fmt("%s", {"@abcdefghij"}, 5), "abcd");
  EXPECT_EQ(fmt("%20d", {"1"}, 8), "       ");
  EXPECT_EQ(fmt("%s%s", {"@ab", "@cd"}, 4), "abc");
  EXPECT_EQ(fmt("%.4096f", {"0x7F7FFFFF"}, 16).size(), 15u);
  EXPECT_EQ(fmt("%*d|", {"0x80000000", "5"}, 8), "5      ");  // the most negative width
}

TEST_F(Format, WildStringsAndFormatsStopAtCommittedMemory) {
  EXPECT_EQ(fmt("<%s>", {"0x20"}), "<>");
  EXPECT_EQ(fmt("<%s>", {"0xFFFFFF00"}), "<>");
  char out[16];
  EXPECT_EQ(format_script(0x30, 0x40, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // Argument words past committed memory read as 0.
  Addr f = copy("%d|%s");
  EXPECT_EQ(format_script(f, 0x40, out, sizeof out), 8u);
  EXPECT_STREQ(out, "0|(null)");
}

}  // namespace
}  // namespace zav::test
