#include "math_builtins.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "vm/builtin.h"
#include "vm/float_nan.h"
#include "vm/threads.h"

namespace zav {
namespace {

constexpr int kSineSize = 2560;  // a turn and a quarter: cosine needs no wrap
constexpr int kAtanSize = 257;

int32_t g_sine[kSineSize];
int32_t g_atan[kAtanSize];
std::once_flag g_tables_once;

// Truncation toward zero of a value the exact mathematics makes a whole
// number (sin at a quarter turn, atan(1) × 1024 / π) must not fall one short
// because the double came out a hair below it.
int32_t toward_zero(double v) {
  double r = std::nearbyint(v);
  if (std::fabs(v - r) < 1e-9) return static_cast<int32_t>(r);
  return static_cast<int32_t>(std::trunc(v));
}

void build_tables() {
  for (int i = 0; i < kSineSize; ++i)
    g_sine[i] = toward_zero(std::sin(i * 2 * M_PI / 2048) * 65536);
  for (int i = 0; i < kAtanSize; ++i) g_atan[i] = toward_zero(std::atan(i / 256.0) * 1024 / M_PI);
}

// MT19937 with the 69069 seeding; index 625 means never seeded.
constexpr int kN = 624, kM = 397;
uint32_t g_mt[kN];
int g_mt_index = kN + 1;

void twist() {
  for (int i = 0; i < kN; ++i) {
    uint32_t y = (g_mt[i] & 0x80000000u) | (g_mt[(i + 1) % kN] & 0x7FFFFFFFu);
    g_mt[i] = g_mt[(i + kM) % kN] ^ (y >> 1) ^ (y & 1 ? 0x9908B0DFu : 0);
  }
  g_mt_index = 0;
}

float word_float(Addr args, int k) { return arg_f32(args, k); }

// A float built-in of one argument computed in double and rounded once.
template <double (*F)(double)>
int32_t unary(Addr args) {
  float x = word_float(args, 0);
  return static_cast<int32_t>(float_fn_result(arg_u32(args, 0), static_cast<float>(F(x))));
}

// A curve's value through float_op_result's rule: a NaN it gives is its
// first NaN argument quieted, the default NaN when it made one from numbers.
int32_t curve_result(Addr args, int n, float r) {
  if (r == r) return float_result(r);
  for (int k = 0; k < n; ++k)
    if (is_nan_bits(arg_u32(args, k))) return static_cast<int32_t>(arg_u32(args, k) | 0x00400000u);
  return static_cast<int32_t>(kDefaultNan);
}

}  // namespace

void build_math_tables() { std::call_once(g_tables_once, build_tables); }

int32_t sine_table(int i) {
  build_math_tables();
  return g_sine[i];
}
int32_t atan_table(int i) {
  build_math_tables();
  return g_atan[i];
}

void random_seed(uint32_t x) {
  for (uint32_t& w : g_mt) {
    w = x & 0xFFFF0000u;
    x = 69069 * x + 1;
    w |= x >> 16;
    x = 69069 * x + 1;
  }
  g_mt_index = kN;
}

uint32_t random_next() {
  if (g_mt_index >= kN) {
    if (g_mt_index == kN + 1) random_seed(4357);
    twist();
  }
  uint32_t y = g_mt[g_mt_index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

float linear_f(float a, float b, float t) { return a + (b - a) * t; }

float bezier_f(float a, float b, float c, float t) {
  float u = 1.0f - t;
  return u * u * a + 2.0f * t * u * b + t * t * c;
}

float neville_f(float a, float b, float c, float t) {
  float x = 2.0f * t;
  float p01 = b + (b - a) * (x - 1.0f);
  float p12 = c + (c - b) * (x - 2.0f);
  return p12 + (x - 2.0f) * (p12 - p01) / 2.0f;
}

namespace bi {

int32_t srand_(Addr args) {
  uint32_t seed = arg_u32(args, 0);
  random_seed(seed ? seed : tick_count());
  return 1;
}

int32_t rand_(Addr) { return static_cast<int32_t>(random_next() & 0x7FFFFFFFu); }

int32_t random_(Addr) {
  return float_result(static_cast<float>((random_next() & 0xFFFFFFu) / 16777215.0));
}

int32_t abs_(Addr args) {
  uint32_t x = arg_u32(args, 0);
  return static_cast<int32_t>(static_cast<int32_t>(x) < 0 ? 0u - x : x);  // INT_MIN stays
}

int32_t sgn(Addr args) {
  int32_t x = arg_i32(args, 0);
  return x > 0 ? 1 : x < 0 ? -1 : 0;
}

int32_t tsin(Addr args) { return sine_table(arg_i32(args, 0) & 0x7FF); }
int32_t tcos(Addr args) { return sine_table((arg_u32(args, 0) + 512) & 0x7FF); }

// Magnitudes are taken in 64 bits: the most negative word and products such
// as |x| × 256 must not overflow into an index outside the table.
int32_t tatan(Addr args) {
  int64_t x = arg_i32(args, 0), y = arg_i32(args, 1);
  if (x == 0 && y == 0) return 0;
  int64_t ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
  int32_t c = ax < ay ? 512 - atan_table(static_cast<int>(ax * 256 / ay))
                      : atan_table(static_cast<int>(ay * 256 / ax));
  int32_t d = x > 0 ? c : 1024 - c;
  return (y > 0 ? d : -d) & 0x7FF;
}

int32_t fabs_(Addr args) { return unary<std::fabs>(args); }
int32_t sqrt_(Addr args) { return unary<std::sqrt>(args); }
int32_t log_(Addr args) { return unary<std::log>(args); }
int32_t exp_(Addr args) { return unary<std::exp>(args); }
int32_t floor_(Addr args) { return unary<std::floor>(args); }
int32_t ceil_(Addr args) { return unary<std::ceil>(args); }
int32_t sin_(Addr args) { return unary<std::sin>(args); }
int32_t cos_(Addr args) { return unary<std::cos>(args); }
int32_t tan_(Addr args) { return unary<std::tan>(args); }
int32_t asin_(Addr args) { return unary<std::asin>(args); }
int32_t acos_(Addr args) { return unary<std::acos>(args); }
int32_t atan_(Addr args) { return unary<std::atan>(args); }

int32_t pow_(Addr args) {
  float r = static_cast<float>(std::pow(double{word_float(args, 0)}, double{word_float(args, 1)}));
  return static_cast<int32_t>(float_op_result(arg_u32(args, 0), arg_u32(args, 1), r));
}

// The buffer has no failure value to give: a bad one is the script's
// memory-access error.
int32_t ftoa(Addr args) {
  char text[64];
  int n = std::snprintf(text, sizeof text, "%f", double{word_float(args, 1)});
  if (n < 0 || !script_write(arg_u32(args, 0), text, static_cast<uint32_t>(n) + 1))
    return memory_error();
  return 1;
}

int32_t linear(Addr args) {
  return curve_result(args, 3,
                      linear_f(word_float(args, 0), word_float(args, 1), word_float(args, 2)));
}
int32_t bezier(Addr args) {
  return curve_result(
      args, 4,
      bezier_f(word_float(args, 0), word_float(args, 1), word_float(args, 2), word_float(args, 3)));
}
int32_t neville(Addr args) {
  return curve_result(args, 4,
                      neville_f(word_float(args, 0), word_float(args, 1), word_float(args, 2),
                                word_float(args, 3)));
}

}  // namespace bi
}  // namespace zav
