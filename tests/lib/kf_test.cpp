/*
 * Tests the key-frame built-ins. A track is an array of 16-byte keys whose first two words are a
 * float time and value. kf_calc fills a per-key coefficient at offset 8, and kf_getkey
 * interpolates at a time by a type number. Floats cross every call as bit patterns via f and
 * as_float. The cases cover interval lookup, the end values that every type gives, each type
 * checked against the math library's formulas, divided-difference coefficients, Hermite tangents,
 * and tracks whose address or count cannot be read.
 */
#include <cmath>

#include "lib/kf_builtins.h"
#include "lib/math_builtins.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

class KeyFrames : public LibTest {
 protected:
  // A track of {time, value} keys, coefficients and work zero.
  Addr track(std::initializer_list<std::pair<float, float>> keys) {
    // 16 zeroed bytes per key, so coefficient and work words stay zero until kf_calc. kf_setkey
    // returns 1 for each key it writes.
    Addr a = block(16 * static_cast<uint32_t>(keys.size()));
    uint32_t i = 0;
    for (auto [t, v] : keys) EXPECT_EQ(call(bi::kf_setkey, {a + 16 * i++, f(t), f(v)}), 1);
    return a;
  }
  // The type is passed as a word, so -1 arrives as 0xFFFFFFFF.
  float get(Addr keys, uint32_t n, float t, int32_t type) {
    return as_float(call(bi::kf_getkey, {keys, n, f(t), static_cast<uint32_t>(type)}));
  }
};

TEST_F(KeyFrames, SetKeyStoresTimeAndValue) {
  Addr k = track({{1.5f, -2.0f}});
  EXPECT_EQ(as_float(static_cast<int32_t>(word(k))), 1.5f);
  EXPECT_EQ(as_float(static_cast<int32_t>(word(k + 4))), -2.0f);
}

// kf_getindex returns the i with t_i <= t < t_(i+1). The last key's time, any time outside the
// track, and a track of fewer than two keys all give -1.
TEST_F(KeyFrames, IntervalIndex) {
  Addr k = track({{0, 0}, {1, 0}, {2, 0}, {4, 0}});
  struct Case {
    float t;
    int32_t index;
  } cases[] = {{0, 0}, {0.5f, 0}, {1, 1}, {3.9f, 2}, {4, -1}, {5, -1}, {-1, -1}, {2, 2}};
  for (const Case& c : cases) EXPECT_EQ(call(bi::kf_getindex, {k, 4, f(c.t)}), c.index) << c.t;
  EXPECT_EQ(call(bi::kf_getindex, {k, 1, f(0)}), -1);  // one key: no interval
  EXPECT_EQ(call(bi::kf_getindex, {k, 0, f(0)}), -1);
}

// kf_calc runs first so that coefficient-based types have their data. At or before the first key
// every type yields 10; at or after the last it yields 5.
TEST_F(KeyFrames, BoundariesGiveTheEndValuesForEveryType) {
  Addr k = track({{1, 10}, {2, 20}, {3, 5}});
  call(bi::kf_calc, {k, 3});
  for (int type = 0; type <= 9; ++type) {
    EXPECT_EQ(get(k, 3, 0.5f, type), 10.0f) << type;
    EXPECT_EQ(get(k, 3, 1, type), 10.0f) << type;
    EXPECT_EQ(get(k, 3, 3, type), 5.0f) << type;  // exactly the last key's time
    EXPECT_EQ(get(k, 3, 7, type), 5.0f) << type;
  }
}

