// The NFA matcher against a plain backtracking matcher written directly over
// the same syntax tree, on a few thousand generated patterns and subjects.
// The reference shares only the parser and the one-character tests.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/rex_engine.h"

namespace zav::rex {
namespace {

// A backtracking matcher over the parsed Tree in continuation-passing style. m hands each position
// where node k can end to next, and the first continuation that returns true ends the whole
// search. spans holds two slots for the whole match and two for each group. flags must run before
// m, because anchored and line_end change how characters and start positions are tried.
struct Reference {
  const Tree& t;
  const uint8_t* s;
  uint32_t len;
  bool fold;
  bool anchored = false, line_end = false;
  std::vector<uint32_t> spans;
  using K = std::function<bool(uint32_t)>;

  // Which ^ and $ count: a ^ that leaves the start, a $ that reaches the end.
  void flags(int32_t k, bool at_start, bool at_end) {
    const Node& n = t.nodes[k];
    switch (n.kind) {
      case kLineStart: anchored |= at_start; break;
      case kLineEnd: line_end |= at_end; break;
      // Only the left side of a concatenation can sit at the start and only the right side can
      // reach the end, so the ^ in "a^b" never matches.
      case kConcat: flags(n.left, at_start, false), flags(n.right, false, at_end); break;
      case kAlternation: flags(n.left, at_start, at_end), flags(n.right, at_start, at_end); break;
      case kStar:
      // A ^ or $ inside a loop counts as neither at the start nor at the end.
      case kLazyStar: flags(n.left, false, false); break;
      default: break;
    }
  }

  bool char_ok(uint32_t pos) const {
    // Once a $ reaches the end, no character step may take a CR or LF, just as the engine refuses
    // CR for '.' with $.
    return pos < len && !(line_end && (s[pos] == '\r' || s[pos] == '\n'));
  }

  bool m(int32_t k, uint32_t pos, bool at_start, bool at_end, const K& next) {
    const Node& n = t.nodes[k];
    switch (n.kind) {
      case kLiteral:
      case kClass: {
        if (!char_ok(pos)) return false;
        // char_length gives the byte count of the character at pos, so a double-byte character is
        // taken whole.
        uint32_t clen = char_length(s, pos, len);
        bool hit = n.kind == kLiteral ? literal_matches(n.bytes, n.len, s, pos, clen, fold)
                                      : class_matches(t.classes[n.value], s, pos, clen);
        return hit && next(pos + clen);
      }
      case kEmpty: return next(pos);
      case kLineStart: return at_start && next(pos);
      case kLineEnd: return at_end && next(pos);
      case kGroupOpen:
      case kGroupClose: {
        // The open position goes in slot 2*value and the close in 2*value+1; the old value comes
        // back when the rest fails, so a failed try of a group leaves nothing behind.
        uint32_t slot = 2 * n.value + (n.kind == kGroupClose), old = spans[slot];
        spans[slot] = pos;
        if (next(pos)) return true;
        spans[slot] = old;
        return false;
      }
      case kConcat:
        // The right side starts after the left, so it never counts as at the start.
        return m(n.left, pos, at_start, false,
                 [&](uint32_t q) { return m(n.right, q, false, at_end, next); });
      case kAlternation:
        return m(n.left, pos, at_start, at_end, next) || m(n.right, pos, at_start, at_end, next);
      case kStar:
      case kLazyStar: {
        // A round that consumes nothing does not go round again.
        std::function<bool(uint32_t)> round = [&](uint32_t p) {
          auto body = [&] {
            // The q != p test ends a round that consumed nothing, which keeps (a*)* from recursing
            // forever.
            return m(n.left, p, false, false, [&](uint32_t q) { return q != p && round(q); });
          };
          // A greedy loop tries another round before the rest; a lazy one tries the rest first.
          return n.kind == kStar ? body() || next(p) : next(p) || body();
        };
        return round(pos);
      }
    }
    return false;
  }

