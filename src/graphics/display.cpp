// Pages, origin, presentation and the dirty-rectangle list.
#include "display.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "base/report.h"
#include "graphics_msg.h"
#include "pages.h"
#include "palette.h"
#include "sprites.h"
#include "vm/frame_stats.h"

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

// The leading pixels of a 24-bit row as 0x00RRGGBB, four at a time by byte
// shuffle where the processor has one; returns how many it did. Each load
// takes 16 bytes, so it stops while 16 bytes remain inside the row.
#if defined(__x86_64__)
__attribute__((target("ssse3"))) int32_t convert_row24_ssse3(const uint8_t* s, uint32_t* out,
                                                             int32_t n) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int32_t i = 0;
  for (; i + 6 <= n; i += 4)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * i)), spread));
  return i;
}

int32_t convert_row24_simd(const uint8_t* s, uint32_t* out, int32_t n) {
  static const bool ssse3 = cpu::has_ssse3();
  return ssse3 ? convert_row24_ssse3(s, out, n) : 0;
}
#elif defined(__aarch64__)
// Sixteen pixels at a time: their three bytes apart, then stored with a zero fourth.
int32_t convert_row24_simd(const uint8_t* s, uint32_t* out, int32_t n) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint8x16x3_t v = vld3q_u8(s + 3 * i);
    uint8x16x4_t w = {{v.val[0], v.val[1], v.val[2], vdupq_n_u8(0)}};
    vst4q_u8(reinterpret_cast<uint8_t*>(out + i), w);
  }
  return i;
}
#else
int32_t convert_row24_simd(const uint8_t*, uint32_t*, int32_t) { return 0; }
#endif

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
      int32_t i = convert_row24_simd(s, out, n);
      s += 3 * i;
      // Four bytes at a time, the fourth masked off; the last pixel alone,
      // since its fourth byte may lie past the row.
      for (; i + 1 < n; ++i, s += 3) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        out[i] = v & 0xFFFFFF;
      }
      if (i < n) out[i] = s[0] | s[1] << 8 | s[2] << 16;
      break;
    }
    case 32: {
      s += 4 * x;
      int32_t i = 0;
#if defined(__x86_64__)
      const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
      for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i),
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i)), rgb));
#endif
      for (; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, s + 4 * i, 4);
        out[i] = v & 0xFFFFFF;
      }
      break;
    }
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
  if (frame_stats::enabled()) frame_stats::note_frame(sprite_count());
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
  g_frame.clear();  // black at the first present, which sizes it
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

namespace {

// Calls f(x0, x1) for each run of pixels [x0, x1) of a row whose bit is set
// in `marked` and clear in `skip` (if any), words w0..w1 (bit x: pixel x).
template <typename F>
void each_run(const uint64_t* marked, const uint64_t* skip, int w0, int w1, F&& f) {
  int start = -1;
  for (int w = w0; w <= w1; ++w) {
    uint64_t v = marked[w] & ~(skip ? skip[w] : 0);
    for (int pos = 0; pos < 64;) {
      if (start < 0) {
        uint64_t rest = v >> pos;
        if (!rest) break;
        pos += __builtin_ctzll(rest);
        start = 64 * w + pos;
      }
      uint64_t gap = ~v >> pos;
      if (!gap) break;  // the run goes on into the next word
      pos += __builtin_ctzll(gap);
      f(start, 64 * w + pos);
      start = -1;
    }
  }
  if (start >= 0) f(start, 64 * (w1 + 1));
}

}  // namespace

int32_t dirty_copy(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect,
                   const SkipMask& skip) {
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
  // The dirty rectangles inside T, marked a bit per pixel over their
  // bounding box; then each marked pixel is copied once, a run at a time.
  Rect bb{};
  static Rect kept[kDirtyMax];
  int n = 0;
  for (int i = 0; i < g_dirty_count; ++i) {
    Rect k = intersect(g_dirty[i], t);
    if (rect_empty(k)) continue;
    kept[n++] = k;
    bb = n == 1 ? k
                : Rect{std::min(bb.left, k.left), std::min(bb.top, k.top),
                       std::max(bb.right, k.right), std::max(bb.bottom, k.bottom)};
  }
  dirty_clear();
  if (n == 0 || !copy_pair_supported(*d, *s)) return 1;
  const int words = (d->width + 63) / 64, w0 = bb.left >> 6, w1 = (bb.right - 1) >> 6;
  static std::vector<uint64_t> marks;
  marks.assign(size_t(words) * (bb.bottom - bb.top), 0);
  for (int i = 0; i < n; ++i) {
    const Rect& k = kept[i];
    int a = k.left >> 6, b = (k.right - 1) >> 6;
    uint64_t first = ~uint64_t(0) << (k.left & 63),
             last = ~uint64_t(0) >> (63 - ((k.right - 1) & 63));
    for (int32_t y = k.top; y < k.bottom; ++y) {
      uint64_t* row = marks.data() + size_t(y - bb.top) * words;
      if (a == b) {
        row[a] |= first & last;
        continue;
      }
      row[a] |= first;
      for (int w = a + 1; w < b; ++w) row[w] = ~uint64_t(0);
      row[b] |= last;
    }
  }
  for (int32_t py = bb.top; py < bb.bottom; ++py) {
    const uint64_t* skipped = skip.bits ? skip.bits + size_t(py) * skip.words : nullptr;
    each_run(marks.data() + size_t(py - bb.top) * words, skipped, w0, w1,
             [&](int32_t x0, int32_t x1) {
               x1 = std::min(x1, bb.right);
               copy_span(*d, x0, py, *s, int32_t(x0 + dx), int32_t(py + dy), x1 - x0);
             });
  }
  return 1;
}

}  // namespace zav::gfx
