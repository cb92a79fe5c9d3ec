// The image effects: a golden image per effect (small planes, fixed seeds),
// exact results of the arithmetic on hand-made pixels, the edge cases of
// each effect, and the SIMD path against the plain one. After a change
// meant to alter what an effect draws, regenerate the images with
//   ZAV_UPDATE_GOLDEN=1 build/tests/graphics/effect_tests
// and look at them before committing.
#include <functional>

#include "gfx_fixture.h"
#include "golden_image.h"
#include "graphics/ef_contexts.h"
#include "graphics/effects.h"
#include "graphics/image_png.h"
#include "lib/math_builtins.h"

namespace zav::test {
namespace {

using gfx::Plane;
using gfx::Point;
using gfx::Rect;

constexpr uint32_t kKey = 0xFF00FF;

class EffectTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    build_math_tables();
    gfx::set_effect_random(random_next);
    random_seed(1234);
    gfx::set_effect_simd(true);
  }
  void TearDown() override {
    gfx::set_effect_simd(true);
    gfx::set_smooth_level(2);
    GfxTest::TearDown();
  }

  static void put(Plane* p, int x, int y, uint32_t rgb) {
    uint8_t* a = gfx::pixel_address(*p, x, y);
    uint32_t v = gfx::color_to_stored(*p, rgb);
    std::memcpy(a, &v, size_t(p->bpp / 8));
  }
  static uint32_t at(const Plane* p, int x, int y) { return gfx::read_color(*p, x, y); }

  // A picture with gradients, a diagonal, and a block in the key colour.
  Plane* pattern(uint32_t slot, int w, int h, int bits) {
    Plane* p = make_plane(slot, w, h, bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t r = ((x + y) * 3 ^ (x * y)) & 255, g = (y * 7) & 255, b = (x * 5) & 255;
        uint32_t c = r << 16 | g << 8 | b;
        if (x == y || x == y + 1) c = 0xFFFFFF;
        if (x >= 20 && x < 28 && y >= 6 && y < 14) c = kKey;
        put(p, x, y, c);
      }
    return p;
  }
  Plane* filled(uint32_t slot, int w, int h, int bits, uint32_t rgb) {
    Plane* p = make_plane(slot, w, h, bits);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) put(p, x, y, rgb);
    return p;
  }
  static std::vector<uint32_t> pixels(const Plane* p) { return plane_colors(p); }

  void expect_golden(const Plane* p, const std::string& name) {
    test::expect_golden(p, "effects", name);
  }
};

// ---- golden images ----

struct GoldenCase {
  const char* name;
  int bits;
  // Draws into slot 1 (64 x 48, dark blue, or the pattern when `onto_pattern`)
  // from slot 2 (the 48 x 32 pattern); returns the effect's result.
  bool onto_pattern;
  std::function<int()> draw;
};

