// The image effects. Each works per pixel size through a template on the
// bytes per pixel (effect_pixels.h); the hot bilinear path of smooth has a
// SIMD version in effects_simd.cpp that gives the same pixels.
#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blend_tables.h"
#include "effect_pixels.h"
#include "effects_simd.h"

namespace zav::gfx {

using namespace fx;

namespace {

RandomFn g_random = nullptr;
uint32_t g_fallback = 0x2545F491u;
bool g_simd = true;
int g_smooth_cap = kSmoothAvx2;

// The level of smooth's fixed-point rows: the processor's best, within the cap.
int smooth_level() { return g_simd ? std::min(g_smooth_cap, smooth_best_level()) : kSmoothPlain; }

// Corners farther out than this are refused: their edges could not be
// walked in 16.16 without overflow.
constexpr int64_t kMaxCorner = 1 << 16;

inline int64_t iabs(int64_t v) { return v < 0 ? -v : v; }
// Destination rectangles of the warps must lie within this distance of the
// origin: beyond it their 16.16 arithmetic would overflow.
inline bool reachable(const Rect& r) {
  constexpr int32_t kFar = 1 << 24;
  return r.left > -kFar && r.top > -kFar && r.right < kFar && r.bottom < kFar;
}
inline bool inside(const Rect& r, int64_t x, int64_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Same-sized planes in both slots, or false.
bool two_planes(uint32_t dst, uint32_t src, Plane*& d, Plane*& s) {
  d = plane_at(dst), s = plane_at(src);
  return d && s && d->bits && s->bits && d->bpp == s->bpp && d->bpp >= 8;
}

// Where a copy-type effect (gradation, mosaic, blur) writes: the source area
// S = srcRect within the source plane, placed with srcRect's corner at
// (x, y), within the destination clip. Returns false when nothing is left.
struct Placement {
  Rect s;          // source area
  Rect out;        // destination pixels written
  int64_t ox, oy;  // destination position of source pixel (0, 0) of the plane
};
bool place(const Plane& d, int32_t x, int32_t y, const Plane& s, const Rect* src_rect,
           Placement& p) {
  Rect r = src_rect ? *src_rect : whole(s);
  p.s = intersect(r, whole(s));
  if (rect_empty(p.s)) return false;
  p.ox = int64_t(x) - r.left, p.oy = int64_t(y) - r.top;
  int64_t l = std::max<int64_t>(p.s.left + p.ox, d.clip.left);
  int64_t t = std::max<int64_t>(p.s.top + p.oy, d.clip.top);
  int64_t rr = std::min<int64_t>(p.s.right + p.ox, d.clip.right);
  int64_t b = std::min<int64_t>(p.s.bottom + p.oy, d.clip.bottom);
  if (rr <= l || b <= t) return false;
  p.out = {int32_t(l), int32_t(t), int32_t(rr), int32_t(b)};
  return true;
}

// ---- freemap, rotate ----

// One span of freemap from L to R (16.16), reading the source row `srow`
// of `sw` pixels. One pixel per step of the span's major axis, sampled at
// the pixel's centre, so parallel spans less than a pixel apart leave no
// holes between them.
template <int N>
void freemap_span(Plane& d, int64_t lx, int64_t ly, int64_t rx, int64_t ry, const uint8_t* srow,
                  int64_t sw, int64_t key) {
  const Rect& clip = d.clip;
  bool major_x = iabs(rx - lx) >= iabs(ry - ly);
  int64_t a0 = major_x ? lx : ly, a1 = major_x ? rx : ry;
  int64_t b0 = major_x ? ly : lx, b1 = major_x ? ry : rx;
  int64_t lo = major_x ? clip.left : clip.top, hi = major_x ? clip.right : clip.bottom;
  int64_t da = a1 - a0, db = b1 - b0, step = da < 0 ? -1 : 1;
  int64_t first = a0 >> 16, last = a1 >> 16;
  // Major positions within the clip only.
  if (step > 0)
    first = std::max(first, lo), last = std::min(last, hi - 1);
  else
    first = std::min(first, hi - 1), last = std::max(last, lo);
  if ((last - first) * step < 0) return;
  // t: the position along the span in 0.32 fixed point.
  constexpr int64_t kOne = int64_t(1) << 32;
  int64_t dt = da ? (int64_t(1) << 48) / iabs(da) : 0;
  int64_t t = da ? int64_t((__int128((first << 16) + 0x8000 - a0) * step << 32) / iabs(da)) : 0;
  for (int64_t A = first;; A += step, t += dt) {
    int64_t tc = std::clamp<int64_t>(t, 0, kOne) >> 16;  // 16.16 fraction
    int64_t B = (b0 + ((db * tc) >> 16)) >> 16;
    int64_t x = major_x ? A : B, y = major_x ? B : A;
    if (y >= clip.top && y < clip.bottom && x >= clip.left && x < clip.right) {
      const uint8_t* sp = srow + (((sw - 1) * tc + 0x8000) >> 16) * N;
      if (key < 0 || raw<N>(sp) != uint32_t(key))
        std::memcpy(row_ptr(d, int32_t(y)) + x * N, sp, N);
    }
    if (A == last) break;
  }
}

// freemap onto a parallelogram (every rotated rectangle is one): each
// destination pixel is mapped back to its source pixel once, the affine
// inverse of placing source pixel centres (0, 0), (sw - 1, 0), (0, sh - 1)
// on the centres of the top-left, top-right and bottom-left corner pixels.
// False when the quadrilateral is not a parallelogram or is flat, for the
// span walk to draw.
template <int N>
bool freemap_affine(Plane& d, const Point* c, const SourceView& sv, int64_t key) {
  int64_t sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  // Corners turned one by one round to a parallelogram give or take a pixel.
  if (iabs(int64_t(c[0].x) + c[2].x - c[1].x - c[3].x) > 1 ||
      iabs(int64_t(c[0].y) + c[2].y - c[1].y - c[3].y) > 1 || sw < 2 || sh < 2)
    return false;
  double e1x = c[3].x - c[0].x, e1y = c[3].y - c[0].y;  // top edge: source columns
  double e2x = c[1].x - c[0].x, e2y = c[1].y - c[0].y;  // left edge: source rows
  double det = e1x * e2y - e1y * e2x;
  if (std::fabs(det) < 1.0) return false;
  // Source position (16.16, plus half a pixel for rounding) per destination step.
  double kx = double(sw - 1) * 65536.0 / det, ky = double(sh - 1) * 65536.0 / det;
  double dudx = e2y * kx, dudy = -e2x * kx, dvdx = -e1y * ky, dvdy = e1x * ky;
  const Rect& clip = d.clip;
  int64_t x0 = std::max<int64_t>(clip.left, std::min({c[0].x, c[1].x, c[2].x, c[3].x}));
  int64_t x1 =
      std::min<int64_t>(clip.right, int64_t(std::max({c[0].x, c[1].x, c[2].x, c[3].x})) + 1);
  int64_t y0 = std::max<int64_t>(clip.top, std::min({c[0].y, c[1].y, c[2].y, c[3].y}));
  int64_t y1 =
      std::min<int64_t>(clip.bottom, int64_t(std::max({c[0].y, c[1].y, c[2].y, c[3].y})) + 1);
  const int64_t umax = sw << 16, vmax = sh << 16;
  const int64_t du = std::llround(dudx), dv = std::llround(dvdx);
  for (int64_t y = y0; y < y1; ++y) {
    double py = double(y - c[0].y);
    double ur = (double(x0 - c[0].x)) * dudx + py * dudy + 32768.0;
    double vr = (double(x0 - c[0].x)) * dvdx + py * dvdy + 32768.0;
    // Columns where u and v can be inside, with a pixel of margin.
    double lo = 0, hi = double(x1 - x0);
    auto narrow = [&](double start, double step, double limit) {
      if (step == 0) {
        if (start < 0 || start >= limit) hi = -1;
        return;
      }
      double a = (0 - start) / step, b = (limit - start) / step;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, std::floor(a) - 1), hi = std::min(hi, std::ceil(b) + 1);
    };
    narrow(ur, dudx, double(umax)), narrow(vr, dvdx, double(vmax));
    if (hi <= lo) continue;
    int64_t i0 = int64_t(lo), i1 = int64_t(hi);
    int64_t u = std::llround(ur + dudx * double(i0)), v = std::llround(vr + dvdx * double(i0));
    uint8_t* row = row_ptr(d, int32_t(y));
    for (int64_t i = i0; i < i1; ++i, u += du, v += dv) {
      if (u < 0 || v < 0 || u >= umax || v >= vmax) continue;
      const uint8_t* sp = sv.rows[size_t(v >> 16)] + (u >> 16) * N;
      if (key >= 0 && raw<N>(sp) == uint32_t(key)) continue;
      std::memcpy(row + (x0 + i) * N, sp, N);
    }
  }
  return true;
}

template <int N>
void freemap_n(Plane& d, const Point* c, const SourceView& sv, int64_t key) {
  const Rect& clip = d.clip;
  int64_t sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  if (freemap_affine<N>(d, c, sv, key)) return;
  // c: top-left, bottom-left, bottom-right, top-right. The edges are walked
  // in 16.16 in twice as many steps as the longer one is long, so
  // consecutive spans are less than a pixel apart; one step more makes the
  // count odd, so no edge point of an upright or flipped mapping lands
  // exactly between two pixels and rounds away from its source row.
  int64_t n = 2 * std::max({iabs(c[1].x - c[0].x), iabs(c[1].y - c[0].y), iabs(c[2].x - c[3].x),
                            iabs(c[2].y - c[3].y)}) +
              1;
  auto fixed = [](int64_t v) { return (v << 16) + 0x8000; };
  for (int64_t i = 0; i <= n; ++i) {
    int64_t lx = fixed(c[0].x) + ((c[1].x - c[0].x) << 16) * i / n;
    int64_t ly = fixed(c[0].y) + ((c[1].y - c[0].y) << 16) * i / n;
    int64_t rx = fixed(c[3].x) + ((c[2].x - c[3].x) << 16) * i / n;
    int64_t ry = fixed(c[3].y) + ((c[2].y - c[3].y) << 16) * i / n;
    int64_t sy = ((sh - 1) * 2 * i + n) / (2 * n);  // rounded, as the edge points are
    // A span wholly beside the clip rectangle draws nothing.
    if (((lx >> 16) < clip.left && (rx >> 16) < clip.left) ||
        ((lx >> 16) >= clip.right && (rx >> 16) >= clip.right) ||
        ((ly >> 16) < clip.top && (ry >> 16) < clip.top) ||
        ((ly >> 16) >= clip.bottom && (ry >> 16) >= clip.bottom))
      continue;
    freemap_span<N>(d, lx, ly, rx, ry, sv.rows[size_t(sy)], sw, key);
  }
}

int freemap_planes(Plane* d, const Point* c, Plane* s, const Rect* src_rect, int32_t key) {
  for (int i = 0; i < 4; ++i)
    if (iabs(c[i].x) > kMaxCorner || iabs(c[i].y) > kMaxCorner) return 0;
  Rect sa = bounded(*s, src_rect);
  if (rect_empty(sa) || rect_empty(d->clip)) return 0;
  SourceView sv;
  sv.init(*s, sa, s == d);
  int64_t k = stored_key(*s, key);
  with_size(d->bpp, [&](auto n) { freemap_n<decltype(n)::value>(*d, c, sv, k); });
  return 1;
}

// ---- smooth ----

// One output row of the bilinear filter for 2-, 3- and 4-byte pixels (the
// 8-bit plain path takes the nearest sample: index values cannot be mixed).
template <int N>
void smooth_row(uint8_t* out, const uint8_t* r0, const uint8_t* r1, const SmoothColumn* cols, int w,
                int fy, int64_t key) {
  for (int i = 0; i < w; ++i, out += N) {
    const SmoothColumn& k = cols[i];
    const uint8_t *pa = r0 + k.x0, *pb = r0 + k.x1, *pc = r1 + k.x0, *pd = r1 + k.x1;
    if constexpr (N == 1) {
      if (key < 0 || pa[0] != uint32_t(key)) out[0] = pa[0];
      continue;
    } else {
      int a[4], b[4], c[4], d[4];
      load<N>(pa, a), load<N>(pb, b), load<N>(pc, c), load<N>(pd, d);
      if (key >= 0) {
        int o[4];
        load<N>(out, o);
        if (raw<N>(pa) == uint32_t(key)) std::memcpy(a, o, sizeof a);
        if (raw<N>(pb) == uint32_t(key)) std::memcpy(b, o, sizeof b);
        if (raw<N>(pc) == uint32_t(key)) std::memcpy(c, o, sizeof c);
        if (raw<N>(pd) == uint32_t(key)) std::memcpy(d, o, sizeof d);
      }
      int fx = k.fx, fxy = smooth_fxy(fx, fy);
      int v[4];
      for (int ch = 0; ch < kChannels<N>; ++ch)
        v[ch] = smooth_channel(a[ch], b[ch], c[ch], d[ch], fx, fy, fxy, kChannelMax<N>);
      store<N>(out, v);
    }
  }
}

// Sample positions along one axis: 32.32 steps, (size - 1) / out when
// enlarging so the last output pixel lands on the last source pixel.
inline uint64_t smooth_step(int64_t src, int64_t out) {
  return out > src ? (uint64_t(src - 1) << 32) / uint64_t(out)
                   : (uint64_t(src) << 32) / uint64_t(out);
}

template <int N>
void smooth_n(Plane& d, const Rect& dr, const Rect& out, const SourceView& sv, int64_t key) {
  int64_t sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  int64_t dw = int64_t(dr.right) - dr.left, dh = int64_t(dr.bottom) - dr.top;
  uint64_t stx = smooth_step(sw, dw), sty = smooth_step(sh, dh);
  int w = out.right - out.left;
  std::vector<SmoothColumn> cols(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) {
    uint64_t pos = uint64_t(out.left - dr.left + i) * stx;
    int64_t x = std::min<int64_t>(int64_t(pos >> 32), sw - 1);
    cols[size_t(i)] = {int32_t(x * N), int32_t(std::min<int64_t>(x + 1, sw - 1) * N),
                       int32_t((pos >> 16) & 0xFFFF)};
  }
  int level = N == 4 && key < 0 ? smooth_level() : kSmoothPlain;
  // The fixed-point rows read both samples of a row as one 8-byte load: the
  // columns whose right sample is clamped onto the last source pixel (at
  // the right end only, as the positions grow) stay on the plain path.
  int paired = level == kSmoothPlain ? 0 : w;
  while (paired > 0 && cols[size_t(paired - 1)].x1 != cols[size_t(paired - 1)].x0 + N) --paired;
  std::vector<int32_t> off(static_cast<size_t>(paired));
  std::vector<SmoothLanes> k(static_cast<size_t>(paired)), g(static_cast<size_t>(paired));
  for (int i = 0; i < paired; ++i) {
    const SmoothColumn& c = cols[size_t(i)];
    off[size_t(i)] = c.x0, k[size_t(i)] = smooth_k(c.fx), g[size_t(i)] = smooth_g(c.fx);
  }
  [[maybe_unused]] const SmoothTable table{off.data(), k.data(), g.data()};  // x86-64 rows
  for (int y = out.top; y < out.bottom; ++y) {
    uint64_t pos = uint64_t(y - dr.top) * sty;
    int64_t sy = std::min<int64_t>(int64_t(pos >> 32), sh - 1);
    int fy = int((pos >> 16) & 0xFFFF);
    const uint8_t* r0 = sv.rows[size_t(sy)];
    const uint8_t* r1 = sv.rows[size_t(std::min<int64_t>(sy + 1, sh - 1))];
    uint8_t* o = row_ptr(d, y) + out.left * N;
#if defined(__x86_64__)
    if (level == kSmoothAvx2)
      smooth_row32_avx2(o, r0, r1, table, paired, fy);
    else if (level == kSmoothSsse3)
      smooth_row32_ssse3(o, r0, r1, table, paired, fy);
#endif
    smooth_row<N>(o + paired * N, r0, r1, cols.data() + paired, w - paired, fy, key);
  }
}

// ---- tiled ----

template <int N>
void tiled_n(Plane& d, const Rect& dr, const Rect& out, const SourceView& sv, int64_t sn,
             int64_t cs, int64_t scale) {
  int64_t sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  bool pw = (sw & (sw - 1)) == 0, ph = (sh & (sh - 1)) == 0;
  int64_t cx = (int64_t(dr.left) + dr.right) / 2, cy = (int64_t(dr.top) + dr.bottom) / 2;
  auto wrap = [](int64_t v, int64_t size, bool pow2) {
    if (pow2) return v & (size - 1);
    v %= size;
    return v < 0 ? v + size : v;
  };
  for (int y = out.top; y < out.bottom; ++y) {
    int64_t oy = y - cy;
    uint8_t* o = row_ptr(d, y) + out.left * N;
    for (int x = out.left; x < out.right; ++x, o += N) {
      int64_t ox = x - cx;
      int64_t u = (ox * cs - oy * sn) * 65536 / scale, v = (ox * sn + oy * cs) * 65536 / scale;
      std::memcpy(o, sv.at(int(wrap(u >> 16, sw, pw)), int(wrap(v >> 16, sh, ph))), N);
    }
  }
}

// ---- gradation, mosaic, blur ----

template <int N>
void gradation_n(Plane& d, const Placement& p, const SourceView& sv) {
  int sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  for (int y = p.out.top; y < p.out.bottom; ++y) {
    int sy = int(y - p.oy) - sv.area.top;
    uint8_t* o = row_ptr(d, y) + p.out.left * N;
    for (int x = p.out.left; x < p.out.right; ++x, o += N) {
      int sx = int(x - p.ox) - sv.area.left;
      int l[4], r[4], u[4], w[4];
      load<N>(sv.at(sx > 0 ? sx - 1 : sx, sy), l);
      load<N>(sv.at(sx + 1 < sw ? sx + 1 : sx, sy), r);
      load<N>(sv.at(sx, sy > 0 ? sy - 1 : sy), u);
      load<N>(sv.at(sx, sy + 1 < sh ? sy + 1 : sy), w);
      int v[4];
      for (int ch = 0; ch < kChannels<N>; ++ch) v[ch] = (l[ch] + r[ch] + u[ch] + w[ch]) >> 2;
      store<N>(o, v);
    }
  }
}

template <int N>
void mosaic_n(Plane& d, const Placement& p, const SourceView& sv, int64_t bw, int64_t bh) {
  int sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  for (int64_t by = 0; by < sh; by += bh) {
    int64_t by1 = std::min<int64_t>(by + bh, sh);
    int64_t ty = std::max<int64_t>(by + sv.area.top + p.oy, p.out.top);
    int64_t ey = std::min<int64_t>(by1 + sv.area.top + p.oy, p.out.bottom);
    if (ty >= ey) continue;
    for (int64_t bx = 0; bx < sw; bx += bw) {
      int64_t bx1 = std::min<int64_t>(bx + bw, sw);
      int64_t tx = std::max<int64_t>(bx + sv.area.left + p.ox, p.out.left);
      int64_t ex = std::min<int64_t>(bx1 + sv.area.left + p.ox, p.out.right);
      if (tx >= ex) continue;
      int a[4], b[4], v[4];
      load<N>(sv.at(int(bx), int(by)), a);
      load<N>(sv.at(int(bx), int(by1 - 1)), b);
      if (bx1 - bx == bw) {
        int c[4], e[4];
        load<N>(sv.at(int(bx1 - 1), int(by)), c);
        load<N>(sv.at(int(bx1 - 1), int(by1 - 1)), e);
        for (int ch = 0; ch < kChannels<N>; ++ch) v[ch] = (a[ch] + b[ch] + c[ch] + e[ch]) >> 2;
      } else {
        for (int ch = 0; ch < kChannels<N>; ++ch) v[ch] = (a[ch] + b[ch]) >> 1;
      }
      uint8_t px[4];
      store<N>(px, v);
      uint8_t* first = row_ptr(d, int32_t(ty)) + tx * N;
      for (int64_t x = tx; x < ex; ++x) std::memcpy(first + (x - tx) * N, px, N);
      for (int64_t y = ty + 1; y < ey; ++y)
        std::memcpy(row_ptr(d, int32_t(y)) + tx * N, first, size_t(ex - tx) * N);
    }
  }
}

template <int N>
void blur_n(Plane& d, const Placement& p, const SourceView& sv, int r) {
  constexpr int C = kChannels<N>;
  int sw = sv.area.right - sv.area.left, sh = sv.area.bottom - sv.area.top;
  int64_t mul = 65536 / (2 * std::abs(r) + 1);
  auto out_px = [mul](int64_t sum) { return int((sum * mul + 32768) >> 16); };
  int w = p.out.right - p.out.left;
  int sx0 = int(p.out.left - p.ox) - sv.area.left, sy0 = int(p.out.top - p.oy) - sv.area.top;
  if (r > 0) {
    [[maybe_unused]] bool simd = N == 4 && g_simd && blur_simd_available();  // x86-64 rows
    for (int y = p.out.top; y < p.out.bottom; ++y) {
      int sy = sy0 + (y - p.out.top);
#if defined(__x86_64__)
      if (simd) {
        blur_row32_sse41(row_ptr(d, y) + p.out.left * N, sv.rows[size_t(sy)], sw, sx0, w, r,
                         uint32_t(mul));
        continue;
      }
#endif
      auto px = [&](int x) { return sv.at(std::clamp(x, 0, sw - 1), sy); };
      int64_t sum[4] = {};
      for (int k = -r; k <= r; ++k)
        for (int ch = 0; ch < C; ++ch) sum[ch] += px(sx0 + k)[ch];
      uint8_t* o = row_ptr(d, y) + p.out.left * N;
      for (int i = 0; i < w; ++i, o += N) {
        for (int ch = 0; ch < C; ++ch) o[ch] = uint8_t(out_px(sum[ch]));
        const uint8_t *in = px(sx0 + i + r + 1), *gone = px(sx0 + i - r);
        for (int ch = 0; ch < C; ++ch) sum[ch] += in[ch] - gone[ch];
      }
    }
  } else {
    r = -r;
    // Running column sums, one row of output at a time.
    // A sum is at most 255 x 255 and mul at most 21845: 32 bits hold the product.
    std::vector<uint32_t> sum(size_t(w) * C, 0);
    const uint32_t m32 = uint32_t(mul);
    uint32_t* __restrict sp = sum.data();
    auto row = [&](int y) { return sv.rows[size_t(std::clamp(y, 0, sh - 1))] + sx0 * N; };
    for (int k = -r; k <= r; ++k) {
      const uint8_t* s = row(sy0 + k);
      for (int i = 0; i < w * C; ++i) sum[size_t(i)] += s[i];
    }
    for (int y = p.out.top; y < p.out.bottom; ++y) {
      int sy = sy0 + (y - p.out.top);
      uint8_t* __restrict o = row_ptr(d, y) + p.out.left * N;
      for (int i = 0; i < w * C; ++i) o[i] = uint8_t((sp[i] * m32 + 32768) >> 16);
      const uint8_t* __restrict in = row(sy + r + 1), * __restrict gone = row(sy - r);
      for (int i = 0; i < w * C; ++i) sp[i] += uint32_t(in[i]) - uint32_t(gone[i]);
    }
  }
}

void copy_area(Plane& d, const Placement& p, const SourceView& sv) {
  int n = d.bpp / 8;
  for (int y = p.out.top; y < p.out.bottom; ++y)
    std::memcpy(row_ptr(d, y) + p.out.left * n,
                sv.at(int(p.out.left - p.ox) - sv.area.left, int(y - p.oy) - sv.area.top),
                size_t(p.out.right - p.out.left) * size_t(n));
}

// ---- noise, fire ----

template <int N>
void noise_n(Plane& d, const Rect& r, int32_t amount) {
  int t = amount >= 256 ? 0 : 255 - amount;
  if constexpr (N == 2) t >>= 3;
  constexpr int kMask = N == 2 ? 31 : 255;
  for (int y = r.top; y < r.bottom; ++y) {
    int o = int(effect_random() & kMask), m = int(effect_random() & kMask);
    uint8_t* p = row_ptr(d, y) + r.left * N;
    for (int x = r.left; x < r.right; ++x, p += N, o = (o + m) & kMask) {
      if (o <= t) continue;
      int c[4];
      load<N>(p, c);
      for (int ch = 0; ch < 3; ++ch) c[ch] = std::min(c[ch] + (o - t), kChannelMax<N>);
      store<N>(p, c);
    }
  }
}

template <int N>
void fire_n(Plane& d, const Rect& r) {
  for (int y = r.top + 1; y < r.bottom; ++y) {
    const uint8_t* s = row_ptr(d, y);
    uint8_t* up = row_ptr(d, y - 1);
    for (int x = r.left; x < r.right; ++x) {
      int nx = std::clamp(x + int(effect_random() % 3) - 1, r.left, r.right - 1);
      int c[4];
      load<N>(s + x * N, c);
      for (int ch = 0; ch < kChannels<N>; ++ch) c[ch] = c[ch] > 0 ? c[ch] - 1 : 0;
      store<N>(up + nx * N, c);
    }
  }
}

}  // namespace

void set_effect_random(RandomFn next) { g_random = next; }
uint32_t effect_random() {
  if (g_random) return g_random() & 0x7FFFFFFFu;
  g_fallback ^= g_fallback << 13, g_fallback ^= g_fallback >> 17, g_fallback ^= g_fallback << 5;
  return g_fallback & 0x7FFFFFFFu;
}
void set_effect_simd(bool on) { g_simd = on; }
bool effect_simd() { return g_simd && blur_simd_available(); }
int set_smooth_level(int cap) {
  g_smooth_cap = std::clamp(cap, int(kSmoothPlain), int(kSmoothAvx2));
  return smooth_level();
}

int freemap(uint32_t dst, const Point* corners, uint32_t src, const Rect* src_rect, int32_t key) {
  Plane *d, *s;
  if (!two_planes(dst, src, d, s)) return 0;
  Point whole_dst[4] = {
      {0, 0}, {0, d->height - 1}, {d->width - 1, d->height - 1}, {d->width - 1, 0}};
  return freemap_planes(d, corners ? corners : whole_dst, s, src_rect, key);
}

int rotate(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t angle,
           int32_t key) {
  Plane *d, *s;
  if (!two_planes(dst, src, d, s)) return 0;
  Rect r = dst_rect ? *dst_rect : whole(*d);
  if (rect_empty(r) || !reachable(r)) return 0;
  const BlendTables& t = blend_tables();
  int a = angle & 2047;
  int64_t sn = t.sine[a], cs = t.sine[a + 512];
  int64_t cx = (int64_t(r.left) + r.right - 1) / 2, cy = (int64_t(r.top) + r.bottom - 1) / 2;
  int64_t px[4] = {r.left, r.left, int64_t(r.right) - 1, int64_t(r.right) - 1};
  int64_t py[4] = {r.top, int64_t(r.bottom) - 1, int64_t(r.bottom) - 1, r.top};
  Point c[4];
  for (int i = 0; i < 4; ++i) {
    int64_t x = px[i] - cx, y = py[i] - cy;
    c[i] = {int32_t(cx + ((x * cs - y * sn) >> 16)), int32_t(cy + ((x * sn + y * cs) >> 16))};
  }
  return freemap_planes(d, c, s, src_rect, key);
}

int smooth(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t key) {
  Plane *d, *s;
  if (!two_planes(dst, src, d, s)) return 0;
  Rect dr = dst_rect ? *dst_rect : whole(*d);
  Rect sa = bounded(*s, src_rect);
  Rect out = intersect(dr, d->clip);
  if (rect_empty(dr) || !reachable(dr) || rect_empty(sa) || rect_empty(out)) return 0;
  SourceView sv;
  sv.init(*s, sa, s == d);
  int64_t k = stored_key(*s, key);
  with_size(d->bpp, [&](auto n) { smooth_n<decltype(n)::value>(*d, dr, out, sv, k); });
  return 1;
}

int tiled(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t angle,
          int32_t scale) {
  Plane *d, *s;
  if (!two_planes(dst, src, d, s)) return 0;
  Rect dr = dst_rect ? *dst_rect : whole(*d);
  Rect sa = bounded(*s, src_rect);
  Rect out = intersect(dr, d->clip);
  if (rect_empty(dr) || !reachable(dr) || rect_empty(sa) || rect_empty(out)) return 0;
  SourceView sv;
  sv.init(*s, sa, s == d);
  const BlendTables& t = blend_tables();
  int a = angle & 2047;
  with_size(d->bpp, [&](auto n) {
    tiled_n<decltype(n)::value>(*d, dr, out, sv, t.sine[a], t.sine[a + 512], scale ? scale : 65536);
  });
  return 1;
}

int scroll(uint32_t slot, const Rect* rect, int32_t dx, int32_t dy) {
  Plane* p = plane_at(slot);
  if (!p || !p->bits || p->bpp < 8) return 0;
  Rect r = clipped(*p, rect);
  if (rect_empty(r)) return 0;
  int64_t w = r.right - r.left, h = r.bottom - r.top, n = p->bpp / 8;
  int64_t sx = ((dx % w) + w) % w, sy = ((dy % h) + h) % h;
  if (!sx && !sy) return 1;
  SourceView sv;
  sv.init(*p, r, true);
  // New pixel (x, y) is old pixel (x - dx, y - dy), both taken cyclically.
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* o = row_ptr(*p, int32_t(r.top + y)) + r.left * n;
    const uint8_t* s = sv.rows[size_t((y - sy + h) % h)];
    std::memcpy(o + sx * n, s, size_t((w - sx) * n));
    std::memcpy(o, s + (w - sx) * n, size_t(sx * n));
  }
  return 1;
}

