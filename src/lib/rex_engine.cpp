/*
 * Compiles a cp932-aware regular expression into a backtracking NFA and runs it. parse builds a
 * Tree by recursive descent (alternation, sequence, quantified, atom), expanding counted repeats
 * into copies. compile lays the tree out as states joined by transitions, state 0 the start and 1
 * the accept, and packs each state's transitions into one range of moves indexed by first. match
 * tries each start position, or each line start when anchored, walking depth first with an
 * explicit choice stack and an undo trail for group spans, all under one step budget.
 */
#include "rex_engine.h"

#include <algorithm>
#include <cstring>

namespace zav::rex {
namespace {

constexpr uint8_t kCR = '\r', kLF = '\n';

// A 256-bit map in first: byte b >> 3, bit b & 7, so '0' (48) is byte 6, bit 0.
void set_bit(CharClass& c, unsigned b) { c.first[b >> 3] |= static_cast<uint8_t>(1u << (b & 7)); }
bool has_bit(const CharClass& c, unsigned b) { return c.first[b >> 3] >> (b & 7) & 1; }
void set_range(CharClass& c, unsigned lo, unsigned hi) {
  // The b < 256 test ends the loop after 255, where b <= hi alone would not; lo above hi sets
  // nothing.
  for (unsigned b = lo; b <= hi && b < 256; ++b) set_bit(c, b);
}

// The six backslash classes: d s w, and their upper-case negations.
bool is_class_letter(uint8_t c) { return c && std::strchr("dDsSwW", c); }
// letter | 0x20 lets the upper-case letter share its lower-case base; upper case negates. Bits are
// only added, so [\d\s] is the union, and byte 0 is never added either way.
void add_class_letter(CharClass& c, uint8_t letter) {
  CharClass base;
  switch (letter | 0x20) {
    case 'd': set_range(base, '0', '9'); break;
    case 's':
      for (uint8_t b : {'\t', '\r', '\n', ' '}) set_bit(base, b);
      break;
    default:  // w
      set_range(base, '0', '9');
      set_range(base, 'a', 'z');
      set_range(base, 'A', 'Z');
      set_bit(base, '_');
  }
  bool negate = letter >= 'A' && letter <= 'Z';
  for (unsigned b = 1; b < 256; ++b)
    if (has_bit(base, b) != negate) set_bit(c, b);
}

// One character of the pattern, escapes resolved.
struct Char {
  enum Kind { kByte, kDouble, kClassLetter } kind;
  uint8_t b0, b1;
  // A double-byte character's value is lead * 256 + trail, used for ranges that mix single and
  // double bytes.
  uint16_t value() const { return kind == kDouble ? static_cast<uint16_t>(b0 * 256 + b1) : b0; }
};

int hex_digit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  // | 0x20 makes A-F lower case; anything not hex gives -1.
  c |= 0x20;
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// ok turns false at a size or nesting limit; the partial tree is then thrown away by parse.
struct Parser {
  const uint8_t* p;
  size_t n;
  size_t i = 0;
  Tree& t;
  int depth = 0;
  bool ok = true;

  bool at(uint8_t c) const { return i < n && p[i] == c; }

  int32_t node(NodeKind kind, int32_t left = -1, int32_t right = -1, int32_t value = 0) {
    // At the limit it returns 0, which is a real node index, so callers must check ok.
    if (t.nodes.size() >= kMaxTransitions) {
      ok = false;
      return 0;
    }
    Node nd{kind, 0, {0, 0}, value, left, right};
    t.nodes.push_back(nd);
    return static_cast<int32_t>(t.nodes.size() - 1);
  }
  int32_t literal(const Char& c) {
    int32_t k = node(kLiteral);
    if (!ok) return k;
    Node& nd = t.nodes[k];
    nd.len = c.kind == Char::kDouble ? 2 : 1;
    nd.bytes[0] = c.b0;
    nd.bytes[1] = c.b1;
    return k;
  }
  int32_t class_node(CharClass&& c) {
    t.classes.push_back(std::move(c));
    return node(kClass, -1, -1, static_cast<int32_t>(t.classes.size() - 1));
  }