TEST_F(EffectTest, EachEffectDrawsItsGoldenImage) {
  static const Rect kHalf{4, 4, 28, 20}, kTile{0, 0, 16, 16}, kOddTile{0, 0, 13, 11};
  static const Point kQuad[4] = {{8, 4}, {2, 40}, {60, 44}, {50, 2}};
  const GoldenCase cases[] = {
      {"freemap", 32, false, [] { return gfx::freemap(1, kQuad, 2, nullptr, int32_t(kKey)); }},
      {"freemap16", 16, false, [] { return gfx::freemap(1, kQuad, 2, nullptr, -1); }},
      {"rotate", 32, false,
       [] {
         Rect r{8, 4, 56, 44};
         return gfx::rotate(1, &r, 2, nullptr, 300, -1);
       }},
      {"rotate_key", 24, false,
       [] {
         Rect r{-10, 0, 50, 40};
         return gfx::rotate(1, &r, 2, nullptr, 1124, int32_t(kKey));
       }},
      {"smooth_up", 32, false, [] { return gfx::smooth(1, nullptr, 2, &kHalf, -1); }},
      {"smooth_down", 32, false,
       [] {
         Rect r{10, 10, 34, 26};
         return gfx::smooth(1, &r, 2, nullptr, -1);
       }},
      {"smooth_key", 24, false, [] { return gfx::smooth(1, nullptr, 2, &kHalf, int32_t(kKey)); }},
      {"smooth16", 16, false, [] { return gfx::smooth(1, nullptr, 2, &kHalf, -1); }},
      {"tiled", 32, false,
       [] {
         Rect r{4, 4, 60, 44};
         return gfx::tiled(1, &r, 2, &kTile, 200, 98304);
       }},
      {"tiled_odd", 24, false, [] { return gfx::tiled(1, nullptr, 2, &kOddTile, 0, 40000); }},
      {"scroll", 32, true,
       [] {
         Rect r{4, 4, 40, 30};
         return gfx::scroll(1, &r, 5, -3);
       }},
      {"noise", 32, true, [] { return gfx::noise(1, nullptr, 100); }},
      {"noise16", 16, true, [] { return gfx::noise(1, nullptr, 200); }},
      {"slice", 24, true, [] { return gfx::slice(1, nullptr, 64); }},
      {"gradation", 32, false,
       [] {
         Rect r{0, 0, 40, 30};
         return gfx::gradation(1, 2, 3, 2, &r);
       }},
      {"gradation16", 16, false, [] { return gfx::gradation(1, 0, 0, 2, nullptr); }},
      {"mosaic", 32, false, [] { return gfx::mosaic(1, 3, 2, 2, nullptr, 5, -6); }},
      {"monotone", 32, true, [] { return gfx::monotone(1, nullptr, 0x200000, 0xFFFFC0); }},
      {"monotone16", 16, true, [] { return gfx::monotone(1, nullptr, 0x000040, 0x40FF40); }},
      {"blur_h", 32, false, [] { return gfx::blur(1, 4, 4, 2, nullptr, 4); }},
      {"blur_v", 24, false, [] { return gfx::blur(1, 4, 4, 2, nullptr, -6); }},
      {"fire", 32, true,
       [] {
         for (int i = 0; i < 3; ++i)
           if (!gfx::fire(1, nullptr)) return 0;
         return 1;
       }},
      {"fire16", 16, true, [] { return gfx::fire(1, nullptr); }},
  };
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    random_seed(1234);
    if (c.onto_pattern)
      pattern(1, 64, 48, c.bits);
    else
      filled(1, 64, 48, c.bits, 0x202040);
    pattern(2, 48, 32, c.bits);
    EXPECT_EQ(c.draw(), 1);
    expect_golden(gfx::plane_at(1), c.name);
  }
}

// ---- exact results ----

TEST_F(EffectTest, IdentityWarpsCopyExactly) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane* s = pattern(2, 40, 30, bits);
    Plane* d = filled(1, 40, 30, bits, 0);
    EXPECT_EQ(gfx::freemap(1, nullptr, 2, nullptr, -1), 1);
    EXPECT_EQ(pixels(d), pixels(s));
    d = filled(1, 40, 30, bits, 0);
    EXPECT_EQ(gfx::rotate(1, nullptr, 2, nullptr, 0, -1), 1);
    EXPECT_EQ(pixels(d), pixels(s));
    d = filled(1, 40, 30, bits, 0);
    EXPECT_EQ(gfx::smooth(1, nullptr, 2, nullptr, -1), 1);
    EXPECT_EQ(pixels(d), pixels(s));
    d = filled(1, 40, 30, bits, 0);
    EXPECT_EQ(gfx::mosaic(1, 0, 0, 2, nullptr, 1, -1), 1);  // (1, 1) blocks: a copy
    EXPECT_EQ(pixels(d), pixels(s));
    if (bits != 16) {
      d = filled(1, 40, 30, bits, 0);
      EXPECT_EQ(gfx::blur(1, 0, 0, 2, nullptr, 0), 1);
      EXPECT_EQ(pixels(d), pixels(s));
    }
  }
}

TEST_F(EffectTest, FreemapSkipsKeyPixelsAndRotateTurnsAboutTheCentre) {
  Plane* s = filled(2, 4, 4, 32, 0x123456);
  put(s, 1, 1, kKey);
  Plane* d = filled(1, 4, 4, 32, 0x0000FF);
  EXPECT_EQ(gfx::freemap(1, nullptr, 2, nullptr, int32_t(kKey)), 1);
  EXPECT_EQ(at(d, 1, 1), 0x0000FFu);
  EXPECT_EQ(at(d, 2, 1), 0x123456u);
  // A half turn of a 5 x 3 picture: (x, y) goes to (4 - x, 2 - y).
  s = pattern(2, 5, 3, 24);
  d = filled(1, 5, 3, 24, 0);
  EXPECT_EQ(gfx::rotate(1, nullptr, 2, nullptr, 1024, -1), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(d, 4 - x, 2 - y), at(s, x, y)) << x << "," << y;
}

