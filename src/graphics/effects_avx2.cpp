// The AVX2 fixed-point row of smooth for 32-bit planes: the SSSE3 row's
// arithmetic on four pixels per step.
#include <immintrin.h>

#include <cstring>

#include "effects_simd.h"

namespace zav::gfx {

namespace {

inline __m128i load_pair(const uint8_t* p, const uint8_t* q) {
  __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(q)));
}

// Pixels i, i + 2 in the low lane and i + 1, i + 3 in the high one, so that
// the low unpack of each lane is pixels i, i + 1 and the high one i + 2, i + 3.
inline __m256i load_quad(const uint8_t* row, const int32_t* off) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_pair(row + off[0], row + off[2])),
                                 load_pair(row + off[1], row + off[3]), 1);
}

}  // namespace

void smooth_row32_avx2(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothTable& t,
                       int w, int fy) {
  const __m256i left = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1, 0,
                                        -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i right =
      _mm256_setr_epi8(4, -1, 5, -1, 6, -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1, 4, -1, 5, -1, 6,
                       -1, 7, -1, 12, -1, 13, -1, 14, -1, 15, -1);
  const __m256i vfy = _mm256_set1_epi16(int16_t(fy));
  const __m256i w2 = _mm256_set1_epi32(int32_t(uint32_t(fy ^ 0x8000) | 0x80000000u));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int i = 0;
  for (; i + 4 <= w; i += 4) {
    __m256i top = load_quad(r0, t.off + i), bot = load_quad(r1, t.off + i);
    __m256i a = _mm256_shuffle_epi8(top, left), b = _mm256_shuffle_epi8(top, right);
    __m256i c = _mm256_shuffle_epi8(bot, left), d = _mm256_shuffle_epi8(bot, right);
    __m256i bd = _mm256_sub_epi16(b, a), cd = _mm256_sub_epi16(c, a);
    __m256i dd = _mm256_sub_epi16(_mm256_sub_epi16(d, b), cd);  // d + a - b - c
    __m256i e = _mm256_sub_epi16(_mm256_sub_epi16(zero, a), d);
    // Weights of pixels i, i + 1 and i + 2, i + 3: two table entries each.
    const __m256i* kp = reinterpret_cast<const __m256i*>(t.k + i);
    const __m256i* gp = reinterpret_cast<const __m256i*>(t.g + i);
    __m256i w1lo =
        _mm256_xor_si256(_mm256_mulhi_epu16(_mm256_loadu_si256(kp), vfy), _mm256_loadu_si256(gp));
    __m256i w1hi = _mm256_xor_si256(_mm256_mulhi_epu16(_mm256_loadu_si256(kp + 1), vfy),
                                    _mm256_loadu_si256(gp + 1));
    __m256i slo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(dd, bd), w1lo),
                                   _mm256_madd_epi16(_mm256_unpacklo_epi16(cd, e), w2));
    __m256i shi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(dd, bd), w1hi),
                                   _mm256_madd_epi16(_mm256_unpackhi_epi16(cd, e), w2));
    __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(slo, 16), _mm256_srai_epi32(shi, 16));
    v = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v, v), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm256_castsi256_si128(v));
  }
  if (i < w) {
    SmoothTable rest{t.off + i, t.k + i, t.g + i};
    smooth_row32_ssse3(out + 4 * i, r0, r1, rest, w - i, fy);
  }
}

}  // namespace zav::gfx
