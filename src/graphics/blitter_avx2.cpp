// The blitter's AVX2 implementation; this file is compiled with -mavx2 and
// only reached after the processor reported AVX2.
#include <immintrin.h>

#include "blitter_simd.h"

namespace zav::gfx {
namespace {

struct Avx2 {
  using V = __m256i;
  static constexpr int kBytes = 32;
  static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
  static void store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
  static V zero() { return _mm256_setzero_si256(); }
  static V set16(short v) { return _mm256_set1_epi16(v); }
  static V set32(int v) { return _mm256_set1_epi32(v); }
  // Unpacking and packing both work per 128-bit lane, so they undo each other.
  static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
  static V mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
  static V srli16(V a) { return _mm256_srli_epi16(a, 8); }
  static V packus16(V a, V b) { return _mm256_packus_epi16(a, b); }
  static V and_(V a, V b) { return _mm256_and_si256(a, b); }
  static V andnot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V or_(V a, V b) { return _mm256_or_si256(a, b); }
  static V cmpeq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
};

// Per lane: K = w * alpha, k8 = K >> 8, A = destination alpha,
// E = A * (256 - k8), F = (256 - A) * k8 + 256 * A, channel =
// (old * E + new * k8 * 256) / F, alpha = F >> 8; k8 = 255 writes the source
// opaque and k8 = 0 keeps the destination. The numerators stay below
// 255 * F < 2^24, so a double reciprocal with a bias of 2^-20 truncates to
// the exact quotient: a true fraction is at least 1/F >= 2^-16 away from the
// next integer and the rounding error is below 2^-40.
int composite_row(uint8_t* dst, const uint8_t* src, int count, int w) {
  const __m256i byte = _mm256_set1_epi32(255), k256 = _mm256_set1_epi32(256);
  const __m256i weight = _mm256_set1_epi32(w), opaque = _mm256_set1_epi32(int(0xFF000000u));
  const __m256d bias = _mm256_set1_pd(1.0 / (1 << 20)), one = _mm256_set1_pd(1.0);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
    __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * x));
    __m256i k8 = _mm256_srli_epi32(_mm256_mullo_epi32(weight, _mm256_srli_epi32(s, 24)), 8);
    __m256i a = _mm256_srli_epi32(o, 24);
    __m256i e = _mm256_mullo_epi32(a, _mm256_sub_epi32(k256, k8));
    __m256i f = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(k256, a), k8),
                                 _mm256_slli_epi32(a, 8));
    __m256i kq = _mm256_slli_epi32(k8, 8);
    __m256d r_lo = _mm256_div_pd(one, _mm256_cvtepi32_pd(_mm256_castsi256_si128(f)));
    __m256d r_hi = _mm256_div_pd(one, _mm256_cvtepi32_pd(_mm256_extracti128_si256(f, 1)));
    __m256i out = _mm256_slli_epi32(_mm256_srli_epi32(f, 8), 24);
    for (int shift = 0; shift < 24; shift += 8) {
      __m256i oc = _mm256_and_si256(_mm256_srl_epi32(o, _mm_cvtsi32_si128(shift)), byte);
      __m256i nc = _mm256_and_si256(_mm256_srl_epi32(s, _mm_cvtsi32_si128(shift)), byte);
      __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(oc, e), _mm256_mullo_epi32(nc, kq));
      __m128i q_lo = _mm256_cvttpd_epi32(
          _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)), r_lo), bias));
      __m128i q_hi = _mm256_cvttpd_epi32(_mm256_add_pd(
          _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)), r_hi), bias));
      __m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(q_lo), q_hi, 1);
      out = _mm256_or_si256(out, _mm256_sll_epi32(q, _mm_cvtsi32_si128(shift)));
    }
    __m256i full = _mm256_cmpeq_epi32(k8, byte),
            none = _mm256_cmpeq_epi32(k8, _mm256_setzero_si256());
    out = _mm256_blendv_epi8(out, _mm256_or_si256(s, opaque), full);
    out = _mm256_blendv_epi8(out, o, none);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), out);
  }
  return x;
}

const BltOps* build() {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  static const BltOps ops = SimdBlt<Avx2>::table("avx2");
  return &ops;
}

}  // namespace

CompositeRow composite32_avx2() {
  static const CompositeRow f = __builtin_cpu_supports("avx2") ? composite_row : nullptr;
  return f;
}

const BltOps* CDxBltAVX2() {
  static const BltOps* ops = build();
  return ops;
}

}  // namespace zav::gfx