TEST_F(EffectTest, SmoothBlendsBilinearlyWithSixteenBitFractions) {
  // 2 x 1 -> 4 x 1: step (2 - 1) / 4 = 0.25 per pixel, fractions 0, 1/4, 1/2, 3/4.
  Plane* s = make_plane(2, 2, 1, 32);
  put(s, 0, 0, 0x000000), put(s, 1, 0, 0xC8C8C8);
  Plane* d = filled(1, 4, 1, 32, 0);
  EXPECT_EQ(gfx::smooth(1, nullptr, 2, nullptr, -1), 1);
  EXPECT_EQ(at(d, 0, 0), 0x000000u);
  EXPECT_EQ(at(d, 1, 0), 0x323232u);  // 200 * 16384 >> 16 = 50
  EXPECT_EQ(at(d, 2, 0), 0x646464u);
  EXPECT_EQ(at(d, 3, 0), 0x969696u);
  // A key sample takes the destination pixel's place.
  put(s, 1, 0, kKey);
  d = filled(1, 4, 1, 32, 0x646464);
  EXPECT_EQ(gfx::smooth(1, nullptr, 2, nullptr, int32_t(kKey)), 1);
  EXPECT_EQ(at(d, 2, 0), 0x323232u);  // (0 + 100) / 2
}

TEST_F(EffectTest, SmoothStaysCloseToTrueBilinearAtLargeFractions) {
  // 2 x 2 -> 9 x 9: fractions up to 7/9 in both directions, whose product
  // needs all 32 bits. Every pixel is within 1 of the exact bilinear value.
  for (bool simd : {false, true}) {
    gfx::set_effect_simd(simd);
    Plane* s = make_plane(2, 2, 2, 32);
    put(s, 0, 0, 0x000000), put(s, 1, 0, 0x0000FF), put(s, 0, 1, 0x00FF00), put(s, 1, 1, 0xFF0000);
    Plane* d = filled(1, 9, 9, 32, 0);
    ASSERT_EQ(gfx::smooth(1, nullptr, 2, nullptr, -1), 1);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 9; ++x) {
        double fx = x / 9.0, fy = y / 9.0;  // step (2 - 1) / 9
        int want_b = int(255 * fx * (1 - fy)), want_g = int(255 * (1 - fx) * fy),
            want_r = int(255 * fx * fy);
        uint32_t c = at(d, x, y);
        EXPECT_NEAR(int(c & 255), want_b, 1) << x << "," << y << " simd " << simd;
        EXPECT_NEAR(int(c >> 8 & 255), want_g, 1) << x << "," << y << " simd " << simd;
        EXPECT_NEAR(int(c >> 16 & 255), want_r, 1) << x << "," << y << " simd " << simd;
      }
  }
}

TEST_F(EffectTest, SmoothSimdMatchesThePlainPath) {
  // Each fixed-point level (SSSE3, AVX2) against the plain path, bit for
  // bit: enlarging and shrinking by various factors, odd widths that leave
  // 1, 2 or 3 pixels after the last group of four, destination and source
  // rectangles clipped by the planes, and shrinks whose last columns sample
  // the last source pixel on its own.
  struct Case {
    const char* name;
    int sw, sh;
    Rect dst, src;  // an empty src rectangle: the whole source plane
  };
  const Case cases[] = {
      {"2x up", 37, 23, {0, 0, 74, 46}, {}},
      {"odd up", 37, 23, {0, 0, 100, 61}, {}},
      {"2x down", 160, 120, {0, 0, 80, 60}, {}},
      {"odd down", 37, 23, {3, 2, 20, 13}, {}},
      {"3x down, last columns clamped", 241, 61, {0, 0, 80, 20}, {}},
      {"width 5", 37, 23, {0, 0, 5, 9}, {}},
      {"width 6", 37, 23, {1, 0, 7, 9}, {}},
      {"width 7", 9, 23, {0, 0, 7, 30}, {}},
      {"destination clipped", 37, 23, {-5, -4, 90, 70}, {}},
      {"source rectangle clipped", 37, 23, {2, 1, 70, 50}, {-3, 5, 30, 40}},
      {"one source column", 1, 23, {0, 0, 11, 40}, {}},
      {"same size", 37, 23, {0, 0, 37, 23}, {}},
  };
  std::mt19937 rng(7);
  for (int level : {1, 2}) {
    if (gfx::set_smooth_level(level) != level) continue;  // the processor lacks it
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      make_plane(2, c.sw, c.sh, 32, rng);
      const Rect* src = c.src.right > c.src.left ? &c.src : nullptr;
      std::vector<uint8_t> results[2];
      for (int pass = 0; pass < 2; ++pass) {
        gfx::set_smooth_level(pass == 0 ? 0 : level);
        Plane* d = make_plane(1, 80, 60, 32);
        EXPECT_EQ(gfx::smooth(1, &c.dst, 2, src, -1), 1);
        results[pass].assign(arena::host(d->bits), arena::host(d->bits) + d->pitch * 60);
      }
      EXPECT_EQ(results[1], results[0]);
    }
  }
  gfx::set_smooth_level(2);
}

