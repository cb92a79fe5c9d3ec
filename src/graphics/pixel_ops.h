// The per-pixel arithmetic of every blend mode, shared by all kernel
// families. `pixel<Row, S, D>` blends one source pixel of S bytes into one
// destination pixel of D bytes; the row decides the mode at compile time.
//
// Colours are worked on as b, g, r, a ints. An 8-bit source becomes a colour
// through its colour table and a 16-bit pixel through the 5-5-5 expansion.
// In the alpha layouts (modes reading source alpha) a 24-bit source is a
// 5-5-5 colour plus an alpha byte and a 16-bit source an index plus an alpha
// byte. An 8-bit destination either works on index values (index domain) or
// maps colours through the inverse colour map.
#pragma once

#include <cstring>

#include "blitter.h"
#include "kernels.h"
#include "palette.h"

namespace zav::gfx::px {

struct Px {
  int b, g, r, a;
};

inline Px unpack(uint32_t rgb, int a) {
  return {static_cast<int>(rgb & 255), static_cast<int>((rgb >> 8) & 255),
          static_cast<int>((rgb >> 16) & 255), a};
}
inline int mix(int n, int o, int w) { return (n * w + o * (256 - w)) >> 8; }
inline uint8_t to_index(const Px& v) {
  return g_inverse_map[((v.r >> 3) << 10) | ((v.g >> 3) << 5) | (v.b >> 3)];
}
inline Px index_px(int i, int a) { return {i, i, i, a}; }

// The stored pixel with its colour bits only, as keys compare it.
template <int N>
inline uint32_t raw(const uint8_t* p) {
  if constexpr (N == 1) return p[0];
  if constexpr (N == 2) return (p[0] | p[1] << 8) & 0x7FFFu;
  if constexpr (N >= 3) return p[0] | p[1] << 8 | p[2] << 16;
}

// A source colour made ready for the destination's domain.
inline Px domain(Px v, const BlitContext& c) {
  return c.index_domain ? index_px(to_index(v), v.a) : v;
}

template <int S>
inline Px src_color(const uint8_t* p, const BlitContext& c) {
  if constexpr (S == 1) {
    if (c.index_domain) return index_px(p[0], 255);
    return unpack(c.src_pal[p[0]], 255);
  } else if constexpr (S == 2) {
    return domain(unpack(c.t->expand555[raw<2>(p)], 255), c);
  } else if constexpr (S == 3) {
    return domain({p[0], p[1], p[2], 255}, c);
  } else {
    return domain({p[0], p[1], p[2], p[3]}, c);
  }
}

template <int S>
inline Px src_alpha_color(const uint8_t* p, const BlitContext& c) {
  if constexpr (S == 1) {
    return src_color<1>(p, c);
  } else if constexpr (S == 2) {
    return domain(unpack(c.alpha16_pal[p[0]], p[1]), c);
  } else if constexpr (S == 3) {
    return domain(unpack(c.t->expand555[raw<2>(p)], p[2]), c);
  } else {
    return domain({p[0], p[1], p[2], p[3]}, c);
  }
}

template <int D>
inline Px dst_color(const uint8_t* p, const BlitContext& c) {
  if constexpr (D == 1) {
    if (c.index_domain) return index_px(p[0], 255);
    return unpack(c.dst_pal[p[0]], 255);
  } else if constexpr (D == 2) {
    return unpack(c.t->expand555[raw<2>(p)], 255);
  } else if constexpr (D == 3) {
    return {p[0], p[1], p[2], 255};
  } else {
    return {p[0], p[1], p[2], p[3]};
  }
}

template <int D>
inline void put(uint8_t* p, const Px& v, bool alpha, const BlitContext& c) {
  if constexpr (D == 1) {
    p[0] = c.index_domain ? static_cast<uint8_t>(v.b) : to_index(v);
  } else if constexpr (D == 2) {
    uint32_t w = ((v.r >> 3) << 10) | ((v.g >> 3) << 5) | (v.b >> 3);
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
  } else {
    p[0] = static_cast<uint8_t>(v.b), p[1] = static_cast<uint8_t>(v.g),
    p[2] = static_cast<uint8_t>(v.r);
    if constexpr (D == 4) {
      if (alpha) p[3] = static_cast<uint8_t>(v.a);
    }
  }
}

template <int S, int D>
inline void copy_pixel(uint8_t* dp, const uint8_t* sp, const BlitContext& c) {
  if constexpr (S == D && S != 1) {
    std::memcpy(dp, sp, S);
  } else if constexpr (S == 1 && D == 1) {
    dp[0] = c.index_domain ? sp[0] : to_index(src_color<1>(sp, c));
  } else {
    put<D>(dp, src_color<S>(sp, c), false, c);
  }
}

// The outer bands of a combined alpha K = W x coverage: at the top `n` is
// written opaque, below 256 nothing changes. True when a band took it.
template <int D>
inline bool outer_band(uint8_t* dp, Px n, int k, const BlitContext& c) {
  if (k >> 8 == 255) {
    n.a = 255;
    put<D>(dp, n, true, c);
    return true;
  }
  return k < 256;
}

// Composites `n` over the destination between the outer bands.
template <int D, bool Mask>
inline void composite(uint8_t* dp, Px n, int k, const BlitContext& c) {
  if (outer_band<D>(dp, n, k, c)) return;
  int k8 = k >> 8;
  Px o = dst_color<D>(dp, c);
  int a = D == 4 ? o.a : 255;
  uint32_t e = static_cast<uint32_t>(a * (256 - k8));
  uint32_t f = static_cast<uint32_t>((256 - a) * k8 + a * 256);
  if (f == 0) {
    if constexpr (Mask) put<D>(dp, {0, 0, 0, 0}, true, c);
    return;
  }
  uint32_t kq = static_cast<uint32_t>(k & ~255);
  uint64_t r = c.t->recip[f];
  auto ch = [&](int old_v, int new_v) {
    return static_cast<int>(((old_v * e + new_v * kq) * r) >> 40);
  };
  put<D>(dp, {ch(o.b, n.b), ch(o.g, n.g), ch(o.r, n.r), static_cast<int>(f >> 8)}, true, c);
}

// The stencil modes' bands: between the outer bands `n` is blended with
// k = (K >> 8) + 1 and the alpha pulled toward 255.
template <int D>
inline void stencil_bands(uint8_t* dp, Px n, int k, const BlitContext& c) {
  if (outer_band<D>(dp, n, k, c)) return;
  Px o = dst_color<D>(dp, c);
  int w = (k >> 8) + 1;
  auto ch = [&](int nv, int ov) { return (nv * w + ov * (256 - w)) >> 8; };
  put<D>(dp, {ch(n.b, o.b), ch(n.g, o.g), ch(n.r, o.r), (o.a * (256 - w) + 255 * w) >> 8}, true, c);
}

template <typename F>
inline Px per_channel(const Px& n, const Px& o, F f) {
  return {f(n.b, o.b), f(n.g, o.g), f(n.r, o.r), f(n.a, o.a)};
}

template <int Row, int S, int D>
inline void pixel(uint8_t* dp, const uint8_t* sp, const uint8_t* mp, const BlitContext& c) {
  constexpr bool kMask = Row >= kKernelRows;
  constexpr int kMode = kMask ? Row - kMaskRowBase : Row;
  constexpr bool kAlphaLayout = kMode == 7 || kMode == 9 || kMode == 10 || kMode == 11 ||
                                kMode == 12 || kMode == 23 || kMode >= 25;
  constexpr bool kBothAlpha = S == 4 && D == 4;  // modes that blend "alpha too"
  const int w = c.w;

  auto source = [&]() -> Px {
    if constexpr (kMask) {
      Px v = src_color<S>(sp, c);
      v.a = *mp;
      return v;
    } else if constexpr (kAlphaLayout) {
      return src_alpha_color<S>(sp, c);
    } else {
      return src_color<S>(sp, c);
    }
  };
  auto tint = [&](Px n, int weight) {
    return Px{mix(c.color[0], n.b, weight), mix(c.color[1], n.g, weight),
              mix(c.color[2], n.r, weight), n.a};
  };
  auto channel_op = [&](auto f) {  // modes 13-21: per channel, alpha too between 32-bit planes
    Px n = source(), o = dst_color<D>(dp, c);
    put<D>(dp, per_channel(n, o, f), kBothAlpha, c);
  };
  const uint8_t* mul = c.t->table[kMultiply];

  if constexpr (kMode == 0) {
    copy_pixel<S, D>(dp, sp, c);
  } else if constexpr (kMode == 1) {
    if (raw<S>(sp) != c.key_src) copy_pixel<S, D>(dp, sp, c);
  } else if constexpr (kMode == 2) {
    if (raw<D>(dp) == c.key_dst) copy_pixel<S, D>(dp, sp, c);
  } else if constexpr (kMode == 3 || kMode == 4) {
    if (kMode == 4 && raw<S>(sp) == c.key_src) return;
    channel_op([w](int n, int o) { return mix(n, o, w); });
  } else if constexpr (kMode == 5 || kMode == 6) {
    if (kMode == 6 && raw<S>(sp) == c.key_src) return;
    Px n = source(), r = tint(n, w);
    r.a = mix(255, n.a, w);
    put<D>(dp, r, kBothAlpha, c);
  } else if constexpr (kMode == 7 || kMode == 10) {
    Px n = source();
    if (kMode == 10) n = tint(n, c.w2);
    composite<D, kMask>(dp, n, w * n.a, c);
  } else if constexpr (kMode == 8) {
    Px o = dst_color<D>(dp, c);
    int k = w * (D == 4 ? o.a : 255);
    if (k < 256) {
      put<D>(dp, source(), false, c);
    } else if (k < 65280) {
      Px n = source();
      int kk = (k >> 8) + 1;
      auto f = [kk](int nv, int ov) { return (ov * kk + nv * (256 - kk)) >> 8; };
      put<D>(dp, per_channel(n, o, f), false, c);
    }
  } else if constexpr (kMode == 9) {
    Px n = source(), o = dst_color<D>(dp, c);
    int b = c.t->table[kWeight][(D == 4 ? o.a : 255) * 256 + 255 - n.a];
    if (b == 0) {
      put<D>(dp, n, false, c);
    } else if (b != 255) {
      auto f = [b](int nv, int ov) { return (ov * (b + 1) + nv * (255 - b)) >> 8; };
      put<D>(dp, per_channel(n, o, f), false, c);
    }
  } else if constexpr (kMode == 11) {
    Px n = source();
    if (n.a >= c.level && n.a <= c.level + c.level2) put<D>(dp, n, false, c);
  } else if constexpr (kMode == 12) {
    Px n = source();
    int v = c.ramp[n.a];
    if (v > 254) {
      put<D>(dp, n, false, c);
    } else if (v != 0) {
      Px o = dst_color<D>(dp, c);
      put<D>(dp, per_channel(n, o, [v](int nv, int ov) { return mix(nv, ov, v + 1); }), false, c);
    }
  } else if constexpr (kMode == 13) {
    channel_op([w, &c](int n, int o) { return int(sat(*c.t, o + (n * w >> 8))); });
  } else if constexpr (kMode == 14) {
    channel_op([w, &c](int n, int o) { return int(sat(*c.t, o - (n * w >> 8))); });
  } else if constexpr (kMode == 15) {
    channel_op([w, mul](int n, int o) { return mix(mul[n * 256 + o], o, w); });
  } else if constexpr (kMode == 16) {
    channel_op([w](int n, int o) { return mix(n & o, o, w); });
  } else if constexpr (kMode == 17) {
    channel_op([w](int n, int o) { return mix(n | o, o, w); });
  } else if constexpr (kMode == 18) {
    channel_op([w](int n, int o) { return mix(n ^ o, o, w); });
  } else if constexpr (kMode == 19) {
    channel_op([w, mul](int n, int o) { return mix(255 - mul[(255 - o) * 256 + 255 - n], o, w); });
  } else if constexpr (kMode == 20) {
    channel_op([w](int n, int o) { return mix(n > o ? n : o, o, w); });
  } else if constexpr (kMode == 21) {
    channel_op([w](int n, int o) { return mix(n < o ? n : o, o, w); });
  } else if constexpr (kMode == 22) {
    Px n = source(), o = dst_color<D>(dp, c);
    if (D == 1 && c.index_domain) {
      if (c.channels & 7) put<D>(dp, n, false, c);
      return;
    }
    if (c.channels & 1) o.b = n.b;
    if (c.channels & 2) o.g = n.g;
    if (c.channels & 4) o.r = n.r;
    put<D>(dp, o, false, c);
  } else if constexpr (kMode == 23) {
    if constexpr (D == 4) dp[3] = static_cast<uint8_t>(source().a);
  } else if constexpr (kMode == 24) {
    stencil_bands<D>(dp, {c.color[0], c.color[1], c.color[2], 255}, w * sp[0], c);
  } else if constexpr (kMode == 25) {
    Px n = source();
    int g = (n.r * 19595 + n.g * 38470 + n.b * 7471) >> 16;
    auto f = [&](int col) { return ((256 - c.w2) * g + c.w2 * col) >> 8; };
    stencil_bands<D>(dp, {f(c.color[0]), f(c.color[1]), f(c.color[2]), 255}, w * n.a, c);
  } else if constexpr (kMode == 26 || kMode == 27) {
    Px n = source(), o = dst_color<D>(dp, c);
    const uint8_t* tb = c.table;
    Px t{tb[n.b * 256 + o.b], tb[n.g * 256 + o.g], tb[n.r * 256 + o.r], 255};
    if constexpr (kMode == 26) {
      put<D>(dp, per_channel(t, o, [w](int tv, int ov) { return mix(tv, ov, w); }), false, c);
    } else {
      stencil_bands<D>(dp, t, w * n.a, c);
    }
  }
}

// A run of opaque 32-bit source pixels (alpha 255) at full strength: copied.
template <int D>
inline void copy_opaque_run(uint8_t* dp, const uint8_t* sp, int n) {
  if constexpr (D == 4) {
    if (n >= 16) {
      std::memcpy(dp, sp, 4 * size_t(n));
      return;
    }
    // Short runs, as sprites' visible parts mostly are: two pixels a move
    // costs less than a call.
    int i = 0;
    for (; i + 2 <= n; i += 2) std::memcpy(dp + 4 * i, sp + 4 * i, 8);
    if (i < n) std::memcpy(dp + 4 * i, sp + 4 * i, 4);
  } else {
    // Four pixels packed into three words at a time; then four bytes a
    // pixel, each store's fourth byte being the next pixel's first, which
    // the next store writes again.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      uint32_t p[4], w[3];
      std::memcpy(p, sp + 4 * i, 16);
      w[0] = (p[0] & 0xFFFFFF) | p[1] << 24;
      w[1] = (p[1] >> 8 & 0xFFFF) | p[2] << 16;
      w[2] = (p[2] >> 16 & 0xFF) | p[3] << 8;
      std::memcpy(dp + 3 * i, w, 12);
    }
    for (; i < n - 1; ++i) std::memcpy(dp + 3 * i, sp + 4 * i, 4);
    if (i < n) std::memcpy(dp + 3 * i, sp + 4 * i, 3);
  }
}

