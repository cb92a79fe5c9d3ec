// Pages, origin, presentation and the dirty-rectangle list.
#include "display.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/report.h"
#include "graphics_msg.h"
#include "pages.h"
#include "palette.h"

namespace zav::gfx {

int32_t g_origin_x = 0, g_origin_y = 0;

namespace {

int32_t g_page_w = 640, g_page_h = 480, g_page_bits = 24;
int32_t g_client_w = 0, g_client_h = 0;  // 0: the page's size
Presenter g_presenter = nullptr;
std::vector<uint32_t> g_frame;

Rect g_dirty[kDirtyMax];
int g_dirty_count = 0;

Rect page_rect() { return {0, 0, g_page_w, g_page_h}; }

// `n` pixels of row `y` of `p` from column `x` as 0x00RRGGBB.
void convert_row(const Plane& p, int32_t x, int32_t y, uint32_t* out, int32_t n) {
  const uint8_t* s = row_ptr(p, y);
  switch (p.bpp) {
    case 8:
      // An 8-bit page always shows through the display palette, not its own table.
      for (int32_t i = 0; i < n; ++i) out[i] = g_display_palette[s[x + i]] & 0xFFFFFF;
      break;
    case 16:
      s += 2 * x;
      for (int32_t i = 0; i < n; ++i, s += 2) out[i] = expand555(s[0] | s[1] << 8);
      break;
    case 24: {
      s += 3 * x;
      // Four bytes at a time, the fourth masked off; the last pixel alone,
      // since its fourth byte may lie past the row.
      int32_t i = 0;
      for (; i + 1 < n; ++i, s += 3) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        out[i] = v & 0xFFFFFF;
      }
      if (i < n) out[i] = s[0] | s[1] << 8 | s[2] << 16;
      break;
    }
    case 32:
      s += 4 * x;
      for (int32_t i = 0; i < n; ++i, s += 4) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        out[i] = v & 0xFFFFFF;
      }
      break;
    default:
      for (int32_t i = 0; i < n; ++i) out[i] = read_color(p, x + i, y);
  }
}

// Makes rectangle `r` (inside the page) of the frame from the view page:
// frame point (x, y) shows page point (x + originX, y + originY); the strips
// the origin uncovers, and whatever lies outside the plane, are black.
void convert_frame(const Rect& r) {
  const Plane* p = plane_at(static_cast<uint32_t>(g_view_page));
  const int32_t ox = g_origin_x, oy = g_origin_y;
  // Columns that show the plane: inside it and outside the strips (64-bit:
  // the origin is any 32-bit value).
  int64_t x0 = std::max<int64_t>({r.left, -int64_t(ox), ox < 0 ? -int64_t(ox) : 0});
  int64_t x1 = std::min<int64_t>(
      {r.right, p ? int64_t(p->width) - ox : 0, ox > 0 ? int64_t(g_page_w) - ox : g_page_w});
  if (x1 < x0) x1 = x0 = r.left;
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint32_t* out = g_frame.data() + size_t(y) * g_page_w;
    int64_t sy = int64_t(y) + oy;
    bool in_strip = (oy > 0 && y >= int64_t(g_page_h) - oy) || (oy < 0 && y < -int64_t(oy));
    if (!p || in_strip || sy < 0 || sy >= p->height || x0 >= x1) {
      std::fill(out + r.left, out + r.right, 0u);
      continue;
    }
    std::fill(out + r.left, out + x0, 0u);
    convert_row(*p, static_cast<int32_t>(x0 + ox), static_cast<int32_t>(sy), out + x0,
                static_cast<int32_t>(x1 - x0));
    std::fill(out + x1, out + r.right, 0u);
  }
}

void present(const Rect& r) {
  if (g_frame.size() != size_t(g_page_w) * g_page_h) g_frame.assign(size_t(g_page_w) * g_page_h, 0);
  convert_frame(r);
  if (g_presenter) g_presenter(g_frame.data(), g_page_w, g_page_h, r);
}

// pal_change repaints an 8-bit view page in its new colours.
void palette_changed() {
  const Plane* p = plane_at(static_cast<uint32_t>(g_view_page));
  if (p && p->bpp == 8) update_display(nullptr);
}