TEST_F(EffectTest, BlurSimdMatchesThePlainPath) {
  std::mt19937 rng(9);
  make_plane(2, 41, 17, 32, rng);
  for (int radius : {1, 5, 127}) {
    for (int x : {0, -7, 30}) {
      SCOPED_TRACE(radius);
      Plane* d = make_plane(1, 60, 20, 32);
      gfx::set_effect_simd(false);
      EXPECT_EQ(gfx::blur(1, x, 1, 2, nullptr, radius), 1);
      std::vector<uint8_t> plain(arena::host(d->bits), arena::host(d->bits) + d->pitch * 20);
      d = make_plane(1, 60, 20, 32);
      gfx::set_effect_simd(true);
      EXPECT_EQ(gfx::blur(1, x, 1, 2, nullptr, radius), 1);
      EXPECT_EQ(std::vector<uint8_t>(arena::host(d->bits), arena::host(d->bits) + d->pitch * 20),
                plain);
    }
  }
}

TEST_F(EffectTest, TiledRepeatsTheSourceAroundTheCentre) {
  for (int w : {8, 5}) {  // a power of two (mask) and not (modulo)
    SCOPED_TRACE(w);
    Plane* s = pattern(2, w, 4, 32);
    Plane* d = filled(1, 20, 10, 32, 0);
    EXPECT_EQ(gfx::tiled(1, nullptr, 2, nullptr, 0, 0), 1);  // scale 0 counts as 1:1
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(at(d, x, y), at(s, ((x - 10) % w + w) % w, ((y - 5) % 4 + 4) % 4))
            << x << "," << y;
  }
}