  // A character at p[i] (a backslash sequence, a double-byte character or a byte).
  Char read_char() {
    // A backslash at the very end is a literal backslash. \x takes at most two hex digits: "\x4"
    // gives 4 and "\x" with none gives 0. An escaped lead byte still pairs with the next byte; a
    // lead byte at the pattern's end stays single.
    uint8_t c = p[i++];
    if (c == '\\' && i < n) {
      uint8_t e = p[i++];
      if (is_class_letter(e)) return {Char::kClassLetter, e, 0};
      switch (e) {
        case 'n':
        case 'N': return {Char::kByte, kLF, 0};
        case 'r':
        case 'R': return {Char::kByte, kCR, 0};
        case 't':
        case 'T': return {Char::kByte, '\t', 0};
        case 'x':
        case 'X': {
          int v = 0;
          for (int k = 0; k < 2 && i < n && hex_digit(p[i]) >= 0; ++k)
            v = v * 16 + hex_digit(p[i++]);
          return {Char::kByte, static_cast<uint8_t>(v), 0};
        }
      }
      c = e;  // any other character stands for itself
    }
    if (is_cp932_lead(c) && i < n) return {Char::kDouble, c, p[i++]};
    return {Char::kByte, c, 0};
  }

  // A double-byte range keeps separate lead and trail ranges, each byte tested against its own in
  // class_matches; a range mixing byte kinds compares values.
  void add_range(CharClass& c, const Char& lo, const Char& hi) {
    if (lo.kind == Char::kByte && hi.kind == Char::kByte) {
      set_range(c, lo.b0, hi.b0);
    } else if (lo.kind == Char::kDouble && hi.kind == Char::kDouble) {
      c.pairs.push_back({lo.b0, hi.b0, lo.b1, hi.b1});
    } else {
      c.mixed_ranges.push_back({lo.value(), hi.value()});
    }
  }
  void add_item(CharClass& c, const Char& x) {
    if (x.kind == Char::kClassLetter)
      add_class_letter(c, x.b0);
    else
      add_range(c, x, x);
  }

  // After "[": [^] items ], where a "]" first is an item and an unclosed
  // class runs to the end of the pattern.
  int32_t bracket() {
    // "[]a]" holds "]" and "a"; "^" is only special first.
    CharClass c;
    if (at('^')) {
      c.negated = true;
      ++i;
    }
    for (bool first = true; i < n; first = false) {
      if (p[i] == ']' && !first) {
        ++i;
        break;
      }
      Char lo = read_char();
      // A "-" last in the class or before "]" is an item, not a range.
      if (lo.kind != Char::kClassLetter && i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
        ++i;
        Char hi = read_char();
        if (hi.kind == Char::kClassLetter) {  // [a-\d]: no range, three items
          add_item(c, lo);
          add_item(c, {Char::kByte, '-', 0});
          add_item(c, hi);
        } else {
          add_range(c, lo, hi);
        }
      } else {
        add_item(c, lo);
      }
    }
    return class_node(std::move(c));
  }

  // Groups are numbered by their "(" in pattern order, since the counter rises before the inner
  // part is parsed; a missing ")" is tolerated.
  int32_t atom() {
    uint8_t c = p[i];
    switch (c) {
      case '(': {
        ++i;
        if (++depth > kMaxNesting) {
          ok = false;
          return 0;
        }
        int32_t g = ++t.groups;
        int32_t inner = alternation();
        --depth;
        if (at(')')) ++i;
        return node(kConcat, node(kGroupOpen, -1, -1, g),
                    node(kConcat, inner, node(kGroupClose, -1, -1, g)));
      }
      case '.': {
        ++i;
        CharClass any;
        // Bytes 1..255, so with the lead-byte test in class_matches it takes any whole character,
        // double-byte ones included.
        set_range(any, 1, 255);
        return class_node(std::move(any));
      }
      case '[': ++i; return bracket();
      // Either anchor may appear anywhere, but the builder keeps it only at the pattern's start or
      // end.
      case '^': ++i; return node(kLineStart);
      case '$': ++i; return node(kLineEnd);
    }
    // A quantifier with nothing before it, such as a leading "*", is read here as a literal.
    Char ch = read_char();
    if (ch.kind == Char::kClassLetter) {
      CharClass k;
      add_class_letter(k, ch.b0);
      return class_node(std::move(k));
    }
    return literal(ch);
  }

