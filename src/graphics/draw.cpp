// Fills, 1:1 copies and scaled, mirrored or rotated blits. The work here is
// clipping and addressing; the blending is the kernels'.
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "blend_tables.h"
#include "kernels.h"

namespace zav::gfx {
namespace {

// Per-call offset tables, kept between calls so copies do not allocate.
struct Scratch {
  std::vector<const uint8_t*> src_rows, mask_rows;
  std::vector<int32_t> src_cols, mask_cols;
};
Scratch& scratch() {
  static thread_local Scratch s;
  return s;
}

bool mask_mode(int mode) { return mode == 7 || mode == 10 || mode == 11 || mode == 12; }

// Source and destination planes of a copy with the checks both built-ins share.
struct Planes {
  Plane* dst;
  Plane* src;
  Plane* mask;
};
bool look_up(uint32_t dst_slot, uint32_t src_slot, BlitMode& m, Planes& p) {
  if (m.mode >= kModeCount) return false;
  p.dst = plane_at(dst_slot), p.src = plane_at(src_slot);
  if (!p.dst || !p.src || p.dst->bpp < 8 || p.src->bpp < 8) return false;
  if (!effective_mode(m)) return false;
  p.mask = mask_mode(m.mode) ? attached_plane(src_slot) : nullptr;
  return true;
}

// The source area a copy may read: the plane, limited to the mask's size.
Rect source_bounds(const Planes& p) {
  Rect b{0, 0, p.src->width, p.src->height};
  if (p.mask) b = intersect(b, {0, 0, p.mask->width, p.mask->height});
  return b;
}

// One axis of a scaled blit: the destination positions [lo, hi) that are
// visible, and the source coordinate of each. `n` destination pixels map
// onto `sn` source pixels starting at `s0` (from the far end if mirrored).
struct Axis {
  int64_t lo = 0, hi = 0;
};
inline int64_t source_at(int64_t i, uint64_t step, int64_t s0, int64_t sn, bool mirror) {
  int64_t k = static_cast<int64_t>((static_cast<unsigned __int128>(i) * step) >> 32);
  return mirror ? s0 + sn - 1 - k : s0 + k;
}
Axis visible(int64_t d0, int64_t n, int64_t clip_lo, int64_t clip_hi, uint64_t step, int64_t s0,
             int64_t sn, bool mirror, int64_t src_lo, int64_t src_hi) {
  int64_t lo = std::max<int64_t>(0, clip_lo - d0), hi = std::min<int64_t>(n, clip_hi - d0);
  if (hi <= lo) return {};
  auto s = [&](int64_t i) { return source_at(i, step, s0, sn, mirror); };
  // The mapping is monotonic, so the readable positions form one run whose
  // ends are found by bisection: the first i in [from, hi) with pred(i).
  auto first = [&](int64_t from, auto pred) {
    int64_t l = from, h = hi;
    while (l < h) {
      int64_t mid = l + (h - l) / 2;
      if (pred(mid))
        h = mid;
      else
        l = mid + 1;
    }
    return l;
  };
  int64_t start, end;
  if (mirror) {
    start = first(lo, [&](int64_t i) { return s(i) < src_hi; });
    end = first(start, [&](int64_t i) { return s(i) < src_lo; });
  } else {
    start = first(lo, [&](int64_t i) { return s(i) >= src_lo; });
    end = first(start, [&](int64_t i) { return s(i) >= src_hi; });
  }
  return {start, end};
}

}  // namespace

int fill_rect(uint32_t slot, const Rect* r, uint32_t color) {
  Plane* p = plane_at(slot);
  if (!p) return 0;
  Rect area = r ? intersect(*r, p->clip) : p->clip;
  if (rect_empty(area)) return 0;
  uint32_t v = color_to_pixel(*p, color);
  if (p->bpp < 8) {
    // Sub-byte planes: a pixel at a time.
    for (int32_t y = area.top; y < area.bottom; ++y) {
      uint8_t* row = row_ptr(*p, y);
      for (int32_t x = area.left; x < area.right; ++x) {
        int per = 8 / p->bpp, shift = (per - 1 - x % per) * p->bpp, m = (1 << p->bpp) - 1;
        row[x / per] = static_cast<uint8_t>((row[x / per] & ~(m << shift)) | ((v & m) << shift));
      }
    }
    return 1;
  }
  int n = p->bpp / 8;
  uint8_t pattern[4];
  store_pixel(pattern, p->bpp, v);
  int32_t w = area.right - area.left;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint8_t* d = row_ptr(*p, y) + static_cast<int64_t>(area.left) * n;
    if (n == 1) {
      std::fill_n(d, w, pattern[0]);
    } else {
      for (int32_t x = 0; x < w; ++x, d += n) std::copy_n(pattern, n, d);
    }
  }
  return 1;
}

