// Grid-warp contexts: the grid functions and the block renderer.
//
// Grid coordinates are fractions of the source area: in 2048ths scaled by
// 256 (2^19 per source width or height) for every function but the tunnel,
// which uses 16.16 fractions. The renderer keeps a coordinate's fraction bits
// (so the source repeats) and scales them by the source size.
#include "ef_contexts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "blend_tables.h"
#include "effects.h"

namespace zav::gfx {

namespace {

// Side of a block in pixels; render_n steps across and down a block with a shift of 3, so this
// value has to stay 8.
constexpr int kBlock = 8;
constexpr int kDepth = 300;  // the virtual viewing distance of the 3D grids
// 2048 × 256 = 2^19 units per source width or height; the tunnel's 16.16 coordinates give 2^16.
constexpr int kShift2048 = 19, kShift16 = 16;

// A grid point's source coordinate; only its low `shift` bits choose a pixel, so higher bits wrap
// around the source.
struct Uv {
  int32_t u, v;
};

struct EffectContext {
  uint32_t dst_slot = 0, src_slot = 0;
  Plane *dst = nullptr, *src = nullptr;
  // Sizes and depth at ef_init time, which live() compares to spot a plane that was replaced or
  // resized.
  int32_t dst_w = 0, dst_h = 0, src_w = 0, src_h = 0, bpp = 0;  // the planes as they were
  Rect area{};                                                  // destination area
  Rect source{};                                                // source area
  int32_t cols = 0, rows = 0;
  // Set by fill_grid before each grid function runs; grid_u and grid_v read it.
  int shift = kShift2048;  // fraction bits of a grid coordinate
  std::vector<Uv> grid;    // (cols + 1) x (rows + 1)
  // Two height fields of (rows + 3) × stride cells, allocated on first use by ensure_water; the
  // outer ring of cells is never written and stays 0.
  std::vector<int16_t> water[2];
  // Index of the newest field; ef_water writes the other one and then flips this.
  int current = 0;  // the height field of the last step

