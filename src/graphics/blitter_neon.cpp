// The blitter's NEON implementation (every ARM64 processor has NEON), and
// the x86-only entries of blitter.h answering that they are absent.
#include <arm_neon.h>

#include "blitter_simd.h"

namespace zav::gfx {
namespace {

struct Neon {
  using V = uint8x16_t;
  using F = float32x4_t;  // the alpha rows' lanes: no NEON form of them yet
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
  static V cmpeq32(V x, V y) {
    return vreinterpretq_u8_u32(vceqq_u32(vreinterpretq_u32_u8(x), vreinterpretq_u32_u8(y)));
  }
};

}  // namespace

const BltOps& CDxBltNEON() {
  static const BltOps ops = SimdBlt<Neon>::table("neon");
  return ops;
}

// The per-pixel alpha rows have no NEON form yet: the kernels' plain loop
// does them.
const BltOps* CDxBltAVX2() { return nullptr; }
AlphaRow alpha_row_sse2(int) { return nullptr; }
AlphaRow alpha_row_avx2(int) { return nullptr; }

}  // namespace zav::gfx
