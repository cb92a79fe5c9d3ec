// Every blend mode against a scalar reference written from the mode table,
// on random pixels, for every pair of pixel sizes, through the general
// kernels (1:1 gblit), the fast kernels (gcopy) and the rotated kernels at
// exact quarter and half turns.
#include <tuple>

#include "gfx_fixture.h"
#include "graphics/blend_tables.h"
#include "graphics/blitter.h"
#include "graphics/draw.h"
#include "graphics/kernels.h"
#include "graphics/palette.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

// ---- the reference ----

struct Col {
  int b, g, r, a;
};

// Unpacks 0xRRGGBB with blue in the low byte, so 0x102030 gives b 0x30, g 0x20, r 0x10; the alpha
// is passed in, not read.
Col from_rgb(uint32_t v, int a) { return {int(v & 255), int(v >> 8 & 255), int(v >> 16 & 255), a}; }
// Expands a 555 word to 24 bits by repeating each channel's top bits in its low bits: 31 becomes
// 248 | 7 = 255 and 16 becomes 128 | 4 = 132, so full scale stays full scale.
uint32_t widen(uint32_t w) {
  uint32_t r = w >> 10 & 31, g = w >> 5 & 31, b = w & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}
// Little-endian reads of a 16-bit and a 24-bit pixel, in the byte order the planes store.
uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t bytes3(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }
int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Level 0 weighs nothing; any other level weighs level + 1, so 255 gives 256 and blend() then
// returns the new value exactly.
int wt(int level) { return level ? level + 1 : 0; }

struct Params {
  BlitMode m;
  // The mode after expected() has rewritten it; `m` keeps the caller's levels, colour and key.
  int mode;  // after the parameter rules
  const Plane* src;
  const Plane* dst;
  bool mapped;  // 8-bit destination through the inverse map
};

// An 8-bit destination without colour mapping works on raw palette indices: the index goes into
// every channel and is mixed like a colour value.
bool index_arith(const Params& s) { return s.dst->bpp == 8 && !s.mapped; }

Col as_index(Col c) {
  // Quantises each channel to 5 bits and looks the 15-bit colour up; e.g. r 255, g 0, b 8 gives 31
  // << 10 | 0 | 1. The index fills every channel so store() can take it from b.
  int i = g_inverse_map[(c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3)];
  return {i, i, i, c.a};
}

// Modes that read the source's alpha; only for these do 16- and 24-bit sources use the layout that
// carries an alpha byte.
bool reads_alpha(int mode) {
  return mode == 7 || mode == 9 || mode == 10 || mode == 11 || mode == 12 || mode == 23 ||
         mode >= 25;
}

Col source_color(const Params& s, const uint8_t* p, int mask) {
  int bits = s.src->bpp;
  // A mask replaces the source alpha, so the alpha-carrying layout is used only when no mask is
  // given.
  bool layout = mask < 0 && reads_alpha(s.mode);
  Col c;
  // Under index arithmetic an 8-bit source index is used as-is, not looked up in the plane's
  // table.
  if (bits == 8 && index_arith(s)) {
    c = {p[0], p[0], p[0], 255};
    if (mask >= 0) c.a = mask;
    return c;
  }
  if (bits == 8) {
    c = from_rgb(color_table(*s.src)[p[0]], 255);
  } else if (bits == 16) {
    // In the alpha layout a 16-bit pixel is a display palette index plus an alpha byte; otherwise
    // it is a 555 word with bit 15 ignored.
    c = layout ? from_rgb(g_display_palette[p[0]], p[1]) : from_rgb(widen(word(p) & 0x7FFF), 255);
  } else if (bits == 24) {
    // In the alpha layout a 24-bit pixel is a 555 word plus an alpha byte in the third byte.
    c = layout ? from_rgb(widen(word(p) & 0x7FFF), p[2]) : from_rgb(bytes3(p), 255);
  } else {
    c = from_rgb(bytes3(p), p[3]);
  }
  if (mask >= 0) c.a = mask;
  // Non-8-bit sources into an unmapped 8-bit destination are turned into indices as well, so both
  // sides mix in index space.
  return index_arith(s) ? as_index(c) : c;
}

