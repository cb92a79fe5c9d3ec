// Font slots and text drawing.
#include "text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/cpu.h"
#include "base/text.h"
#include "blend_tables.h"
#include "graphics_msg.h"
#include "palette.h"
#include "platform/text_face.h"

namespace zav::gfx {
namespace {

struct FontSlot {
  FontSpec requested{};
  FontSpec made{};
  std::unique_ptr<platform::TextFace> face;
  int made_count = 0;
};

FontSlot g_slots[kFontSlots];
// The scratch masks, grown and never shrunk: the text as laid out, and the
// box it is turned into when rotated.
std::vector<uint8_t> g_scratch, g_turned;

// Already cp932 in the message table: converting it at start-up would load
// the text conversion module for every program.
const char* default_face() { return graphics_msg::kDefaultFace; }

// cp932 to code points (glyph lookup only; unmappable bytes become U+30FB).
std::u32string code_points(const std::string& cp932) {
  std::string utf8 = cp932_to_utf8(cp932);
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i++];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra ? c & (0x3F >> extra) : c;
    for (int k = 0; k < extra && i < utf8.size(); ++k) cp = (cp << 6) | (utf8[i++] & 0x3F);
    out.push_back(cp);
  }
  return out;
}

platform::TextFace* make_face(FontSlot& f) {
  if (f.face && std::memcmp(&f.requested, &f.made, sizeof f.made) == 0) return f.face.get();
  FontSpec& r = f.requested;
  char face_name[33] = {};
  std::memcpy(face_name, r.face, 32);
  int height = r.height * ((r.style & kFontSmooth) ? 8 : 1);
  f.face.reset();
  if (height <= 0 || height > 4096) return nullptr;
  f.face = platform::TextFace::open(cp932_to_utf8(face_name), height, r.style & kFontBold,
                                    r.style & kFontItalic);
  if (!f.face) return nullptr;
  f.made = r;
  ++f.made_count;
  return f.face.get();
}

struct Box {
  int32_t left, top, right, bottom;
};

// The text box relative to the text origin, by quadrant of the angle.
Box text_box(int32_t cx, int32_t cy, int32_t angle) {
  if (angle == 0) return {0, 0, cx, cy};
  if (angle == 2700) return {-cy, 0, 0, cx};
  double t = angle * M_PI / 1800.0, s = std::sin(t), c = std::cos(t);
  auto i = [](double v) { return static_cast<int32_t>(v); };
  if (angle < 900) return {0, i(-cx * s), i(cy * s + c * cx), i(c * cy)};
  if (angle < 1800) return {i(c * cx), i(c * cy - cx * s), i(cy * s), 0};
  if (angle < 2700) return {i(cy * s + c * cx), i(c * cy), 0, i(-s * cx)};
  return {i(cy * s), 0, i(c * cx), i(c * cy - s * cx)};
}

platform::TextMask mask_of(std::vector<uint8_t>& store, int w, int h) {
  platform::TextMask m;
  m.pitch = (w + 7) / 8;
  m.width = w;
  m.height = h;
  size_t need = size_t(m.pitch) * h;
  if (store.size() < need) store.resize(need);
  std::fill_n(store.begin(), need, 0);
  m.bits = store.data();
  return m;
}

bool bit(const platform::TextMask& m, int x, int y) {
  return x >= 0 && y >= 0 && x < m.width && y < m.height &&
         (m.bits[size_t(y) * m.pitch + (x >> 3)] & (0x80 >> (x & 7)));
}

