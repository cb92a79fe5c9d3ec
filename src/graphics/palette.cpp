// Palette state, nearest-entry search, inverse map and HSV conversion.
#include "palette.h"

#include <cstring>

namespace zav::gfx {

uint32_t g_display_palette[256];
uint32_t g_script_palette[256];
// One palette index for each of the 32 × 32 × 32 cells of a 5-5-5 colour.
uint8_t g_inverse_map[32768];

namespace {

PaletteChangedHook g_changed_hook = nullptr;
// Whether the inverse map may hold a nonzero byte: a reset of a map never
// built leaves its zero pages untouched.
bool g_inverse_built = false;

// Weighted squared differences of 6-bit channels, indexed by difference + 63.
struct DistanceTables {
  // The channel weights are 30², 59² and 11². Even the largest sum, 4502 × 63², fits in int32.
  int32_t r[127], g[127], b[127];
  constexpr DistanceTables() : r(), g(), b() {
    for (int d = -63; d <= 63; ++d) {
      r[d + 63] = 900 * d * d, g[d + 63] = 3481 * d * d, b[d + 63] = 121 * d * d;
    }
  }
};
constexpr DistanceTables kDist;

inline int32_t distance6(int r1, int g1, int b1, int r2, int g2, int b2) {
  return kDist.r[r1 - r2 + 63] + kDist.g[g1 - g2 + 63] + kDist.b[b1 - b2 + 63];
}

}  // namespace

// Bits 7-5 give red and bits 4-2 give green, each scaled from 0..7 to 0..255; bits 1-0 give blue
// times 85. For example, 0x24 gives 36, 36, 0, which is 0x242400.
uint32_t default_palette_entry(uint32_t i) {
  uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 85;
  return (r << 16) | (g << 8) | b;
}

void reset_palettes() {
  for (uint32_t i = 0; i < 256; ++i)
    g_display_palette[i] = g_script_palette[i] = default_palette_entry(i);
  clear_inverse_map();
}

int nearest_entry_in(const uint32_t* pal, uint32_t rgb) {
  // Keeps the top 6 bits of each 8-bit channel.
  int r = (rgb >> 18) & 63, g = (rgb >> 10) & 63, b = (rgb >> 2) & 63;
  int32_t best = INT32_MAX;
  int best_i = 0;
  for (int i = 0; i < 256; ++i) {
    uint32_t e = pal[i];
    // Partial sums in the order green, red, blue let most entries drop out early.
    int32_t d = kDist.g[g - static_cast<int>((e >> 10) & 63) + 63];
    // Because best only shrinks, ties keep the lowest index, and an exact match ends the search at
    // once.
    if (d >= best) continue;
    d += kDist.r[r - static_cast<int>((e >> 18) & 63) + 63];
    if (d >= best) continue;
    d += kDist.b[b - static_cast<int>((e >> 2) & 63) + 63];
    if (d >= best) continue;
    if (d == 0) return i;
    best = d, best_i = i;
  }
  return best_i;
}

int nearest_entry(uint32_t rgb) { return nearest_entry_in(g_display_palette, rgb); }

// The memset is skipped while the map has never been built, since it is still all zero.
void clear_inverse_map() {
  if (g_inverse_built) std::memset(g_inverse_map, 0, sizeof g_inverse_map);
  g_inverse_built = false;
}

// This is a multi-source breadth-first fill of the 5-5-5 grid. Each entry 1..255 seeds its own
// cell, and when several entries share a cell the first one wins. Cells then spread to their six
// neighbours, and a neighbour already claimed switches to the new entry if that entry's colour is
// nearer the neighbour's centre. The grid is connected and always has at least one seed, so every
// cell ends up filled.
void build_inverse_map(const uint32_t* palette) {
  int pr[256], pg[256], pb[256];
  for (int i = 0; i < 256; ++i) {
    pr[i] = (palette[i] >> 18) & 63, pg[i] = (palette[i] >> 10) & 63,
    pb[i] = (palette[i] >> 2) & 63;
  }
  // The queue holds each cell at most once at a time; a cell improved while
  // queued is simply visited with its new entry.
  static uint16_t queue[32768];
  // These static buffers are reused across calls and cleared below.
  static bool queued[32768];
  static bool filled[32768];
  std::memset(queued, 0, sizeof queued);
  std::memset(filled, 0, sizeof filled);
  // The map is cleared before the flag is set, so the memset runs only if an earlier build left
  // data.
  clear_inverse_map();
  g_inverse_built = true;
  uint32_t head = 0, count = 0;
  auto push = [&](int cell) {
    if (queued[cell]) return;
    queued[cell] = true;
    // The ring is masked to 32768 slots, and the queued flags keep count from ever exceeding that.
    queue[(head + count++) & 32767] = static_cast<uint16_t>(cell);
  };
  for (int i = 1; i < 256; ++i) {
    // Converts the 6-bit channels to 5-bit cell coordinates.
    int cell = ((pr[i] >> 1) << 10) | ((pg[i] >> 1) << 5) | (pb[i] >> 1);
    if (filled[cell]) continue;
    filled[cell] = true;
    g_inverse_map[cell] = static_cast<uint8_t>(i);
    push(cell);
  }
  while (count) {
    int cell = queue[head];
    head = (head + 1) & 32767, --count;
    queued[cell] = false;
    int e = g_inverse_map[cell];
    int cr = cell >> 10, cg = (cell >> 5) & 31, cb = cell & 31;
    const int nb[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const auto& d : nb) {
      int nr = cr + d[0], ng = cg + d[1], nbl = cb + d[2];
      if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nbl < 0 || nbl > 31) continue;
      int n = (nr << 10) | (ng << 5) | nbl;
      if (!filled[n]) {
        filled[n] = true;
        g_inverse_map[n] = static_cast<uint8_t>(e);
        push(n);
        continue;
      }
      int o = g_inverse_map[n];
      if (o == e) continue;
      // Cell centres on the 6-bit scale are twice the 5-bit coordinate.
      if (distance6(nr * 2, ng * 2, nbl * 2, pr[e], pg[e], pb[e]) <
          distance6(nr * 2, ng * 2, nbl * 2, pr[o], pg[o], pb[o])) {
        // The cell is requeued so that the improvement spreads to its neighbours.
        g_inverse_map[n] = static_cast<uint8_t>(e);
        push(n);
      }
    }
  }
}