Col dest_color(const Params& s, const uint8_t* p) {
  switch (s.dst->bpp) {
    case 8:
      // Only a 32-bit destination has its own alpha; the others read as opaque 255.
      return index_arith(s) ? Col{p[0], p[0], p[0], 255} : from_rgb(color_table(*s.dst)[p[0]], 255);
    case 16: return from_rgb(widen(word(p) & 0x7FFF), 255);
    case 24: return from_rgb(bytes3(p), 255);
    default: return from_rgb(bytes3(p), p[3]);
  }
}

// `alpha` decides whether a 32-bit destination's alpha byte is written; when false the old alpha
// byte stays.
void store(const Params& s, uint8_t* p, Col c, bool alpha) {
  switch (s.dst->bpp) {
    case 8: p[0] = uint8_t(index_arith(s) ? c.b : as_index(c).b); break;
    case 16: {
      // Drops the low 3 bits of each channel and leaves bit 15 clear.
      uint32_t w = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
      p[0] = uint8_t(w), p[1] = uint8_t(w >> 8);
      break;
    }
    default:
      p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
      if (s.dst->bpp == 32 && alpha) p[3] = uint8_t(c.a);
  }
}

uint32_t key_bits(int bits, const uint8_t* p) {
  // Compares stored bits: 16-bit pixels ignore bit 15, and 8-bit pixels compare the index.
  return bits == 8 ? p[0] : bits == 16 ? (word(p) & 0x7FFF) : bytes3(p);
}
uint32_t key_as(const Plane& p, uint32_t key) { return color_to_stored(p, key); }

Col tint_color(const Params& s) {
  if (index_arith(s)) {
    // Under index arithmetic the tint colour is first turned into a destination pixel (an index)
    // and mixed as one.
    int i = int(color_to_pixel(*s.dst, s.m.color));
    return {i, i, i, 255};
  }
  return from_rgb(s.m.color & 0xFFFFFF, 255);
}