  // Decimal digits at p[i]; false when there are none.
  bool number(uint32_t& v) {
    size_t start = i;
    v = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      // Capped at kMaxRepeat + 1 so a long count cannot overflow yet still fails the limit.
      v = std::min<uint32_t>(v * 10 + (p[i] - '0'), kMaxRepeat + 1);
      ++i;
    }
    return i > start;
  }

  // {m}, {m,}, {m,n} (m may be left out for 0) with an optional lazy "?"
  // after the "}"; false, with nothing read, when the braces hold no count.
  bool braces(uint32_t& m, uint32_t& max, bool& unbounded, bool& lazy) {
    // "{,3}" means {0,3}, "{3,}" is unbounded, "{}" is not a count and is then read as a literal
    // "{".
    size_t start = i++;
    bool valid = number(m);
    max = m;
    unbounded = false;
    if (at(',')) {
      ++i;
      unbounded = !number(max);
      valid = true;
    }
    if (!valid || !at('}')) {
      i = start;
      return false;
    }
    ++i;
    // This replaces the lazy flag quantified worked out from the character after the "{".
    lazy = at('?');
    if (lazy) ++i;
    return true;
  }

  // Right-nested: a, b, c become kind(a, kind(b, c)), which lets the builder walk a concatenation
  // without recursing; no items give an empty node.
  int32_t chain(NodeKind kind, const std::vector<int32_t>& items) {
    if (items.empty()) return node(kEmpty);
    int32_t r = items.back();
    for (size_t k = items.size() - 1; k-- > 0;) r = node(kind, items[k], r);
    return r;
  }

  int32_t optional(int32_t x, bool lazy) {
    int32_t e = node(kEmpty);
    // The order of the two alternatives sets the preference: greedy tries x first, lazy the empty
    // path.
    return lazy ? node(kAlternation, e, x) : node(kAlternation, x, e);
  }

  int32_t quantified() {
    int32_t x = atom();
    if (!ok || i >= n) return x;
    // One quantifier per atom: in "a**" the second "*" starts the next atom as a literal.
    bool lazy = i + 1 < n && p[i + 1] == '?';
    switch (p[i]) {
      case '*': i += lazy ? 2 : 1; return node(lazy ? kLazyStar : kStar, x);
      // The same node x appears twice; the builder builds it twice with separate states.
      case '+': i += lazy ? 2 : 1; return node(kConcat, x, node(lazy ? kLazyStar : kStar, x));
      case '?': i += lazy ? 2 : 1; return optional(x, lazy);
      case '{': {
        uint32_t m, max;
        bool unbounded;
        if (!braces(m, max, unbounded, lazy)) return x;
        // Checked after braces because number clamps rather than fails.
        if (m > kMaxRepeat || max > kMaxRepeat) {
          ok = false;
          return x;
        }
        // a{2,4} becomes a a a? a?, a{2,} becomes a a a*, and {0} leaves only an empty node.
        std::vector<int32_t> items(m, x);
        if (unbounded) items.push_back(node(lazy ? kLazyStar : kStar, x));
        for (uint32_t k = m; k < max && ok; ++k) items.push_back(optional(x, lazy));
        return chain(kConcat, items);
      }
    }
    return x;
  }

  int32_t sequence() {
    std::vector<int32_t> items;
    while (ok && i < n && p[i] != '|' && p[i] != ')') items.push_back(quantified());
    return chain(kConcat, items);
  }