  // Row-major, with cols + 1 points per row.
  Uv& at(int c, int r) { return grid[size_t(r) * size_t(cols + 1) + size_t(c)]; }
  int32_t sw() const { return source.right - source.left; }
  int32_t sh() const { return source.bottom - source.top; }
  // cols + 1 grid points plus one border cell on each side.
  int stride() const { return cols + 3; }
};

// Owns the eight contexts; a slot is emptied by ef_init before it rebuilds, by ef_free and by
// effect_contexts_reset.
std::unique_ptr<EffectContext> g_contexts[kEffectContexts];

// The context, or null when the number is out of range, the slot empty or
// its planes have been freed or replaced since ef_init.
EffectContext* live(int32_t n) {
  // The unsigned cast also sends negative numbers out of range.
  if (uint32_t(n) >= uint32_t(kEffectContexts) || !g_contexts[n]) return nullptr;
  EffectContext* c = g_contexts[n].get();
  // A freed slot gives null from plane_at, which never equals the non-null pointer stored by
  // ef_init, so the comparison chain stops before a null is dereferenced.
  Plane *d = plane_at(c->dst_slot), *s = plane_at(c->src_slot);
  if (d != c->dst || s != c->src || d->width != c->dst_w || d->height != c->dst_h ||
      s->width != c->src_w || s->height != c->src_h || d->bpp != c->bpp || s->bpp != c->bpp)
    return nullptr;
  return c;
}

// Source pixels (x, y) in 16.16 as grid coordinates of the context.
inline int32_t grid_u(const EffectContext& c, int64_t x16) {
  // Moves the 16.16 value to `shift` fraction bits and divides by the source width, making one
  // width 2^shift. With shift 19 and a 64-pixel source, x = 32 gives 2^21, shifted by 3 to 2^24
  // and divided by 64 to 2^18, half the width.
  return int32_t(uint32_t(int64_t((x16 << (c.shift - 16)) / c.sw())));
}
inline int32_t grid_v(const EffectContext& c, int64_t y16) {
  return int32_t(uint32_t(int64_t((y16 << (c.shift - 16)) / c.sh())));
}
// A 64-bit value kept modulo 2^32: only its fraction bits matter.
inline int32_t wrap32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Each 8 × 8 block interpolates its four corners: u and v step down the left and right edges by an
// eighth of each edge's difference per row, then across the row by an eighth of the left-to-right
// difference. Each pixel copies the nearest source pixel, and blocks or rows outside the clipped
// area are skipped.
template <int N>
void render_n(EffectContext& c) {
  Plane& d = *c.dst;
  Rect out = intersect(c.area, d.clip);
  if (rect_empty(out)) return;
  // One pointer per source row, already offset to source.left, so the inner loop indexes by sx
  // alone.
  std::vector<const uint8_t*> srows(size_t(c.sh()));
  for (int y = 0; y < c.sh(); ++y)
    srows[size_t(y)] = row_ptr(*c.src, c.source.top + y) + c.source.left * N;
  // Masking keeps only the fraction bits, so coordinates below 0 or past one source size wrap and
  // the source repeats.
  const int64_t mask = (int64_t(1) << c.shift) - 1, sw = c.sw(), sh = c.sh();
  const int shift = c.shift;
  const int64_t half = int64_t(1) << (shift - 1);
  for (int br = 0; br < c.rows; ++br) {
    int y0 = c.area.top + br * kBlock;
    if (y0 + kBlock <= out.top || y0 >= out.bottom) continue;
    for (int bc = 0; bc < c.cols; ++bc) {
      int x0 = c.area.left + bc * kBlock;
      if (x0 + kBlock <= out.left || x0 >= out.right) continue;
      const Uv &p00 = c.at(bc, br), &p10 = c.at(bc + 1, br);
      const Uv &p01 = c.at(bc, br + 1), &p11 = c.at(bc + 1, br + 1);
      int64_t ul = p00.u, vl = p00.v, ur = p10.u, vr = p10.v;
      // The >> 3 is a floor division by kBlock, so negative steps round down.
      int64_t dul = (int64_t(p01.u) - p00.u) >> 3, dvl = (int64_t(p01.v) - p00.v) >> 3;
      int64_t dur = (int64_t(p11.u) - p10.u) >> 3, dvr = (int64_t(p11.v) - p10.v) >> 3;
      // Block columns outside the clipped area are skipped, and u and v start at column i0 by
      // adding i0 steps.
      int i0 = std::max(0, out.left - x0), i1 = std::min(kBlock, out.right - x0);
      for (int j = 0; j < kBlock; ++j, ul += dul, vl += dvl, ur += dur, vr += dvr) {
        int y = y0 + j;
        if (y < out.top || y >= out.bottom) continue;
        int64_t du = (ur - ul) >> 3, dv = (vr - vl) >> 3;
        int64_t u = ul + du * i0, v = vl + dv * i0;
        uint8_t* o = row_ptr(d, y) + (x0 + i0) * N;
        for (int i = i0; i < i1; ++i, u += du, v += dv, o += N) {
          // Nearest source pixel; rounding up past the last one wraps to the first.
          int64_t sx = ((u & mask) * sw + half) >> shift, sy = ((v & mask) * sh + half) >> shift;
          // With shift 19 and a width of 100, a fraction of 2^19 − 1 gives (524287 × 100 + 262144)
          // >> 19 = 100, which becomes 0.
          if (sx >= sw) sx -= sw;
          if (sy >= sh) sy -= sh;
          std::memcpy(o, srows[size_t(sy)] + sx * N, N);
        }
      }
    }
  }
}

// Any depth other than 8, 16, 24 or 32 bits draws nothing and returns 0, so the grid function
// reports failure after filling the grid.
int render(EffectContext& c) {
  switch (c.bpp) {
    case 8: render_n<1>(c); break;
    case 16: render_n<2>(c); break;
    case 24: render_n<3>(c); break;
    case 32: render_n<4>(c); break;
    default: return 0;
  }
  return 1;
}

// Calls f(c, col, row, X, Y) for every grid point, X and Y its offset from
// the grid centre in pixels, then draws.
template <class F>
int fill_grid(int32_t n, int shift, F&& f) {
  EffectContext* c = live(n);
  if (!c) return 0;
  // Set before f runs, because grid_u and grid_v inside f read it.
  c->shift = shift;
  for (int r = 0; r <= c->rows; ++r)
    for (int col = 0; col <= c->cols; ++col)
      c->at(col, r) =
          f(*c, col, r, int64_t(col - c->cols / 2) * kBlock, int64_t(r - c->rows / 2) * kBlock);
  return render(*c);
}

// Angles are 2048ths of a turn; cosine reads a quarter turn (512) further on, so the table is read
// up to index 2559. Callers shift the products right by 16.
inline int64_t sine(int32_t a) { return blend_tables().sine[a & 2047]; }
inline int64_t cosine(int32_t a) { return blend_tables().sine[(a & 2047) + 512]; }

// A matching size means both fields already exist, since a context's rows and cols never change.
// On bad_alloc both are cleared, so a later call tries again rather than passing the size check on
// half an allocation.
bool ensure_water(EffectContext& c) {
  size_t cells = size_t(c.rows + 3) * size_t(c.stride());
  if (c.water[0].size() == cells) return true;
  try {
    c.water[0].assign(cells, 0);
    c.water[1].assign(cells, 0);
  } catch (const std::bad_alloc&) {
    c.water[0].clear(), c.water[1].clear();
    return false;
  }
  return true;
}

}  // namespace

// The slot is emptied first, so any failure below leaves it empty and the old context is gone.
// Rectangles are cut to the plane's bounds here; the clip rectangle applies only when rendering.
int ef_init(int32_t n, uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect) {
  if (uint32_t(n) >= uint32_t(kEffectContexts)) return 0;
  g_contexts[n].reset();
  Plane *d = plane_at(dst), *s = plane_at(src);
  if (!d || !s || !d->bits || !s->bits || d->bpp != s->bpp || d->bpp < 8) return 0;
  Rect area = intersect(dst_rect ? *dst_rect : Rect{0, 0, d->width, d->height},
                        Rect{0, 0, d->width, d->height});
  Rect source = intersect(src_rect ? *src_rect : Rect{0, 0, s->width, s->height},
                          Rect{0, 0, s->width, s->height});
  if (rect_empty(area) || rect_empty(source)) return 0;
  auto c = std::unique_ptr<EffectContext>(new (std::nothrow) EffectContext);
  if (!c) return 0;
  c->dst_slot = dst, c->src_slot = src, c->dst = d, c->src = s;
  c->dst_w = d->width, c->dst_h = d->height, c->src_w = s->width, c->src_h = s->height;
  c->bpp = d->bpp;
  c->area = area, c->source = source;
  // Rounded up: a 20-pixel-wide area gives 3 blocks and 4 grid columns, and render_n skips the
  // last block's pixels past the area.
  c->cols = (area.right - area.left + kBlock - 1) / kBlock;
  c->rows = (area.bottom - area.top + kBlock - 1) / kBlock;
  try {
    c->grid.assign(size_t(c->cols + 1) * size_t(c->rows + 1), Uv{0, 0});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The slot gets the context only once the grid is allocated.
  g_contexts[n] = std::move(c);
  return 1;
}

int ef_free(int32_t n) {
  if (uint32_t(n) >= uint32_t(kEffectContexts)) return 0;
  g_contexts[n].reset();
  return 1;
}

void effect_contexts_reset() {
  for (auto& c : g_contexts) c.reset();
}

// Grid points, in destination pixels from the area's corner, are taken relative to (cx, cy),
// rotated by angle and scaled by zoom (16.16, so 65536 keeps the size), then moved back by (cx,
// cy) as 16.16 source pixels for grid_u and grid_v.
int ef_rotate(int32_t n, int32_t cx, int32_t cy, int32_t zoom, int32_t angle) {
  // Far beyond any plane; keeps the products below within 64 bits.
  cx = std::clamp(cx, -(1 << 20), 1 << 20), cy = std::clamp(cy, -(1 << 20), 1 << 20);
  zoom = std::clamp(zoom, -(1 << 24), 1 << 24);
  int64_t s = sine(angle), co = cosine(angle);
  return fill_grid(n, kShift2048, [&](EffectContext& c, int col, int row, int64_t, int64_t) {
    int64_t x = int64_t(col) * kBlock - cx, y = int64_t(row) * kBlock - cy;
    int64_t u = (int64_t(cx) << 16) + ((zoom * (x * co - y * s)) >> 16);
    int64_t v = (int64_t(cy) << 16) + ((zoom * (y * co + x * s)) >> 16);
    return Uv{grid_u(c, u), grid_v(c, v)};
  });
}

// Each point's X is rotated with the viewing distance by angle; u comes from atan(Y / x), spanning
// half the source width, and v from depth × z over the point's distance, divided by 100. Both
// become 16.16 fractions of the source size.
int ef_tunnel(int32_t n, int32_t depth, int32_t angle) {
  int64_t s = sine(angle), co = cosine(angle);
  return fill_grid(n, kShift16, [&](EffectContext& c, int, int, int64_t X, int64_t Y) {
    int64_t x = (co * X + s * kDepth) >> 16, z = (co * kDepth - s * X) >> 16;
    double w = c.sw(), h = c.sh(), u;
    // With x below 1 the point is level with or behind the viewer, and u is pinned to a quarter
    // width, negative when Y is below 8.
    if (x >= 1)
      u = std::atan(double(Y) / double(x)) / M_PI * (w / 2);
    else
      u = Y < 8 ? -(w / 4) : w / 4;
    double dist = std::sqrt(double(Y * Y + x * x));
    double v = double(depth) * double(z) / (dist > 0 ? dist : 1) / 100.0;
    return Uv{wrap32(int64_t(u * 65536.0 / w)), wrap32(int64_t(v * 65536.0 / h))};
  });
}

// Rotates X by yaw against the viewing distance, then that result with Y by pitch; h and z are
// divided by |o| (0 taken as 1) and scaled by height / 40. The values are already grid units and
// do not depend on the source size.
int ef_land(int32_t n, int32_t height, int32_t yaw, int32_t pitch) {
  int64_t s1 = sine(yaw), c1 = cosine(yaw), s2 = sine(pitch), c2 = cosine(pitch);
  return fill_grid(n, kShift2048, [&](EffectContext&, int, int, int64_t X, int64_t Y) {
    int64_t x = (s1 * kDepth + c1 * X) >> 16, z = (c1 * kDepth - s1 * X) >> 16;
    int64_t o = (c2 * Y - s2 * x) >> 16, h = (c2 * x + s2 * Y) >> 16;
    o = o < 0 ? -o : o == 0 ? 1 : o;
    return Uv{wrap32(height * h / o / 40), wrap32(height * z / o / 40)};
  });
}

// Rotates Y by yaw and X by pitch, then divides a and b by the length of (y, a, b), with 0 taken
// as 1, and scales them by size.
int ef_ball(int32_t n, int32_t size, int32_t yaw, int32_t pitch) {
  int64_t s1 = sine(yaw), c1 = cosine(yaw), s2 = sine(pitch), c2 = cosine(pitch);
  return fill_grid(n, kShift2048, [&](EffectContext&, int, int, int64_t X, int64_t Y) {
    int64_t y = (c1 * Y + s1 * kDepth) >> 16, z = (c1 * kDepth - s1 * Y) >> 16;
    int64_t a = (c2 * z - s2 * X) >> 16, b = (s2 * z + c2 * X) >> 16;
    int64_t len = int64_t(std::sqrt(double(y * y + a * a + b * b)));
    if (len == 0) len = 1;
    return Uv{wrap32(size * b / len), wrap32(size * a / len)};
  });
}

// Polar coordinates about the centre point, in blocks. The angle grows by twist / 2048 turns
// divided by r + 1: with twist 2048 the centre turns once and a point one block out half. A block
// maps to w / cols source pixels about the source centre; 524288 (2^19) converts pixels to grid
// units.
int ef_whirl(int32_t n, int32_t twist) {
  return fill_grid(n, kShift2048, [&](EffectContext& c, int col, int row, int64_t, int64_t) {
    double X = col - c.cols / 2, Y = row - c.rows / 2;  // block units
    double theta = X == 0 ? (Y >= 0 ? M_PI / 2 : 3 * M_PI / 2) : std::atan2(Y, X);
    double r = std::sqrt(X * X + Y * Y);
    double t = double(twist) * (2 * M_PI / 2048) / (r + 1) + theta;
    double w = c.sw(), h = c.sh();
    double u = r * std::cos(t) * (w / c.cols) + w / 2, v = r * std::sin(t) * (h / c.rows) + h / 2;
    return Uv{wrap32(int64_t(std::floor(u * 524288.0 / w))),
              wrap32(int64_t(std::floor(v * 524288.0 / h)))};
  });
}

int ef_raster(int32_t n, int32_t phase, int32_t period, int32_t amplitude) {
  if (period == 0) return 0;
  // One table turn is 2^24 of ph, so with period 1 the wave repeats every 32 grid rows.
  int64_t start = int64_t(phase) * 0x80000 / period, step = int64_t(0x80000) / period;
  return fill_grid(n, kShift2048, [&](EffectContext& c, int col, int row, int64_t, int64_t) {
    // The mask keeps ph from 0 to 2^24 − 1 even for a negative phase or period, so ph >> 13 stays
    // a table index from 0 to 2047.
    int64_t ph = (start + step * row) & 0xFFFFFF;
    int64_t shift = (int64_t(amplitude) * blend_tables().sine[ph >> 13]) >> 16;
    return Uv{grid_u(c, (int64_t(col) * kBlock + shift) << 16),
              grid_v(c, int64_t(row) * kBlock << 16)};
  });
}

// Sets (not adds) a cone of heights in the newest field: the pixel radius becomes blocks rounded
// up, 20 → 3, and a cell dist blocks away gets (r − dist) × depth / r, so with depth 300 the
// centre gets 300 and distance 2 gets 100.
int ef_blob(int32_t n, int32_t x, int32_t y, int32_t radius, int32_t depth) {
  EffectContext* c = live(n);
  if (!c) return 0;
  if (!ensure_water(*c)) return 0;
  int64_t r = (int64_t(radius) + 7) >> 3;
  if (r <= 0) return 1;
  // A negative coordinate picks a random centre from r to blocks − r when there is room, otherwise
  // r; a non-negative one is a pixel position divided by 8.
  auto pick = [r](int32_t at, int32_t blocks) -> int64_t {
    if (at >= 0) return at >> 3;
    int64_t room = blocks + 1 - 2 * r;
    return r + (room > 0 ? int64_t(effect_random() % uint64_t(room)) : 0);
  };
  int64_t bx = pick(x, c->cols), by = pick(y, c->rows);
  std::vector<int16_t>& h = c->water[c->current];
  // Only the cells of the field (inside its border of one cell) are visited.
  int64_t dy0 = std::max(-r, -by), dy1 = std::min(r, int64_t(c->rows) - by);
  int64_t dx0 = std::max(-r, -bx), dx1 = std::min(r, int64_t(c->cols) - bx);
  for (int64_t dy = dy0; dy <= dy1; ++dy)
    for (int64_t dx = dx0; dx <= dx1; ++dx) {
      // The + 1 skips the border; the clamped ranges keep cx within 1 to cols + 1, and a centre
      // past the grid leaves the loops empty.
      int64_t cx = bx + dx + 1, cy = by + dy + 1;
      int64_t dist = int64_t(std::sqrt(double(dx * dx + dy * dy)));
      if (dist >= r) continue;
      int64_t v = (r - dist) * depth / r;
      h[size_t(cy) * size_t(c->stride()) + size_t(cx)] =
          int16_t(std::clamp<int64_t>(v, -32768, 32767));
    }
  return 1;
}

// One ripple step: each inner cell of the older field becomes the sum of its eight neighbours in
// the newest field, divided by 4, minus its own older value, less an eighth. A lone height of 100
// gives each neighbour 25 − 3 = 22. The fields then swap and grid points move by the new field's
// slopes.
int ef_water(int32_t n) {
  EffectContext* c = live(n);
  if (!c) return 0;
  if (!ensure_water(*c)) return 0;
  const std::vector<int16_t>& prev = c->water[c->current];
  std::vector<int16_t>& next = c->water[c->current ^ 1];
  const int st = c->stride();
  for (int r = 1; r <= c->rows + 1; ++r)
    for (int col = 1; col <= c->cols + 1; ++col) {
      size_t i = size_t(r) * size_t(st) + size_t(col);
      int sum = prev[i - st - 1] + prev[i - st] + prev[i - st + 1] + prev[i - 1] + prev[i + 1] +
                prev[i + st - 1] + prev[i + st] + prev[i + st + 1];
      // next[i] is read before it is overwritten and prev is never written, so the cell order does
      // not matter.
      int v = (sum >> 2) - next[i];
      v -= v >> 3;
      next[i] = int16_t(std::clamp(v, -32768, 32767));
    }
  c->current ^= 1;
  const std::vector<int16_t>& h = c->water[c->current];
  for (int r = 0; r <= c->rows; ++r)
    for (int col = 0; col <= c->cols; ++col) {
      size_t i = size_t(r + 1) * size_t(st) + size_t(col + 1);
      // For the last column and row, i + 1 and i + st land in border cells, which stay 0.
      int64_t x = int64_t(col) * kBlock + (h[i] - h[i + 1]);
      int64_t y = int64_t(r) * kBlock + (h[i] - h[i + st]);
      c->at(col, r) = Uv{grid_u(*c, x << 16), grid_v(*c, y << 16)};
    }
  return render(*c);
}

}  // namespace zav::gfx