// Writes what mode `s.mode` makes of source pixel `sp` over `dp`.
void reference_pixel(const Params& s, const uint8_t* sp, uint8_t* dp, int mask) {
  const BlendTables& t = blend_tables();
  const uint8_t* mul = t.table[kMultiply];
  // W and W2 are weights out of 256 from the two levels; L and L2 are the raw levels used as alpha
  // thresholds by modes 11 and 12.
  const int W = wt(s.m.level), W2 = wt(s.m.level2), L = s.m.level, L2 = s.m.level2;
  // Per-channel modes write the alpha byte only when both planes carry alpha.
  const bool both32 = s.src->bpp == 32 && s.dst->bpp == 32;
  Col n = source_color(s, sp, mask), o = dest_color(s, dp);
  // A is the destination alpha, 255 for planes without one.
  const int A = s.dst->bpp == 32 ? o.a : 255;
  auto each = [&](Col x, Col y, auto f) {
    return Col{f(x.b, y.b), f(x.g, y.g), f(x.r, y.r), f(x.a, y.a)};
  };
  // Weight 256 gives nv exactly and weight 0 gives ov exactly.
  auto blend = [](int nv, int ov, int w) { return (nv * w + ov * (256 - w)) >> 8; };
  auto copy = [&] {
    // Same-size pixels are copied raw, except mapped 8-bit planes, whose indices must go through
    // the table and the inverse map.
    if (s.src->bpp == s.dst->bpp && (s.src->bpp != 8 || index_arith(s)))
      std::memcpy(dp, sp, s.src->bpp / 8);
    else
      store(s, dp, n, false);
  };
  // Modes 24, 25, 27: K = W x coverage in three bands.
  auto bands = [&](Col v, int K) {
    // K is at most 256 × 255 = 65280, so the opaque band needs full weight and full coverage.
    // Otherwise k = (K >> 8) + 1; e.g. W 101, coverage 128: K 12928, k 51.
    if (K >> 8 == 255) return store(s, dp, {v.b, v.g, v.r, 255}, true);
    if (K < 256) return;
    int k = (K >> 8) + 1;
    auto f = [k](int cv, int ov) { return (cv * k + ov * (256 - k)) >> 8; };
    store(s, dp, {f(v.b, o.b), f(v.g, o.g), f(v.r, o.r), (o.a * (256 - k) + 255 * k) >> 8}, true);
  };
  // Modes 7, 10: compositing over a destination with alpha A.
  auto composite = [&](Col v, int K) {
    // Same bands as above. Over a transparent destination (A 0) E is 0 and F is 256 × k8, so each
    // channel is exactly the new value and the alpha is k8. The early return for k8 0 keeps F
    // above zero.
    if (K >> 8 == 255) return store(s, dp, {v.b, v.g, v.r, 255}, true);
    if (K < 256) return;
    int E = A * (256 - (K >> 8)), F = (256 - A) * (K >> 8) + A * 256;
    auto f = [&](int ov, int nv) { return (ov * E + nv * (K & ~255)) / F; };
    store(s, dp, {f(o.b, v.b), f(o.g, v.g), f(o.r, v.r), F >> 8}, true);
  };
  auto toward = [&](auto target) {  // modes 15-21: blend with W toward a per-channel target
    store(s, dp, each(n, o, [&](int nv, int ov) { return blend(target(nv, ov), ov, W); }), both32);
  };
  switch (s.mode) {
    case 0: return copy();
    case 1:
      // Colour-key copy: pixels equal to the key in the source are skipped.
      if (key_bits(s.src->bpp, sp) != key_as(*s.src, s.m.key)) copy();
      return;
    case 2:
      // The key is tested on the destination: only pixels equal to the key are written.
      if (key_bits(s.dst->bpp, dp) == key_as(*s.dst, s.m.key)) copy();
      return;
    case 4:
      if (key_bits(s.src->bpp, sp) == key_as(*s.src, s.m.key)) return;
      [[fallthrough]];
    case 3:
      // Plain weighted blend; mode 4 is the same with source pixels equal to the key skipped.
      return store(s, dp, each(n, o, [&](int nv, int ov) { return blend(nv, ov, W); }), both32);
    case 6:
      if (key_bits(s.src->bpp, sp) == key_as(*s.src, s.m.key)) return;
      [[fallthrough]];
    case 5: {
      // Tint: the tint colour is mixed over the source with W, alpha included, and the result
      // replaces the destination.
      Col c = tint_color(s);
      return store(s, dp,
                   {blend(c.b, n.b, W), blend(c.g, n.g, W), blend(c.r, n.r, W), blend(255, n.a, W)},
                   both32);
    }
    case 10: {
      Col c = tint_color(s);
      // Tinted with W2 first, then composited with the source alpha weighted by W.
      return composite({blend(c.b, n.b, W2), blend(c.g, n.g, W2), blend(c.r, n.r, W2), n.a},
                       W * n.a);
    }
    case 7: return composite(n, W * n.a);
    case 8: {
      // Destination alpha guards the destination. Low K stores the source, near-full K keeps the
      // old pixel, and k weighs the old pixel in between.
      int K = W * A;
      if (K < 256) return store(s, dp, n, false);
      if (K >= 65280) return;
      int k = (K >> 8) + 1;
      return store(
          s, dp, each(n, o, [k](int nv, int ov) { return (ov * k + nv * (256 - k)) >> 8; }), false);
    }
    case 9: {
      // The weight table is indexed by destination alpha and inverted source alpha. 0 stores the
      // source, 255 keeps the destination, and b + 1 weighs the old pixel otherwise.
      int b = t.table[kWeight][A * 256 + 255 - n.a];
      if (b == 0) return store(s, dp, n, false);
      if (b == 255) return;
      return store(s, dp,
                   each(n, o, [b](int nv, int ov) { return (ov * (b + 1) + nv * (255 - b)) >> 8; }),
                   false);
    }
    case 11:
      // Writes only sources whose alpha lies in the inclusive window L..L+L2.
      if (L <= n.a && n.a <= L + L2) store(s, dp, n, false);
      return;
    case 12: {
      // L 100, L2 50, alpha 125: (−25 × 255) / 50 truncates to −127, so v is 128 and the weight is
      // 129. When L2 is 0 every alpha meets one of the first two tests, so nothing divides by
      // zero.
      int v = n.a < L ? 255 : n.a >= L + L2 ? 0 : clamp255((L - n.a) * 255 / L2 + 255);
      if (v > 254) return store(s, dp, n, false);
      if (v == 0) return;
      return store(s, dp, each(n, o, [&](int nv, int ov) { return blend(nv, ov, v + 1); }), false);
    }
    case 13:
      // Saturating add and subtract of the weighted source, per channel.
      return store(s, dp, each(n, o, [&](int nv, int ov) { return clamp255(ov + (nv * W >> 8)); }),
                   both32);
    case 14:
      return store(s, dp, each(n, o, [&](int nv, int ov) { return clamp255(ov - (nv * W >> 8)); }),
                   both32);
    case 15: return toward([&](int nv, int ov) { return int(mul[nv * 256 + ov]); });
    case 16: return toward([](int nv, int ov) { return nv & ov; });
    case 17: return toward([](int nv, int ov) { return nv | ov; });
    case 18: return toward([](int nv, int ov) { return nv ^ ov; });
    // Screen through the multiply table: the inverse of the product of the inverses.
    case 19: return toward([&](int nv, int ov) { return 255 - mul[(255 - ov) * 256 + 255 - nv]; });
    case 20: return toward([](int nv, int ov) { return std::max(nv, ov); });
    case 21: return toward([](int nv, int ov) { return std::min(nv, ov); });
    case 22: {
      // Channel mask: bit 1 blue, 2 green, 4 red. Unmapped 8-bit destinations take the whole
      // index.
      if (index_arith(s)) return store(s, dp, n, false);
      Col v = o;
      if (s.m.channels & 1) v.b = n.b;
      if (s.m.channels & 2) v.g = n.g;
      if (s.m.channels & 4) v.r = n.r;
      return store(s, dp, v, false);
    }
    case 23:
      // Writes only the alpha byte of a 32-bit destination; other depths are left unchanged.
      if (s.dst->bpp == 32) dp[3] = uint8_t(n.a);
      return;
    case 24: {
      Col c = tint_color(s);
      // Coverage is the raw first source byte; row_covers limits this mode to 8-bit sources.
      return bands(c, W * sp[0]);
    }
    case 25: {
      Col c = tint_color(s);
      // The weights sum to 65536, so g is a grey in 0..255, which W2 then moves toward the tint.
      int g = (n.r * 19595 + n.g * 38470 + n.b * 7471) >> 16;
      auto f = [&](int cv) { return ((256 - W2) * g + W2 * cv) >> 8; };
      return bands({f(c.b), f(c.g), f(c.r), 255}, W * n.a);
    }
    default: {  // 26-34: even modes blend toward the table, odd ones weigh it by source alpha
      static const int kTable[] = {kOverlay, kSoftLight, kSoftLight, kHardLight, kHardLight,
                                   kDodge,   kDodge,     kBurn,      kBurn};
      // Mode 31 picks kTable[5], kDodge, and being odd goes through bands with W times source
      // alpha.
      const uint8_t* tb = t.table[kTable[s.mode - 26]];
      // Tables are indexed source × 256 + destination, the layout BlendTablesFollowTheirFormulas
      // checks.
      Col v{tb[n.b * 256 + o.b], tb[n.g * 256 + o.g], tb[n.r * 256 + o.r], 255};
      if (s.mode % 2) return bands(v, W * n.a);
      return store(s, dp, each(v, o, [&](int tv, int ov) { return blend(tv, ov, W); }), false);
    }
  }
}