  int32_t alternation() {
    std::vector<int32_t> alts{sequence()};
    while (ok && at('|')) {
      ++i;
      alts.push_back(sequence());
    }
    return chain(kAlternation, alts);
  }
};

// ---- NFA construction ----

struct Builder {
  // States 0 and 1 are the start and accept; new states count up from 2.
  const Tree& t;
  Program& prog;
  struct Pending {
    uint32_t from;
    Transition move;
  };
  std::vector<Pending> added;  // in order of addition
  uint32_t states = 2;
  bool ok = true;

  uint32_t new_state() { return states++; }
  void add(uint32_t from, Transition move) {
    if (added.size() >= kMaxTransitions) {
      ok = false;
      return;
    }
    added.push_back({from, move});
  }
  void empty(uint32_t a, uint32_t b) { add(a, {kMoveEmpty, 0, {0, 0}, 0, b}); }

  // Connects node k from state a to state b. A "^" not at state 0 or a "$" not at state 1 adds no
  // transition, so no path crosses it. anchored covers the whole program: in "^a|b" the b branch
  // is also tried only at line starts.
  void build(int32_t k, uint32_t a, uint32_t b) {
    while (ok) {
      const Node& nd = t.nodes[k];
      switch (nd.kind) {
        case kLiteral: return add(a, {kMoveLiteral, nd.len, {nd.bytes[0], nd.bytes[1]}, 0, b});
        case kClass: return add(a, {kMoveClass, 0, {0, 0}, nd.value, b});
        case kGroupOpen: return add(a, {kMoveOpen, 0, {0, 0}, nd.value, b});
        case kGroupClose: return add(a, {kMoveClose, 0, {0, 0}, nd.value, b});
        case kEmpty: return empty(a, b);
        case kLineStart:
          if (a == 0) {
            prog.anchored = true;
            empty(a, b);
          }
          return;
        case kLineEnd:
          if (b == 1) {
            prog.line_end = true;
            empty(a, b);
          }
          return;
        // The left part goes into a fresh state and the loop carries on with the right part from
        // there.
        case kConcat: {  // the right spine is walked here, not recursed
          uint32_t s = new_state();
          build(nd.left, a, s);
          a = s;
          k = nd.right;
          continue;
        }
        case kAlternation: {
          // The leftmost alternative is added last so that it is tried first.
          std::vector<int32_t> alts;
          for (; t.nodes[k].kind == kAlternation; k = t.nodes[k].right)
            alts.push_back(t.nodes[k].left);
          alts.push_back(k);
          // finish stores each state's transitions newest first, so building in reverse makes the
          // leftmost tried first.
          for (size_t j = alts.size(); j-- > 0 && ok;) build(alts[j], a, b);
          return;
        }
        case kStar:
        case kLazyStar: {
          // a reaches f by an empty move, the body runs from f to f1, f1 goes back to f, and f
          // exits to b. Built after the exit, a greedy body is tried first; a lazy one is built
          // before it, so the exit is.
          uint32_t f = new_state();
          uint32_t f1 = new_state();
          empty(a, f);
          add(f1, {kMoveBack, 0, {0, 0}, 0, f});
          if (nd.kind == kLazyStar) build(nd.left, f, f1);
          empty(f, b);
          if (nd.kind == kStar) build(nd.left, f, f1);
          if (prog.loop.size() <= f) prog.loop.resize(f + 1, 0);
          // Marks f so attempt records where each round starts; the back move is refused when a
          // round consumed nothing.
          prog.loop[f] = 1;
          return;
        }
      }
    }
  }

  // Each state's transitions, newest first.
  void finish() {
    prog.loop.resize(states, 0);
    prog.first.assign(states + 1, 0);
    for (const Pending& p : added) ++prog.first[p.from + 1];
    for (uint32_t s = 0; s < states; ++s) prog.first[s + 1] += prog.first[s];
    prog.moves.resize(added.size());
    std::vector<uint32_t> fill(prog.first.begin() + 1, prog.first.end());
    for (const Pending& p : added) prog.moves[--fill[p.from]] = p.move;
  }
};

}  // namespace