int bytes_of(const Plane& p) { return p.bpp / 8; }

// One span of a row: `n` pixels from (sx, sy) of `s` to (dx, dy) of `d`.
void copy_span(const Plane& d, int32_t dx, int32_t dy, const Plane& s, int32_t sx, int32_t sy,
               int32_t n) {
  uint8_t* out = row_ptr(d, dy) + int64_t(dx) * bytes_of(d);
  const uint8_t* in = row_ptr(s, sy) + int64_t(sx) * bytes_of(s);
  if (d.bpp == s.bpp) {
    std::memcpy(out, in, size_t(n) * bytes_of(d));
    return;
  }
  // An 8-bit source into 24 or 32 bits: its own colour table; a 32-bit
  // target keeps its fourth byte.
  const uint32_t* table = color_table(s);
  int step = bytes_of(d);
  for (int32_t i = 0; i < n; ++i, out += step) {
    uint32_t c = table[in[i]];
    out[0] = static_cast<uint8_t>(c), out[1] = static_cast<uint8_t>(c >> 8),
    out[2] = static_cast<uint8_t>(c >> 16);
  }
}

bool copy_pair_supported(const Plane& d, const Plane& s) {
  if (d.bpp < 8 || s.bpp < 8) return false;
  return d.bpp == s.bpp || (s.bpp == 8 && (d.bpp == 24 || d.bpp == 32));
}

}  // namespace

void set_page_config(int32_t width, int32_t height, int32_t bits) {
  g_page_w = width > 0 ? width : 640;
  g_page_h = height > 0 ? height : 480;
  g_page_bits = bits;
  g_frame.clear();
}
int32_t page_width() { return g_page_w; }
int32_t page_height() { return g_page_h; }

void set_client_size(int32_t width, int32_t height) {
  g_client_w = width;
  g_client_h = height;
}

void set_presenter(Presenter presenter) { g_presenter = presenter; }

void display_start() {
  display_shutdown();
  g_view_page = g_active_page = 0;
  g_origin_x = g_origin_y = 0;
  g_frame.assign(size_t(g_page_w) * g_page_h, 0);
  set_palette_changed_hook(palette_changed);
  // A new plane is zero-filled, which is colour 0 in every format.
  Plane* p = CreatePlane(g_page_w, g_page_h, g_page_bits);
  if (!p) {
    report(1, "%s", graphics_msg::kCreatePlaneFailed);
    return;
  }
  set_slot_plane(0, p);
}

void display_shutdown() {
  set_palette_changed_hook(nullptr);
  set_slot_plane(static_cast<uint32_t>(g_view_page), nullptr);
  set_slot_plane(static_cast<uint32_t>(g_active_page), nullptr);
  dirty_clear();
}

Rect client_update_rect(const Rect& r) {
  int32_t cw = g_client_w ? g_client_w : g_page_w, ch = g_client_h ? g_client_h : g_page_h;
  if (cw == g_page_w && ch == g_page_h) return r;
  Rect c{static_cast<int32_t>(int64_t(cw) * r.left / g_page_w),
         static_cast<int32_t>(int64_t(ch) * r.top / g_page_h),
         static_cast<int32_t>(int64_t(cw) * r.right / g_page_w + 1),
         static_cast<int32_t>(int64_t(ch) * r.bottom / g_page_h + 1)};
  return intersect(c, {0, 0, cw, ch});
}

int32_t update_display(const Rect* r) {
  Rect pr = page_rect();
  if (r) {
    // Our menu bar lies over a full-screen page without moving it, so no
    // menu offset applies here.
    pr = intersect(*r, pr);
    if (rect_empty(pr) || rect_empty(client_update_rect(pr))) return 0;
  }
  present(pr);
  return 1;
}

const uint32_t* display_frame() { return g_frame.empty() ? nullptr : g_frame.data(); }

void dirty_clear() { g_dirty_count = 0; }

bool dirty_add(const Rect& r) {
  if (g_dirty_count < kDirtyMax) {
    g_dirty[g_dirty_count++] = r;
    return true;
  }
  Rect b = r;
  for (int i = 0; i < g_dirty_count; ++i) {
    const Rect& d = g_dirty[i];
    b = {std::min(b.left, d.left), std::min(b.top, d.top), std::max(b.right, d.right),
         std::max(b.bottom, d.bottom)};
  }
  g_dirty[0] = b;
  g_dirty_count = 1;
  return false;
}

