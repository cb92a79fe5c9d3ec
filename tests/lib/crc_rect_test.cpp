/*
 * Tests the CRC and rectangle script built-ins by calling their handlers directly through the
 * LibTest fixture. Data and rectangles are placed in arena blocks that the fixture frees
 * afterwards. The CRC cases fix the check values, show that a zero or negative length reads no
 * bytes, and show that reading past committed memory raises the memory-access error. The rectangle
 * cases read every result back as four int32 words (left, top, right, bottom). They cover setters,
 * moves, containment, intersection and union, edges that wrap, a destination that is also a
 * source, and bad addresses that must leave everything untouched.
 */
#include "lib/crc_builtins.h"
#include "lib/rect_builtins.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

using Crc = LibTest;

// Lengths of 0 and -5 both hash no bytes. Those rows therefore get the empty-input results (0 for
// crc32, 0xFFFF0000 for crc16) whatever the string holds.
TEST_F(Crc, CheckValuesAndEmptyData) {
  struct Case {
    std::string data;
    int32_t length;
    uint32_t crc16, crc32;
  } cases[] = {
      {"123456789", 9, 0xFFFFD64E, 0xFC891918},  // GENIBUS with the upper half set; BZIP2
      {"", 0, 0xFFFF0000, 0},
      {"abc", 0, 0xFFFF0000, 0},
      {"abc", -5, 0xFFFF0000, 0},  // no bytes for a negative length
      {"a", 1, 0xFFFF6288, 0x19939B6B},
  };
  for (const Case& c : cases) {
    Addr a = str(c.data);
    // The signed length is passed as its two's-complement word, so -5 arrives as 0xFFFFFFFB and
    // must still count as no bytes.
    EXPECT_EQ(static_cast<uint32_t>(call(bi::crc32, {a, static_cast<uint32_t>(c.length)})), c.crc32)
        << c.data;
    EXPECT_EQ(static_cast<uint32_t>(call(bi::crc16, {a, static_cast<uint32_t>(c.length)})), c.crc16)
        << c.data;
  }
  // The upper half is set for every input.
  Addr a = str("some bytes");
  EXPECT_EQ(static_cast<uint32_t>(call(bi::crc16, {a, 10})) >> 16, 0xFFFFu);
}

// Address 0x20, and a 16-byte block read for 0x7FFFFFFF bytes, both reach uncommitted memory. Each
// call returns 0. took_access_error also clears the stop, so the next check starts from a running
// script.
TEST_F(Crc, DataOutsideCommittedMemoryStopsTheScript) {
  EXPECT_EQ(call(bi::crc32, {0x20, 4}), 0);
  EXPECT_TRUE(took_access_error());
  Addr a = block(16);
  EXPECT_EQ(call(bi::crc16, {a, 0x7FFFFFFF}), 0);
  EXPECT_TRUE(took_access_error());
  // With length 0, even address 0 is never read: the result is the empty crc16 and no report is
  // raised.
  EXPECT_EQ(call(bi::crc16, {0, 0}), static_cast<int32_t>(0xFFFF0000));  // no bytes, nothing read
  EXPECT_TRUE(clean());
}

class Rect : public LibTest {
 protected:
  // Writes four consecutive int32 words (l, t, r, b) into a fresh 16-byte block; fields reads the
  // same layout back.
  Addr rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    Addr a = block(16);
    int32_t v[4] = {l, t, r, b};
    std::memcpy(arena::host(a), v, 16);
    return a;
  }
  static std::vector<int32_t> fields(Addr a) {
    int32_t v[4];
    std::memcpy(v, arena::host(a), 16);
    return {v[0], v[1], v[2], v[3]};
  }
  using V = std::vector<int32_t>;
  // Turns a negative coordinate into the argument word that call takes, e.g. u(-3) is 0xFFFFFFFD.
  static uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
};

TEST_F(Rect, SettersAndMoves) {
  Addr r = block(16);
  EXPECT_NE(call(bi::rc_set, {r, 1, 2, 3, 4}), 0);
  EXPECT_EQ(fields(r), (V{1, 2, 3, 4}));
  // rc_setwh takes left, top, width and height. Right is 10 + 5 = 15 and bottom is 20 + (-3) = 17,
  // so the bottom lies above the top.
  EXPECT_NE(call(bi::rc_setwh, {r, 10, 20, 5, u(-3)}), 0);
  EXPECT_EQ(fields(r), (V{10, 20, 15, 17}));
  EXPECT_NE(call(bi::rc_check, {r}), 0);  // negative height: empty
  // Both edges on each axis shift: (10, 20, 15, 17) moved by (-10, 1) becomes (0, 21, 5, 18).
  EXPECT_NE(call(bi::rc_move, {r, u(-10), 1}), 0);
  EXPECT_EQ(fields(r), (V{0, 21, 5, 18}));
  // Left and right move out by 2 and top and bottom move in by 1: (0, 21, 5, 18) becomes (-2, 22,
  // 7, 17).
  EXPECT_NE(call(bi::rc_inflate, {r, 2, u(-1)}), 0);
  EXPECT_EQ(fields(r), (V{-2, 22, 7, 17}));
  Addr d = block(16);
  EXPECT_NE(call(bi::rc_copy, {d, r}), 0);
  EXPECT_EQ(fields(d), fields(r));
  EXPECT_NE(call(bi::rc_empty, {d}), 0);
  EXPECT_EQ(fields(d), (V{0, 0, 0, 0}));
  // Edges wrap instead of overflowing.
  EXPECT_NE(call(bi::rc_setwh, {r, 0x7FFFFFFF, 0, 1, 1}), 0);
  // Right is 0x7FFFFFFF + 1, which wraps to INT32_MIN.
  EXPECT_EQ(fields(r)[2], INT32_MIN);
}

