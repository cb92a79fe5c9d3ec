// The regular-expression engine: a recursive-descent parser builds a syntax
// tree, the tree becomes an NFA whose states keep their transitions in
// priority order, and the matcher walks the NFA depth first, taking the
// first path that reaches the end state. Text is cp932: a lead byte and the
// byte after it are one character.
//
// Limits. Patterns longer than kMaxPatternLength, nested deeper than
// kMaxNesting groups, with counts above kMaxRepeat or compiling to more than
// kMaxTransitions transitions do not compile. A match walk keeps its choice
// points on an explicit stack (no host recursion); it gives up, which the
// built-in reports as no match, after a budget of steps (kMinSteps, or
// kStepsPerByte per subject byte when that is more) or kMaxChoicePoints
// pending choice points. A star's round that consumed nothing does not go
// round again, so loops over bodies that can match empty end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/text.h"

namespace zav::rex {

constexpr size_t kMaxPatternLength = 64 * 1024;
constexpr int kMaxNesting = 100;
constexpr uint32_t kMaxRepeat = 10000;
constexpr uint32_t kMaxTransitions = 1u << 18;
constexpr uint64_t kMinSteps = 1u << 24;
constexpr uint64_t kStepsPerByte = 64;
constexpr size_t kMaxChoicePoints = 1u << 21;

enum NodeKind : uint8_t {
  kLiteral,      // one character: bytes[0..len)
  kLineStart,    // ^
  kLineEnd,      // $
  kClass,        // value: index into classes
  kConcat,       // left then right
  kAlternation,  // left, else right
  kStar,         // greedy star of left
  kLazyStar,     // lazy star of left
  kEmpty,        // matches without consuming
  kGroupOpen,    // value: group number
  kGroupClose,   // value: group number
};

struct Node {
  NodeKind kind;
  uint8_t len;       // literal length, 1 or 2
  uint8_t bytes[2];  // literal bytes
  int32_t value;     // group number or class index
  int32_t left = -1, right = -1;
};

// A bracket class, a backslash class or `.`, ready for matching.
struct CharClass {
  bool negated = false;
  std::array<uint8_t, 32> first{};  // single-byte items and ranges, judged on the first byte
  std::vector<std::array<uint8_t, 4>> pairs;  // double-byte items: lead lo, hi, trail lo, hi
  std::vector<std::array<uint16_t, 2>> mixed_ranges;  // single byte to double-byte, by value
};

struct Tree {
  std::vector<Node> nodes;
  std::vector<CharClass> classes;
  int32_t root = -1;
  int32_t groups = 0;
};

// False when the pattern exceeds a limit.
bool parse(const uint8_t* pattern, size_t len, Tree& tree);

enum TransitionKind : uint8_t {
  kMoveLiteral,
  kMoveClass,
  kMoveOpen,
  kMoveClose,
  kMoveEmpty,
  kMoveBack,  // an empty move from the end of a star's body back to its entry
};

struct Transition {
  TransitionKind kind;
  uint8_t len;
  uint8_t bytes[2];
  int32_t value;  // class index or group number
  uint32_t target;
};

struct Program {
  std::vector<uint32_t> first;  // state s has transitions [first[s], first[s + 1])
  std::vector<Transition> moves;
  std::vector<uint8_t> loop;  // 1 for the entry state of a star
  std::vector<CharClass> classes;
  int32_t groups = 0;     // parenthesised groups; results have groups + 1 entries
  bool anchored = false;  // the pattern starts with ^
  bool line_end = false;  // the pattern ends with $
  uint32_t states() const { return static_cast<uint32_t>(first.size() - 1); }
};

// False when the pattern exceeds a limit (the program is then unusable).
bool compile(const uint8_t* pattern, size_t len, Program& program);

constexpr uint32_t kUnset = 0xFFFFFFFF;

enum MatchResult { kNoMatch, kMatched, kGaveUp };

// Matches `subject` (len bytes, none of them zero). On kMatched, spans holds
// 2 × (groups + 1) byte offsets, start and end of the whole match and of
// each group; kUnset for a group that took no part.
MatchResult match(const Program& program, const uint8_t* subject, uint32_t len, bool fold_case,
                  uint32_t* spans);

// The character tests the matcher uses, for reference matchers in tests.
inline uint32_t char_length(const uint8_t* s, uint32_t pos, uint32_t len) {
  return is_cp932_lead(s[pos]) && pos + 1 < len ? 2 : 1;
}
bool class_matches(const CharClass& c, const uint8_t* s, uint32_t pos, uint32_t clen);
bool literal_matches(const uint8_t* bytes, uint8_t len, const uint8_t* s, uint32_t pos,
                     uint32_t clen, bool fold_case);

}  // namespace zav::rex
