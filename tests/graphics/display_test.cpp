// The display: page selection, update and what the presented frame shows
// (origin strips, 8-bit pages through the display palette), the repaint of
// pal_change, and the dirty-rectangle list with drt_copy's conversions.
#include "graphics/display.h"

#include "gfx_fixture.h"
#include "graphics/display_builtins.h"
#include "graphics/draw_builtins.h"
#include "graphics/pages.h"
#include "graphics/palette_builtins.h"
#include "graphics/plane_builtins.h"
#include "graphics_msg.h"

namespace zav::test {
namespace {

using namespace zav::gfx;

// Rectangles the presenter was handed.
std::vector<Rect> g_presented;

// Each test starts from a 64 x 48, 24-bit page configuration with the display started, and a
// presenter that records every rectangle it is handed in g_presented instead of drawing it.
class DisplayTest : public GfxTest {
 protected:
  // The page configuration is set before display_start, and StartMakesSlotZeroBothPages shows that
  // the slot-0 plane then has that width and depth. g_presented is emptied before the presenter is
  // installed, so a test sees only the rectangles it causes.
  void SetUp() override {
    GfxTest::SetUp();
    set_page_config(64, 48, 24);
    set_client_size(0, 0);
    display_start();
    g_presented.clear();
    set_presenter(
        [](const uint32_t*, int32_t, int32_t, const Rect& r) { g_presented.push_back(r); });
  }
  // Undoes SetUp in reverse order: the recording presenter is removed before the display shuts
  // down.
  void TearDown() override {
    set_presenter(nullptr);
    display_shutdown();
    GfxTest::TearDown();
  }
  // Built-ins take rectangles by address: four 32-bit words (left, top, right, bottom) in script
  // memory. Address 0 stands for the whole page, as the first update call shows.
  Addr rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return script_words({u(l), u(t), u(r), u(b)});
  }
  // Reads the presented frame in row-major order with the page width as the stride. For example,
  // (47, 5) on the 64-wide page is element 5 * 64 + 47 = 367.
  uint32_t frame(int x, int y) { return display_frame()[y * page_width() + x]; }
  uint32_t px(uint32_t slot, int x, int y) {
    return uint32_t(call(bi::getpixel, {slot, u(x), u(y)}));
  }
};

// display_start puts slot 0 on both the view and the active page. gfree on that slot still returns
// 1, but the plane stays in place.
TEST_F(DisplayTest, StartMakesSlotZeroBothPages) {
  ASSERT_NE(plane_at(0), nullptr);
  EXPECT_EQ(plane_at(0)->width, 64);
  EXPECT_EQ(plane_at(0)->bpp, 24);
  EXPECT_EQ(g_view_page, 0);
  EXPECT_EQ(g_active_page, 0);
  EXPECT_EQ(call(bi::gfree, {0}), 1);
  EXPECT_NE(plane_at(0), nullptr) << "the pages are protected";
}

// Both selectors follow the same rules. An empty slot (7) is refused with no report, and an
// out-of-range slot (1024) is refused with exactly one report. Either refusal leaves the page at
// 0, and a live slot (5) is accepted.
TEST_F(DisplayTest, PageSelection) {
  make_plane(5, 8, 8, 24);
  struct Case {
    BuiltinHandler fn;
    int32_t* page;
    const char* message;
  } cases[] = {{bi::vpage, &g_view_page, graphics_msg::kSetViewPageRange},
               {bi::apage, &g_active_page, graphics_msg::kSetActivePageRange}};
  for (const Case& k : cases) {
    sink.reports.clear();
    EXPECT_EQ(call(k.fn, {7}), 0) << "an empty slot is refused silently";
    EXPECT_TRUE(sink.reports.empty());
    EXPECT_EQ(call(k.fn, {1024}), 0);
    ASSERT_EQ(sink.reports.size(), 1u);
    EXPECT_EQ(sink.reports[0].text, text(k.message));
    EXPECT_EQ(*k.page, 0);
    EXPECT_EQ(call(k.fn, {5}), 1);
    EXPECT_EQ(*k.page, 5);
  }
  EXPECT_TRUE(g_presented.empty()) << "choosing pages repaints nothing";
}

// Each accepted update presents exactly one rectangle. A rectangle wholly beyond the 64 x 48 page
// returns 0, and one that overlaps an edge is cut: (60, 40, 80, 60) is presented with its right
// edge at 64.
TEST_F(DisplayTest, UpdateRectangles) {
  EXPECT_EQ(call(bi::update, {0}), 1);
  ASSERT_EQ(g_presented.size(), 1u);
  EXPECT_EQ(g_presented[0].right, 64);
  EXPECT_EQ(g_presented[0].bottom, 48);
  EXPECT_EQ(call(bi::update, {rect(70, 0, 80, 10)}), 0) << "wholly outside the page";
  EXPECT_EQ(call(bi::update, {rect(60, 40, 80, 60)}), 1);
  EXPECT_EQ(g_presented.back().left, 60);
  EXPECT_EQ(g_presented.back().right, 64) << "cut to the page";
  EXPECT_EQ(call(bi::update, {0x10}), 0) << "a wild rectangle pointer";
}

// A 640 x 480 page in a 1280 x 960 client doubles coordinates. Left and top 10 become 20, while
// right and bottom 20 become 41 rather than 40. A client the page's own size leaves the rectangle
// as it is.
TEST_F(DisplayTest, UpdateScalesToATwiceLargerClient) {
  set_page_config(640, 480, 24);
  set_client_size(1280, 960);
  Rect c = client_update_rect({10, 10, 20, 20});
  EXPECT_EQ(c.left, 20);
  EXPECT_EQ(c.top, 20);
  EXPECT_EQ(c.right, 41);
  EXPECT_EQ(c.bottom, 41);
  set_client_size(640, 480);
  c = client_update_rect({10, 10, 20, 20});
  EXPECT_EQ(c.right, 20) << "the page's own size: unscaled";
}

// Column x is filled with the value x, so a frame pixel names the page column it came from. With
// origin (-8, 4), client column 9 shows page column 1, and client (20, 43) shows page column 12.
// Rows from 48 - 4 = 44 downward are the black bottom strip.
TEST_F(DisplayTest, OriginShiftsTheFrameAndBlackensTheStrips) {
  for (int x = 0; x < 64; ++x) {
    Addr r = rect(x, 0, x + 1, 48);
    call(bi::gfill, {0, r, u(x)});  // column x has blue x
  }
  call(bi::setorg, {16, 0});
  call(bi::update, {0});
  EXPECT_EQ(frame(0, 5), 16u) << "page column 16 at client column 0";
  EXPECT_EQ(frame(47, 5), 63u);
  EXPECT_EQ(frame(48, 5), 0u) << "the 16-pixel strip at the right is black";
  call(bi::setorg, {u(-8), 4});
  call(bi::update, {0});
  EXPECT_EQ(frame(7, 10), 0u);
  EXPECT_EQ(frame(8, 10), 0u) << "column 0 of the page is black itself";
  EXPECT_EQ(frame(9, 10), 1u);
  EXPECT_EQ(frame(20, 44), 0u) << "the bottom strip";
  EXPECT_EQ(frame(20, 43), 12u);
}

TEST_F(DisplayTest, EightBitPagesShowThroughTheDisplayPalette) {
  make_plane(3, 64, 48, 8);
  // The 0x1000000 flag makes the fill store index 7 rather than a colour, as the frame read-back
  // of g_display_palette[7] confirms.
  call(bi::gfill, {3, 0, 0x1000000 | 7});
  call(bi::vpage, {3});
  Addr red = script_words({0xFF0000});
  EXPECT_EQ(call(bi::gsetpal, {3, 7, 1, red}), 1) << "the plane's own table changes";
  call(bi::update, {0});
  EXPECT_EQ(frame(1, 1), g_display_palette[7]) << "but the page shows the display palette";
  // pal_change repaints an 8-bit view page at once, in the new colours.
  g_presented.clear();
  // pal_set alone does not redraw; the later pal_change is what presents exactly one rectangle
  // with the new entry 7.
  call(bi::pal_set, {7, 0x123456});
  EXPECT_EQ(call(bi::pal_change, {}), 1);
  ASSERT_EQ(g_presented.size(), 1u);
  EXPECT_EQ(frame(1, 1), 0x123456u);
  call(bi::vpage, {0});
  g_presented.clear();
  call(bi::pal_change, {});
  EXPECT_TRUE(g_presented.empty()) << "a 24-bit view page needs no repaint";
}

// A null rectangle is refused. Every entry up to kDirtyMax is accepted, and the next one is
// refused but merged: the list collapses to a single bounding box. Its left (-5) and bottom (200)
// come from the extra rectangle. Its right is 59 + 2 = 61, from the largest i % 60.
TEST_F(DisplayTest, TheDirtyListOverflowsIntoOneBoundingRectangle) {
  EXPECT_EQ(call(bi::drt_set, {0}), 0);
  for (int i = 0; i < kDirtyMax; ++i)
    ASSERT_EQ(call(bi::drt_set, {rect(i % 60, i / 60, i % 60 + 2, i / 60 + 1)}), 1);
  EXPECT_EQ(call(bi::drt_set, {rect(-5, 100, 3, 200)}), 0) << "the 2049th";
  ASSERT_EQ(dirty_count(), 1);
  const Rect& b = dirty_rects()[0];
  EXPECT_EQ(b.left, -5);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 61);
  EXPECT_EQ(b.bottom, 200);
  EXPECT_EQ(call(bi::drt_init, {}), 1);
  EXPECT_EQ(dirty_count(), 0);
}

