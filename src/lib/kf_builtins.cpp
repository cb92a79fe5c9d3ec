// The interpolator reads and writes the keys in place; script arrays need
// not be aligned, so every field goes through memcpy.
#include "kf_builtins.h"

#include <cmath>
#include <cstring>

#include "math_builtins.h"
#include "vm/builtin.h"

namespace zav {
namespace {

// Each key is four 32-bit floats (16 bytes); field f sits at byte 4 × f of its key.
constexpr uint32_t kKeySize = 16;
enum Field { kTime = 0, kValue = 1, kCoefficient = 2, kWork = 3 };

// A view of n keys in script memory. track_of has already checked all 16 × n bytes; get and set do
// no bounds check, so callers keep i in 0..n-1.
struct Track {
  uint8_t* base;
  int32_t n;
  float get(int32_t i, Field f) const {
    float v;
    std::memcpy(&v, base + uint64_t{kKeySize} * static_cast<uint32_t>(i) + 4 * f, 4);
    return v;
  }
  void set(int32_t i, Field f, float v) const {
    std::memcpy(base + uint64_t{kKeySize} * static_cast<uint32_t>(i) + 4 * f, &v, 4);
  }
  float time(int32_t i) const { return get(i, kTime); }
  float value(int32_t i) const { return get(i, kValue); }
};

// The track at args[0] with args[1] keys; false for a null or unreadable
// track or a count below 1.
bool track_of(Addr args, Track& t) {
  Addr a = arg_u32(args, 0);
  int32_t n = arg_i32(args, 1);
  // A count below 1 skips the span check. The byte count is a 64-bit product, so a huge count
  // cannot wrap to a small span.
  uint8_t* keys = n < 1 ? nullptr : script_span_w(a, uint64_t{kKeySize} * static_cast<uint32_t>(n));
  if (a == 0 || !keys) return false;
  t = {keys, n};
  return true;
}

// Binary search for the i with time(i) <= t < time(i + 1), which needs keys ordered by time.
// Example: times 0, 1, 2 and t = 1.5 give mid 1, then 1. With t = 2, lo moves to 2, the last key,
// so the result is -1.
int32_t interval(const Track& k, float t) {
  int32_t lo = 0, hi = k.n - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (t < k.time(mid)) {
      hi = mid - 1;
    } else if (mid == k.n - 1) {
      return -1;  // no interval starts at the last key
    } else if (t >= k.time(mid + 1)) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// The tangents are central differences rescaled to this interval's width. At either end of the
// track a tangent falls back to d, the interval's own rise. 1 - h, h, h10 and h11 are the four
// cubic Hermite basis weights.
float hermite(const Track& k, int32_t i, float f) {
  float t0 = k.time(i), t1 = k.time(i + 1);
  float y0 = k.value(i), y1 = k.value(i + 1);
  float d = y1 - y0;
  float m1 = i + 2 < k.n ? ((t1 - t0) / (k.time(i + 2) - t0)) * (k.value(i + 2) - y0) : d;
  float m0 = i > 0 ? ((t1 - t0) / (t1 - k.time(i - 1))) * (y1 - k.value(i - 1)) : d;
  float f2 = f * f, f3 = f2 * f;
  float h = 3 * f2 - 2 * f3, h10 = f3 - 2 * f2 + f, h11 = f3 - f2;
  return (1 - h) * y0 + h * y1 + h10 * m0 + h11 * m1;
}

// Outside the first and last key times the end values are held. f is the fraction through the
// interval: times 1 and 2 with t = 1.5 give f = 0.5, and type 2 then uses 0.25. f is forced to 0
// when both values are equal, so the blends return y0 there.
float value_at(const Track& k, float t, int32_t type) {
  if (t <= k.time(0)) return k.value(0);
  if (t >= k.time(k.n - 1)) return k.value(k.n - 1);
  int32_t i = interval(k, t);
  // When the search finds no interval, the value is 0.0.
  if (i < 0) return 0.0f;
  if (i + 1 >= k.n) return k.value(k.n - 1);
  float y0 = k.value(i), y1 = k.value(i + 1);
  float f = y0 == y1 ? 0.0f : (t - k.time(i)) / (k.time(i + 1) - k.time(i));
  switch (type) {
    case 0: return y0;
    case 1: return linear_f(y0, y1, f);
    case 2: return linear_f(y0, y1, f * f);
    case 3: return linear_f(y0, y1, std::sqrt(f));
    case 4: {  // the Newton form over the whole track (kf_calc first)
      // Horner evaluation of the Newton polynomial from the coefficients kf_calc stored, starting
      // at the last key.
      float r = k.get(k.n - 1, kCoefficient);
      for (int32_t j = k.n - 2; j >= 0; --j) r = (t - k.time(j)) * r + k.get(j, kCoefficient);
      return r;
    }
    case 5: return neville_f(y0, y1, y1, f);
    case 6: return neville_f(y0, y0, y1, f);
    case 7: return bezier_f(y0, y1, y1, f);
    case 8: return bezier_f(y0, y0, y1, f);
    case 9: return hermite(k, i, f);
    default: return 0.0f;
  }
}

}  // namespace

namespace bi {

// Only the time and value fields are written; the coefficient and work fields keep what they held.
int32_t kf_setkey(Addr args) {
  Addr key = arg_u32(args, 0);
  uint8_t* p = script_span_w(key, kKeySize);
  if (key == 0 || !p) return 0;
  Track k{p, 1};
  k.set(0, kTime, arg_f32(args, 1));
  k.set(0, kValue, arg_f32(args, 2));
  return 1;
}

// Quadratic in the count, as divided differences are.
int32_t kf_calc(Addr args) {
  // Divided differences in place in the work fields: after step j, work(0) is the j-th Newton
  // coefficient. Example: times 0, 1, 2 with values 0, 1, 4 give coefficients 0, 1, 1, that is t +
  // t(t - 1) = t². Two equal times divide by zero.
  Track k;
  if (!track_of(args, k)) return 0;
  for (int32_t j = 0; j < k.n; ++j) {
    k.set(j, kWork, k.value(j));
    for (int32_t i = j - 1; i >= 0; --i)
      k.set(i, kWork, (k.get(i + 1, kWork) - k.get(i, kWork)) / (k.time(j) - k.time(i)));
    k.set(j, kCoefficient, k.get(0, kWork));
  }
  return 1;
}

int32_t kf_getindex(Addr args) {
  Track k;
  // A bad track gives the same -1 as a t with no interval.
  if (!track_of(args, k)) return -1;
  return interval(k, arg_f32(args, 2));
}

int32_t kf_getkey(Addr args) {
  Track k;
  if (!track_of(args, k)) return float_result(0.0f);
  return float_result(value_at(k, arg_f32(args, 2), arg_i32(args, 3)));
}

}  // namespace bi
}  // namespace zav
