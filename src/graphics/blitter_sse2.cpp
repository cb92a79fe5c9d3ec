// The blitter's SSE2 implementation (every x86-64 processor has SSE2).
#include <emmintrin.h>

#include <cstring>

#include "blitter_simd.h"

namespace zav::gfx {
namespace {

// SSE2 trait for SimdBlt, with 16-byte vectors, so the 32-bit paths step four pixels at a time and
// leave the rest of each row to the plain loops.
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
  // SSE2 has no byte blend instruction, so this selects with and/andnot/or. m must be all ones or
  // all zeros per lane, as cmpeq32 gives.
  static V select(V m, V a, V b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
  }
  static V srli32(V a, int n) { return _mm_srli_epi32(a, n); }
  static V slli32(V a, int n) { return _mm_slli_epi32(a, n); }
  static V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  // Shifts each lane right by 8c and masks: c = 2 of 0x00RRGGBB gives red.
  static V channel(V v, int c) {
    return _mm_and_si128(_mm_srli_epi32(v, 8 * c), _mm_set1_epi32(255));
  }
  // Pixels from channel values 0-255 in 32-bit lanes.
  static V interleave(V b, V g, V r, V a) {
    // Inputs must be 0-255 per lane, or their bits spill into the neighbouring channel.
    return _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                        _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
  }
  static constexpr int kAllLanes = 0xF;
  // Takes the sign bit of each 32-bit lane, lane 0 lowest, so four all-ones lanes give 0xF.
  static int mask32(V m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }
  // Four 3-byte pixels to the low bytes of four lanes and back.
  static V load24(const uint8_t* p) {
    uint32_t w[3];
    // Exactly 12 bytes, four pixels. Pixel 1 is the top byte of w[0] plus the low 16 bits of w[1],
    // relying on x86 byte order.
    std::memcpy(w, p, 12);
    return _mm_setr_epi32(int(w[0] & 0xFFFFFF), int(w[0] >> 24 | (w[1] & 0xFFFF) << 8),
                          int(w[1] >> 16 | (w[2] & 0xFF) << 16), int(w[2] >> 8));
  }
  static V channel24(V v, int c) { return channel(v, c); }
  // Inverse of load24: drops each lane's top byte and writes exactly 12 bytes.
  static void store24(uint8_t* p, V v) {
    alignas(16) uint32_t q[4];
    _mm_store_si128(reinterpret_cast<V*>(q), v);
    uint32_t w[3] = {(q[0] & 0xFFFFFF) | q[1] << 24, (q[1] >> 8 & 0xFFFF) | q[2] << 16,
                     (q[2] >> 16 & 0xFF) | q[3] << 8};
    std::memcpy(p, w, 12);
  }
  using F = __m128;
  // Signed conversion is exact here because lanes stay below 2^24. cvtt truncates toward zero,
  // giving the floor of these non-negative quotients.
  static F cvt(V a) { return _mm_cvtepi32_ps(a); }
  static V cvtt(F a) { return _mm_cvttps_epi32(a); }
  static F addf(F a, F b) { return _mm_add_ps(a, b); }
  static F mulf(F a, F b) { return _mm_mul_ps(a, b); }
  static F divf(F a, F b) { return _mm_div_ps(a, b); }
};

}  // namespace

const BltOps& CDxBltSSE2() {
  // Built on the first call from the plain table, with the SIMD entries written over their slots.
  static const BltOps ops = SimdBlt<Sse2>::table("sse2");
  return ops;
}

AlphaRow alpha_row_sse2(int dst_bytes) {
  // Any dst_bytes other than 4 gets the 3-byte row.
  return dst_bytes == 4 ? SimdBlt<Sse2>::alpha_row_any<4> : SimdBlt<Sse2>::alpha_row_any<3>;
}

}  // namespace zav::gfx