int copy_planes(uint32_t dst_slot, int32_t x, int32_t y, uint32_t src_slot, const Rect* src_rect,
                BlitMode m) {
  BlitMode checked = m;
  Planes p;
  if (!look_up(dst_slot, src_slot, checked, p)) return 0;
  Rect s = src_rect ? *src_rect : Rect{0, 0, p.src->width, p.src->height};
  // Reversed source rectangles mirror: that is the scaled path's work.
  bool reversed = s.right < s.left || s.bottom < s.top;
  int pair = pair_index(p.src->bpp / 8, p.dst->bpp / 8);
  FastKernel fast = reversed ? nullptr : fast_kernel(checked.mode, p.mask != nullptr, pair);
  if (color_mapping() && p.dst->bpp == 8) fast = nullptr;
  if (!fast) {
    int64_t w = int64_t(s.right) - s.left, h = int64_t(s.bottom) - s.top;
    int64_t r = x + w, b = y + h;
    if (r > INT32_MAX || r < INT32_MIN || b > INT32_MAX || b < INT32_MIN) return 0;
    Rect d{x, y, static_cast<int32_t>(r), static_cast<int32_t>(b)};
    return blit_planes(dst_slot, &d, src_slot, &s, m, 0);
  }
  // Clip the source to what can be read, moving the target with it, then
  // the target to the destination clip, moving the source with it.
  Rect b = source_bounds(p);
  int64_t sl = s.left, st = s.top, sr = s.right, sb = s.bottom, dx = x, dy = y;
  if (sl < b.left) dx += b.left - sl, sl = b.left;
  if (st < b.top) dy += b.top - st, st = b.top;
  sr = std::min<int64_t>(sr, b.right), sb = std::min<int64_t>(sb, b.bottom);
  const Rect& c = p.dst->clip;
  if (dx < c.left) sl += c.left - dx, dx = c.left;
  if (dy < c.top) st += c.top - dy, dy = c.top;
  int64_t w = std::min<int64_t>(sr - sl, c.right - dx),
          h = std::min<int64_t>(sb - st, c.bottom - dy);
  if (w <= 0 || h <= 0) return 0;

  BlitContext ctx;
  prepare_context(ctx, checked, *p.src, *p.dst);
  FastArgs a{};
  a.dst = row_ptr(*p.dst, int32_t(dy)) + dx * (p.dst->bpp / 8);
  a.dst_row_step = -p.dst->pitch;
  a.src = row_ptr(*p.src, int32_t(st)) + sl * (p.src->bpp / 8);
  a.src_row_step = -p.src->pitch;
  if (p.mask) {
    a.mask = row_ptr(*p.mask, int32_t(st)) + sl;
    a.mask_row_step = -p.mask->pitch;
  }
  a.w = int(w), a.h = int(h), a.c = &ctx;
  fast(a);
  return 1;
}

namespace {

// `s` is mapped onto `d`; only source pixels inside `readable` are drawn.
int rotated_blit(const Planes& p, Rect d, Rect s, Rect readable, bool mirror_x, bool mirror_y,
                 int32_t angle, const BlitContext& ctx) {
  int pair = pair_index(p.src->bpp / 8, p.dst->bpp / 8);
  int row = p.mask ? mask_row(ctx.mode) : ctx.row;
  RotatedKernel k = rotated_kernel(row, pair);
  int a = angle & 2047;
  if (mirror_x != mirror_y) a = (2048 - a) & 2047;
  const BlendTables& t = blend_tables();
  int64_t sn = t.sine[a], cs = t.sine[a + 512];
  int64_t W = int64_t(d.right) - d.left, H = int64_t(d.bottom) - d.top;
  int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  int64_t bw = (std::llabs(H * sn) + std::llabs(W * cs) + 32768) >> 16;
  int64_t bh = (std::llabs(H * cs) + std::llabs(W * sn) + 32768) >> 16;
  int64_t bl = d.left + (W - bw) / 2, bt = d.top + (H - bh) / 2;
  const Rect& c = p.dst->clip;
  int64_t x0 = std::max<int64_t>(bl, c.left), y0 = std::max<int64_t>(bt, c.top);
  int64_t x1 = std::min<int64_t>(bl + bw, c.right), y1 = std::min<int64_t>(bt + bh, c.bottom);
  if (x1 <= x0 || y1 <= y0) return 0;
  if (!k) return 1;

  // Destination pixel centres relative to the rectangle's centre are turned
  // back by the angle and scaled into the source, all in 16.16. A positive
  // angle turns the image anticlockwise on the page (y points down), as a
  // sprite's children turn about it and as ef_rotate maps.
  double mx = mirror_x ? -1.0 : 1.0, my = mirror_y ? -1.0 : 1.0;
  double fx = double(sw) / double(W) * mx, fy = double(sh) / double(H) * my;
  double c16 = double(cs), s16 = double(sn);  // already scaled by 65536
  double du_x = c16 * fx, dv_x = s16 * fy, du_y = -s16 * fx, dv_y = c16 * fy;
  double dx = double(x0) + 0.5 - (double(d.left) + double(W) / 2.0);
  double dy = double(y0) + 0.5 - (double(d.top) + double(H) / 2.0);
  // Beyond 2^28 source pixels per destination pixel the 16.16 walk could
  // overflow; such a blit would show single scattered pixels anyway.
  constexpr double kMaxStep = double(1ll << 44);
  if (std::fabs(du_x) > kMaxStep || std::fabs(dv_x) > kMaxStep || std::fabs(du_y) > kMaxStep ||
      std::fabs(dv_y) > kMaxStep)
    return 0;
  double u0 = (double(s.left) + double(sw) / 2.0) * 65536.0 + dx * du_x + dy * du_y;
  double v0 = (double(s.top) + double(sh) / 2.0) * 65536.0 + dx * dv_x + dy * dv_y;

  RotatedArgs r{};
  r.dst = row_ptr(*p.dst, int32_t(y0)) + x0 * (p.dst->bpp / 8);
  r.dst_row_step = -p.dst->pitch;
  r.w = int(x1 - x0), r.h = int(y1 - y0);
  r.src = p.src, r.mask = p.mask, r.src_rect = readable;
  r.u0 = std::llround(u0), r.v0 = std::llround(v0);
  r.du_x = std::llround(du_x), r.dv_x = std::llround(dv_x);
  r.du_y = std::llround(du_y), r.dv_y = std::llround(dv_y);
  r.c = &ctx;
  k(r);
  return 1;
}

}  // namespace