// The result is hue << 16 | s << 8 | v, and greys return v alone. The internal hue h runs 0..1535,
// 256 per sector, and is then scaled by 4/3. For pure green: delta is 255, h = 255 - 0 + 512 =
// 512, hue = 682, giving 0x2AAFFFF.
uint32_t rgb_to_hsv(uint32_t rgb) {
  int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  int v = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int m = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int delta = v - m;
  int s = v ? delta * 255 / v : 0;
  if (s == 0) return static_cast<uint32_t>(v);
  int h;
  if (r == v)
    h = (v - b) * 255 / delta - (v - g) * 255 / delta;
  else if (g == v)
    h = (v - r) * 255 / delta - (v - b) * 255 / delta + 512;
  else
    h = (v - g) * 255 / delta - (v - r) * 255 / delta + 1024;
  if (h < 0) h += 1536;
  int hue = h * 4 / 3;
  return static_cast<uint32_t>(hue << 16 | s << 8 | v);
}

uint32_t hsv_to_rgb(uint32_t hsv) {
  int v = hsv & 255, s = (hsv >> 8) & 255, hue = (hsv >> 16) & 2047;
  if (s == 0) return static_cast<uint32_t>(v << 16 | v << 8 | v);
  // This maps the 11-bit hue back to 0..1535. Hue 682 gives 511, which is sector 1 with f 255, so
  // q becomes 0 and the result is pure green again. The largest hue, 2047, gives 1535, so the
  // sector never exceeds 5.
  int a = hue * 1536 >> 11, sector = a >> 8, f = a & 255;
  int p = (255 - s) * v / 255;
  int q = (255 - s * f / 255) * v / 255;
  int t = (255 - (255 - f) * s / 255) * v / 255;
  int r, g, b;
  switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
  return static_cast<uint32_t>(r << 16 | g << 8 | b);
}

void set_palette_changed_hook(PaletteChangedHook hook) { g_changed_hook = hook; }

// The hook is optional. The inverse map is not rebuilt here.
void apply_script_palette() {
  std::memcpy(g_display_palette, g_script_palette, sizeof g_display_palette);
  if (g_changed_hook) g_changed_hook();
}

}  // namespace zav::gfx
