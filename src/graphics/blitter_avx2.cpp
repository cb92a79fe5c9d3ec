// The blitter's AVX2 implementation; this file is compiled with -mavx2 and
// only reached after the processor reported AVX2.
#include <immintrin.h>

#include "base/cpu.h"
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
  static V select(V m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
  static V srli32(V a, int n) { return _mm256_srli_epi32(a, n); }
  static V slli32(V a, int n) { return _mm256_slli_epi32(a, n); }
  static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
  static V sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
  // Byte c of every lane, zero-extended (index bytes with the top bit set,
  // which adding c keeps, give zero).
  static V channel(V v, int c) {
    const char z = char(0x80);
    const V pick = _mm256_setr_epi8(0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z, z, z,  //
                                    0, z, z, z, 4, z, z, z, 8, z, z, z, 12, z, z, z);
    return _mm256_shuffle_epi8(v, _mm256_add_epi8(pick, _mm256_set1_epi8(char(c))));
  }
  // Pixels from channel values 0-255 in 32-bit lanes: packing gathers the
  // channels per 128-bit lane, the shuffle puts each pixel's bytes together.
  static V interleave(V b, V g, V r, V a) {
    V v = _mm256_packus_epi16(_mm256_packus_epi32(b, g), _mm256_packus_epi32(r, a));
    const V order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                     0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(v, order);
  }
  static constexpr int kAllLanes = 0xFF;
  static int mask32(V m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)); }
  // Eight 3-byte pixels, 0-3 from bytes 0-11 in the low 128-bit lane and
  // 4-7 from bytes 12-23 in the high one, for channel24 to pick from.
  static V load24(const uint8_t* p) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
    V v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
  }
  static V channel24(V v, int c) {
    const char z = char(0x80);
    const V pick = _mm256_setr_epi8(0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z,  //
                                    0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z);
    return _mm256_shuffle_epi8(v, _mm256_add_epi8(pick, _mm256_set1_epi8(char(c))));
  }
  static void store24(uint8_t* p, V v) {
    const V pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    v = _mm256_shuffle_epi8(v, pack);
    v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(v, 1));
  }
  using F = __m256;
  static F cvt(V a) { return _mm256_cvtepi32_ps(a); }
  static V cvtt(F a) { return _mm256_cvttps_epi32(a); }
  static F addf(F a, F b) { return _mm256_add_ps(a, b); }
  static F mulf(F a, F b) { return _mm256_mul_ps(a, b); }
  static F divf(F a, F b) { return _mm256_div_ps(a, b); }
};

const BltOps* build() {
  if (!cpu::has_avx2()) return nullptr;
  static const BltOps ops = SimdBlt<Avx2>::table("avx2");
  return &ops;
}

}  // namespace

AlphaRow alpha_row_avx2(int dst_bytes) {
  static const bool has = cpu::has_avx2();
  if (!has) return nullptr;
  return dst_bytes == 4 ? SimdBlt<Avx2>::alpha_row_any<4> : SimdBlt<Avx2>::alpha_row_any<3>;
}

const BltOps* CDxBltAVX2() {
  static const BltOps* ops = build();
  return ops;
}

}  // namespace zav::gfx
