// The SIMD blitter, written once over a vector trait and compiled per
// instruction set (blitter_sse2.cpp, blitter_avx2.cpp, blitter_neon.cpp).
// Everything here has internal linkage so each instruction set keeps its
// own copy.
//
// Bytes are widened to 16 bits, n * W + o * (256 - W) fits 16 bits unsigned
// (at most 255 * 256), and a logical shift by 8 gives exactly the plain
// code's result; row tails go to the plain loops.
#pragma once

#include "blitter_plain.h"

namespace zav::gfx {
namespace {

template <class T>
struct SimdBlt {
  using V = typename T::V;
  using F = typename T::F;
  static constexpr int kBytes = T::kBytes;

  static V blend(V n, V o, V w, V iw) {
    V z = T::zero();
    V lo = T::srli16(T::add16(T::mul16(T::unpacklo8(n, z), w), T::mul16(T::unpacklo8(o, z), iw)));
    V hi = T::srli16(T::add16(T::mul16(T::unpackhi8(n, z), w), T::mul16(T::unpackhi8(o, z), iw)));
    return T::packus16(lo, hi);
  }

  static void blend_row(uint8_t* d, const uint8_t* a, const uint8_t* b, int bytes, int weight) {
    V w = T::set16(static_cast<short>(weight)), iw = T::set16(static_cast<short>(256 - weight));
    int i = 0;
    for (; i + kBytes <= bytes; i += kBytes)
      T::store(d + i, blend(T::load(b + i), T::load(a + i), w, iw));
    blt::blend_bytes(d + i, a + i, b + i, bytes - i, weight);
  }

  static void blend_n(const BltRows& r, int n) {
    for (int y = 0; y < r.h; ++y) {
      auto p = blt::rows(r, y);
      blend_row(p.d, p.a, p.b, r.w * n, r.level + 1);
    }
  }
  static void blend32(const BltRows& r) { blend_n(r, 4); }
  static void blend24(const BltRows& r) { blend_n(r, 3); }

  // The colour pattern repeats every `period` bytes; `period` vectors of it
  // line up with any whole number of pattern periods.
  static void tint_n(const BltRows& r, const uint8_t* pat, int period) {
    alignas(32) uint8_t buf[3 * kBytes];
    for (int i = 0; i < 3 * kBytes; ++i) buf[i] = pat[i % period];
    int vecs = period == 3 ? 3 : 1;
    int weight = r.level + 1;
    V w = T::set16(static_cast<short>(weight)), iw = T::set16(static_cast<short>(256 - weight));
    V pv[3] = {T::load(buf), T::load(buf + kBytes), T::load(buf + 2 * kBytes)};
    int bytes = r.w * period;
    for (int y = 0; y < r.h; ++y) {
      auto p = blt::rows(r, y);
      int i = 0, k = 0;
      for (; i + kBytes <= bytes; i += kBytes) {
        T::store(p.d + i, blend(pv[k], T::load(p.a + i), w, iw));
        if (++k == vecs) k = 0;
      }
      blt::tint_bytes(p.d + i, p.a + i, bytes - i, pat, period, i % period, weight);
    }
  }
  static void tint32(const BltRows& r) {
    const uint8_t pat[4] = {uint8_t(r.color), uint8_t(r.color >> 8), uint8_t(r.color >> 16), 255};
    tint_n(r, pat, 4);
  }
  static void tint24(const BltRows& r) {
    const uint8_t pat[3] = {uint8_t(r.color), uint8_t(r.color >> 8), uint8_t(r.color >> 16)};
    tint_n(r, pat, 3);
  }

  // 32-bit rows whose key pixels keep the first source; others get `op`.
  template <bool Blend>
  static void keyed32(const BltRows& r) {
    int weight = r.level + 1;
    V w = T::set16(static_cast<short>(weight)), iw = T::set16(static_cast<short>(256 - weight));
    V colour_bits = T::set32(0xFFFFFF), key = T::set32(static_cast<int>(r.key));
    constexpr int kPix = kBytes / 4;
    for (int y = 0; y < r.h; ++y) {
      auto p = blt::rows(r, y);
      int x = 0;
      for (; x + kPix <= r.w; x += kPix) {
        V a = T::load(p.a + 4 * x), b = T::load(p.b + 4 * x);
        V m = T::cmpeq32(T::and_(b, colour_bits), key);
        V v = Blend ? blend(b, a, w, iw) : b;
        T::store(p.d + 4 * x, T::or_(T::and_(m, a), T::andnot(m, v)));
      }
      BltRows tail = r;
      tail.dst = p.d + 4 * x, tail.src1 = p.a + 4 * x, tail.src2 = p.b + 4 * x;
      tail.w = r.w - x, tail.h = 1;
      if (tail.w > 0) (Blend ? blt::key_blend32 : blt::key_copy32)(tail);
    }
  }