// drt_copy(target, x, y, source, source rectangle) copies only where the dirty rectangles cover
// the target and then empties the list. (7, 2) stays 0 because it lies in neither rectangle: the
// first spans y 2 to 6, and the second starts at y 4.
TEST_F(DisplayTest, DirtyCopyCopiesOnlyInsideTheRectangles) {
  make_plane(1, 16, 16, 24);
  make_plane(2, 16, 16, 24);
  call(bi::gfill, {1, 0, 0xAAAAAA});
  EXPECT_EQ(call(bi::drt_copy, {2, 0, 0, 1, 0}), 1) << "an empty list";
  EXPECT_EQ(px(2, 0, 0), 0u) << "copies nothing";
  call(bi::drt_set, {rect(2, 2, 6, 6)});
  call(bi::drt_set, {rect(4, 4, 8, 8)});      // overlapping
  call(bi::drt_set, {rect(30, 30, 40, 40)});  // outside the target
  EXPECT_EQ(call(bi::drt_copy, {2, 0, 0, 1, 0}), 1);
  EXPECT_EQ(dirty_count(), 0) << "the list is emptied";
  EXPECT_EQ(px(2, 2, 2), 0xAAAAAAu);
  EXPECT_EQ(px(2, 7, 7), 0xAAAAAAu);
  EXPECT_EQ(px(2, 7, 2), 0u);
  EXPECT_EQ(px(2, 1, 1), 0u);
  // The target moves with (x, y) and the source part with its rectangle; the
  // dirty rectangles are target coordinates.
  call(bi::gfill, {2, 0, 0});
  call(bi::gfill, {1, rect(0, 0, 1, 1), 0x00FF00});
  call(bi::drt_set, {rect(0, 0, 16, 16)});
  // The source block (0, 0, 4, 4) is placed at (5, 3). Target (5, 3) gets source (0, 0), target
  // (8, 6) gets source (3, 3), and (9, 7) lies past the block.
  EXPECT_EQ(call(bi::drt_copy, {2, 5, 3, 1, rect(0, 0, 4, 4)}), 1);
  EXPECT_EQ(px(2, 5, 3), 0x00FF00u);
  EXPECT_EQ(px(2, 8, 6), 0xAAAAAAu);
  EXPECT_EQ(px(2, 9, 7), 0u);
  // A target wholly outside the clip, and a missing plane, give 0.
  call(bi::drt_set, {rect(0, 0, 16, 16)});
  EXPECT_EQ(call(bi::drt_copy, {2, 20, 20, 1, 0}), 0);
  call(bi::drt_set, {rect(0, 0, 16, 16)});
  // A missing source plane returns 0, yet the list is still emptied, as the final count shows.
  EXPECT_EQ(call(bi::drt_copy, {2, 0, 0, 9, 0}), 0);
  EXPECT_EQ(dirty_count(), 0);
}