TEST_F(EffectTest, ScrollShiftsCyclically) {
  Plane* p = pattern(1, 6, 4, 32);
  std::vector<uint32_t> before = pixels(p);
  EXPECT_EQ(gfx::scroll(1, nullptr, 6, -4), 1);
  EXPECT_EQ(pixels(p), before);
  EXPECT_EQ(gfx::scroll(1, nullptr, -1, 0), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(at(p, x, y), before[size_t(y * 6 + (x + 1) % 6)]);
  EXPECT_EQ(gfx::scroll(1, nullptr, INT32_MIN, INT32_MIN), 1);  // no overflow taking the modulo
}

TEST_F(EffectTest, NoiseAndSliceFollowTheGenerator) {
  Plane* p = pattern(1, 16, 8, 32);
  std::vector<uint32_t> before = pixels(p);
  EXPECT_EQ(gfx::noise(1, nullptr, 0), 1);
  EXPECT_EQ(gfx::slice(1, nullptr, -5), 1);
  EXPECT_EQ(pixels(p), before);
  // The same seed gives the same picture; each row of slice is the old row
  // moved sideways with zeros where nothing came in.
  random_seed(99);
  EXPECT_EQ(gfx::slice(1, nullptr, 128), 1);
  std::vector<uint32_t> first = pixels(p);
  p = pattern(1, 16, 8, 32);
  random_seed(99);
  gfx::slice(1, nullptr, 128);
  EXPECT_EQ(pixels(p), first);
  random_seed(99);
  for (int y = 0; y < 8; ++y) {
    int shift = int(gfx::effect_random() % 16) - 8;  // c = 16 * 128 / 256 = 8
    for (int x = 0; x < 16; ++x) {
      int from = x - shift;
      uint32_t want = from >= 0 && from < 16 ? before[size_t(y * 16 + from)] : 0;
      EXPECT_EQ(first[size_t(y * 16 + x)], want) << x << "," << y;
    }
  }
  // 8-bit planes are left as they are.
  Plane* q = pattern(3, 8, 8, 8);
  std::vector<uint32_t> idx = pixels(q);
  EXPECT_EQ(gfx::noise(3, nullptr, 255), 1);
  EXPECT_EQ(pixels(q), idx);
}

TEST_F(EffectTest, GradationAveragesFourNeighbours) {
  // One row 0, 40, 80: the middle pixel's neighbours are 0, 80 and itself twice.
  Plane* s = make_plane(2, 3, 1, 24);
  put(s, 0, 0, 0x000000), put(s, 1, 0, 0x282828), put(s, 2, 0, 0x505050);
  Plane* d = filled(1, 3, 1, 24, 0xFFFFFF);
  EXPECT_EQ(gfx::gradation(1, 0, 0, 2, nullptr), 1);
  EXPECT_EQ(at(d, 0, 0), 0x0A0A0Au);  // (0 + 40 + 0 + 0) / 4
  EXPECT_EQ(at(d, 1, 0), 0x282828u);  // (0 + 80 + 40 + 40) / 4
  EXPECT_EQ(at(d, 2, 0), 0x464646u);  // (40 + 80 + 80 + 80) / 4
  // In place it reads the picture as it was before the call.
  Plane* p = pattern(3, 12, 9, 32);
  EXPECT_EQ(gfx::gradation(3, 0, 0, 3, nullptr), 1);
  Plane* r = filled(5, 12, 9, 32, 0);
  pattern(6, 12, 9, 32);
  EXPECT_EQ(gfx::gradation(5, 0, 0, 6, nullptr), 1);
  EXPECT_EQ(pixels(p), pixels(r));
}

TEST_F(EffectTest, MosaicAveragesBlockCorners) {
  Plane* s = make_plane(2, 5, 2, 32);
  const uint32_t v[2][5] = {{0x10, 0x20, 0x30, 0x40, 0x50}, {0x30, 0x40, 0x50, 0x60, 0x70}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) put(s, x, y, v[y][x]);
  Plane* d = filled(1, 5, 2, 32, 0);
  EXPECT_EQ(gfx::mosaic(1, 0, 0, 2, nullptr, 2, 2), 1);
  // Full blocks: four corners >> 2; the partial last column: top and bottom >> 1.
  const uint32_t want[5] = {0x28, 0x28, 0x48, 0x48, 0x60};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(at(d, x, y), want[x]) << x << "," << y;
}

TEST_F(EffectTest, MonotoneMapsBrightnessOntoTheGradient) {
  Plane* p = make_plane(1, 3, 1, 32);
  put(p, 0, 0, 0x000000), put(p, 1, 0, 0xFFFFFF), put(p, 2, 0, 0x808080);
  EXPECT_EQ(gfx::monotone(1, nullptr, 0x100000, 0x1000FF), 1);
  EXPECT_EQ(at(p, 0, 0), 0x100000u);
  EXPECT_EQ(at(p, 1, 0), 0x1000FFu);
  EXPECT_EQ(at(p, 2, 0), 0x100080u);  // brightness 128: 128 * 255 / 255
  make_plane(2, 3, 1, 8);
  EXPECT_EQ(gfx::monotone(2, nullptr, 0, 0xFFFFFF), 0);  // needs 16 bits or more
}

TEST_F(EffectTest, BlurAveragesAWindowRepeatingTheEdges) {
  Plane* s = make_plane(2, 4, 1, 8);
  const uint8_t v[4] = {0, 30, 60, 90};
  for (int x = 0; x < 4; ++x) *gfx::pixel_address(*s, x, 0) = v[x];
  Plane* d = make_plane(1, 4, 1, 8);
  EXPECT_EQ(gfx::blur(1, 0, 0, 2, nullptr, 1), 1);
  // Windows (0 0 30), (0 30 60), (30 60 90), (60 90 90); x 21845 + 32768 >> 16.
  const uint8_t want[4] = {10, 30, 60, 80};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(*gfx::pixel_address(*d, x, 0), want[x]) << x;
  // Radius 200 is radius 127; negative radii blur columns.
  pattern(2, 20, 30, 32);
  Plane* a = make_plane(1, 20, 30, 32);
  Plane* b = make_plane(3, 20, 30, 32);
  EXPECT_EQ(gfx::blur(1, 0, 0, 2, nullptr, -200), 1);
  EXPECT_EQ(gfx::blur(3, 0, 0, 2, nullptr, -127), 1);
  EXPECT_EQ(pixels(a), pixels(b));
  make_plane(4, 8, 8, 16), make_plane(5, 8, 8, 16);
  EXPECT_EQ(gfx::blur(4, 0, 0, 5, nullptr, 2), 0);  // 16-bit planes are not blurred
}

TEST_F(EffectTest, FireMovesRowsUpAndFades) {
  Plane* p = filled(1, 6, 3, 32, 0);
  for (int x = 0; x < 6; ++x) put(p, x, 2, 0x0A0A0A);
  EXPECT_EQ(gfx::fire(1, nullptr), 1);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(at(p, x, 2), 0x0A0A0Au);  // the last row is kept
  int lit = 0;
  for (int x = 0; x < 6; ++x) lit += at(p, x, 1) == 0x090909u;
  EXPECT_GE(lit, 2);  // every pixel moved up by at most one column, one step darker
  for (int x = 0; x < 6; ++x) EXPECT_EQ(at(p, x, 0), 0u);
}

// ---- failures ----

TEST_F(EffectTest, BadArgumentsFailWithoutDrawing) {
  pattern(1, 16, 16, 32);
  pattern(2, 16, 16, 16);
  pattern(3, 16, 16, 32);
  std::vector<uint32_t> before = pixels(gfx::plane_at(1));
  const Rect far{100, 100, 120, 120}, reversed{10, 10, 0, 0};
  const Rect vast{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  const Point huge[4] = {{0, 0}, {0, 1 << 20}, {1 << 20, 1 << 20}, {1 << 20, 0}};
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"different sizes", gfx::freemap(1, nullptr, 2, nullptr, -1)},
      {"missing source", gfx::smooth(1, nullptr, 9, nullptr, -1)},
      {"slot past the table", gfx::rotate(5000, nullptr, 3, nullptr, 0, -1)},
      {"huge corners", gfx::freemap(1, huge, 3, nullptr, -1)},
      {"disjoint source", gfx::gradation(1, 0, 0, 3, &far)},
      {"disjoint destination", gfx::mosaic(1, 50, 0, 3, nullptr, 2, 2)},
      {"reversed rectangle", gfx::smooth(1, &reversed, 3, nullptr, -1)},
      {"empty rectangle", gfx::noise(1, &far, 10)},
      {"different sizes", gfx::tiled(1, nullptr, 2, nullptr, 0, 0)},
      {"different sizes", gfx::blur(1, 0, 0, 2, nullptr, 3)},
      {"empty plane", gfx::fire(77, nullptr)},
      {"a rectangle out of reach", gfx::tiled(1, &vast, 3, nullptr, 100, 1)},
      {"a rectangle out of reach", gfx::rotate(1, &vast, 3, nullptr, 100, -1)},
      {"a rectangle out of reach", gfx::smooth(1, &vast, 3, nullptr, -1)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.what;
  EXPECT_EQ(pixels(gfx::plane_at(1)), before);
}

// ---- grid-warp contexts ----

TEST_F(EffectTest, EachContextDrawsItsGoldenImageAfterAFewSteps) {
  struct Case {
    const char* name;
    int bits;
    std::function<int(int step)> draw;
  };
  const Case cases[] = {
      {"ef_rotate", 32, [](int i) { return gfx::ef_rotate(0, 24, 16, 50000 + 8000 * i, 90 * i); }},
      {"ef_tunnel", 32, [](int i) { return gfx::ef_tunnel(1, 20000 + 4000 * i, 40 * i); }},
      {"ef_land", 24, [](int i) { return gfx::ef_land(2, 600000, 30 * i, 200); }},
      {"ef_ball", 32, [](int i) { return gfx::ef_ball(3, 1000000, 60 * i, 40 * i); }},
      {"ef_whirl", 16, [](int i) { return gfx::ef_whirl(4, 300 * i); }},
      {"ef_raster", 32, [](int i) { return gfx::ef_raster(5, 3 * i, 2, 6); }},
      {"ef_water", 32,
       [](int i) {
         if (i == 0 && !gfx::ef_blob(6, 30, 20, 24, 60)) return 0;
         if (i == 1 && !gfx::ef_blob(6, -1, -1, 8, -40)) return 0;
         return gfx::ef_water(6);
       }},
      {"ef_rotate8", 8, [](int i) { return gfx::ef_rotate(7, 0, 0, 65536, 100 * i); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    random_seed(1234);
    filled(1, 64, 48, c.bits, 0x202040);
    pattern(2, 48, 32, c.bits);
    const Rect area{2, 3, 62, 45};
    ASSERT_EQ(gfx::ef_init(n, 1, &area, 2, nullptr), 1);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(c.draw(i), 1) << i;
    expect_golden(gfx::plane_at(1), c.name);
    ++n;
  }
}

TEST_F(EffectTest, ContextsFailWhenMissingOrStale) {
  filled(1, 32, 32, 32, 0);
  pattern(2, 16, 16, 32);
  make_plane(3, 16, 16, 16);
  EXPECT_EQ(gfx::ef_init(8, 1, nullptr, 2, nullptr), 0);
  EXPECT_EQ(gfx::ef_init(-1, 1, nullptr, 2, nullptr), 0);
  EXPECT_EQ(gfx::ef_rotate(8, 0, 0, 65536, 0), 0);
  EXPECT_EQ(gfx::ef_rotate(0, 0, 0, 65536, 0), 0);        // never created
  EXPECT_EQ(gfx::ef_init(0, 1, nullptr, 3, nullptr), 0);  // different pixel sizes
  const Rect outside{40, 40, 50, 50};
  EXPECT_EQ(gfx::ef_init(0, 1, &outside, 2, nullptr), 0);  // the area misses the plane
  ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
  EXPECT_EQ(gfx::ef_raster(0, 0, 0, 4), 0);  // a zero period
  EXPECT_EQ(gfx::ef_whirl(0, 10), 1);
  // Replacing the source plane makes the context stale: nothing is drawn.
  pattern(2, 20, 20, 32);
  EXPECT_EQ(gfx::ef_whirl(0, 10), 0);
  EXPECT_EQ(gfx::ef_water(0), 0);
  ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
  EXPECT_EQ(gfx::ef_free(0), 1);
  EXPECT_EQ(gfx::ef_water(0), 0);
  ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
  gfx::effect_contexts_reset();
  EXPECT_EQ(gfx::ef_whirl(0, 10), 0);
}

TEST_F(EffectTest, IdentityGridsCopyTheSource) {
  // Raster with no amplitude and still water map every pixel onto itself.
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Plane* d = filled(1, 40, 24, bits, 0);
    Plane* s = pattern(2, 40, 24, bits);
    ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
    EXPECT_EQ(gfx::ef_raster(0, 5, 7, 0), 1);
    EXPECT_EQ(pixels(d), pixels(s));
    d = filled(1, 40, 24, bits, 0);
    ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
    EXPECT_EQ(gfx::ef_water(0), 1);
    EXPECT_EQ(pixels(d), pixels(s));
  }
}

TEST_F(EffectTest, WaterSpreadsABlobByItsRule) {
  // A blob of radius 8 pixels (one block) at block (2, 2) of a 5 x 5 grid
  // sets one cell to `depth`; after a step each of its eight neighbours
  // holds (depth >> 2) damped by an eighth, and the grid points move by the
  // height differences, so the picture changes around that point only.
  Plane* d = filled(1, 40, 40, 32, 0);
  Plane* s = pattern(2, 40, 40, 32);
  ASSERT_EQ(gfx::ef_init(0, 1, nullptr, 2, nullptr), 1);
  // A huge blob far off visits only the field's cells (and leaves them 0).
  EXPECT_EQ(gfx::ef_blob(0, INT32_MAX, 16, INT32_MAX, 64), 1);
  EXPECT_EQ(gfx::ef_blob(0, 16, 16, 8, 64), 1);
  EXPECT_EQ(gfx::ef_blob(0, 16, 16, 0, 64), 1);  // radius 0: nothing
  EXPECT_EQ(gfx::ef_water(0), 1);
  int changed = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (at(d, x, y) != at(s, x, y)) {
        ++changed;
        EXPECT_TRUE(x >= 0 && x < 32 && y >= 0 && y < 32) << x << "," << y;
      }
  EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace zav::test