// Which pairs each kernel row supports, written from the coverage table.
bool row_covers(int mode, bool masked, int sbits, int dbits) {
  if (masked) return true;
  // Modes from 26 up fold onto row 26 or 27 by parity.
  int row = mode <= 25 ? mode : 26 + (mode % 2);
  switch (row) {
    case 7:
    case 10:
    case 11:
    case 12:
    case 25:
    case 26:
    // These rows read source alpha, which an 8-bit source does not have.
    case 27: return sbits >= 16;
    case 8: return dbits >= 16;
    case 9: return sbits >= 16 && dbits >= 16;
    case 24: return sbits == 8;
    default: return true;
  }
}

// ---- the runs ----

enum class Path { kGeneral, kFast, kQuarterTurn, kHalfTurn, kThreeQuarterTurn };
const char* path_name(Path p) {
  static const char* names[] = {"general", "fast", "quarter turn", "half turn",
                                "three quarter turn"};
  // Indexed by enumerator order, so the two lists must stay aligned.
  return names[int(p)];
}

class BlendReferenceTest : public GfxTest {
 protected:
  // Planes are N × N; source_of mirrors coordinates with N − 1.
  static constexpr int N = 11;
  // A fixed seed makes a failing mode and pair repeat on every run.
  std::mt19937 rng{1234};

