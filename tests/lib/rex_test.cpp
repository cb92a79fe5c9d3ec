/*
 * Tests the regex built-ins end to end through the LibTest fixture. nfa_compile turns a pattern
 * string into a handle, and rex_match runs a handle on a subject. On a match, rex_match stores the
 * address of a result block in a script word; the block holds a start and an end address for each
 * group, with the whole match first. rex_free and nfa_free give the result and the pattern back,
 * and TearDown calls regex_teardown so nothing outlives a test. The cases cover priority,
 * quantifiers, line anchors, groups, classes, double-byte characters, case folding, limits and the
 * slot tables.
 */
#include "lib/rex_builtins.h"
#include "lib/rex_engine.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

class Regex : public LibTest {
 protected:
  void TearDown() override {
    regex_teardown();
    LibTest::TearDown();
  }

  // Spans as byte offsets into the subject, -1 for a group that took no
  // part; empty when nothing matched.
  using Spans = std::vector<std::pair<int, int>>;
  // Compiles, matches and frees in one call, so each use leaves no handle. n is the number of span
  // pairs, each pair 8 bytes at r; an address of 0 becomes -1.
  Spans run(const std::string& pattern, const std::string& subject, bool fold = false) {
    int32_t h = call(bi::nfa_compile, {str(pattern)});
    EXPECT_NE(h, 0) << pattern;
    Addr s = str(subject), var = block(4);
    int32_t n = call(bi::rex_match, {static_cast<uint32_t>(h), s, var, fold ? 1u : 0u});
    Spans out;
    if (n > 0) {
      Addr r = word(var);
      for (int k = 0; k < n; ++k) {
        uint32_t a = word(r + 8 * k), b = word(r + 8 * k + 4);
        out.push_back({a ? static_cast<int>(a - s) : -1, b ? static_cast<int>(b - s) : -1});
      }
      EXPECT_EQ(call(bi::rex_free, {r}), 1);
    }
    EXPECT_EQ(call(bi::nfa_free, {static_cast<uint32_t>(h)}), 1);
    return out;
  }
  // The whole match as text, or "<none>".
  std::string whole(const std::string& pattern, const std::string& subject, bool fold = false) {
    Spans s = run(pattern, subject, fold);
    // The text of the first pair, which is the whole match.
    return s.empty() ? "<none>" : subject.substr(s[0].first, s[0].second - s[0].first);
  }
};

TEST_F(Regex, PriorityAlternationAndQuantifiers) {
  struct Case {
    const char* pattern;
    std::string subject, match;
  } cases[] = {
      {"a|ab", "ab", "a"},
      {"ab|a", "ab", "ab"},
      {"a+?", "aaa", "a"},
      {"a+", "aaa", "aaa"},
      {"x{2,}", "xxxxx", "xxxxx"},
      {"x{2,3}?", "xxxxx", "xx"},
      {"x{2,3}", "xxxxx", "xxx"},
      {"x{2}", "xxxxx", "xx"},
      {"x{,2}", "xxxxx", "xx"},
      {"a*?b", "aaab", "aaab"},
      {"a??b", "ab", "ab"},
      {"a?", "b", ""},
      {"colou?r", "my color", "color"},
      {"b*", "abc", ""},
      {"(a|b)*c", "xxababc", "ababc"},
      {"a{0}b", "ab", "b"},
      {"a{x", "a{x", "a{x"},
      {"a{}", "a{}", "a{}"},
      {"*a", "x*a", "*a"},
      {"a)b", "ab", "a"},
      {"", "abc", ""},
  };
  // The first alternative that succeeds wins ("a|ab" gives "a"). Broken braces and a leading *
  // match as literal text, and "a)b" matches only "a".
  for (const Case& c : cases)
    EXPECT_EQ(whole(c.pattern, c.subject), c.match) << c.pattern << " on " << c.subject;
}

TEST_F(Regex, LineAnchors) {
  // ^ matches after a CR LF, at offset 3.
  EXPECT_EQ(run("^b", "a\r\nb"), (Spans{{3, 4}}));
  EXPECT_EQ(run("^b", "ab"), Spans{});
  EXPECT_EQ(run("c$", "abc\ndef"), (Spans{{2, 3}}));
  EXPECT_EQ(run("b.$", "ab\r"), Spans{});  // with $, '.' does not take CR
  // ^ skips the whole run of CR and LF and matches at offset 6.
  EXPECT_EQ(run("^d", "ab\r\r\n\ndx"), (Spans{{6, 7}}));
  EXPECT_EQ(run("a^b", "a^b"), Spans{});  // ^ not at the start matches nothing
  EXPECT_EQ(run("a$b", "a$b"), Spans{});
  EXPECT_EQ(run("x", ""), Spans{});  // an empty subject never matches
  EXPECT_EQ(run("^", ""), Spans{});
}

