/*
 * Tests the string built-ins, which come in byte-wise str forms and double-byte-aware mbs forms,
 * calling each through the LibTest fixture on strings placed in script memory. Strings uses the
 * plain fixture. EdgeOfMemory finds a page whose next page is not committed. Reads that reach that
 * edge must stop at it, and writes that would cross it must raise an access error and leave the
 * page as it was.
 */
#include "lib/mem_builtins.h"
#include "lib/str_builtins.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

using Strings = LibTest;

// Four double-byte characters (hiragana a i u e).
const std::string kAiue = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6";

TEST_F(Strings, LengthCopyAppend) {
  // The appends below grow s to "hello world world", 17 bytes plus the terminator.
  Addr s = str("hello", 32), t = str(" world");
  EXPECT_EQ(call(bi::strlen_, {s}), 5);
  // mbslen counts characters: four double-byte characters and two bytes give 6.
  EXPECT_EQ(call(bi::mbslen, {str(kAiue + "ab")}), 6);
  EXPECT_EQ(call(bi::mbslen, {str("a\x82")}), 2);  // a lone lead byte at the end is one character
  // strcat and the copy built-ins return the destination address.
  EXPECT_EQ(static_cast<Addr>(call(bi::strcat_, {s, t})), s);
  EXPECT_EQ(text(s), "hello world");
  EXPECT_EQ(static_cast<Addr>(call(bi::mbscat, {s, t})), s);
  EXPECT_EQ(text(s), "hello world world");
  EXPECT_EQ(static_cast<Addr>(call(bi::strcpy_, {s, t})), s);
  EXPECT_EQ(text(s), " world");
  EXPECT_EQ(static_cast<Addr>(call(bi::mbscpy, {s, str(kAiue)})), s);
  EXPECT_EQ(text(s), kAiue);
}

TEST_F(Strings, Comparisons) {
  struct Case {
    BuiltinHandler h;
    const char* name;
    std::string a, b;
    int32_t result;
  } cases[] = {
      {bi::strcmp_, "strcmp", "abc", "abc", 0},
      {bi::strcmp_, "strcmp", "ab", "abc", -1},
      {bi::strcmp_, "strcmp", "b", "abc", 1},
      {bi::strcmp_, "strcmp", "\x80", "a", 1},  // unsigned bytes
      {bi::strcmp_, "strcmp", "ABC", "abc", -1},
      {bi::strcmp_, "strcmp", "\x81\x40", "\xa1", -1},  // byte order
      {bi::strcmpi, "strcmpi", "ABC", "abc", 0},
      {bi::strcmpi, "strcmpi", "_", "A", -1},  // folded to lower case
      {bi::strcmpi, "strcmpi", "abD", "ABc", 1},
      {bi::strcmpi, "strcmpi", "\x83\x41", "\x83\x61", -1},  // trail bytes are not letters
      {bi::mbscmp, "mbscmp", "\x81\x40", "\xa1", 1},         // character value 0x8140 > 0xA1
      {bi::mbscmp, "mbscmp", kAiue, kAiue, 0},
      {bi::mbscmp, "mbscmp", "a", "ab", -1},
      {bi::mbscmp, "mbscmp", "a", "A", 1},
      {bi::mbscmpi, "mbscmpi", "Hello", "hELLO", 0},
      {bi::mbscmpi, "mbscmpi", "\x82\x60", "\x82\x81", 0},  // full-width A and a
      {bi::mbscmpi, "mbscmpi", "\x83\x41", "\x83\x61", -1},
  };
  // The str forms compare unsigned bytes, so "\x81\x40" is below "\xa1". mbscmp compares character
  // values, so 0x8140 is above 0xA1. The case-blind forms fold to lower case, which puts '_' below
  // 'a'.
  for (const Case& c : cases)
    EXPECT_EQ(call(c.h, {str(c.a), str(c.b)}), c.result) << c.name << " " << c.a << " " << c.b;
}