int noise(uint32_t slot, const Rect* rect, int32_t amount) {
  Plane* p = plane_at(slot);
  if (!p || !p->bits || p->bpp < 8) return 0;
  Rect r = clipped(*p, rect);
  if (rect_empty(r)) return 0;
  if (amount <= 0 || p->bpp == 8) return 1;
  with_size(p->bpp, [&](auto n) {
    if constexpr (decltype(n)::value > 1) noise_n<decltype(n)::value>(*p, r, amount);
  });
  return 1;
}

int slice(uint32_t slot, const Rect* rect, int32_t amount) {
  Plane* p = plane_at(slot);
  if (!p || !p->bits || p->bpp < 8) return 0;
  Rect r = clipped(*p, rect);
  if (rect_empty(r)) return 0;
  int64_t w = r.right - r.left, n = p->bpp / 8;
  int64_t c = w * std::min(amount, 256) / 256;
  if (c <= 0) return 1;
  std::vector<uint8_t> tmp(size_t(w * n));
  for (int y = r.top; y < r.bottom; ++y) {
    int64_t shift = int64_t(effect_random() % uint32_t(2 * c)) - c;
    uint8_t* row = row_ptr(*p, y) + r.left * n;
    std::memcpy(tmp.data(), row, tmp.size());
    std::memset(row, 0, tmp.size());
    if (shift >= 0)
      std::memcpy(row + shift * n, tmp.data(), size_t((w - shift) * n));
    else
      std::memcpy(row, tmp.data() - shift * n, size_t((w + shift) * n));
  }
  return 1;
}