  void SetUp() override {
    GfxTest::SetUp();
    // A scrambled display palette and inverse map make index conversions visible.
    for (auto& e : g_display_palette) e = rng() & 0xFFFFFF;
    uint32_t pal[256];
    for (auto& e : pal) e = rng() & 0xFFFFFF;
    // The inverse map is built from a second random palette, not the display one.
    build_inverse_map(pal);
  }
  void TearDown() override {
    // Resets the global settings the tests change (colour mapping, SIMD use, blitter
    // implementation) so later tests start from the defaults.
    set_color_mapping(false);
    set_mmx_config(1);
    CDxBlt0::instance().use(CDxBltMMX());
    GfxTest::TearDown();
  }

  // Random planes and parameters for one mode and pair, with keys that occur.
  BlitMode prepare(int mode, int sbits, int dbits, bool masked) {
    // Plane 1 is the source, plane 2 the destination and plane 3 the mask; link −1 clears any mask
    // left by an earlier iteration.
    Plane* src = make_plane(1, N, N, sbits, rng);
    Plane* dst = make_plane(2, N, N, dbits, rng);
    g_planes[1].link = -1;
    if (masked) {
      // The mask is larger than the source and is read at source coordinates.
      make_plane(3, N + 2, N + 1, 8, rng);
      g_planes[1].link = 3;
    }
    BlitMode m;
    m.mode = uint8_t(mode);
    m.channels = uint8_t(1 + rng() % 7);
    m.level = uint8_t(1 + rng() % 254);
    m.level2 = uint8_t(rng() % 256);
    m.color = rng() & 0xFFFFFF;
    // Only mode 2 tests its key on the destination.
    const Plane* keyed = mode == 2 ? dst : src;
    const uint8_t* k = pixel_address(*keyed, 0, 0);
    int kb = keyed->bpp / 8;
    // The key is taken from pixel (0, 0): an 8-bit key is marked with kIndexBit, a 16-bit one is
    // widened to a 24-bit colour. About a third of the pixels are then overwritten with that
    // pixel, so key matches occur.
    m.key = keyed->bpp == 8    ? (kIndexBit | k[0])
            : keyed->bpp == 16 ? widen(word(k) & 0x7FFF)
                               : bytes3(k);
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (rng() % 3 == 0) std::memcpy(pixel_address(*keyed, x, y), k, kb);
    return m;
  }

  // Source coordinates of destination pixel (x, y) on each path. A positive
  // angle turns anticlockwise on the page: after a quarter turn the source's
  // right column is the top row.
  static std::pair<int, int> source_of(Path p, int x, int y) {
    switch (p) {
      case Path::kQuarterTurn: return {N - 1 - y, x};
      case Path::kHalfTurn: return {N - 1 - x, N - 1 - y};
      case Path::kThreeQuarterTurn: return {y, N - 1 - x};
      default: return {x, y};
    }
  }

