// AVX2 path of smooth for 32-bit planes: two pixels' channels per register
// in 32-bit lanes, the same formula as smooth_channel.
#include <immintrin.h>

#include <cstring>

#include "effects_simd.h"

namespace zav::gfx {

namespace {

// Pixels x0 and x0 + 1 of rows r0 and r1 for two output pixels, as
// {a, b, c, d} of both in 32-bit lanes (the first pixel low, the second high).
inline void quad(const uint8_t* r0, const uint8_t* r1, int32_t x0, int32_t y0, __m256i& a,
                 __m256i& b, __m256i& c, __m256i& d) {
  int64_t p, q, u, v;
  std::memcpy(&p, r0 + x0, 8), std::memcpy(&q, r0 + y0, 8);
  std::memcpy(&u, r1 + x0, 8), std::memcpy(&v, r1 + y0, 8);
  // {a0 b0 a1 b1} -> {a0 a1 b0 b1}
  __m128i top = _mm_shuffle_epi32(_mm_set_epi64x(q, p), _MM_SHUFFLE(3, 1, 2, 0));
  __m128i bot = _mm_shuffle_epi32(_mm_set_epi64x(v, u), _MM_SHUFFLE(3, 1, 2, 0));
  a = _mm256_cvtepu8_epi32(top), b = _mm256_cvtepu8_epi32(_mm_srli_si128(top, 8));
  c = _mm256_cvtepu8_epi32(bot), d = _mm256_cvtepu8_epi32(_mm_srli_si128(bot, 8));
}

}  // namespace

void smooth_row32_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols,
                       int w, int fy) {
  const __m256i vfy = _mm256_set1_epi32(fy);
  // Where the right sample is not the next pixel (the last source column),
  // the pair is not read as one 8-byte load: those columns go one by one.
  int paired = w;
  while (paired > 0 && cols[paired - 1].x1 != cols[paired - 1].x0 + 4) --paired;
  int i = 0;
  for (; i + 2 <= paired; i += 2) {
    const SmoothColumn &k0 = cols[i], &k1 = cols[i + 1];
    __m256i a, b, c, d;
    quad(r0, r1, k0.x0, k1.x0, a, b, c, d);
    __m256i vfx = _mm256_setr_epi32(k0.fx, k0.fx, k0.fx, k0.fx, k1.fx, k1.fx, k1.fx, k1.fx);
    int f0 = smooth_fxy(k0.fx, fy), f1 = smooth_fxy(k1.fx, fy);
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
