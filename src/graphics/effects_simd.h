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

// True when the processor runs smooth_row32_simd (SSE4.1 or better).
bool smooth_simd_available();
// One 32-bit output row without a key; the same result as the plain path.
// Takes the AVX2 version when the processor has it.
void smooth_row32_simd(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols,
                       int w, int fy);
void smooth_row32_sse41(uint8_t* out, const uint8_t* r0, const uint8_t* r1,
                        const SmoothColumn* cols, int w, int fy);
void smooth_row32_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols,
                       int w, int fy);

// One 32-bit output row of blur along the row, radius r >= 1: the sliding
// sum of 2r + 1 pixels of `row` (sw pixels, the edge ones repeated), the
// window of output pixel i centred on source column sx0 + i; each channel
// (sum x mul + 32768) >> 16, as the plain path computes it.
void blur_row32_sse41(uint8_t* out, const uint8_t* row, int sw, int sx0, int w, int r,
                      uint32_t mul);

}  // namespace zav::gfx