// A run of partly transparent 32-bit source pixels (alpha 1..254) at full
// strength: the alpha composite (`vec`, when given, does the leading part).
template <int D>
inline void blend_run(uint8_t* dp, const uint8_t* sp, int n, const BlitContext& c, AlphaRow vec) {
  int i = vec && n >= 4 ? vec(dp, sp, n, 256) : 0;
  if constexpr (D == 4) {
    // The composite at weight 256 between the outer bands: k8 is the
    // source alpha, and the destination's alpha takes part.
    for (; i < n; ++i) {
      const uint8_t* s = sp + 4 * i;
      uint8_t* d = dp + 4 * i;
      uint32_t a = s[3], oa = d[3];
      uint32_t e = oa * (256 - a), f = (256 - oa) * a + oa * 256, kq = a << 8;
      uint64_t recip = c.t->recip[f];
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(((d[k] * e + s[k] * kq) * recip) >> 40);
      d[3] = uint8_t(f >> 8);
    }
  } else {
    // Over a 24-bit pixel (alpha 255) the composite's weights depend on
    // the source alpha alone.
    for (; i < n; ++i) {
      uint32_t a = sp[4 * i + 3], e = 255 * (256 - a), kq = 256 * a;
      uint64_t recip = c.t->recip[255 * 256 + a];
      uint8_t* d = dp + 3 * i;
      const uint8_t* s = sp + 4 * i;
      for (int k = 0; k < 3; ++k) d[k] = uint8_t(((d[k] * e + s[k] * kq) * recip) >> 40);
    }
  }
}

// A row of per-pixel alpha at full strength from a 32-bit source, as
// sprites mostly draw: opaque runs are copied whole and transparent pixels
// skipped, exactly as the alpha mode's outer bands do; runs between take the
// composite. `vec`, when given, does the leading part (it skips and copies
// groups of pixels itself).
template <int D>
inline void alpha_full_strength_row(uint8_t* dp, const uint8_t* sp, int w, const BlitContext& c,
                                    AlphaRow vec) {
  for (int x = vec ? vec(dp, sp, w, 256) : 0; x < w;) {
    uint8_t alpha = sp[4 * x + 3];
    if (alpha == 0) {
      ++x;
      continue;
    }
    int end = x + 1;
    if (alpha == 255) {
      while (end < w && sp[4 * end + 3] == 255) ++end;
      copy_opaque_run<D>(dp + D * x, sp + 4 * x, end - x);
    } else {
      while (end < w && sp[4 * end + 3] != 0 && sp[4 * end + 3] != 255) ++end;
      blend_run<D>(dp + D * x, sp + 4 * x, end - x, c, nullptr);
    }
    x = end;
  }
}

}  // namespace zav::gfx::px