int dirty_count() { return g_dirty_count; }
const Rect* dirty_rects() { return g_dirty; }

int32_t dirty_copy(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect) {
  if (g_dirty_count == 0) return 1;
  const Plane* d = plane_at(dst);
  const Plane* s = plane_at(src);
  if (!d || !s) {
    dirty_clear();
    return 0;
  }
  Rect sr = src_rect ? *src_rect : Rect{0, 0, s->width, s->height};
  // The target, clipped; the source part moves with it and is cut to the
  // source plane, which moves the target back.
  int64_t tl = x, tt = y, tr = int64_t(x) + (int64_t(sr.right) - sr.left),
          tb = int64_t(y) + (int64_t(sr.bottom) - sr.top);
  int64_t dx = int64_t(sr.left) - x, dy = int64_t(sr.top) - y;  // source = target + (dx, dy)
  tl = std::max<int64_t>({tl, d->clip.left, -dx});
  tt = std::max<int64_t>({tt, d->clip.top, -dy});
  tr = std::min<int64_t>({tr, d->clip.right, int64_t(s->width) - dx});
  tb = std::min<int64_t>({tb, d->clip.bottom, int64_t(s->height) - dy});
  if (tr <= tl || tb <= tt) {
    dirty_clear();
    return 0;
  }
  Rect t{int32_t(tl), int32_t(tt), int32_t(tr), int32_t(tb)};
  // The dirty rectangles inside T, ordered by their top edge.
  static Rect kept[kDirtyMax];
  int n = 0;
  for (int i = 0; i < g_dirty_count; ++i) {
    Rect k = intersect(g_dirty[i], t);
    if (!rect_empty(k)) kept[n++] = k;
  }
  dirty_clear();
  if (!copy_pair_supported(*d, *s)) return 1;
  // A rectangle covering all of T (as after an overflow) copies T at once.
  for (int i = 0; i < n; ++i) {
    if (kept[i].left == t.left && kept[i].top == t.top && kept[i].right == t.right &&
        kept[i].bottom == t.bottom) {
      for (int32_t y = t.top; y < t.bottom; ++y)
        copy_span(*d, t.left, y, *s, int32_t(t.left + dx), int32_t(y + dy), t.right - t.left);
      return 1;
    }
  }
  std::sort(kept, kept + n, [](const Rect& a, const Rect& b) { return a.top < b.top; });
  // Sweep down T in bands of rows that the same rectangles cover; each
  // band's covered columns are merged into spans once and each pixel is
  // copied once.
  static const Rect* active[kDirtyMax];
  static int32_t span_left[kDirtyMax], span_right[kDirtyMax];
  int live = 0, next = 0;
  for (int32_t y = t.top; y < t.bottom;) {
    for (; next < n && kept[next].top <= y; ++next) {
      int at = live++;  // kept sorted by left edge
      while (at > 0 && active[at - 1]->left > kept[next].left) {
        active[at] = active[at - 1];
        --at;
      }
      active[at] = &kept[next];
    }
    int still = 0;
    for (int i = 0; i < live; ++i)
      if (active[i]->bottom > y) active[still++] = active[i];
    live = still;
    int32_t band_end = next < n ? kept[next].top : t.bottom;
    if (live == 0) {
      y = band_end;
      continue;
    }
    int spans = 0;
    for (int i = 0; i < live; ++i) {
      band_end = std::min(band_end, active[i]->bottom);
      if (spans > 0 && active[i]->left <= span_right[spans - 1]) {
        span_right[spans - 1] = std::max(span_right[spans - 1], active[i]->right);
      } else {
        span_left[spans] = active[i]->left;
        span_right[spans++] = active[i]->right;
      }
    }
    for (; y < band_end; ++y)
      for (int i = 0; i < spans; ++i)
        copy_span(*d, span_left[i], y, *s, int32_t(span_left[i] + dx), int32_t(y + dy),
                  span_right[i] - span_left[i]);
  }
  return 1;
}

}  // namespace zav::gfx