// Lays the text out at angle 0 and, when rotated, turns it into a mask of
// the box (the text origin at (-box.left, -box.top)). Returns that mask.
platform::TextMask layout(platform::TextFace& face, const std::u32string& text, int32_t style,
                          int32_t angle, Box& box) {
  int32_t cx = face.width(text), cy = face.height();
  if (style & kFontItalic) cx += cy / 4 + 1;
  box = text_box(cx, cy, angle);
  platform::TextMask flat = mask_of(g_scratch, cx, cy);
  face.draw(text, flat, 0, 0, style & kFontUnderline, style & kFontStrikeOut);
  if (angle == 0) return flat;
  int32_t bw = box.right - box.left, bh = box.bottom - box.top;
  platform::TextMask turned = mask_of(g_turned, std::max(bw, 1), std::max(bh, 1));
  // Each box pixel's centre turned back by the angle into the flat text.
  double t = angle * M_PI / 1800.0, s = std::sin(t), c = std::cos(t);
  for (int32_t y = 0; y < bh; ++y) {
    for (int32_t x = 0; x < bw; ++x) {
      double dx = x + box.left + 0.5, dy = y + box.top + 0.5;
      int u = static_cast<int>(std::floor(dx * c - dy * s)),
          v = static_cast<int>(std::floor(dx * s + dy * c));
      if (bit(flat, u, v))
        turned.bits[size_t(y) * turned.pitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
  }
  return turned;
}

// Direct drawing: glyph pixels take the foreground, the rest of the box the
// background when opaque. An 8-bit plane gets the two indices themselves,
// its table rewritten so they show white on grey.
void draw_direct(Plane& p, const platform::TextMask& m, int32_t ox, int32_t oy, uint32_t color) {
  uint32_t fg_i = color & 0xFF, bg_i = (color >> 8) & 0xFF;
  bool opaque = color & kTextOpaque;
  uint32_t fg = g_display_palette[fg_i] & 0xFFFFFF, bg = g_display_palette[bg_i] & 0xFFFFFF;
  if (p.bpp == 8) {
    uint32_t* t = color_table(p);
    std::fill_n(t, 256, 0u);
    t[bg_i] = 0x7F7F7F;
    t[fg_i] = 0xFFFFFF;
    fg = fg_i, bg = bg_i;
  }
  const Rect& c = p.clip;
  int32_t y0 = std::max(oy, c.top), y1 = std::min<int64_t>(int64_t(oy) + m.height, c.bottom);
  int32_t x0 = std::max(ox, c.left), x1 = std::min<int64_t>(int64_t(ox) + m.width, c.right);
  int bpp = p.bpp / 8;
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = row_ptr(p, y);
    const uint8_t* bits = m.bits + size_t(y - oy) * m.pitch;
    for (int32_t x = x0; x < x1; ++x) {
      int u = x - ox;
      bool on = bits[u >> 3] & (0x80 >> (u & 7));
      if (!on && !opaque) continue;
      uint32_t v = on ? fg : bg;
      uint8_t* px = row + int64_t(x) * bpp;
      switch (p.bpp) {
        case 8: px[0] = uint8_t(v); break;
        case 16: {
          uint32_t w = pack555(v);
          px[0] = uint8_t(w), px[1] = uint8_t(w >> 8);
          break;
        }
        default: px[0] = uint8_t(v), px[1] = uint8_t(v >> 8), px[2] = uint8_t(v >> 16);
      }
    }
  }
}

// The coverage of a byte of 8 pixels: 4 per set bit; the second table
// makes a full 8 x 8 block sum to 255.
struct Coverage {
  uint8_t a[256], b[256];
  constexpr Coverage() : a(), b() {
    for (int i = 0; i < 256; ++i) {
      int n = 0;
      for (int k = 0; k < 8; ++k) n += (i >> k) & 1;
      a[i] = b[i] = uint8_t(4 * n);
    }
    b[255] = 31;
  }
};
constexpr Coverage kCoverage;

// Smoothed drawing: coverage (0..255) of a box of `ow` x `oh` output pixels
// at (x, y), taken a row at a time and written as the plane's format asks.
class SmoothWriter {
 public:
  SmoothWriter(Plane& p, int32_t x, int32_t y, int32_t ow, int32_t oh, uint32_t color)
      : p_(p), x_(x), y_(y), color_(color) {
    out_ = intersect({x, y, int32_t(int64_t(x) + ow), int32_t(int64_t(y) + oh)}, p.clip);
    fg_ = g_display_palette[color & 0xFF] & 0xFFFFFF;
    bpp_ = p.bpp / 8;
    if (rect_empty(out_)) return;
    if (color & kTextOpaque) {
      uint32_t raw = (color >> 8) & 0xFF;
      for (int32_t yy = out_.top; yy < out_.bottom; ++yy)
        for (int32_t xx = out_.left; xx < out_.right; ++xx) {
          uint8_t* px = row_ptr(p, yy) + int64_t(xx) * bpp_;
          px[0] = uint8_t(raw);
          for (int k = 1; k < bpp_; ++k) px[k] = 0;
        }
    }
    cov_.resize(size_t(out_.right - out_.left));
  }
  bool empty() const { return rect_empty(out_); }
  // Box row `oy` is wanted, from box column first(), width() pixels.
  bool wants(int32_t oy) const { return !empty() && y_ + oy >= out_.top && y_ + oy < out_.bottom; }
  int32_t first() const { return out_.left - x_; }
  size_t width() const { return cov_.size(); }
  uint16_t* coverage() { return cov_.data(); }
  // Writes coverage() into box row `oy`.
  void write(int32_t oy) {
    uint8_t* row = row_ptr(p_, y_ + oy) + int64_t(out_.left) * bpp_;
    const uint8_t* mul = blend_tables().table[kMultiply];
    uint32_t fr = fg_ >> 16 & 255, fg = fg_ >> 8 & 255, fb = fg_ & 255;
    bool alpha = color_ & kTextAlpha;
    if (alpha && p_.bpp == 32) {
      each(
          [&](uint8_t* px, uint32_t cov) {
            px[0] = uint8_t(fb), px[1] = uint8_t(fg), px[2] = uint8_t(fr), px[3] = uint8_t(cov);
          },
          row);
    } else if (alpha && p_.bpp == 24) {
      uint32_t w = pack555(fg_);
      each([&](uint8_t* px,
               uint32_t cov) { px[0] = uint8_t(w), px[1] = uint8_t(w >> 8), px[2] = uint8_t(cov); },
           row);
    } else if (p_.bpp >= 24) {
      const uint8_t *mr = mul + fr, *mg = mul + fg, *mb = mul + fb;
      each(
          [&](uint8_t* px, uint32_t cov) {
            if (cov > 254) {
              px[0] = uint8_t(fb), px[1] = uint8_t(fg), px[2] = uint8_t(fr);
              return;
            }
            const uint8_t* k = mul + (255 - cov) * 256;
            uint32_t c = cov * 256;
            px[0] = uint8_t(k[px[0]] + mb[c]);
            px[1] = uint8_t(k[px[1]] + mg[c]);
            px[2] = uint8_t(k[px[2]] + mr[c]);
          },
          row);
    } else if (p_.bpp == 16) {
      uint32_t f = pack555(fg_);
      each(
          [&](uint8_t* px, uint32_t cov) {
            uint32_t old = px[0] | px[1] << 8, w = 0;
            for (int sh = 0; sh < 15; sh += 5) {
              uint32_t o = (old >> sh) & 31, n = (f >> sh) & 31;
              w |= ((o * (255 - cov) + n * cov) / 255) << sh;
            }
            px[0] = uint8_t(w), px[1] = uint8_t(w >> 8);
          },
          row);
    } else if (p_.bpp == 8) {
      each([](uint8_t* px, uint32_t cov) { px[0] = uint8_t(cov); }, row);
    }
  }

 private:
  template <typename Put>
  void each(Put&& put, uint8_t* row) {
    for (size_t i = 0; i < cov_.size(); ++i)
      if (uint32_t c = cov_[i]) put(row + i * bpp_, c);
  }

  Plane& p_;
  int32_t x_, y_;
  uint32_t color_, fg_;
  int bpp_;
  Rect out_;
  std::vector<uint16_t> cov_;
};

// Turned text: the 8x mask reduced a row of bytes at a time.
void draw_smoothed(Plane& p, const platform::TextMask& m, int32_t x, int32_t y, uint32_t color) {
  SmoothWriter w(p, x, y, (m.width + 7) / 8, (m.height + 7) / 8, color);
  for (int32_t oy = 0; oy * 8 < m.height; ++oy) {
    if (!w.wants(oy)) continue;
    uint16_t* cov = w.coverage();
    std::fill_n(cov, w.width(), uint16_t(0));
    for (int r = 0; r < 8 && oy * 8 + r < m.height; ++r) {
      const uint8_t* b = m.bits + size_t(oy * 8 + r) * m.pitch + w.first();
      const uint8_t* table = r == 7 ? kCoverage.b : kCoverage.a;
      for (size_t i = 0; i < w.width(); ++i) cov[i] = uint16_t(cov[i] + table[b[i]]);
    }
    w.write(oy);
  }
}

// Level text: the same coverage from cells, 4 per set bit with a full
// block at 255 (the tables above, summed over a cell's eight bytes). Built
// twice, the processor's own population count chosen where it has one (at
// the first call: an ifunc resolver would run before the sanitizers start).
#if defined(__x86_64__)
__attribute__((target("popcnt"))) void cell_coverage_popcnt(const uint64_t* cell, size_t n,
                                                            uint16_t* cov) {
  for (size_t i = 0; i < n; ++i)
    cov[i] = uint16_t(4 * __builtin_popcountll(cell[i]) - ((cell[i] >> 56) == 0xFF));
}
#endif

void cell_coverage_plain(const uint64_t* cell, size_t n, uint16_t* cov) {
  for (size_t i = 0; i < n; ++i)
    cov[i] = uint16_t(4 * std::popcount(cell[i]) - ((cell[i] >> 56) == 0xFF));
}

#if defined(__x86_64__)
void cell_coverage(const uint64_t* cell, size_t n, uint16_t* cov) {
  static const auto f = cpu::has_popcnt() ? cell_coverage_popcnt : cell_coverage_plain;
  f(cell, n, cov);
}
#else
// ARM64's baseline has a population count (cnt): one build serves.
void cell_coverage(const uint64_t* cell, size_t n, uint16_t* cov) {
  cell_coverage_plain(cell, n, cov);
}
#endif

void draw_smoothed(Plane& p, platform::TextFace& face, const std::u32string& text, int32_t style,
                   int32_t x, int32_t y, uint32_t color) {
  platform::TextCells c;
  c.mask_width = face.width(text) + ((style & kFontItalic) ? face.height() / 4 + 1 : 0);
  c.mask_height = face.height();
  c.width = (c.mask_width + 7) / 8;
  c.height = (c.mask_height + 7) / 8;
  SmoothWriter w(p, x, y, c.width, c.height, color);
  if (w.empty()) return;
  face.draw_cells(text, c, style & kFontUnderline, style & kFontStrikeOut,
                  [&](int oy, const uint64_t* cells) {
                    if (!w.wants(oy)) return;
                    cell_coverage(cells + w.first(), w.width(), w.coverage());
                    w.write(oy);
                  });
}

}  // namespace