  std::vector<uint8_t> expected(Path path, const BlitMode& m, bool masked, bool mapped) {
    const Plane* src = plane_at(1);
    const Plane* dst = plane_at(2);
    std::vector<uint8_t> out(arena::host(dst->bits), arena::host(dst->bits) + dst->pitch * N);
    BlitMode eff = m;
    // Parameter rules: full-strength blends become copies, and mode 10 with no tint weight becomes
    // mode 7.
    if (eff.mode == 3 && eff.level == 255) eff.mode = 0;
    if (eff.mode == 4 && eff.level == 255) eff.mode = 1;
    if (eff.mode == 10 && eff.level2 == 0) eff.mode = 7;
    bool mask_used =
        masked && (eff.mode == 7 || eff.mode == 10 || eff.mode == 11 || eff.mode == 12);
    // An unsupported pair must leave the destination untouched, so the expectation is the
    // unchanged snapshot.
    if (!row_covers(eff.mode, mask_used, src->bpp, dst->bpp)) return out;
    Params s{m, eff.mode, src, dst, mapped};
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        auto [sx, sy] = source_of(path, x, y);
        // Destination offsets are reused in the copy so its layout matches the plane's.
        uint8_t* dp = out.data() + (pixel_address(*dst, x, y) - arena::host(dst->bits));
        int mask = mask_used ? *pixel_address(*plane_at(3), sx, sy) : -1;
        reference_pixel(s, pixel_address(*src, sx, sy), dp, mask);
      }
    }
    return out;
  }

  int run(Path p, const BlitMode& m) {
    Rect whole{0, 0, N, N};
    switch (p) {
      case Path::kFast: return copy_planes(2, 0, 0, 1, nullptr, m);
      case Path::kGeneral: return blit_planes(2, &whole, 1, &whole, m, 0);
      case Path::kQuarterTurn: return blit_planes(2, &whole, 1, &whole, m, 512);
      // sine[512] is 65536 and sine[1536] is −65536, so a turn is 2048 steps; 1024 + 4096 is a
      // half turn plus two whole turns and checks the wrap.
      case Path::kHalfTurn: return blit_planes(2, &whole, 1, &whole, m, 1024 + 4096);
      default: return blit_planes(2, &whole, 1, &whole, m, 1536);
    }
  }

  // Every mode and pair on one path; reports the first differing byte.
  void check_all(Path path, bool mapped = false) {
    set_color_mapping(mapped);
    for (int sbits : {8, 16, 24, 32}) {
      for (int dbits : {8, 16, 24, 32}) {
        // Colour mapping is tested only into 8-bit destinations.
        if (mapped && dbits != 8) continue;
        for (int mode = 0; mode < kModeCount; ++mode) {
          for (bool masked : {false, true}) {
            if (masked && !(mode == 7 || mode == 10 || mode == 11 || mode == 12)) continue;
            BlitMode m = prepare(mode, sbits, dbits, masked);
            std::vector<uint8_t> want = expected(path, m, masked, mapped);
            int r = run(path, m);
            const Plane* dst = plane_at(2);
            std::vector<uint8_t> got(arena::host(dst->bits),
                                     arena::host(dst->bits) + dst->pitch * N);
            SCOPED_TRACE(testing::Message()
                         << path_name(path) << ": mode " << mode << (masked ? " masked " : " ")
                         << sbits << "->" << dbits << " level " << int(m.level) << " level2 "
                         << int(m.level2) << (mapped ? " mapped" : ""));
            EXPECT_EQ(r, 1);
            auto diff = std::mismatch(want.begin(), want.end(), got.begin());
            if (diff.first != want.end()) {
              size_t at = diff.first - want.begin();
              // Planes store rows bottom-up, so the offset divided by the pitch counts rows from
              // the bottom.
              ADD_FAILURE() << "byte " << at << " (row from bottom " << at / dst->pitch
                            << "): want " << int(*diff.first) << " got " << int(*diff.second);
            }
          }
        }
      }
    }
  }
};