TEST_F(Strings, CaseChangesAndDoubleByteTrails) {
  Addr s =
      str("\x83\x41"
          "Bc");  // a katakana whose trail byte is 'A'
  // mbslwr steps over whole characters, so the trail byte 'A' stays; the mbs forms return the
  // string's address.
  EXPECT_EQ(call(bi::mbslwr, {s}), static_cast<int32_t>(s));
  EXPECT_EQ(text(s),
            "\x83\x41"
            "bc");
  EXPECT_EQ(call(bi::mbsupr, {s}), static_cast<int32_t>(s));
  EXPECT_EQ(text(s),
            "\x83\x41"
            "BC");
  // strlwr works byte by byte and lowers the trail byte to 0x61; strlwr and strupr return 0 on
  // success.
  EXPECT_EQ(call(bi::strlwr, {s}), 0);
  EXPECT_EQ(text(s),
            "\x83\x61"
            "bc");
  EXPECT_EQ(call(bi::strupr, {s}), 0);
  EXPECT_EQ(text(s),
            "\x83\x41"
            "BC");
  // Failure values for a string that cannot be read.
  EXPECT_NE(call(bi::strlwr, {0x20}), 0);
  EXPECT_NE(call(bi::strupr, {0}), 0);
  EXPECT_EQ(call(bi::mbslwr, {0}), 0);
  EXPECT_EQ(call(bi::mbsupr, {0xFFFFFFF0}), 0);
  EXPECT_TRUE(clean());
}

TEST_F(Strings, Strcut) {
  struct Case {
    std::string src;
    int32_t start, len;
    std::string result;
  } cases[] = {
      {"abc", 3, 5, ""},       {"abc", 4, 5, ""},         {"abcdef", 2, 2, "cd"},
      {"abcdef", 4, 10, "ef"}, {"abcdef", -2, 2, "ab"},   {"abcdef", 1, -1, ""},
      {"abcdef", 0, 0, ""},    {kAiue, 1, 2, "\xa0\x82"},  // bytes: may split a character
  };
  // Offsets and lengths are in bytes. A start at or past the end gives "", a negative start counts
  // from 0, and a negative length gives "".
  for (const Case& c : cases) {
    // The Z filler shows that text() stops at the terminator strcut wrote.
    Addr dst = str("ZZZZZZZZZZZZ");
    EXPECT_EQ(static_cast<Addr>(call(bi::strcut, {dst, str(c.src), static_cast<uint32_t>(c.start),
                                                  static_cast<uint32_t>(c.len)})),
              dst);
    EXPECT_EQ(text(dst), c.result) << c.src << " " << c.start << " " << c.len;
  }
}

TEST_F(Strings, Mbscut) {
  struct Case {
    std::string src;
    int32_t start, count;
    std::string bytes;  // the first bytes of dst afterwards
  } cases[] = {
      {kAiue, 1, 2, "\x82\xa2\x82\xa4" + std::string(1, '\0') + "Z"},
      {kAiue, 3, 5, "\x82\xa6" + std::string(5, '\0') + "Z"},  // one copied, four missing
      {"ab", 5, 3, std::string(4, '\0') + "Z"},
      {"a\x82\xa0"
       "b",
       1, 3,
       "\x82\xa0"
       "b" +
           std::string(2, '\0') + "Z"},
      {"abc", 0, 0, std::string(1, '\0') + "Z"},
      {"abc", -3, 2, "ab" + std::string(1, '\0') + "Z"},
  };
  // mbscut counts characters and writes one zero for each character it could not copy, plus the
  // terminator. For example, start 3 with count 5 on four characters copies one character, then
  // writes 4 + 1 zeros before the untouched Z.
  for (const Case& c : cases) {
    Addr dst = str("ZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(static_cast<Addr>(call(bi::mbscut, {dst, str(c.src), static_cast<uint32_t>(c.start),
                                                  static_cast<uint32_t>(c.count)})),
              dst);
    EXPECT_EQ(bytes(dst, static_cast<uint32_t>(c.bytes.size())), c.bytes)
        << c.src << " " << c.start;
  }
}

