// Lines (anti-aliased unless horizontal or vertical) and filled polygons.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "blend_tables.h"
#include "draw.h"

namespace zav::gfx {
namespace {

// Moves (x1, y1) along the line toward (x2, y2) onto the line v = edge of
// the axis chosen by `on_x`.
void move_to(int64_t& x1, int64_t& y1, int64_t x2, int64_t y2, int64_t edge, bool on_x) {
  if (on_x) {
    y1 += (y2 - y1) * (edge - x1) / (x2 - x1);
    x1 = edge;
  } else {
    x1 += (x2 - x1) * (edge - y1) / (y2 - y1);
    y1 = edge;
  }
}

// Clips the segment to [0, w) x [0, h), columns first, then rows.
bool clip_segment(int64_t& x1, int64_t& y1, int64_t& x2, int64_t& y2, int64_t w, int64_t h) {
  const int64_t lim[2] = {w - 1, h - 1};
  for (int axis = 0; axis < 2; ++axis) {
    bool on_x = axis == 0;
    int64_t& a1 = on_x ? x1 : y1;
    int64_t& a2 = on_x ? x2 : y2;
    if ((a1 < 0 && a2 < 0) || (a1 > lim[axis] && a2 > lim[axis])) return false;
    if (a1 < 0)
      move_to(x1, y1, x2, y2, 0, on_x);
    else if (a1 > lim[axis])
      move_to(x1, y1, x2, y2, lim[axis], on_x);
    if (a2 < 0)
      move_to(x2, y2, x1, y1, 0, on_x);
    else if (a2 > lim[axis])
      move_to(x2, y2, x1, y1, lim[axis], on_x);
  }
  return x1 >= 0 && x1 < w && y1 >= 0 && y1 < h && x2 >= 0 && x2 < w && y2 >= 0 && y2 < h;
}

// One anti-aliased pixel: `keep` of 0-255 of the old value, the rest colour.
void blend_pixel(const Plane& p, int64_t x, int64_t y, int keep, uint32_t v, const uint8_t* mul) {
  uint8_t* a = pixel_address(p, static_cast<int32_t>(x), static_cast<int32_t>(y));
  if (!a || x > INT32_MAX || y > INT32_MAX) return;
  auto mix = [&](int old_v, int new_v) {
    return mul[keep * 256 + old_v] + mul[(255 - keep) * 256 + new_v];
  };
  switch (p.bpp) {
    case 8: a[0] = static_cast<uint8_t>(mix(a[0], v & 255)); break;
    case 16: {
      uint32_t o = a[0] | a[1] << 8, c = pack555(v), out = 0;
      for (int shift : {10, 5, 0})
        out |= uint32_t(mix((o >> shift) & 31, (c >> shift) & 31)) << shift;
      a[0] = static_cast<uint8_t>(out), a[1] = static_cast<uint8_t>(out >> 8);
      break;
    }
    default:
      for (int i = 0; i < 3; ++i) a[i] = static_cast<uint8_t>(mix(a[i], (v >> (8 * i)) & 255));
  }
}

}  // namespace

int draw_line(uint32_t slot, int32_t ix1, int32_t iy1, int32_t ix2, int32_t iy2, uint32_t color) {
  Plane* p = plane_at(slot);
  if (!p || p->bpp < 8) return 0;
  int64_t x1 = ix1, y1 = iy1, x2 = ix2, y2 = iy2;
  if (!clip_segment(x1, y1, x2, y2, p->width, p->height)) return 0;
  uint32_t v = color_to_pixel(*p, color);
  if (x1 == x2 || y1 == y2) {
    int64_t dx = x2 > x1 ? 1 : x2 < x1 ? -1 : 0, dy = y2 > y1 ? 1 : y2 < y1 ? -1 : 0;
    for (int64_t x = x1, y = y1;; x += dx, y += dy) {
      store_pixel(pixel_address(*p, int32_t(x), int32_t(y)), p->bpp, v);
      if (x == x2 && y == y2) break;
    }
    return 1;
  }
  // Step along the major axis from its lower end; the minor coordinate is
  // 16.16 and its fraction splits the colour between two pixels.
  bool x_major = (x2 > x1 ? x2 - x1 : x1 - x2) >= (y2 > y1 ? y2 - y1 : y1 - y2);
  if (!x_major) std::swap(x1, y1), std::swap(x2, y2);
  if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
  int64_t slope = ((y2 - y1) * 65536) / (x2 - x1);
  bool non_positive = slope <= 0;
  int64_t minor = non_positive ? (y1 << 16) - 1 : y1 << 16;
  int64_t inc = non_positive ? slope + 1 : slope - 1;
  const uint8_t* mul = blend_tables().table[kMultiply];
  for (int64_t major = x1; major <= x2; ++major, minor += inc) {
    int f = static_cast<int>((minor >> 8) & 255);
    int64_t m = minor >> 16;
    if (x_major) {
      blend_pixel(*p, major, m, f, v, mul);
      blend_pixel(*p, major, m + 1, 255 - f, v, mul);
    } else {
      blend_pixel(*p, m, major, f, v, mul);
      blend_pixel(*p, m + 1, major, 255 - f, v, mul);
    }
  }
  return 1;
}

int fill_polygon(uint32_t slot, const int32_t* xy, int count, uint32_t color) {
  Plane* p = plane_at(slot);
  if (!p || !xy || count < 3 || p->bpp < 8) return 0;
  const Rect c = p->clip;
  if (rect_empty(c)) return 0;
  struct Pt {
    int64_t x, y;
  };
  std::vector<Pt> poly(count);
  for (int i = 0; i < count; ++i) poly[i] = {xy[2 * i], xy[2 * i + 1]};
  // Clip the closed polygon to the clip rectangle's rows. The lower line is
  // the clip's bottom edge itself: since a polygon's last row is never
  // filled, clipping at bottom - 1 would leave the clip's last row empty
  // under a polygon that covers it.
  auto clip_y = [](const std::vector<Pt>& in, int64_t yc, bool keep_below) {
    std::vector<Pt> out;
    auto inside = [&](const Pt& q) { return keep_below ? q.y >= yc : q.y <= yc; };
    for (size_t i = 0; i < in.size(); ++i) {
      const Pt& a = in[i];
      const Pt& b = in[(i + 1) % in.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back({a.x + (b.x - a.x) * (yc - a.y) / (b.y - a.y), yc});
    }
    return out;
  };
  poly = clip_y(poly, c.top, true);
  if (poly.size() >= 3) poly = clip_y(poly, c.bottom, false);
  if (poly.size() < 3) return 1;

  struct Edge {
    int64_t x, dxdy;  // 16.16
    int64_t top, bottom;
  };
  std::vector<Edge> edges;
  for (size_t i = 0; i < poly.size(); ++i) {
    Pt a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    if (a.y > b.y) std::swap(a, b);
    edges.push_back({a.x * 65536, (b.x - a.x) * 65536 / (b.y - a.y), a.y, b.y});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.top < r.top; });
  uint32_t v = color_to_pixel(*p, color);
  int n = p->bpp / 8;
  uint8_t pattern[4];
  store_pixel(pattern, p->bpp, v);
  std::vector<Edge*> active;
  std::vector<int64_t> xs;
  size_t next = 0;
  for (int64_t y = c.top; y < c.bottom; ++y) {
    while (next < edges.size() && edges[next].top <= y) {
      // Edges starting above the first row start that many rows along.
      Edge& e = edges[next++];
      e.x += e.dxdy * (y - e.top);
      active.push_back(&e);
    }
    std::erase_if(active, [y](Edge* e) { return e->bottom <= y; });
    if (active.empty() && next >= edges.size()) break;
    xs.clear();
    for (Edge* e : active) {
      xs.push_back(e->x >> 16);
      e->x += e->dxdy;
    }
    std::sort(xs.begin(), xs.end());
    uint8_t* row = row_ptr(*p, static_cast<int32_t>(y));
    for (size_t i = 0; i + 1 < xs.size(); i += 2) {
      int64_t l = std::max<int64_t>(xs[i], c.left), r = std::min<int64_t>(xs[i + 1], c.right - 1);
      for (int64_t x = l; x <= r; ++x) std::copy_n(pattern, n, row + x * n);
    }
  }
  return 1;
}

}  // namespace zav::gfx