int blit_planes(uint32_t dst_slot, const Rect* dst_rect, uint32_t src_slot, const Rect* src_rect,
                BlitMode m, int32_t angle) {
  Planes p;
  if (!look_up(dst_slot, src_slot, m, p)) return 0;
  Rect d = dst_rect ? *dst_rect : Rect{0, 0, p.dst->width, p.dst->height};
  Rect s = src_rect ? *src_rect : Rect{0, 0, p.src->width, p.src->height};
  bool mirror_x = false, mirror_y = false;
  if (d.right < d.left) std::swap(d.left, d.right), mirror_x = !mirror_x;
  if (d.bottom < d.top) std::swap(d.top, d.bottom), mirror_y = !mirror_y;
  if (s.right < s.left) std::swap(s.left, s.right), mirror_x = !mirror_x;
  if (s.bottom < s.top) std::swap(s.top, s.bottom), mirror_y = !mirror_y;
  if (rect_empty(d) || rect_empty(s)) return 0;

  BlitContext ctx;
  prepare_context(ctx, m, *p.src, *p.dst);
  Rect bounds = source_bounds(p);
  if ((angle & 2047) != 0) {
    Rect readable = intersect(s, bounds);
    if (rect_empty(readable)) return 0;
    return rotated_blit(p, d, s, readable, mirror_x, mirror_y, angle, ctx);
  }

  int64_t W = int64_t(d.right) - d.left, H = int64_t(d.bottom) - d.top;
  int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  uint64_t step_x = static_cast<uint64_t>((static_cast<unsigned __int128>(sw) << 32) / W);
  uint64_t step_y = static_cast<uint64_t>((static_cast<unsigned __int128>(sh) << 32) / H);
  const Rect& c = p.dst->clip;
  Axis ax =
      visible(d.left, W, c.left, c.right, step_x, s.left, sw, mirror_x, bounds.left, bounds.right);
  Axis ay =
      visible(d.top, H, c.top, c.bottom, step_y, s.top, sh, mirror_y, bounds.top, bounds.bottom);
  if (ax.hi <= ax.lo || ay.hi <= ay.lo) return 0;

  int row = p.mask ? mask_row(m.mode) : ctx.row;
  int sbytes = p.src->bpp / 8, dbytes = p.dst->bpp / 8;
  GeneralKernel k = general_kernel(row, pair_index(sbytes, dbytes));
  if (!k) return 1;

  int w = int(ax.hi - ax.lo), h = int(ay.hi - ay.lo);
  Scratch& sc = scratch();
  sc.src_cols.resize(w), sc.src_rows.resize(h);
  if (p.mask) sc.mask_cols.resize(w), sc.mask_rows.resize(h);
  for (int i = 0; i < w; ++i) {
    int64_t sx = source_at(ax.lo + i, step_x, s.left, sw, mirror_x);
    sc.src_cols[i] = static_cast<int32_t>(sx * sbytes);
    if (p.mask) sc.mask_cols[i] = static_cast<int32_t>(sx);
  }
  for (int j = 0; j < h; ++j) {
    int32_t sy = static_cast<int32_t>(source_at(ay.lo + j, step_y, s.top, sh, mirror_y));
    sc.src_rows[j] = row_ptr(*p.src, sy);
    if (p.mask) sc.mask_rows[j] = row_ptr(*p.mask, sy);
  }
  GeneralArgs a{};
  a.dst = row_ptr(*p.dst, int32_t(d.top + ay.lo)) + (d.left + ax.lo) * dbytes;
  a.dst_row_step = -p.dst->pitch;
  a.src_rows = sc.src_rows.data(), a.src_cols = sc.src_cols.data();
  a.mask_rows = sc.mask_rows.data(), a.mask_cols = sc.mask_cols.data();
  a.w = w, a.h = h, a.c = &ctx;
  k(a);
  return 1;
}

}  // namespace zav::gfx