TEST_F(BlendReferenceTest, GeneralKernels) { check_all(Path::kGeneral); }
TEST_F(BlendReferenceTest, GeneralKernelsIntoMappedEightBitPlanes) {
  check_all(Path::kGeneral, true);
}

TEST_F(BlendReferenceTest, FastKernelsWithTheSimdBlitter) { check_all(Path::kFast); }

TEST_F(BlendReferenceTest, FastKernelsWithThePlainBlitter) {
  // Fast kernels through the plain, non-vector blitter table.
  CDxBlt0::instance().use(CDxBltASM());
  check_all(Path::kFast);
}

TEST_F(BlendReferenceTest, FastKernelsWithoutTheBlitter) {
  // With SIMD turned off in the configuration.
  set_mmx_config(0);
  check_all(Path::kFast);
}

TEST_F(BlendReferenceTest, RotatedKernelsAtExactTurns) {
  check_all(Path::kQuarterTurn);
  check_all(Path::kHalfTurn);
  check_all(Path::kThreeQuarterTurn);
}

TEST_F(BlendReferenceTest, AlphaOnWideRowsCoversEveryAlphaPair) {
  // Long rows reach the vector composite and, at full strength, the runs of
  // opaque and transparent pixels; every source alpha meets every
  // destination alpha (32 bits) or the 24-bit page, and exact quotients
  // (alpha 0 and 255) are included.
  const int w = 256, h = 256;
  for (int dbits : {32, 24}) {
    for (bool simd : {true, false}) {
      set_mmx_config(simd);
      for (int level : {1, 100, 254, 255}) {
        Plane* src = make_plane(1, w, h, 32, rng);
        Plane* dst = make_plane(2, w, h, dbits, rng);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Runs of each kind: opaque, transparent and partial stretches.
            int a = (x / 16) % 3 == 0 ? 255 : (x / 16) % 3 == 1 ? 0 : x;
            pixel_address(*src, x, y)[3] = uint8_t(y % 2 ? x : a);
            if (dbits == 32) pixel_address(*dst, x, y)[3] = uint8_t(y);
          }
        std::vector<uint8_t> want(arena::host(dst->bits), arena::host(dst->bits) + dst->pitch * h);
        // Mode 7, the alpha composite, with only the level set.
        BlitMode m{7, 0, uint8_t(level), 0, 0, 0};
        Params s{m, 7, src, dst, false};
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            reference_pixel(s, pixel_address(*src, x, y),
                            want.data() + (pixel_address(*dst, x, y) - arena::host(dst->bits)), -1);
        Rect whole{0, 0, w, h};
        for (bool scaled_path : {false, true}) {
          std::vector<uint8_t> before(arena::host(dst->bits),
                                      arena::host(dst->bits) + dst->pitch * h);
          EXPECT_EQ(scaled_path ? blit_planes(2, &whole, 1, &whole, m, 0)
                                : copy_planes(2, 0, 0, 1, nullptr, m),
                    1);
          std::vector<uint8_t> got(arena::host(dst->bits), arena::host(dst->bits) + dst->pitch * h);
          auto diff = std::mismatch(want.begin(), want.end(), got.begin());
          EXPECT_TRUE(diff.first == want.end())
              << dbits << " bits, " << (simd ? "vector" : "scalar") << ", level " << level
              << (scaled_path ? ", gblit" : ", gcopy") << ": byte " << (diff.first - want.begin());
          // Restores the destination so the second path starts from the same pixels as the
          // reference.
          std::copy(before.begin(), before.end(), arena::host(dst->bits));
        }
      }
    }
  }
}

