// The plain implementation of the blitter and the blitter object.
#include "blitter.h"

#include <initializer_list>

#include "blitter_plain.h"

namespace zav::gfx {
namespace blt {
namespace {

// Reads n bytes little-endian: 4, 3, or any other n as 2. Only n bytes are read, so 3-byte and
// 5-5-5 pixels never touch the next pixel's bytes.
inline uint32_t load(const uint8_t* p, int n) {
  return n == 4   ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
         : n == 3 ? (p[0] | p[1] << 8 | p[2] << 16)
                  : (p[0] | p[1] << 8);
}
// Widens a 5-bit channel to 8 bits by repeating its top bits, as the kernels do: 31 gives 248 | 7
// = 255, 16 gives 128 | 4 = 132.
inline int widen5(uint32_t v) { return static_cast<int>((v << 3) | (v >> 2)); }
// Mixes each 5-bit channel at 8 bits and keeps the top five bits of the result. For example, new
// 31 and old 0 at w = 128 give mixw(255, 0, 128) = 127, and 127 >> 3 = 15. Bit 15 of the result is
// always 0.
inline uint32_t mix555(uint32_t n, uint32_t o, int w) {
  uint32_t out = 0;
  for (int shift : {10, 5, 0}) {
    int c = mixw(widen5((n >> shift) & 31), widen5((o >> shift) & 31), w);
    out |= uint32_t(c >> 3) << shift;
  }
  return out;
}
inline void store16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

inline void store(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Key pixels select the first source without a branch: keys are scattered
// at random through sprites, and a mispredicted branch per pixel costs more
// than the blend.
template <int N, bool Blend>
void keyed(const BltRows& r) {
  // Keys compare on the colour bits only: 15 bits for 5-5-5 and 24 for 3- and 4-byte pixels. The
  // alpha byte and bit 15 never affect the match.
  const uint32_t mask = N == 2 ? 0x7FFF : 0xFFFFFF;
  for (int y = 0; y < r.h; ++y) {
    auto [d, a, b] = rows(r, y);
    for (int x = 0; x < r.w; ++x, d += N, a += N, b += N) {
      // Without Blend, a non-key pixel is the second source whole, including its alpha byte or bit
      // 15.
      uint32_t nv = load(b, N), ov = load(a, N), out = nv;
      if constexpr (Blend && N == 2) {
        out = mix555(nv & 0x7FFF, ov & 0x7FFF, r.level + 1);
      } else if constexpr (Blend) {
        out = 0;
        for (int i = 0; i < N; ++i)
          out |= uint32_t(mixw(nv >> (8 * i) & 255, ov >> (8 * i) & 255, r.level + 1)) << (8 * i);
      }
      // Subtracting 1 from 0 wraps to all ones. On a key match keep is all ones and the first
      // source is written; otherwise keep is 0 and out is written.
      uint32_t keep = 0u - uint32_t((nv & mask) == r.key);
      store(d, (ov & keep) | (out & ~keep), N);
    }
  }
}

}  // namespace

void blend32(const BltRows& r) {
  for (int y = 0; y < r.h; ++y) {
    auto [d, a, b] = rows(r, y);
    blend_bytes(d, a, b, r.w * 4, r.level + 1);
  }
}
void blend24(const BltRows& r) {
  for (int y = 0; y < r.h; ++y) {
    auto [d, a, b] = rows(r, y);
    blend_bytes(d, a, b, r.w * 3, r.level + 1);
  }
}
void tint32(const BltRows& r) {
  // Bytes are in memory order: blue, green, red from 0x00RRGGBB, then 255, so alpha moves toward
  // opaque.
  const uint8_t pat[4] = {uint8_t(r.color), uint8_t(r.color >> 8), uint8_t(r.color >> 16), 255};
  for (int y = 0; y < r.h; ++y)
    tint_bytes(rows(r, y).d, rows(r, y).a, r.w * 4, pat, 4, 0, r.level + 1);
}
void tint24(const BltRows& r) {
  const uint8_t pat[3] = {uint8_t(r.color), uint8_t(r.color >> 8), uint8_t(r.color >> 16)};
  // Tinting reads only the first source, so src2 may be null; rows() then gives a null b.
  for (int y = 0; y < r.h; ++y)
    tint_bytes(rows(r, y).d, rows(r, y).a, r.w * 3, pat, 3, 0, r.level + 1);
}
void key_blend32(const BltRows& r) { keyed<4, true>(r); }
void key_blend24(const BltRows& r) { keyed<3, true>(r); }
void key_blend555(const BltRows& r) { keyed<2, true>(r); }
void key_copy32(const BltRows& r) { keyed<4, false>(r); }
void key_copy24(const BltRows& r) { keyed<3, false>(r); }
void key_copy555(const BltRows& r) { keyed<2, false>(r); }

void blend555(const BltRows& r) {
  for (int y = 0; y < r.h; ++y) {
    auto [d, a, b] = rows(r, y);
    for (int x = 0; x < r.w; ++x, d += 2, a += 2, b += 2)
      store16(d, mix555(load(b, 2) & 0x7FFF, load(a, 2) & 0x7FFF, r.level + 1));
  }
}
void tint555(const BltRows& r) {
  int w = r.level + 1;
  // Ordered red, green, blue to match the shifts 10, 5, 0 below, so red lands in bits 10-14.
  int cb[3] = {int(r.color >> 16) & 255, int(r.color >> 8) & 255, int(r.color) & 255};
  for (int y = 0; y < r.h; ++y) {
    uint8_t* d = rows(r, y).d;
    const uint8_t* a = rows(r, y).a;
    for (int x = 0; x < r.w; ++x, d += 2, a += 2) {
      uint32_t s = load(a, 2), out = 0;
      int i = 0;
      for (int shift : {10, 5, 0})
        out |= uint32_t(mixw(cb[i++], widen5((s >> shift) & 31), w) >> 3) << shift;
      store16(d, out);
    }
  }
}

}  // namespace blt

const BltOps& CDxBltASM() {
  // Built once on the first call. Slots left unset stay null, and CDxBlt0::run reports false for
  // them.
  static const BltOps ops = [] {
    BltOps o{"plain", {}};
    o.op[kBltKeyBlend32] = blt::key_blend32;
    o.op[kBltBlend32] = blt::blend32;
    o.op[kBltTint32] = blt::tint32;
    o.op[kBltKeyBlend24] = blt::key_blend24;
    o.op[kBltBlend24] = blt::blend24;
    o.op[kBltTint24] = blt::tint24;
    o.op[kBltKeyBlend555] = blt::key_blend555;
    o.op[kBltBlend555] = blt::blend555;
    o.op[kBltTint555] = blt::tint555;
    o.op[kBltKeyCopy32] = blt::key_copy32;
    o.op[kBltKeyCopy24] = blt::key_copy24;
    o.op[kBltKeyCopy555] = blt::key_copy555;
    return o;
  }();
  return ops;
}

// On ARM64 this is the NEON table. Elsewhere it is AVX2 when the processor reports it, else SSE2.
const BltOps& CDxBltMMX() {
#if defined(__aarch64__)
  return CDxBltNEON();
#else
  const BltOps* avx = CDxBltAVX2();
  return avx ? *avx : CDxBltSSE2();
#endif
}

#if defined(__aarch64__)
AlphaRow alpha_row_simd(int dst_bytes) { return alpha_row_neon(dst_bytes); }
#else
AlphaRow alpha_row_neon(int) { return nullptr; }

// AVX2 when the processor has it, SSE2 otherwise.
AlphaRow alpha_row_simd(int dst_bytes) {
  AlphaRow avx = alpha_row_avx2(dst_bytes);
  return avx ? avx : alpha_row_sse2(dst_bytes);
}
#endif

// Starts on the SIMD table; use() can switch it, for example to CDxBltASM, whose results are
// identical.
CDxBlt0::CDxBlt0() : impl_(&CDxBltMMX()) {}

CDxBlt0& CDxBlt0::instance() {
  static CDxBlt0 blitter;
  return blitter;
}

namespace {
// Starts true; only set_mmx_config changes it.
bool g_blitter_enabled = true;
}

void set_mmx_config(int value) { g_blitter_enabled = value != 0; }
bool blitter_enabled() { return g_blitter_enabled; }

}  // namespace zav::gfx
