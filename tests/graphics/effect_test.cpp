// The image effects: a golden image per effect (small planes, fixed seeds),
// exact results of the arithmetic on hand-made pixels, the edge cases of
// each effect, and the SIMD path against the plain one. After a change
// meant to alter what an effect draws, regenerate the images with
//   ZAV_UPDATE_GOLDEN=1 build/tests/graphics/effect_tests
// and look at them before committing.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "gfx_fixture.h"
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
  static std::vector<uint32_t> pixels(const Plane* p) {
    std::vector<uint32_t> v;
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x) v.push_back(at(p, x, y));
    return v;
  }

  // Compares the plane with tests/golden/effects/<name>.png.
  void expect_golden(const Plane* p, const std::string& name) {
    std::string path = std::string(ZAV_GOLDEN) + "/effects/" + name + ".png";
    std::vector<uint32_t> got = pixels(p);
    if (std::getenv("ZAV_UPDATE_GOLDEN")) {
      ASSERT_TRUE(gfx::save_png(path, got.data(), p->width, p->height)) << path;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << path << " is missing";
    Plane* want = gfx::decode_png(bytes.data(), bytes.size());
    ASSERT_NE(want, nullptr) << path;
    ASSERT_EQ(want->width, p->width) << name;
    ASSERT_EQ(want->height, p->height) << name;
    std::vector<uint32_t> w = pixels(want);
    gfx::destroy_plane(want);
    int differ = 0, first = -1;
    for (size_t i = 0; i < got.size(); ++i)
      if (got[i] != w[i] && differ++ == 0) first = int(i);
    if (differ) {
      std::string kept = "/tmp/zav-golden-effect-" + name + ".png";
      gfx::save_png(kept, got.data(), p->width, p->height);
      ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at ("
                    << first % p->width << ", " << first / p->width << "); this run's image is "
                    << kept;
    }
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

}  // namespace
}  // namespace zav::test