  // Per-pixel alpha of 32-bit sources at weight `weight` over D-byte pixels,
  // exactly as the kernels' composite: per lane k8 = (weight * alpha) >> 8,
  // A = destination alpha (255 for 24 bits), F = 256 k8 + A (256 - k8),
  // E = F - 256 k8, channel = (old E + new 256 k8) / F, alpha = F >> 8;
  // k8 = 255 writes the source (its alpha is then 255) and k8 = 0 keeps the
  // destination. Every product and sum stays an integer below 2^24, so
  // single floats hold them exactly, and the rounded quotient truncates to
  // the exact one: a true fraction is at least 1/F > 2^-16 below the next
  // integer, more than a whole float step under 256, so no rounding mode
  // reaches it, and an integer quotient is exact.
  // Groups of pixels all transparent or all opaque skip the arithmetic.
  template <int D, bool Full>
  static int alpha_row(uint8_t* dst, const uint8_t* src, int count, int weight) {
    constexpr int kPix = kBytes / 4;
    const V byte = T::set32(255), k256 = T::set32(256), wv = T::set32(weight);
    int x = 0;
    for (; x + kPix <= count; x += kPix) {
      V s = T::load(src + 4 * x);
      V k8 = T::srli32(s, 24);
      if constexpr (!Full) k8 = T::srli32(T::mul16(k8, wv), 8);
      V none = T::cmpeq32(k8, T::zero()), full = T::cmpeq32(k8, byte);
      if (T::mask32(none) == T::kAllLanes) continue;
      uint8_t* dp = dst + D * x;
      if (T::mask32(full) == T::kAllLanes) {
        store_px<D>(dp, s);
        continue;
      }
      V o = load_px<D>(dp);
      V kq = T::slli32(k8, 8);
      V f = D == 4 ? T::add32(kq, T::mul16(T::srli32(o, 24), T::sub32(k256, k8)))
                   : T::add32(k8, T::set32(255 * 256));
      F ff = T::cvt(f), kqf = T::cvt(kq), ef = T::cvt(T::sub32(f, kq));
      V out = T::interleave(quotient<D>(o, s, 0, ef, kqf, ff), quotient<D>(o, s, 1, ef, kqf, ff),
                            quotient<D>(o, s, 2, ef, kqf, ff), T::srli32(f, 8));
      out = T::select(full, s, out);
      // Over alpha 255 k8 = 0 gives E = F and the old pixel back; over
      // alpha 0 it would divide by F = 0.
      if constexpr (D == 4) out = T::select(none, o, out);
      store_px<D>(dp, out);
    }
    return x;
  }
  // floor((old E + new K) / F) for channel c in 32-bit lanes.
  template <int D>
  static V quotient(V o, V s, int c, F e, F k, F f) {
    V oc = D == 4 ? T::channel(o, c) : T::channel24(o, c);
    F n = T::addf(T::mulf(T::cvt(oc), e), T::mulf(T::cvt(T::channel(s, c)), k));
    return T::cvtt(T::divf(n, f));
  }
  // The destination's pixels: 32-bit ones as they are, 24-bit ones in the
  // form the instruction set's channel24 reads.
  template <int D>
  static V load_px(const uint8_t* p) {
    if constexpr (D == 4) return T::load(p);
    return T::load24(p);
  }
  template <int D>
  static void store_px(uint8_t* p, V v) {
    if constexpr (D == 4) return T::store(p, v);
    T::store24(p, v);
  }
  template <int D>
  static int alpha_row_any(uint8_t* dst, const uint8_t* src, int count, int weight) {
    return weight == 256 ? alpha_row<D, true>(dst, src, count, weight)
                         : alpha_row<D, false>(dst, src, count, weight);
  }

  static BltOps table(const char* name) {
    BltOps o = CDxBltASM();
    o.name = name;
    o.op[kBltBlend32] = blend32;
    o.op[kBltBlend24] = blend24;
    o.op[kBltTint32] = tint32;
    o.op[kBltTint24] = tint24;
    o.op[kBltKeyBlend32] = keyed32<true>;
    o.op[kBltKeyCopy32] = keyed32<false>;
    return o;
  }
};

}  // namespace
}  // namespace zav::gfx
