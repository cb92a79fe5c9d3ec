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

const BltOps* build() {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  static const BltOps ops = SimdBlt<Avx2>::table("avx2");
  return &ops;
}

}  // namespace

const BltOps* CDxBltAVX2() {
  static const BltOps* ops = build();
  return ops;
}

}  // namespace zav::gfx