void fonts_reset() {
  fonts_teardown();
  for (FontSlot& f : g_slots) {
    f.requested = FontSpec{};
    std::strncpy(f.requested.face, default_face(), sizeof f.requested.face - 1);
    f.requested.height = 16;
    f.made = FontSpec{};
    f.made_count = 0;
  }
}

void fonts_teardown() {
  for (FontSlot& f : g_slots) f.face.reset();
  std::vector<uint8_t>().swap(g_scratch);
  std::vector<uint8_t>().swap(g_turned);
}

bool set_font(uint32_t slot, const FontSpec& spec) {
  if (slot >= kFontSlots) return false;
  g_slots[slot].requested = spec;
  return true;
}

bool get_font(uint32_t slot, FontSpec& spec) {
  if (slot >= kFontSlots) return false;
  spec = g_slots[slot].requested;
  return true;
}

int fonts_made(uint32_t slot) { return slot < kFontSlots ? g_slots[slot].made_count : 0; }

int32_t draw_text(uint32_t slot, uint32_t font, int32_t x, int32_t y, uint32_t color,
                  const std::string& text) {
  Plane* p = plane_at(slot);
  if (!p || font >= kFontSlots || !p->bits || p->bpp < 8) return 0;
  FontSlot& f = g_slots[font];
  platform::TextFace* face = make_face(f);
  if (!face) return 0;
  int32_t angle = f.made.angle % 3600;
  if (angle < 0) angle += 3600;
  std::u32string cps = code_points(text);
  int32_t style = f.made.style;
  if ((style & kFontSmooth) && angle == 0) {
    draw_smoothed(*p, *face, cps, style, x, y, color);
    return 1;
  }
  Box box;
  platform::TextMask m = layout(*face, cps, f.made.style, angle, box);
  if (f.made.style & kFontSmooth) {
    draw_smoothed(*p, m, x, y, color);
  } else {
    draw_direct(*p, m, x, y, color);
  }
  return 1;
}

std::vector<std::string> font_families() {
  std::vector<std::string> out;
  for (const std::string& name : platform::japanese_fixed_families())
    out.push_back(utf8_to_cp932(name));
  return out;
}

}  // namespace zav::gfx