TEST_F(Regex, GroupsAndGroupsThatTookNoPart) {
  EXPECT_EQ(run("(a)(b)?", "ac"), (Spans{{0, 1}, {0, 1}, {-1, -1}}));
  EXPECT_EQ(run("(a)(b)?", "ab"), (Spans{{0, 2}, {0, 1}, {1, 2}}));
  // A repeated group keeps the span of its last round, "b" at 1..2.
  EXPECT_EQ(run("(a|b)+", "abx"), (Spans{{0, 2}, {1, 2}}));  // the last text of the group
  // The inner (a) keeps its span from the first round although the second round took the b branch.
  EXPECT_EQ(run("((a)|b)+", "ab"), (Spans{{0, 2}, {1, 2}, {0, 1}}));
  // A failed try of a group leaves nothing behind.
  EXPECT_EQ(run("(ab)?a", "ac"), (Spans{{0, 1}, {-1, -1}}));
}

TEST_F(Regex, BackslashSequencesAndClasses) {
  struct Case {
    const char* pattern;
    std::string subject, match;
  } cases[] = {
      {"\\d+", "ab123c", "123"},
      {"\\D+", "12ab3", "ab"},
      {"\\s", "a\tb", "\t"},
      {"\\S+", "  xy ", "xy"},
      {"\\w+", "--a_1--", "a_1"},
      {"\\W", "ab-c", "-"},
      {"\\x41\\x4", "zA\x04", "A\x04"},
      {"a\\.b", "axb a.b", "a.b"},
      {"\\n", "a\nb", "\n"},
      {"[]a]+", "x]a]", "]a]"},
      {"[^]a]", "]ab", "b"},
      {"[a-c]+", "xbcay", "bca"},
      {"[a-]+", "x-a-", "-a-"},
      {"[\\d_]+", "x1_2y", "1_2"},
      {"[^\\d]", "12x", "x"},
      {"[\\]]", "a]", "]"},
      {".", "\x82\xa0z", "\x82\xa0"},
      {"[abc", "xb[", "b"},
      {"\\", "a\\", "\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(whole(c.pattern, c.subject), c.match) << c.pattern << " on " << c.subject;
}

TEST_F(Regex, DoubleByteLiteralsAndClasses) {
  const std::string a = "\x82\xa0", i = "\x82\xa2", u = "\x82\xa4", ka = "\x82\xa9";
  // + repeats the whole two-byte character, so two copies match.
  EXPECT_EQ(whole(i + "+", a + i + i + u), i + i);
  EXPECT_EQ(whole("[" + a + "-" + u + "]+", ka + a + i + u + ka), a + i + u);
  // Byte-wise range: lead 0x82..0x83 and trail 0xa0..0xa4, so 0x83 0xa2 is in
  // and 0x82 0xa9 is not.
  EXPECT_EQ(whole("[\x82\xa0-\x83\xa4]", ka + "\x83\xa2"), "\x83\xa2");
  EXPECT_EQ(whole("[^" + a + "]", a + i), i);           // not the trail byte of the first
  EXPECT_EQ(run("\xa0", a + "\xa0"), (Spans{{2, 3}}));  // a match starts on a character
  // A single-byte range is judged by the lead byte of a double-byte character.
  EXPECT_EQ(whole("[\\x80-\\x90]", "a" + a), a);
  // ? applies to both bytes of the character before it.
  EXPECT_EQ(whole(a + "?b", a + "b"), a + "b");  // ? takes both bytes
}

TEST_F(Regex, CaseFlagIsForLiteralsOnly) {
  // Folding applies to literals only: [A-Z] does not match "a" even with fold on, and "a[B]"
  // matches only "aB".
  EXPECT_EQ(whole("ABC", "xabc", true), "abc");
  EXPECT_EQ(whole("ABC", "xabc", false), "<none>");
  EXPECT_EQ(whole("[A-Z]", "a", true), "<none>");
  EXPECT_EQ(whole("a[B]", "ab aB", true), "aB");
  EXPECT_EQ(whole("@", "`", true), "<none>");  // not letters
}

TEST_F(Regex, PathologicalPatternsEndWithoutAMatch) {
  std::string as(100000, 'a');
  // Nested loops over 100000 a's with no b must end with no match.
  EXPECT_EQ(run("(a*)*b", as), Spans{});
  EXPECT_EQ(run("(a|aa)*c", std::string(200, 'a')), Spans{});
  EXPECT_EQ(run("(a*)*", "aaa"), (Spans{{0, 3}, {0, 3}}));  // the empty round is cut, not endless
  // The lazy loop still extends as far as needed to reach the b.
  EXPECT_EQ(whole("(a?)*?b", "aab"), "aab");
  // A greedy loop over a long subject ends with its match.
  EXPECT_EQ(run(".*", as), (Spans{{0, 100000}}));
}

TEST_F(Regex, PatternsOverTheLimitsDoNotCompile) {
  // A repeat count of 10001, nested repeats totalling a million copies, 200 open groups and an
  // over-long pattern are each refused; 50 nested groups compile.
  EXPECT_EQ(call(bi::nfa_compile, {str("a{10001}")}), 0);
  EXPECT_EQ(call(bi::nfa_compile, {str("((a{100}){100}){100}")}), 0);
  EXPECT_EQ(call(bi::nfa_compile, {str(std::string(200, '(') + "a")}), 0);
  EXPECT_EQ(call(bi::nfa_compile, {str(std::string(rex::kMaxPatternLength + 1, 'a'))}), 0);
  int32_t h = call(bi::nfa_compile, {str(std::string(50, '(') + "a" + std::string(50, ')'))});
  EXPECT_NE(h, 0);
}

TEST_F(Regex, SlotsAndHandles) {
  Addr p = str("a"), s = str("a"), var = block(4);
  std::vector<int32_t> handles;
  // Fills every pattern slot; the next compile then returns 0.
  for (int k = 0; k < kRexSlots; ++k) handles.push_back(call(bi::nfa_compile, {p}));
  for (int32_t h : handles) EXPECT_NE(h, 0);
  EXPECT_EQ(call(bi::nfa_compile, {p}), 0);  // all 32 in use
  uint32_t h = static_cast<uint32_t>(handles[0]);
  std::vector<Addr> results;
  for (int k = 0; k < kRexSlots; ++k) {
    // Each successful match takes one result slot until all kRexSlots are held.
    ASSERT_EQ(call(bi::rex_match, {h, s, var, 0}), 1);
    results.push_back(word(var));
  }
  set_word(var, 0);
  // var is zeroed first to show that a match with no free result slot leaves it unwritten.
  EXPECT_EQ(call(bi::rex_match, {h, s, var, 0}), 0);  // no result slot free
  EXPECT_EQ(word(var), 0u);
  EXPECT_EQ(call(bi::rex_free, {results[5]}), 1);
  // A second rex_free of the same result gives 0; the freed slot then lets the next match succeed.
  EXPECT_EQ(call(bi::rex_free, {results[5]}), 0);
  EXPECT_EQ(call(bi::rex_match, {h, s, var, 0}), 1);
  EXPECT_EQ(call(bi::nfa_free, {h}), 1);
  EXPECT_EQ(call(bi::nfa_free, {h}), 0);
  EXPECT_EQ(call(bi::nfa_free, {0}), 0);
  // Handles 0 and 33 are refused, as is a handle already freed.
  EXPECT_EQ(call(bi::nfa_free, {33}), 0);
  EXPECT_EQ(call(bi::rex_match, {h, s, var, 0}), 0);  // freed pattern
  // Teardown frees every pattern and result.
  regex_teardown();
  // After teardown, the result blocks are gone, the old handles no longer match, and compiling
  // works again.
  EXPECT_EQ(arena::size_of(results[0]), 0u);
  EXPECT_EQ(call(bi::rex_match, {static_cast<uint32_t>(handles[1]), s, var, 0}), 0);
  EXPECT_NE(call(bi::nfa_compile, {p}), 0);
}

TEST_F(Regex, BadArgumentsGiveZero) {
  uint32_t h = static_cast<uint32_t>(call(bi::nfa_compile, {str("a")}));
  Addr s = str("a"), var = block(4);
  // Each of these addresses gives 0 whether it is used as the pattern, the subject, the result
  // word or a result to free.
  for (Addr bad : {0u, 0x20u, 0xFFFFFFF0u}) {
    EXPECT_EQ(call(bi::nfa_compile, {bad}), 0);
    EXPECT_EQ(call(bi::rex_match, {h, bad, var, 0}), 0);
    EXPECT_EQ(call(bi::rex_match, {h, s, bad, 0}), 0);
    EXPECT_EQ(call(bi::rex_free, {bad}), 0);
  }
  EXPECT_EQ(call(bi::rex_match, {0, s, var, 0}), 0);
  EXPECT_TRUE(clean());
}

}  // namespace
}  // namespace zav::test
