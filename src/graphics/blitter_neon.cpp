// The blitter's NEON implementation (every ARM64 processor has NEON), and
// the x86-only entries of blitter.h answering that they are absent.
#include <arm_neon.h>

#include "blitter_simd.h"

namespace zav::gfx {
namespace {

struct Neon {
  using V = uint8x16_t;
  using F = float32x4_t;
  static constexpr int kBytes = 16;
  static uint16x8_t h(V a) { return vreinterpretq_u16_u8(a); }
  static V b(uint16x8_t a) { return vreinterpretq_u8_u16(a); }
  static V load(const uint8_t* p) { return vld1q_u8(p); }
  static void store(uint8_t* p, V v) { vst1q_u8(p, v); }
  static V zero() { return vdupq_n_u8(0); }
  static V set16(short v) { return vreinterpretq_u8_s16(vdupq_n_s16(v)); }
  static V set32(int v) { return vreinterpretq_u8_s32(vdupq_n_s32(v)); }
  // Bytes interleaved as the x86 unpacks do: low halves, then high halves.
  static V unpacklo8(V x, V y) { return vzip1q_u8(x, y); }
  static V unpackhi8(V x, V y) { return vzip2q_u8(x, y); }
  static V mul16(V x, V y) { return b(vmulq_u16(h(x), h(y))); }
  static V add16(V x, V y) { return b(vaddq_u16(h(x), h(y))); }
  static V srli16(V a) { return b(vshrq_n_u16(h(a), 8)); }
  // Signed 16-bit to unsigned 8-bit with saturation, as packuswb.
  static V packus16(V x, V y) {
    return vcombine_u8(vqmovun_s16(vreinterpretq_s16_u8(x)), vqmovun_s16(vreinterpretq_s16_u8(y)));
  }
  static V and_(V x, V y) { return vandq_u8(x, y); }
  static V andnot(V x, V y) { return vbicq_u8(y, x); }  // ~x & y
  static V or_(V x, V y) { return vorrq_u8(x, y); }
  static V cmpeq32(V x, V y) { return vreinterpretq_u8_u32(vceqq_u32(w(x), w(y))); }

  // The alpha rows: 32-bit lanes and single floats.
  static uint32x4_t w(V a) { return vreinterpretq_u32_u8(a); }
  static V b32(uint32x4_t a) { return vreinterpretq_u8_u32(a); }
  static V select(V m, V x, V y) { return vbslq_u8(m, x, y); }
  // NEON shifts by a variable count through vshlq (negative: right).
  static V srli32(V a, int n) { return b32(vshlq_u32(w(a), vdupq_n_s32(-n))); }
  static V slli32(V a, int n) { return b32(vshlq_u32(w(a), vdupq_n_s32(n))); }
  static V add32(V x, V y) { return b32(vaddq_u32(w(x), w(y))); }
  static V sub32(V x, V y) { return b32(vsubq_u32(w(x), w(y))); }
  static V channel(V v, int c) {
    return b32(vandq_u32(vshlq_u32(w(v), vdupq_n_s32(-8 * c)), vdupq_n_u32(255)));
  }
  // Pixels from channel values 0-255 in 32-bit lanes.
  static V interleave(V b, V g, V r, V a) {
    return b32(vorrq_u32(vorrq_u32(w(b), vshlq_n_u32(w(g), 8)),
                         vorrq_u32(vshlq_n_u32(w(r), 16), vshlq_n_u32(w(a), 24))));
  }
  // One bit per lane, lane 0 lowest, as x86's movemask.
  static constexpr int kAllLanes = 0xF;
  static int mask32(V m) {
    static const int32_t kBit[4] = {0, 1, 2, 3};
    return static_cast<int>(vaddvq_u32(vshlq_u32(vshrq_n_u32(w(m), 31), vld1q_s32(kBit))));
  }
  // Four 3-byte pixels to the low bytes of four lanes and back.
  static V load24(const uint8_t* p) {
    uint32_t q[4];
    for (int i = 0; i < 4; ++i) q[i] = p[3 * i] | p[3 * i + 1] << 8 | p[3 * i + 2] << 16;
    return b32(vld1q_u32(q));
  }
  static V channel24(V v, int c) { return channel(v, c); }
  static void store24(uint8_t* p, V v) {
    uint32_t q[4];
    vst1q_u32(q, w(v));
    for (int i = 0; i < 4; ++i)
      p[3 * i] = uint8_t(q[i]), p[3 * i + 1] = uint8_t(q[i] >> 8),
            p[3 * i + 2] = uint8_t(q[i] >> 16);
  }
  // Lanes below 2^24: as signed or unsigned alike. Conversion back
  // truncates toward zero, as x86's cvttps.
  static F cvt(V a) { return vcvtq_f32_u32(w(a)); }
  static V cvtt(F a) { return b32(vcvtq_u32_f32(a)); }
  static F addf(F x, F y) { return vaddq_f32(x, y); }
  static F mulf(F x, F y) { return vmulq_f32(x, y); }
  static F divf(F x, F y) { return vdivq_f32(x, y); }
};

}  // namespace

const BltOps& CDxBltNEON() {
  static const BltOps ops = SimdBlt<Neon>::table("neon");
  return ops;
}

AlphaRow alpha_row_neon(int dst_bytes) {
  return dst_bytes == 4 ? SimdBlt<Neon>::alpha_row_any<4> : SimdBlt<Neon>::alpha_row_any<3>;
}

const BltOps* CDxBltAVX2() { return nullptr; }
AlphaRow alpha_row_sse2(int) { return nullptr; }
AlphaRow alpha_row_avx2(int) { return nullptr; }

}  // namespace zav::gfx