  bool run(std::vector<uint32_t>& out) {
    flags(t.root, true, true);
    // The loop needs p < len, so an empty subject never matches, as the engine's tests expect.
    for (uint32_t p = 0; p < len;) {
      // Reset for each start position; kUnset marks a group that took no part.
      spans.assign(2 * (t.groups + 1), kUnset);
      uint32_t end = 0;
      bool ok = m(t.root, p, true, true, [&](uint32_t q) {
        // With a $ at the end, the match must stop at the end of the subject or before a CR or LF.
        if (line_end && q < len && s[q] != '\r' && s[q] != '\n') return false;
        end = q;
        return true;
      });
      if (ok) {
        out = spans;
        out[0] = p;
        out[1] = end;
        return true;
      }
      if (!anchored) {
        // Without ^, the next try starts one whole character later, so no match begins on a trail
        // byte.
        p += char_length(s, p, len);
        continue;
      }
      while (p < len && s[p] != '\r' && s[p] != '\n') ++p;
      if (p < len && s[p] == '\r') ++p;
      while (p < len && (s[p] == '\r' || s[p] == '\n')) ++p;
    }
    return false;
  }
};

struct Generator {
  // A fixed seed makes every run generate the same patterns and subjects.
  std::mt19937 rng{20240611};
  int pick(int n) { return static_cast<int>(rng() % n); }

  std::string atom(int depth) {
    static const char* atoms[] = {
        "a", "b", ".", "[ab]", "[^a]", "\\d", "\x82\xa0", "[\x82\xa0-\x82\xa4]", "A", "\\n"};
    // Groups nest at most two levels deep because of depth < 2.
    if (depth < 2 && pick(5) == 0) return "(" + alternation(depth + 1) + ")";
    return atoms[pick(10)];
  }
  std::string quantified(int depth) {
    static const char* quantifiers[] = {"",  "",   "",    "*",     "*?",    "+",   "+?",
                                        "?", "??", "{2}", "{1,2}", "{0,}?", "{,1}"};
    return atom(depth) + quantifiers[pick(13)];
  }
  std::string sequence(int depth) {
    std::string r;
    // Gives one to four quantified atoms.
    for (int k = pick(4); k >= 0; --k) r += quantified(depth);
    return r;
  }
  std::string alternation(int depth) {
    std::string r = sequence(depth);
    while (pick(4) == 0) r += "|" + sequence(depth);
    return r;
  }
  std::string pattern() {
    std::string r = alternation(0);
    if (pick(6) == 0) r = "^" + r;
    if (pick(6) == 0) r += "$";
    return r;
  }
  std::string subject() {
    static const char* pieces[] = {"a",  "b",  "a",        "b", "1",
                                   "\n", "\r", "\x82\xa0", "A", "\x82\xa4"};
    std::string r;
    for (int k = pick(9); k > 0; --k) r += pieces[pick(10)];
    return r;
  }
};

TEST(RexReference, GeneratedPatternsAgreeWithATreeMatcher) {
  Generator g;
  int compared = 0, matched = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string pattern = g.pattern();
    const auto* pat = reinterpret_cast<const uint8_t*>(pattern.data());
    Tree tree;
    Program prog;
    ASSERT_TRUE(parse(pat, pattern.size(), tree)) << pattern;
    ASSERT_TRUE(compile(pat, pattern.size(), prog)) << pattern;
    for (int j = 0; j < 5; ++j) {
      std::string subject = g.subject();
      bool fold = g.pick(4) == 0;
      const auto* s = reinterpret_cast<const uint8_t*>(subject.data());
      uint32_t len = static_cast<uint32_t>(subject.size());
      std::vector<uint32_t> got(2 * (prog.groups + 1)), want;
      bool engine = match(prog, s, len, fold, got.data()) == kMatched;
      // anchored and line_end start false; run sets them through flags.
      Reference ref{tree, s, len, fold, false, false, {}};
      bool reference = ref.run(want);
      ASSERT_EQ(engine, reference) << "pattern " << pattern << " subject " << subject;
      if (engine) {
        // The spans are compared only when both report a match.
        ASSERT_EQ(got, want) << "pattern " << pattern << " subject " << subject;
        ++matched;
      }
      ++compared;
    }
  }
  // The generator must exercise both outcomes for the comparison to mean anything.
  EXPECT_GT(matched, compared / 10);
  EXPECT_LT(matched, compared * 9 / 10);
}

}  // namespace
}  // namespace zav::rex