TEST_F(Strings, Searches) {
  Addr s =
      str("x\x82"
          "ab");  // 'a' only as a trail byte
  // strchr is byte-wise, so it finds 'a' as the trail byte at s+2; only the low byte of 0x100 +
  // 'b' is used.
  EXPECT_EQ(call(bi::strchr_, {s, 'a'}), static_cast<int32_t>(s + 2));
  EXPECT_EQ(call(bi::strchr_, {s, 0x100 + 'b'}), static_cast<int32_t>(s + 3));  // low byte
  EXPECT_EQ(call(bi::strchr_, {s, 'q'}), 0);
  // Searching for 0 gives the address of the terminator.
  EXPECT_EQ(call(bi::strchr_, {s, 0}), static_cast<int32_t>(s + 4));
  // mbschr steps by characters, so a trail 'a' is skipped, while 0x8261 matches the two bytes at
  // s+1.
  EXPECT_EQ(call(bi::mbschr, {s, 'a'}), 0);
  EXPECT_EQ(call(bi::mbschr, {s, 0x8261}), static_cast<int32_t>(s + 1));
  EXPECT_EQ(call(bi::mbschr, {s, 'b'}), static_cast<int32_t>(s + 3));
  EXPECT_EQ(call(bi::mbschr, {s, 0}), static_cast<int32_t>(s + 4));
}

TEST_F(Strings, SprintfCountsCharacters) {
  Addr dst = block(64);
  Addr args = block(16);
  // Calls the handler directly on an argument block: the destination word, then the format, then
  // one word for each value.
  set_word(args, dst);
  set_word(args + 4, str("%s%c"));
  set_word(args + 8, str("\x82\xa0\x82\xa2"));
  set_word(args + 12, 'A');
  // The return counts characters, not bytes: two double-byte characters and 'A' give 3.
  EXPECT_EQ(bi::sprintf_(args), 3);
  EXPECT_EQ(text(dst),
            "\x82\xa0\x82\xa2"
            "A");

  EXPECT_EQ(
      call(bi::sprintf_, {dst, str("%d|%5x|%-3s|"), static_cast<uint32_t>(-12), 255, str("ab")}),
      14);
  EXPECT_EQ(text(dst), "-12|   ff|ab |");
}

TEST_F(Strings, SprintfResultsLongerThanTheFirstBuffer) {
  std::string long_text(10000, 'q');
  Addr dst = block(10001);
  // A 10000-character result must come through whole, and its length is returned.
  EXPECT_EQ(call(bi::sprintf_, {dst, str("%s"), str(long_text)}), 10000);
  EXPECT_EQ(text(dst), long_text);
}

TEST_F(Strings, Atoi) {
  struct Case {
    std::string s;
    int32_t v;
  } cases[] = {{"  -42abc", -42}, {"+7", 7},  {"x1", 0},         {"", 0},
               {"\t\n 12", 12},   {"--1", 0}, {"4294967297", 1}, {"2147483648", INT32_MIN},
               {"0012", 12},      {"- 5", 0}};
  // Leading blanks are skipped and one sign is read, and the value wraps at 32 bits: 4294967297
  // gives 1 and 2147483648 gives INT32_MIN.
  for (const Case& c : cases) EXPECT_EQ(call(bi::atoi_, {str(c.s)}), c.v) << c.s;
}

