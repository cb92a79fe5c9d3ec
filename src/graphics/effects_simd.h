// The SIMD paths of smooth and blur (effects_simd.cpp, effects_avx2.cpp) and
// the bilinear arithmetic smooth's plain and SIMD paths share: each gives
// the same pixels as the plain path.
#pragma once

#include <cstdint>

namespace zav::gfx {

// One destination column of smooth: byte offsets of the two source columns
// and the 16-bit horizontal fraction.
struct SmoothColumn {
  int32_t x0, x1, fx;
};

// The product of the two 16-bit fractions, itself a 16-bit fraction (the
// product needs all 32 bits: unsigned).
inline int32_t smooth_fxy(int32_t fx, int32_t fy) {
  return int32_t((uint32_t(fx) * uint32_t(fy)) >> 16);
}

// a b / c d: the four samples; fx, fy, fxy = smooth_fxy(fx, fy) the fractions.
inline int smooth_channel(int a, int b, int c, int d, int fx, int fy, int fxy, int max) {
  int v = a + (((d + a - b - c) * fxy + (b - a) * fx + (c - a) * fy) >> 16);
  return v < 0 ? 0 : v > max ? max : v;
}

// The fixed-point rows of smooth for 32-bit planes compute the same sum with
// 16 x 16-bit multiply-adds. With primed fractions f' = f - 32768, which fit
// a signed 16-bit lane,
//   a * 65536 + (d + a - b - c) fxy + (b - a) fx + (c - a) fy
//     = (d + a - b - c) fxy' + (b - a) fx' + (c - a) fy' + (-a - d)(-32768)
// exactly, and the output channel is that sum >> 16. The first two products
// pair with per-column weights {fxy', fx'}, the last two with the per-row
// {fy', -32768}.

// Instruction-set levels of those rows.
enum SmoothLevel : int { kSmoothPlain = 0, kSmoothSsse3 = 1, kSmoothAvx2 = 2 };
// The best level this processor runs, decided at the first call.
int smooth_best_level();

// Eight 16-bit lanes: one weight pair per channel of one pixel.
struct SmoothLanes {
  uint16_t v[8];
};
// Per destination column, built once per call: the byte offset of the left
// source pixel (the right one is the next pixel), k = {fx, 0} and
// g = {0x8000, fx ^ 0x8000}, so that mulhi(k, fy) ^ g = {fxy', fx'}.
struct SmoothTable {
  const int32_t* off;
  const SmoothLanes* k;
  const SmoothLanes* g;
};
inline SmoothLanes smooth_k(int32_t fx) {
  uint16_t f = uint16_t(fx);
  return {{f, 0, f, 0, f, 0, f, 0}};
}
inline SmoothLanes smooth_g(int32_t fx) {
  uint16_t h = 0x8000, f = uint16_t(fx ^ 0x8000);
  return {{h, f, h, f, h, f, h, f}};
}

// One 32-bit output row of w pixels without a key from columns 0 .. w - 1
// of the table, fy the row's vertical fraction.
void smooth_row32_ssse3(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothTable& t,
                        int w, int fy);
void smooth_row32_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothTable& t,
                       int w, int fy);

// True when the processor runs blur_row32_sse41.
bool blur_simd_available();
// One 32-bit output row of blur along the row, radius r >= 1: the sliding
// sum of 2r + 1 pixels of `row` (sw pixels, the edge ones repeated), the
// window of output pixel i centred on source column sx0 + i; each channel
// (sum x mul + 32768) >> 16, as the plain path computes it.
void blur_row32_sse41(uint8_t* out, const uint8_t* row, int sw, int sx0, int w, int r,
                      uint32_t mul);

}  // namespace zav::gfx