TEST_F(BlendReferenceTest, FastFamilyHasExactlyItsClasses) {
  // Source -> destination bits with a fast kernel, per mode (and masked modes).
  struct Row {
    std::vector<int> modes;
    bool masked;
    std::vector<std::pair<int, int>> pairs;
  } rows[] = {
      {{0}, false, {{8, 8}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}},
      {{1, 2}, false, {{8, 8}, {8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}},
      {{3, 4, 5, 6}, false, {{8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}},
      {{7}, false, {{24, 16}, {32, 24}}},
      {{8}, false, {{16, 24}, {24, 32}, {32, 32}}},
      {{9}, false, {{24, 24}, {32, 32}}},
      {{11, 12}, false, {{24, 16}, {32, 24}, {32, 32}}},
      {{13, 14, 15, 16, 17, 18},
       false,
       {{8, 24}, {8, 32}, {16, 16}, {24, 24}, {24, 32}, {32, 24}, {32, 32}}},
      {{10, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34}, false, {}},
      {{7, 12}, true, {{16, 16}, {24, 24}, {32, 24}}},
      {{11}, true, {{8, 8}, {16, 16}, {24, 24}, {32, 32}}},
      {{10}, true, {}},
  };
  for (const Row& r : rows) {
    for (int mode : r.modes) {
      for (int s = 1; s <= 4; ++s) {
        for (int d = 1; d <= 4; ++d) {
          bool want =
              std::find(r.pairs.begin(), r.pairs.end(), std::pair{s * 8, d * 8}) != r.pairs.end();
          // pair_index takes source and destination pixel sizes in bytes, 1 to 4.
          EXPECT_EQ(fast_kernel(mode, r.masked, pair_index(s, d)) != nullptr, want)
              << "mode " << mode << (r.masked ? " masked " : " ") << s * 8 << "->" << d * 8;
        }
      }
    }
  }
}

TEST_F(BlendReferenceTest, BlendTablesFollowTheirFormulas) {
  const BlendTables& t = blend_tables();
  auto at = [&](int table, int s, int d) { return int(t.table[table][s * 256 + d]); };
  EXPECT_EQ(at(kMultiply, 255, 255), 255);
  // (128 + 256) / 255 is 1.
  EXPECT_EQ(at(kMultiply, 128, 2), (128 + 256) / 255);
  EXPECT_EQ(at(kWeight, 0, 77), 255);
  EXPECT_EQ(at(kWeight, 255, 0), 0);
  EXPECT_EQ(at(kOverlay, 200, 100), 2 * 200 * 100 / 255);
  // −17050 / 255 truncates to −66, so 189 is expected.
  EXPECT_EQ(at(kOverlay, 100, 200), 255 + (2 * 155 * -55) / 255);
  EXPECT_EQ(at(kHardLight, 100, 200), 2 * 100 * 200 / 255);
  EXPECT_EQ(at(kSoftLight, 255, 0), 0);
  EXPECT_EQ(at(kSoftLight, 0, 255), 255);
  EXPECT_EQ(at(kDodge, 200, 100), 255);
  EXPECT_EQ(at(kDodge, 100, 0), 0);
  EXPECT_EQ(at(kDodge, 100, 100), 255 * 100 / 155);
  EXPECT_EQ(at(kBurn, 100, 100), 0);
  // −39525 / 200 truncates to −197; minus 1 is −198, and & 255 gives 58.
  EXPECT_EQ(at(kBurn, 200, 100), ((255 * 100 - 65025) / 200 - 1) & 255);
  EXPECT_EQ(at(kBurn, 0, 255), 255) << "0 / 0 avoided; every other source gives 255 here";
  EXPECT_EQ(at(kBurn, 7, 255), 255);
  EXPECT_EQ(t.saturate[0], 0);
  // saturate is indexed with an offset of 256, so 256 + 300 stands for a sum of 300, which clips
  // to 255.
  EXPECT_EQ(t.saturate[256 + 300], 255);
  // Sines are 16.16 fixed point; 512 steps, a quarter turn, gives 1.0.
  EXPECT_EQ(t.sine[512], 65536);
  EXPECT_EQ(t.sine[1024 + 512], -65536);
}

}  // namespace
}  // namespace zav::test