int gradation(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect) {
  Plane *d, *s;
  Placement pl;
  if (!two_planes(dst, src, d, s) || !place(*d, x, y, *s, src_rect, pl)) return 0;
  SourceView sv;
  sv.init(*s, pl.s, s == d);
  with_size(d->bpp, [&](auto n) { gradation_n<decltype(n)::value>(*d, pl, sv); });
  return 1;
}

int mosaic(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect, int32_t bw,
           int32_t bh) {
  Plane *d, *s;
  Placement pl;
  if (!two_planes(dst, src, d, s) || !place(*d, x, y, *s, src_rect, pl)) return 0;
  SourceView sv;
  sv.init(*s, pl.s, s == d);
  int64_t w = std::max<int64_t>(iabs(bw), 1), h = std::max<int64_t>(iabs(bh), 1);
  if (w <= 1 && h <= 1) {
    copy_area(*d, pl, sv);
    return 1;
  }
  with_size(d->bpp, [&](auto n) { mosaic_n<decltype(n)::value>(*d, pl, sv, w, h); });
  return 1;
}

int monotone(uint32_t slot, const Rect* rect, uint32_t dark, uint32_t light) {
  Plane* p = plane_at(slot);
  if (!p || !p->bits || p->bpp < 16) return 0;
  Rect r = clipped(*p, rect);
  if (rect_empty(r)) return 0;
  uint32_t lo = color_to_pixel(*p, dark), hi = color_to_pixel(*p, light);
  uint32_t grad[256];
  for (int i = 0; i < 256; ++i) {
    uint32_t v = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      int a = int((lo >> sh) & 255), b = int((hi >> sh) & 255);
      v |= uint32_t(a + i * (b - a) / 255) << sh;
    }
    grad[i] = p->bpp == 16 ? pack555(v) : v;
  }
  int n = p->bpp / 8;
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* q = row_ptr(*p, y) + r.left * n;
    for (int x = r.left; x < r.right; ++x, q += n) {
      if (n == 2) {
        int v = q[0] | q[1] << 8;
        int lum = ((v >> 10 & 31) * 161184 + (v >> 5 & 31) * 316446 + (v & 31) * 61455) >> 16;
        q[0] = uint8_t(grad[lum]), q[1] = uint8_t(grad[lum] >> 8);
      } else {
        int lum = (q[2] * 19595 + q[1] * 38470 + q[0] * 7471) >> 16;
        q[0] = uint8_t(grad[lum]), q[1] = uint8_t(grad[lum] >> 8), q[2] = uint8_t(grad[lum] >> 16);
      }
    }
  }
  return 1;
}

int blur(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect, int32_t radius) {
  Plane *d, *s;
  Placement pl;
  if (!two_planes(dst, src, d, s) || d->bpp == 16 || !place(*d, x, y, *s, src_rect, pl)) return 0;
  int r = std::clamp(radius, -127, 127);
  SourceView sv;
  sv.init(*s, pl.s, s == d);
  if (r == 0) {
    copy_area(*d, pl, sv);
    return 1;
  }
  with_size(d->bpp, [&](auto n) {
    if constexpr (decltype(n)::value != 2) blur_n<decltype(n)::value>(*d, pl, sv, r);
  });
  return 1;
}

int fire(uint32_t slot, const Rect* rect) {
  Plane* p = plane_at(slot);
  if (!p || !p->bits || p->bpp < 8) return 0;
  Rect r = clipped(*p, rect);
  if (rect_empty(r)) return 0;
  with_size(p->bpp, [&](auto n) { fire_n<decltype(n)::value>(*p, r); });
  return 1;
}

}  // namespace zav::gfx
