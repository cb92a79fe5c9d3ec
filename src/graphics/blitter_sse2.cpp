// The blitter's SSE2 implementation (every x86-64 processor has SSE2).
#include <emmintrin.h>

#include "blitter_simd.h"

namespace zav::gfx {
namespace {

struct Sse2 {
  using V = __m128i;
  static constexpr int kBytes = 16;
  static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V zero() { return _mm_setzero_si128(); }
  static V set16(short v) { return _mm_set1_epi16(v); }
  static V set32(int v) { return _mm_set1_epi32(v); }
  static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V srli16(V a) { return _mm_srli_epi16(a, 8); }
  static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V cmpeq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
};

}  // namespace

const BltOps& CDxBltSSE2() {
  static const BltOps ops = SimdBlt<Sse2>::table("sse2");
  return ops;
}

}  // namespace zav::gfx