bool parse(const uint8_t* pattern, size_t len, Tree& tree) {
  tree = {};
  // Longer patterns fail without parsing.
  if (len > kMaxPatternLength) return false;
  Parser ps{pattern, len, 0, tree};
  tree.root = ps.alternation();  // a ")" at the top level ends the pattern
  return ps.ok;
}

bool compile(const uint8_t* pattern, size_t len, Program& prog) {
  prog = {};
  Tree tree;
  if (!parse(pattern, len, tree)) return false;
  Builder b{tree, prog, {}};
  b.build(tree.root, 0, 1);
  // The state count is checked after building, since states are made freely during it.
  if (!b.ok || b.states > kMaxTransitions) return false;
  b.finish();
  prog.classes = std::move(tree.classes);
  prog.groups = tree.groups;
  return true;
}

bool class_matches(const CharClass& c, const uint8_t* s, uint32_t pos, uint32_t clen) {
  // The bitmap sees only the first byte, so a double-byte character hits when its lead byte's bit
  // is set. pairs apply only to double-byte characters, mixed ranges to both. Negation flips the
  // result last, so [^x] also takes double-byte characters.
  bool hit = has_bit(c, s[pos]);
  if (!hit && clen == 2) {
    for (const auto& r : c.pairs)
      if (s[pos] >= r[0] && s[pos] <= r[1] && s[pos + 1] >= r[2] && s[pos + 1] <= r[3]) {
        hit = true;
        break;
      }
  }
  if (!hit && !c.mixed_ranges.empty()) {
    uint32_t v = clen == 2 ? s[pos] * 256u + s[pos + 1] : s[pos];
    for (const auto& r : c.mixed_ranges)
      if (v >= r[0] && v <= r[1]) {
        hit = true;
        break;
      }
  }
  return hit != c.negated;
}

bool literal_matches(const uint8_t* bytes, uint8_t len, const uint8_t* s, uint32_t pos,
                     uint32_t clen, bool fold_case) {
  // Double-byte literals must match both bytes exactly and never fold; folding covers only ASCII
  // letters.
  if (len == 2) return clen == 2 && s[pos] == bytes[0] && s[pos + 1] == bytes[1];
  uint8_t a = bytes[0], b = s[pos];
  if (a == b) return true;
  if (!fold_case) return false;
  auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; };
  uint8_t la = lower(a);
  return la >= 'a' && la <= 'z' && la == lower(b);
}

// ---- matching ----

namespace {

// next is the first transition of state not yet tried, and trail is the trail length to restore.
struct ChoicePoint {
  uint32_t state, pos, next, trail;
};
struct TrailEntry {
  uint32_t slot, old;
};

// Reused between calls; callers are serialised by the built-in lock.
thread_local std::vector<ChoicePoint> t_choices;
thread_local std::vector<TrailEntry> t_trail;
// Slots 2g and 2g+1 hold group g's start and end; after them one slot per state holds where its
// current loop round started.
thread_local std::vector<uint32_t> t_values;  // group spans, then round starts by state

struct Walk {
  const Program& prog;
  const uint8_t* s;
  uint32_t len;
  bool fold;
  // One budget for the whole match call, shared by every start position.
  uint64_t budget;
  uint32_t spans;  // slots of group spans before the loop marks

  void set(uint32_t slot, uint32_t v) {
    // The old value goes on the trail so a backtrack can restore it.
    t_trail.push_back({slot, t_values[slot]});
    t_values[slot] = v;
  }
  void unwind(size_t to) {
    while (t_trail.size() > to) {
      t_values[t_trail.back().slot] = t_trail.back().old;
      t_trail.pop_back();
    }
  }

