/*
 * Tests the math built-ins through the LibTest fixture. They include the table sine, cosine and
 * arctangent on a 2048-unit turn with 65536 standing for one, and the seeded generator behind
 * srand, rand and random. The integer helpers and the float functions are covered too; float
 * arguments and results travel as single-precision bit patterns. Known generator outputs, exact
 * float results and fixed NaN bits pin every result to exact values. ftoa writes into an arena
 * buffer and raises the memory-access error at an uncommitted address.
 */
#include <cmath>

#include "lib/math_builtins.h"
#include "lib_fixture.h"

namespace zav::test {
namespace {

using Math = LibTest;

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// 512 units are 90°, and angles outside [0, 2048) wrap: -6144 lands on 0 and 2560 on 512.
TEST_F(Math, TableSineAndCosine) {
  struct Case {
    int32_t angle, sin, cos;
  } cases[] = {
      {0, 0, 65536},
      {512, 65536, 0},
      {1024, 0, -65536},
      {1536, -65536, 0},
      {2048, 0, 65536},
      {-512, -65536, 0},
      {256, 46340, 46340},  // sin 45° × 65536 =
                            // 46340.95
      {-2048 * 3, 0, 65536},
      {2048 + 512, 65536, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(bi::tsin, {u(c.angle)}), c.sin) << c.angle;
    EXPECT_EQ(call(bi::tcos, {u(c.angle)}), c.cos) << c.angle;
  }
  // The table holds a quarter turn beyond 2048 entries; index 2559 = 2048 + 511 must equal index
  // 511.
  EXPECT_EQ(sine_table(2559), sine_table(511));  // the extra quarter repeats the first
}

// tatan(x, y) gives the direction of (x, y) in the same 2048-unit turn, 256 per 45°. The origin
// gives 0, and extreme components must still land in the correct octant.
TEST_F(Math, ArctangentQuadrants) {
  struct Case {
    int32_t x, y, angle;
  } cases[] = {
      {1, 0, 0},
      {0, 1, 512},
      {-1, 0, 1024},
      {0, -1, 1536},
      {0, 0, 0},
      {1, 1, 256},
      {-1, 1, 768},
      {-1, -1, 1280},
      {1, -1, 1792},
      {100, 1, atan_table(2)},  // 256 / 100 = 2
      {INT32_MIN, 0, 1024},
      {INT32_MAX, INT32_MAX, 256},
      {0x40000000, 1, 0},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(call(bi::tatan, {u(c.x), u(c.y)}), c.angle) << c.x << "," << c.y;
  // The table is indexed by 256·y/x, so index 256 (y = x) is 45°, which is 256 units.
  EXPECT_EQ(atan_table(0), 0);
  EXPECT_EQ(atan_table(256), 256);
}

// Known outputs of the generator: the Mersenne Twister with the older 69069
// seeding (its first output from seed 5489 differs from the reference
// initialisation's 3499211612).
TEST_F(Math, GeneratorGivesItsKnownSequences) {
  // A zero entry means no expectation, so a seed can pin just its first output or skip the
  // thousandth.
  struct Case {
    uint32_t seed;
    uint32_t first[3];
    uint32_t thousandth;
  } cases[] = {
      {1, {3556162021u, 4012392791u, 221657543u}, 1033021715u},
      {4357, {2867219139u, 1585203162u, 3113124129u}, 0},
      {5489, {3526893021u, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    // Seeds the generator directly, bypassing the script handlers, so the raw 32-bit outputs are
    // compared.
    random_seed(k.seed);
    std::vector<uint32_t> got;
    for (int i = 0; i < 1000; ++i) got.push_back(random_next());
    for (int i = 0; i < 3; ++i) {
      if (k.first[i]) {
        EXPECT_EQ(got[i], k.first[i]) << k.seed << " output " << i;
      }
    }
    if (k.thousandth) {
      EXPECT_EQ(got[999], k.thousandth) << k.seed;
    }
  }
}

// Reseeding with the same value replays the same 2000 rand values, all non-negative. random's
// float stays within [0, 1].
TEST_F(Math, SrandRepeatsAndRangesHold) {
  std::vector<int32_t> a, b;
  call(bi::srand_, {1234});
  for (int i = 0; i < 2000; ++i) a.push_back(call(bi::rand_, {}));
  call(bi::srand_, {1234});
  for (int i = 0; i < 2000; ++i) b.push_back(call(bi::rand_, {}));
  EXPECT_EQ(a, b);
  for (int32_t v : a) EXPECT_GE(v, 0);
  call(bi::srand_, {0});  // from the tick count: still a working generator
  for (int i = 0; i < 1000; ++i) {
    float r = as_float(call(bi::random_, {0}));
    ASSERT_GE(r, 0.0f);
    ASSERT_LE(r, 1.0f);
  }
}

TEST_F(Math, RandomIsExactlyOneWhenTheLow24BitsAreAllOnes) {
  // Count the outputs up to the first whose low 24 bits are all set, then
  // replay the sequence and let random take that output.
  random_seed(99);
  // k counts the outputs before the first one whose low 24 bits are all set; the 2^30 bound stops
  // a search that never ends.
  uint64_t k = 0;
  while ((random_next() & 0xFFFFFF) != 0xFFFFFF) ASSERT_LT(++k, 1ull << 30);
  random_seed(99);
  // Reseeding with 99 and skipping k outputs leaves exactly that output for random, showing that
  // 1.0 itself is reachable.
  for (uint64_t i = 0; i < k; ++i) random_next();
  EXPECT_EQ(as_float(call(bi::random_, {0})), 1.0f);
}

TEST_F(Math, IntegerHelpers) {
  EXPECT_EQ(call(bi::abs_, {u(-5)}), 5);
  // The negation of INT32_MIN does not fit in 32 bits, so abs wraps back to INT32_MIN.
  EXPECT_EQ(call(bi::abs_, {u(INT32_MIN)}), INT32_MIN);
  EXPECT_EQ(call(bi::sgn, {u(-9)}), -1);
  EXPECT_EQ(call(bi::sgn, {0}), 0);
  EXPECT_EQ(call(bi::sgn, {77}), 1);
}

// Results are compared bit for bit. Where a function is transcendental, the expectation is the
// double result rounded once to float.
TEST_F(Math, FloatFunctionsReturnSinglePrecisionBitPatterns) {
  struct Case {
    BuiltinHandler h;
    float x, expect;
  } cases[] = {
      {bi::fabs_, -2.5f, 2.5f},
      {bi::sqrt_, 2.0f, std::sqrt(2.0f)},
      {bi::log_, 1.0f, 0.0f},
      {bi::exp_, 1.0f, static_cast<float>(M_E)},
      {bi::floor_, -1.5f, -2.0f},
      {bi::ceil_, -1.5f, -1.0f},
      {bi::sin_, 0.5f, static_cast<float>(std::sin(0.5))},
      {bi::cos_, 0.5f, static_cast<float>(std::cos(0.5))},
      {bi::tan_, 0.5f, static_cast<float>(std::tan(0.5))},
      {bi::asin_, 1.0f, static_cast<float>(M_PI / 2)},
      {bi::acos_, 1.0f, 0.0f},
      {bi::atan_, 1.0f, static_cast<float>(M_PI / 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(as_float(call(c.h, {f(c.x)})), c.expect) << c.x;
  EXPECT_EQ(as_float(call(bi::pow_, {f(2.0f), f(10.0f)})), 1024.0f);
  // Out-of-domain input yields NaN or infinity as a value; it is not a script error.
  EXPECT_TRUE(std::isnan(as_float(call(bi::sqrt_, {f(-1.0f)}))));
  EXPECT_TRUE(std::isinf(as_float(call(bi::log_, {f(0.0f)}))));
  EXPECT_TRUE(std::isnan(as_float(call(bi::asin_, {f(2.0f)}))));
}

// A NaN a float built-in returns has the bits of the arithmetic
// instructions' rule (x86-64's) on every host: made from numbers, the
// negative default; from NaN arguments, the first of them quieted (fabs
// clears the sign as it always does).
TEST_F(Math, FloatNansHaveTheSameBitsOnEveryHost) {
  // kSignaling has the quiet bit clear, and quieting sets it, so 0x7F812345 comes back as
  // 0x7FC12345.
  constexpr uint32_t kDefault = 0xFFC00000u, kQuiet = 0x7FC12345u, kNegQuiet = 0xFFC00ABCu,
                     kSignaling = 0x7F812345u, kInf = 0x7F800000u, kNegInf = 0xFF800000u;
  const struct {
    const char* what;
    BuiltinHandler h;
    uint32_t args[4];  // words past the handler's arguments are not read
    uint32_t want;
  } cases[] = {
      {"sqrt(-1)", bi::sqrt_, {f(-1.0f)}, kDefault},
      {"log(-1)", bi::log_, {f(-1.0f)}, kDefault},
      {"asin(2)", bi::asin_, {f(2.0f)}, kDefault},
      {"acos(-2)", bi::acos_, {f(-2.0f)}, kDefault},
      {"sin(inf)", bi::sin_, {kInf}, kDefault},
      {"cos(-inf)", bi::cos_, {kNegInf}, kDefault},
      {"tan(inf)", bi::tan_, {kInf}, kDefault},
      {"pow(-2, 0.5)", bi::pow_, {f(-2.0f), f(0.5f)}, kDefault},
      {"sqrt(NaN)", bi::sqrt_, {kNegQuiet}, kNegQuiet},
      {"exp(signaling NaN)", bi::exp_, {kSignaling}, 0x7FC12345u},
      {"fabs(NaN)", bi::fabs_, {kNegQuiet}, 0x7FC00ABCu},
      {"pow(NaN, 2)", bi::pow_, {kQuiet, f(2.0f)}, kQuiet},
      {"pow(2, NaN)", bi::pow_, {f(2.0f), kNegQuiet}, kNegQuiet},
      {"pow(NaN, signaling NaN)", bi::pow_, {kNegQuiet, kSignaling}, kNegQuiet},
      {"linear(inf, -inf, 0.5)", bi::linear, {kInf, kNegInf, f(0.5f)}, kDefault},
      {"linear(1, NaN, 0.5)", bi::linear, {f(1.0f), kQuiet, f(0.5f)}, kQuiet},
      {"linear(NaN, signaling NaN, 0.5)", bi::linear, {kNegQuiet, kSignaling, f(0.5f)}, kNegQuiet},
      {"bezier(0, 0, 0, NaN)", bi::bezier, {0, 0, 0, kSignaling}, 0x7FC12345u},
      {"neville(1, inf, -inf, 0.5)", bi::neville, {f(1.0f), kInf, kNegInf, f(0.5f)}, kDefault},
  };
  // All four words are passed on every call; initializers left unwritten are zero.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(call(c.h, {c.args[0], c.args[1], c.args[2], c.args[3]})),
              c.want)
        << std::hex << c.what;
  // A number from a NaN stays a number.
  EXPECT_EQ(as_float(call(bi::pow_, {kQuiet, f(0.0f)})), 1.0f);
}

// ftoa prints six decimals and spells out the largest float in full. That is 47 characters plus
// the terminator, which fits the 64-byte block.
TEST_F(Math, Ftoa) {
  Addr buf = block(64);
  EXPECT_EQ(call(bi::ftoa, {buf, f(3.25f)}), 1);
  EXPECT_EQ(text(buf), "3.250000");
  EXPECT_EQ(call(bi::ftoa, {buf, f(-3.4028235e38f)}), 1);
  EXPECT_EQ(text(buf), "-340282346638528859811704183484516925440.000000");
  // ftoa returns 1 after writing, and 0 at address 0x20, where the access error stops the script.
  EXPECT_EQ(call(bi::ftoa, {0x20, f(1.0f)}), 0);
  EXPECT_TRUE(took_access_error());
}

TEST_F(Math, CurveFormulas) {
  // linear(2, 6, 0.25) = 2 + 0.25 × (6 - 2) = 3; bezier at t = 1 gives its last point, 9.
  EXPECT_EQ(as_float(call(bi::linear, {f(2), f(6), f(0.25f)})), 3.0f);
  EXPECT_EQ(as_float(call(bi::bezier, {f(0), f(1), f(0), f(0.5f)})), 0.5f);
  EXPECT_EQ(as_float(call(bi::bezier, {f(1), f(5), f(9), f(1)})), 9.0f);
  // Neville through (0,a), (1,b), (2,c) at x = 2t: passes through all three.
  for (float t : {0.0f, 0.5f, 1.0f}) {
    float y = as_float(call(bi::neville, {f(1), f(4), f(9), f(t)}));
    // With a = 1, b = 4 and c = 9, the points lie on (x + 1)² with x = 2t.
    EXPECT_EQ(y, (2 * t + 1) * (2 * t + 1)) << t;
  }
  // Each step rounded to single precision.
  float a = 0.1f, b = 0.7f, c = 0.3f, t = 0.3f;
  float x = 2.0f * t;
  // This repeats Neville's scheme in float steps. p01 and p12 are the lines through neighbouring
  // points evaluated at x; they are then combined over the span of 2. A bit-exact match requires
  // the handler to round at each of these same steps.
  float p01 = b + (b - a) * (x - 1.0f);
  float p12 = c + (c - b) * (x - 2.0f);
  float expect = p12 + (x - 2.0f) * (p12 - p01) / 2.0f;
  EXPECT_EQ(call(bi::neville, {f(a), f(b), f(c), f(t)}), static_cast<int32_t>(f(expect)));
}

}  // namespace
}  // namespace zav::test