// A page whose next page is not committed: strings may run into its end.
// Everything the test uses is allocated before the page, so that no later
// block lands behind it.
class EdgeOfMemory : public LibTest {
 protected:
  Addr page = 0, dst = 0, x = 0, percent_s = 0, digits = 0;
  void SetUp() override {
    LibTest::SetUp();
    // Two pages, so a copy of the whole unterminated page plus its terminator fits.
    dst = block(2 * arena::kPageSize);
    x = str("x");
    percent_s = str("%s");
    digits = str("0123456789");
    // The last page of a large block followed by another large block: freeing
    // the second gives its pages back to the system.
    for (int attempt = 0; attempt < 8 && page == 0; ++attempt) {
      // Two kBig blocks, page-aligned. When b lies right after a, freeing b should leave the pages
      // after a uncommitted; otherwise both are kept and another pair is tried, up to 8 times.
      Addr a = arena::alloc(kBig, arena::kPageSize), b = arena::alloc(kBig, arena::kPageSize);
      held_.push_back(a);
      if (b == a + kBig) {
        arena::free(b);
        if (!arena::is_committed(a + kBig, 1)) page = a + kBig - arena::kPageSize;
      } else {
        held_.push_back(b);
      }
    }
    if (page == 0) GTEST_SKIP() << "no uncommitted page after a block";
    // Fills the last page with 'a' and no terminator anywhere.
    std::memset(arena::host(page), 'a', arena::kPageSize);
  }
  void TearDown() override {
    for (Addr a : held_) arena::free(a);
    LibTest::TearDown();
  }
  // 2 << 20 is 2 MiB.
  static constexpr uint32_t kBig = 2 << 20;
  std::vector<Addr> held_;
};

TEST_F(EdgeOfMemory, WalksStopAtTheEndOfCommittedMemory) {
  // With no terminator, strlen counts up to the edge: kPageSize bytes from the page start, 3 from
  // three bytes before the edge.
  EXPECT_EQ(call(bi::strlen_, {page}), static_cast<int32_t>(arena::kPageSize));
  EXPECT_EQ(call(bi::strlen_, {page + arena::kPageSize - 3}), 3);
  // No terminator lies before the edge, so both searches for 0 return 0.
  EXPECT_EQ(call(bi::strchr_, {page, 0}), 0);  // no terminator to find
  EXPECT_EQ(call(bi::mbschr, {page, 0}), 0);
  EXPECT_EQ(call(bi::strcmp_, {page, page}), 0);
  EXPECT_EQ(call(bi::mbslen, {page + 100}), static_cast<int32_t>(arena::kPageSize - 100));
  EXPECT_EQ(call(bi::atoi_, {page}), 0);
  EXPECT_TRUE(clean());
  call(bi::strcpy_, {dst, page});
  // The copy into dst takes every byte up to the edge and ends it with a terminator.
  EXPECT_EQ(text(dst).size(), arena::kPageSize);  // with a terminator added
  EXPECT_TRUE(clean());
}

TEST_F(EdgeOfMemory, DestinationsThatRunPastItStopTheScriptUntouched) {
  std::memset(arena::host(dst), 'b', arena::kPageSize - 10);
  // The kPageSize-10 bytes plus a terminator would cross the edge when written at page+10.
  call(bi::strcpy_, {page + 10, dst});
  EXPECT_TRUE(took_access_error());
  call(bi::strcat_, {page, x});  // no terminator to append at
  EXPECT_TRUE(took_access_error());
  // Ten digits and a terminator cannot fit in the 6 bytes before the edge.
  EXPECT_EQ(call(bi::sprintf_, {page + arena::kPageSize - 6, percent_s, digits}), 0);
  EXPECT_TRUE(took_access_error());
  // Five bytes and a terminator do not fit in 2.
  call(bi::strcut, {page + arena::kPageSize - 2, digits, 0, 5});
  EXPECT_TRUE(took_access_error());
  call(bi::mbscut, {page + arena::kPageSize - 2, digits, 0, 5});
  EXPECT_TRUE(took_access_error());
  call(bi::memset_, {page + arena::kPageSize - 2, 0, 3});
  EXPECT_TRUE(took_access_error());
  // Every refused write above left the page untouched.
  for (uint32_t i = 0; i < arena::kPageSize; ++i) ASSERT_EQ(arena::host(page)[i], 'a') << i;
}

}  // namespace
}  // namespace zav::test
