// AVX2 path of smooth for 32-bit planes: two pixels' channels per register
// in 32-bit lanes, the same formula as smooth_channel.
#include <immintrin.h>

#include <cstring>

#include "effects_simd.h"

namespace zav::gfx {

namespace {

inline __m256i two(const uint8_t* p, const uint8_t* q) {
  uint32_t a, b;
  std::memcpy(&a, p, 4), std::memcpy(&b, q, 4);
  return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(uint64_t(a) | uint64_t(b) << 32)));
}

}  // namespace

void smooth_row32_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols,
                       int w, int fy) {
  const __m256i vfy = _mm256_set1_epi32(fy);
  int i = 0;
  for (; i + 2 <= w; i += 2) {
    const SmoothColumn &k0 = cols[i], &k1 = cols[i + 1];
    __m256i a = two(r0 + k0.x0, r0 + k1.x0), b = two(r0 + k0.x1, r0 + k1.x1);
    __m256i c = two(r1 + k0.x0, r1 + k1.x0), d = two(r1 + k0.x1, r1 + k1.x1);
    __m256i vfx = _mm256_setr_epi32(k0.fx, k0.fx, k0.fx, k0.fx, k1.fx, k1.fx, k1.fx, k1.fx);
    int f0 = (k0.fx * fy) >> 16, f1 = (k1.fx * fy) >> 16;
    __m256i vfxy = _mm256_setr_epi32(f0, f0, f0, f0, f1, f1, f1, f1);
    __m256i t =
        _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_add_epi32(d, a), _mm256_add_epi32(b, c)), vfxy);
    t = _mm256_add_epi32(t, _mm256_mullo_epi32(_mm256_sub_epi32(b, a), vfx));
    t = _mm256_add_epi32(t, _mm256_mullo_epi32(_mm256_sub_epi32(c, a), vfy));
    __m256i v = _mm256_add_epi32(a, _mm256_srai_epi32(t, 16));
    v = _mm256_packus_epi16(_mm256_packs_epi32(v, v), v);
    uint32_t p0 = uint32_t(_mm_cvtsi128_si32(_mm256_castsi256_si128(v)));
    uint32_t p1 = uint32_t(_mm_cvtsi128_si32(_mm256_extracti128_si256(v, 1)));
    std::memcpy(out + 4 * i, &p0, 4), std::memcpy(out + 4 * i + 4, &p1, 4);
  }
  if (i < w) smooth_row32_sse41(out + 4 * i, r0, r1, cols + i, w - i, fy);
}

}  // namespace zav::gfx