// t = 0.5 in [0, 2] gives a fraction of 0.25 on a rise from 2 to 6. Types 5 to 8 are checked
// against neville_f and bezier_f with the listed control values. Types 10 and -1 give 0.
TEST_F(KeyFrames, EachTypeInsideAnInterval) {
  Addr k = track({{0, 2}, {2, 6}, {4, 0}});
  // This local f hides the fixture's f(float) for the rest of the test, so the cases build their
  // expected floats directly.
  float f = 0.25f;  // t = 0.5 in [0, 2]
  struct Case {
    int type;
    float value;
  } cases[] = {
      {0, 2.0f},
      {1, 2.0f + f * 4},
      {2, 2.0f + f * f * 4},
      {3, 2.0f + std::sqrt(f) * 4},
      {5, neville_f(2, 6, 6, f)},
      {6, neville_f(2, 2, 6, f)},
      {7, bezier_f(2, 6, 6, f)},
      {8, bezier_f(2, 2, 6, f)},
      {10, 0.0f},
      {-1, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(get(k, 3, 0.5f, c.type), c.value) << c.type;
}

TEST_F(KeyFrames, PolynomialThroughEveryKeyAfterCalc) {
  Addr k = track({{0, 0}, {1, 1}, {2, 4}, {3, 9}});  // y = t²
  // kf_calc returns 1. Type 4 then evaluates the polynomial through all four keys, which is exact
  // for t² between the keys.
  EXPECT_EQ(call(bi::kf_calc, {k, 4}), 1);
  for (float t : {0.5f, 1.5f, 2.25f}) EXPECT_FLOAT_EQ(get(k, 4, t, 4), t * t) << t;
  // Coefficients are the divided differences f[t0..tj]: 0, 1, 1, 0.
  float expect[] = {0, 1, 1, 0};
  for (uint32_t j = 0; j < 4; ++j)
    EXPECT_FLOAT_EQ(as_float(static_cast<int32_t>(word(k + 16 * j + 8))), expect[j]) << j;
}

// Type 9 is a cubic Hermite in the fraction fr. h weights y1, and h10 and h11 weight the tangents
// m0 and m1. d is y1 - y0: 3 in the first interval, 4 in the last.
TEST_F(KeyFrames, HermiteTangentsAndFlatIntervals) {
  Addr k = track({{0, 0}, {1, 3}, {2, 3}, {4, 7}});
  // Equal neighbours: y0 across the whole interval.
  for (float t : {1.0f, 1.3f, 1.99f}) EXPECT_EQ(get(k, 4, t, 9), 3.0f) << t;
  // Interval 0 has no key before it: m0 = d; m1 = ((t1-t0)/(t2-t0))(y2-y0).
  float fr = 0.5f, d = 3, m0 = d, m1 = (1.0f / 2.0f) * (3 - 0);
  float h = 3 * fr * fr - 2 * fr * fr * fr, h10 = fr * fr * fr - 2 * fr * fr + fr,
        h11 = fr * fr * fr - fr * fr;
  // At t = 0.5: h = 0.5, h10 = 0.125, h11 = -0.125, m0 = 3, m1 = 1.5, giving 1.5 + 0.375 - 0.1875
  // = 1.6875.
  EXPECT_FLOAT_EQ(get(k, 4, 0.5f, 9), (1 - h) * 0 + h * 3 + h10 * m0 + h11 * m1);
  // The last interval has no key after it: m1 = d; m0 = ((t1-t0)/(t1-t(i-1)))(y1-y(i-1)).
  fr = 0.5f, d = 4, m1 = d, m0 = (2.0f / 3.0f) * (7 - 3);
  h = 3 * fr * fr - 2 * fr * fr * fr, h10 = fr * fr * fr - 2 * fr * fr + fr,
  h11 = fr * fr * fr - fr * fr;
  // t = 3 is halfway through [2, 4]: 1.5 + 3.5 + 0.125 × 8/3 - 0.125 × 4 ≈ 4.8333.
  EXPECT_FLOAT_EQ(get(k, 4, 3.0f, 9), (1 - h) * 3 + h * 7 + h10 * m0 + h11 * m1);
}

// Each bad address makes its call return a failure value (0.0, -1 or 0), and clean() shows that no
// error was raised. On a real track, counts of 0, -3 as a word, and 0x10000000 (16-byte keys
// spanning 2^32 bytes) also give 0.
TEST_F(KeyFrames, NullOrUnreadableTracks) {
  Addr k = track({{0, 1}, {1, 2}});
  for (Addr bad : {0u, 0x20u, 0xFFFFFFF0u}) {
    EXPECT_EQ(get(bad, 2, 0.5f, 1), 0.0f);
    EXPECT_EQ(call(bi::kf_getindex, {bad, 2, f(0.5f)}), -1);
    EXPECT_EQ(call(bi::kf_calc, {bad, 2}), 0);
    EXPECT_EQ(call(bi::kf_setkey, {bad, f(1), f(1)}), 0);
  }
  EXPECT_EQ(get(k, 0, 0.5f, 1), 0.0f);
  EXPECT_EQ(get(k, static_cast<uint32_t>(-3), 0.5f, 1), 0.0f);
  EXPECT_EQ(get(k, 0x10000000, 0.5f, 1), 0.0f);  // a count running far past the block
  EXPECT_TRUE(clean());
}

}  // namespace
}  // namespace zav::test
