#include "sprite_occlusion.h"

#include <algorithm>
#include <vector>

#include "blitter.h"
#include "kernels.h"
#include "pixel_ops.h"

namespace zav::gfx {
namespace {

// What one sprite draws: the page rectangle and where its first row starts
// in the visibility bits (`words` per row; bit c: page column area.left + c).
struct Plan {
  const Sprite* sprite;
  Rect area;
  int32_t src_x, src_y;  // source pixel of the area's top-left
  uint32_t first_word;
  int words;
  uint32_t masks_at;  // the part's masks in g_bits, 2 * words a row
};

// Opaque and non-transparent pixels of an image rectangle, one bit per
// column (lowest bit first), `words` words per row for each kind.
struct Masks {
  const Plane* plane;
  Rect source;
  uint32_t at;  // first word in g_bits
  int words;
};

std::vector<Plan> g_plans;
std::vector<uint64_t> g_visible;  // the pixels each planned sprite draws
std::vector<uint64_t> g_cover;    // the page's covered pixels, a bit each
std::vector<uint64_t> g_bits;     // the masks of this pass
std::vector<Masks> g_masks;
int g_cover_words = 0;

const Masks& masks_of(const Plane& p, const Rect& src) {
  for (const Masks& m : g_masks)
    if (m.plane == &p && m.source.left == src.left && m.source.top == src.top &&
        m.source.right == src.right && m.source.bottom == src.bottom)
      return m;
  int32_t w = src.right - src.left, h = src.bottom - src.top;
  Masks m{&p, src, uint32_t(g_bits.size()), (w + 63) / 64};
  g_bits.resize(g_bits.size() + size_t(2) * m.words * h, 0);
  for (int32_t r = 0; r < h; ++r) {
    uint64_t* nonzero = g_bits.data() + m.at + size_t(2) * m.words * r;
    uint64_t* opaque = nonzero + m.words;
    int32_t y = src.top + r;
    if (y < 0 || y >= p.height) continue;
    const uint8_t* row = row_ptr(p, y);
    for (int32_t c = 0; c < w; ++c) {
      int32_t x = src.left + c;
      if (x < 0 || x >= p.width) continue;
      uint8_t a = row[4 * x + 3];
      if (a) nonzero[c >> 6] |= uint64_t(1) << (c & 63);
      if (a == 255) opaque[c >> 6] |= uint64_t(1) << (c & 63);
    }
  }
  g_masks.push_back(m);
  return g_masks.back();
}

// The page rectangle copy_planes would write for `s`, and its source corner.
bool drawn_area(const Sprite& s, const Plane& src, const Rect& clip, Plan& plan) {
  int64_t sl = s.source.left, st = s.source.top, sr = s.source.right, sb = s.source.bottom;
  int64_t dx = s.target.left, dy = s.target.top;
  if (sl < 0) dx -= sl, sl = 0;
  if (st < 0) dy -= st, st = 0;
  sr = std::min<int64_t>(sr, src.width), sb = std::min<int64_t>(sb, src.height);
  if (dx < clip.left) sl += clip.left - dx, dx = clip.left;
  if (dy < clip.top) st += clip.top - dy, dy = clip.top;
  int64_t w = std::min<int64_t>(sr - sl, clip.right - dx),
          h = std::min<int64_t>(sb - st, clip.bottom - dy);
  if (w <= 0 || h <= 0) return false;
  plan.area = {int32_t(dx), int32_t(dy), int32_t(dx + w), int32_t(dy + h)};
  plan.src_x = int32_t(sl), plan.src_y = int32_t(st);
  return true;
}

}  // namespace

bool occludes(const Sprite& s, const Plane& page) {
  if (page.bpp != 24 && page.bpp != 32) return false;
  if (s.total_scale_x != 0x10000 || s.total_scale_y != 0x10000 || (s.total_angle & 2047) ||
      s.mirror_x || s.mirror_y)
    return false;
  const Plane* src = plane_at(uint32_t(s.plane));
  if (!src || src->bpp != 32 || attached_plane(uint32_t(s.plane))) return false;
  BlitMode m = s.blit;
  return effective_mode(m) && m.mode == 7 && m.level == 255;
}

void plan_occlusion(Sprite* const* drawn, int count, const Plane& page, const Rect& clip) {
  g_cover_words = 0;
  g_plans.clear();
  g_masks.clear();
  g_bits.clear();
  if (count < 2) return;
  g_cover_words = (page.width + 63) / 64;
  g_cover.assign(size_t(g_cover_words) * page.height, 0);
  g_plans.resize(size_t(count));
  // Rows are laid out first, so that the walk from the top sprite down can
  // fill each sprite's bits in place.
  uint32_t words = 0;
  for (int i = 0; i < count; ++i) {
    Plan& plan = g_plans[i];
    plan.sprite = drawn[i];
    plan.first_word = words;
    if (!drawn_area(*drawn[i], *plane_at(uint32_t(drawn[i]->plane)), clip, plan)) plan.area = {};
    plan.words = (plan.area.right - plan.area.left + 63) / 64;
    words += uint32_t(plan.words * std::max(0, plan.area.bottom - plan.area.top));
  }
  // Every word is written below: the buffer only grows, never cleared.
  if (g_visible.size() < words) g_visible.resize(words);
  for (int i = count - 1; i >= 0; --i) {
    Plan& plan = g_plans[i];
    if (rect_empty(plan.area)) continue;
    const Sprite& s = *plan.sprite;
    const Plane& src = *plane_at(uint32_t(s.plane));
    // Masks over the drawn part of the source: bit c is page column area.left + c.
    Rect part{plan.src_x, plan.src_y, plan.src_x + (plan.area.right - plan.area.left),
              plan.src_y + (plan.area.bottom - plan.area.top)};
    const Masks& m = masks_of(src, part);
    plan.masks_at = m.at;
    int32_t w = part.right - part.left;
    // The sprite's columns start at bit `shift` of cover word `word0` on every row.
    const int word0 = plan.area.left >> 6, shift = plan.area.left & 63;
    const uint64_t* bits = g_bits.data() + m.at;
    for (int32_t r = 0; r < plan.area.bottom - plan.area.top; ++r, bits += 2 * m.words) {
      uint64_t* row = g_cover.data() + size_t(plan.area.top + r) * g_cover_words + word0;
      const int room = g_cover_words - word0;  // words of this row from word0 on
      uint64_t* visible = g_visible.data() + plan.first_word + size_t(r) * m.words;
      for (int k = 0; k < m.words; ++k) {
        int32_t c0 = 64 * k;
        uint64_t valid = w - c0 >= 64 ? ~uint64_t(0) : (uint64_t(1) << (w - c0)) - 1;
        uint64_t under = row[k] >> shift;
        if (shift && k + 1 < room) under |= row[k + 1] << (64 - shift);
        visible[k] = bits[k] & ~under & valid;
        uint64_t opaque = bits[m.words + k] & valid;
        row[k] |= opaque << shift;
        if (shift && k + 1 < room) row[k + 1] |= opaque >> (64 - shift);
      }
    }
  }
}

SkipMask planned_cover() {
  if (g_cover_words == 0) return {};
  return {g_cover.data(), g_cover_words};
}

bool draw_planned(int index, Sprite* s, uint32_t page_slot) {
  if (index < 0 || index >= int(g_plans.size()) || g_plans[index].sprite != s) return false;
  const Plan& plan = g_plans[index];
  if (rect_empty(plan.area)) return true;
  Plane* page = plane_at(page_slot);
  const Plane* src = plane_at(uint32_t(s->plane));
  BlitContext c_;
  BlitMode m = s->blit;
  effective_mode(m);
  prepare_context(c_, m, *src, *page);
  const int bytes = page->bpp / 8;
  AlphaRow vec = blitter_enabled() ? alpha_row_simd(bytes) : nullptr;
  const uint64_t* visible = g_visible.data() + plan.first_word;
  const uint64_t* opaque = g_bits.data() + plan.masks_at + plan.words;
  for (int32_t r = 0; r < plan.area.bottom - plan.area.top; ++r, opaque += 2 * plan.words) {
    uint8_t* dp = row_ptr(*page, plan.area.top + r) + int64_t(plan.area.left) * bytes;
    const uint8_t* sp = row_ptr(*src, plan.src_y + r) + 4 * int64_t(plan.src_x);
    for (int k = 0; k < plan.words; ++k, ++visible) {
      // The visible pixels split by the masks into runs to copy and runs
      // to composite; the transparent ones are not visible.
      uint64_t copy = *visible & opaque[k], mix = *visible & ~opaque[k];
      for (int kind = 0; kind < 2; ++kind) {
        for (uint64_t v = kind ? mix : copy; v;) {
          int start = __builtin_ctzll(v);
          uint64_t rest = ~(v >> start);
          int run = rest ? __builtin_ctzll(rest) : 64 - start;
          int c = 64 * k + start;
          if (bytes == 4) {
            if (kind)
              px::blend_run<4>(dp + 4 * c, sp + 4 * c, run, c_, vec);
            else
              px::copy_opaque_run<4>(dp + 4 * c, sp + 4 * c, run);
          } else if (kind) {
            px::blend_run<3>(dp + 3 * c, sp + 4 * c, run, c_, vec);
          } else {
            px::copy_opaque_run<3>(dp + 3 * c, sp + 4 * c, run);
          }
          v &= start + run >= 64 ? 0 : ~uint64_t(0) << (start + run);
        }
      }
    }
  }
  return true;
}

}  // namespace zav::gfx
