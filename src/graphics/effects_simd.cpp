// SSE4.1 path of smooth for 32-bit planes: one pixel's four channels per
// register in 32-bit lanes, the same formula as smooth_channel; and the
// choice between it and the AVX2 path.
#include "effects_simd.h"

#include <smmintrin.h>

#include <cstring>

namespace zav::gfx {

namespace {

__attribute__((target("sse4.1"))) inline __m128i px(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

}  // namespace

bool smooth_simd_available() {
  static const bool ok = __builtin_cpu_supports("sse4.1");
  return ok;
}

void smooth_row32_simd(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols,
                       int w, int fy) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2)
    smooth_row32_avx2(out, r0, r1, cols, w, fy);
  else
    smooth_row32_sse41(out, r0, r1, cols, w, fy);
}

__attribute__((target("sse4.1"))) void smooth_row32_sse41(uint8_t* out, const uint8_t* r0,
                                                          const uint8_t* r1,
                                                          const SmoothColumn* cols, int w, int fy) {
  const __m128i vfy = _mm_set1_epi32(fy);
  for (int i = 0; i < w; ++i) {
    const SmoothColumn& k = cols[i];
    __m128i a = px(r0 + k.x0), b = px(r0 + k.x1), c = px(r1 + k.x0), d = px(r1 + k.x1);
    __m128i vfx = _mm_set1_epi32(k.fx), vfxy = _mm_set1_epi32(smooth_fxy(k.fx, fy));
    __m128i t = _mm_mullo_epi32(_mm_sub_epi32(_mm_add_epi32(d, a), _mm_add_epi32(b, c)), vfxy);
    t = _mm_add_epi32(t, _mm_mullo_epi32(_mm_sub_epi32(b, a), vfx));
    t = _mm_add_epi32(t, _mm_mullo_epi32(_mm_sub_epi32(c, a), vfy));
    __m128i v = _mm_add_epi32(a, _mm_srai_epi32(t, 16));
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    int32_t o = _mm_cvtsi128_si32(v);
    std::memcpy(out + 4 * i, &o, 4);
  }
}

__attribute__((target("sse4.1"))) void blur_row32_sse41(uint8_t* out, const uint8_t* row, int sw,
                                                        int sx0, int w, int r, uint32_t mul) {
  auto at = [&](int x) { return row + 4 * (x < 0 ? 0 : x >= sw ? sw - 1 : x); };
  __m128i sum = _mm_setzero_si128();
  for (int k = -r; k <= r; ++k) sum = _mm_add_epi32(sum, px(at(sx0 + k)));
  const __m128i vmul = _mm_set1_epi32(int32_t(mul)), half = _mm_set1_epi32(32768);
  for (int i = 0; i < w; ++i) {
    __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi32(sum, vmul), half), 16);
    v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    int32_t o = _mm_cvtsi128_si32(v);
    std::memcpy(out + 4 * i, &o, 4);
    sum = _mm_add_epi32(sum, _mm_sub_epi32(px(at(sx0 + i + r + 1)), px(at(sx0 + i - r))));
  }
}

}  // namespace zav::gfx