  // One attempt from `start`; on success `end` is where the match ends.
  MatchResult attempt(uint32_t start, uint32_t& end) {
    t_choices.clear();
    uint32_t state = 0, pos = start, next;
    for (;;) {
      // Entering `state` at `pos`.
      if (budget-- == 0) return kGaveUp;
      if (state == 1) {
        // With a "$" the accept state holds only at the end or before a CR or LF.
        if (!prog.line_end || pos >= len || s[pos] == kCR || s[pos] == kLF) {
          end = pos;
          return kMatched;
        }
        goto fail;
      }
      if (prog.loop[state]) set(spans + state, pos);  // where this round starts
      next = prog.first[state];
    resume:
      for (; next < prog.first[state + 1]; ++next) {
        if (budget-- == 0) return kGaveUp;
        const Transition& m = prog.moves[next];
        uint32_t to = pos;
        // Stops empty loops: in (a*)* on "b", the inner star matches nothing and the outer round
        // would repeat forever.
        if (m.kind == kMoveBack && t_values[spans + m.target] == pos) continue;  // nothing consumed
        if (m.kind == kMoveLiteral || m.kind == kMoveClass) {
          // In a program with "$", no character consumes CR or LF, in any branch.
          if (pos >= len || (prog.line_end && (s[pos] == kCR || s[pos] == kLF))) continue;
          uint32_t clen = char_length(s, pos, len);
          bool hit = m.kind == kMoveLiteral ? literal_matches(m.bytes, m.len, s, pos, clen, fold)
                                            : class_matches(prog.classes[m.value], s, pos, clen);
          if (!hit) continue;
          to = pos + clen;
        }
        // Pushed before this transition's own set, so unwinding to the saved length also undoes
        // it.
        if (next + 1 < prog.first[state + 1]) {
          if (t_choices.size() >= kMaxChoicePoints) return kGaveUp;
          t_choices.push_back({state, pos, next + 1, static_cast<uint32_t>(t_trail.size())});
        }
        if (m.kind == kMoveOpen) set(2 * m.value, pos);
        if (m.kind == kMoveClose) set(2 * m.value + 1, pos);
        state = m.target;
        pos = to;
        goto entered;
      }
    fail:
      // No choices left: this start fails.
      if (t_choices.empty()) return kNoMatch;
      {
        ChoicePoint c = t_choices.back();
        t_choices.pop_back();
        unwind(c.trail);
        state = c.state;
        pos = c.pos;
        next = c.next;
      }
      goto resume;
    entered:;
    }
  }
};

}  // namespace

// spans must hold 2 * (groups + 1) values. A give-up is returned at once, without trying later
// starts; even patterns that match nothing fail on an empty subject.
MatchResult match(const Program& prog, const uint8_t* s, uint32_t len, bool fold_case,
                  uint32_t* spans) {
  if (len == 0) return kNoMatch;  // an empty subject never matches
  uint32_t nspans = 2 * static_cast<uint32_t>(prog.groups + 1);
  t_values.assign(nspans + prog.states(), kUnset);
  t_trail.clear();
  Walk w{prog, s, len, fold_case, std::max<uint64_t>(kMinSteps, kStepsPerByte * len), nspans};
  for (uint32_t p = 0; p < len;) {
    uint32_t end;
    MatchResult r = w.attempt(p, end);
    if (r == kMatched) {
      // Copied before unwind(0) resets every slot for the next start; spans 0 and 1 then take the
      // whole match.
      std::copy(t_values.begin(), t_values.begin() + nspans, spans);
      spans[0] = p;
      spans[1] = end;
    }
    w.unwind(0);
    if (r != kNoMatch) return r;
    if (!prog.anchored) {
      p += char_length(s, p, len);  // never start inside a double-byte character
      continue;
    }
    // The start of the next line: past the rest of this one, one CR, then
    // any run of CR and LF.
    while (p < len && s[p] != kCR && s[p] != kLF) ++p;
    if (p < len && s[p] == kCR) ++p;
    while (p < len && (s[p] == kCR || s[p] == kLF)) ++p;
  }
  return kNoMatch;
}

}  // namespace zav::rex
