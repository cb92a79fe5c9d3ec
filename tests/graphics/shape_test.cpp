// setrgn's scan of a plane into runs and setdrag's hit test, in every pixel
// depth, with the window's services faked.
#include "gfx_fixture.h"
#include "graphics/palette.h"
#include "graphics/shape_builtins.h"
#include "vm/dispatch.h"

namespace zav::test {
namespace {

std::vector<platform::ShapeRun> g_shape;
int g_shapes = 0, g_drags = 0;
bool g_window = true;
const gfx::ShapeServices kFake{[] { return g_window; },
                               [](const std::vector<platform::ShapeRun>& runs) {
                                 g_shape = runs;
                                 ++g_shapes;
                               },
                               [] { ++g_drags; }};

class ShapeTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    gfx::set_shape_services(&kFake);
    g_shape.clear();
    g_shapes = g_drags = 0;
    g_window = true;
  }
  void TearDown() override {
    gfx::set_shape_services(nullptr);
    gfx::shape_teardown();
    GfxTest::TearDown();
  }
  // Writes `v` as pixel (x, y) of p in its stored form.
  static void put(gfx::Plane& p, int x, int y, uint32_t v) {
    uint8_t* px = gfx::row_ptr(p, y) + x * (p.bpp / 8);
    for (int b = 0; b < p.bpp / 8; ++b) px[b] = static_cast<uint8_t>(v >> (8 * b));
  }
};

TEST_F(ShapeTest, RunsAreThePixelsThatDifferFromTheKeyInEveryDepth) {
  gfx::g_display_palette[9] = 0x10E0F8;  // the key for deeper planes
  struct Depth {
    int bits;
    uint32_t key;  // the palette entry 9 as the plane stores it
  } depths[] = {{8, 9},
                {16, (0x10 >> 3 << 10) | (0xE0 >> 3 << 5) | (0xF8 >> 3)},
                {24, 0x10E0F8},
                {32, 0x10E0F8}};
  for (const Depth& d : depths) {
    SCOPED_TRACE(d.bits);
    gfx::Plane* p = make_plane(3, 5, 3, d.bits);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) put(*p, x, y, d.key);
    // Row 0: .XX.X  row 1: all key  row 2: XXXXX
    put(*p, 1, 0, 1);
    put(*p, 2, 0, 2);
    put(*p, 4, 0, 3);
    for (int x = 0; x < 5; ++x) put(*p, x, 2, d.key ^ 0x1);
    if (d.bits == 32) put(*p, 3, 1, d.key | 0xFF000000u);  // the fourth byte is not colour
    EXPECT_EQ(call(bi::setrgn, {3, 9}), 1);
    ASSERT_EQ(g_shape.size(), 3u);
    EXPECT_EQ((std::vector<int>{g_shape[0].x, g_shape[0].y, g_shape[0].w}),
              (std::vector<int>{1, 0, 2}));
    EXPECT_EQ((std::vector<int>{g_shape[1].x, g_shape[1].y, g_shape[1].w}),
              (std::vector<int>{4, 0, 1}));
    EXPECT_EQ((std::vector<int>{g_shape[2].x, g_shape[2].y, g_shape[2].w}),
              (std::vector<int>{0, 2, 5}));
  }
}

TEST_F(ShapeTest, NoPlaneRestoresTheWindowAndNoWindowFails) {
  make_plane(3, 4, 4, 8);
  EXPECT_EQ(call(bi::setrgn, {3, 0}), 1);
  EXPECT_EQ(call(bi::setrgn, {1024, 0}), 1);  // out of range: the whole window
  EXPECT_TRUE(g_shape.empty());
  EXPECT_EQ(call(bi::setrgn, {77, 0}), 1);  // an empty slot: the same
  EXPECT_EQ(g_shapes, 3);
  g_window = false;
  EXPECT_EQ(call(bi::setrgn, {3, 0}), 0);
  EXPECT_EQ(call(bi::setdrag, {3, 0}), 0);
  EXPECT_EQ(g_shapes, 3);
}

TEST_F(ShapeTest, DragFollowsTheColourOfTheDragPlane) {
  gfx::Plane* p = make_plane(4, 4, 2, 8);
  put(*p, 1, 1, 5);
  EXPECT_FALSE(gfx::drag_hit(1, 1));  // nothing set
  EXPECT_EQ(call(bi::setdrag, {4, 5}), 1);
  EXPECT_EQ(g_drags, 1);
  EXPECT_TRUE(gfx::drag_hit(1, 1));
  EXPECT_FALSE(gfx::drag_hit(0, 0));
  EXPECT_FALSE(gfx::drag_hit(9, 1));          // outside the plane
  EXPECT_EQ(call(bi::setdrag, {4, 300}), 1);  // an index past the palette keeps the colour
  EXPECT_TRUE(gfx::drag_hit(1, 1));
  {
    std::lock_guard<std::mutex> busy(builtin_lock());  // a script holds the lock: no drag
    EXPECT_FALSE(gfx::drag_hit(1, 1));
  }
  EXPECT_EQ(call(bi::setdrag, {1024, 5}), 1);
  EXPECT_FALSE(gfx::drag_hit(1, 1));
}

}  // namespace
}  // namespace zav::test