// Only the pairs marked true copy. The others still return 1 but leave the target pixel at 0. The
// colour 0x336699 reaches an 8-bit source through colour-table entry 9, which the fill selects by
// index.
TEST_F(DisplayTest, DirtyCopyConversions) {
  struct Case {
    int src_bits, dst_bits;
    bool copies;
  } cases[] = {{8, 24, true},   {8, 32, true},   {16, 16, true}, {32, 32, true},
               {24, 32, false}, {16, 24, false}, {24, 8, false}};
  for (const Case& k : cases) {
    make_plane(1, 4, 4, k.src_bits);
    make_plane(2, 4, 4, k.dst_bits);
    if (k.src_bits == 8) color_table(*plane_at(1))[9] = 0x336699;
    call(bi::gfill, {1, 0, k.src_bits == 8 ? 0x1000009u : 0x336699u});
    if (k.dst_bits == 32) arena::host(plane_at(2)->bits)[3] = 0x77;  // fourth byte of a pixel
    call(bi::drt_set, {rect(0, 0, 4, 4)});
    EXPECT_EQ(call(bi::drt_copy, {2, 0, 0, 1, 0}), 1);
    // A 16-bit target keeps only what survives a round trip through the 5-5-5 packing, so the
    // expectation goes through pack555 and expand555.
    uint32_t want = k.copies ? (k.dst_bits == 16 ? expand555(pack555(0x336699)) : 0x336699u) : 0u;
    EXPECT_EQ(px(2, 0, 3), want) << k.src_bits << " -> " << k.dst_bits;
    if (k.dst_bits == 32 && k.src_bits == 8) {
      EXPECT_EQ(arena::host(plane_at(2)->bits)[3], 0x77) << "the fourth byte is kept";
    }
  }
}

}  // namespace
}  // namespace zav::test