// A point is inside when left <= x < right and top <= y < bottom. For (0, 0, 10, 5) that admits
// (9, 4) but not (10, 0) or (0, 5).
TEST_F(Rect, ContainsByTheExclusiveEdgeRule) {
  Addr r = rect(0, 0, 10, 5);
  struct Case {
    int32_t x, y;
    bool in;
  } cases[] = {{0, 0, true},  {9, 4, true},   {10, 0, false},
               {0, 5, false}, {-1, 2, false}, {5, 2, true}};
  for (const Case& c : cases)
    EXPECT_EQ(call(bi::rc_in, {r, u(c.x), u(c.y)}) != 0, c.in) << c.x << "," << c.y;
}

// Each destination starts as (7, 7, 7, 7), so a result that clears it to zero is visible.
TEST_F(Rect, IntersectionAndUnion) {
  Addr d = rect(7, 7, 7, 7);
  EXPECT_NE(call(bi::rc_intersect, {d, rect(0, 0, 10, 10), rect(5, 5, 20, 20)}), 0);
  EXPECT_EQ(fields(d), (V{5, 5, 10, 10}));
  // Touching along an edge: empty, and dst all zero.
  d = rect(7, 7, 7, 7);
  EXPECT_EQ(call(bi::rc_intersect, {d, rect(0, 0, 10, 10), rect(10, 0, 20, 10)}), 0);
  EXPECT_EQ(fields(d), (V{0, 0, 0, 0}));

  Addr a = rect(1, 2, 3, 4);
  // An all-zero source is empty, so the union is just the other rectangle.
  EXPECT_NE(call(bi::rc_union, {d, rect(0, 0, 0, 0), a}), 0);
  EXPECT_EQ(fields(d), (V{1, 2, 3, 4}));
  EXPECT_NE(call(bi::rc_union, {d, a, rect(5, 5, 5, 9)}), 0);  // the empty one is ignored
  EXPECT_EQ(fields(d), (V{1, 2, 3, 4}));
  // The union takes the smaller left and top and the larger right and bottom: (1, 2, 3, 4) with
  // (-1, 3, 2, 10) gives (-1, 2, 3, 10).
  EXPECT_NE(call(bi::rc_union, {d, a, rect(-1, 3, 2, 10)}), 0);
  EXPECT_EQ(fields(d), (V{-1, 2, 3, 10}));
  d = rect(7, 7, 7, 7);
  // Both sources are empty (one is inverted, the other has zero width), so the call returns 0 and
  // zeroes the destination.
  EXPECT_EQ(call(bi::rc_union, {d, rect(3, 3, 1, 1), rect(0, 0, 0, 9)}), 0);
  EXPECT_EQ(fields(d), (V{0, 0, 0, 0}));
  // The destination may be one of the sources.
  EXPECT_NE(call(bi::rc_intersect, {a, a, rect(2, 0, 9, 9)}), 0);
  // The unions wrote only d, so a still holds (1, 2, 3, 4); its overlap with (2, 0, 9, 9) is (2,
  // 2, 3, 4).
  EXPECT_EQ(fields(a), (V{2, 2, 3, 4}));
}

// Null, a low address and one near the top of the address space are tried in every pointer slot in
// turn. Every handler except rc_check returns 0, r keeps its values, and clean() shows that no
// error was raised.
TEST_F(Rect, NullAndWildAddressesReturnZeroAndTouchNothing) {
  Addr r = rect(1, 2, 3, 4);
  for (Addr bad : {0u, 0x20u, 0xFFFFFFF0u}) {
    EXPECT_EQ(call(bi::rc_empty, {bad}), 0);
    EXPECT_EQ(call(bi::rc_set, {bad, 1, 2, 3, 4}), 0);
    EXPECT_EQ(call(bi::rc_setwh, {bad, 1, 2, 3, 4}), 0);
    EXPECT_EQ(call(bi::rc_copy, {bad, r}), 0);
    EXPECT_EQ(call(bi::rc_copy, {r, bad}), 0);
    EXPECT_EQ(call(bi::rc_move, {bad, 1, 1}), 0);
    EXPECT_EQ(call(bi::rc_inflate, {bad, 1, 1}), 0);
    EXPECT_EQ(call(bi::rc_in, {bad, 0, 0}), 0);
    for (int k = 0; k < 3; ++k) {
      uint32_t w[3] = {r, r, r};
      w[k] = bad;
      EXPECT_EQ(call(bi::rc_intersect, {w[0], w[1], w[2]}), 0);
      EXPECT_EQ(call(bi::rc_union, {w[0], w[1], w[2]}), 0);
    }
    EXPECT_NE(call(bi::rc_check, {bad}), 0);  // nothing there: empty
  }
  EXPECT_EQ(fields(r), (V{1, 2, 3, 4}));
  EXPECT_TRUE(clean());
}

}  // namespace
}  // namespace zav::test
