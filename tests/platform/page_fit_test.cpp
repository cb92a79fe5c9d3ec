// Where the page lands in a client area of another size, for each scaling
// mode, in a window and in full screen; and the frame a backend keeps.
#include <gtest/gtest.h>

#include "platform/display.h"

namespace zav::test {
namespace {

using platform::FrameRect;
using platform::Scaling;

// Expected rectangles follow from the 640 x 480 page; for example full screen at 1920 x 1080
// scales by min(3, 2.25) = 2.25 to 1440 x 1080 and centres it at x = 240, while Integer rounds
// 2.25 down to 2, giving 1280 x 960 at (320, 60).
TEST(PageFit, EachModeInAWindowAndInFullScreen) {
  struct Case {
    const char* what;
    int client_w, client_h;
    Scaling scaling;
    bool full_screen;
    FrameRect want;
  } cases[] = {
      {"the page's own size", 640, 480, Scaling::Integer, true, {0, 0, 640, 480}},
      {"stretched in a window", 1000, 500, Scaling::Linear, false, {0, 0, 1000, 500}},
      {"nearest stretches too", 1000, 500, Scaling::Nearest, false, {0, 0, 1000, 500}},
      {"full screen keeps the aspect", 1920, 1080, Scaling::Linear, true, {240, 0, 1440, 1080}},
      {"a tall screen: bars above and below",
       1000,
       1000,
       Scaling::Nearest,
       true,
       {0, 125, 1000, 750}},
      {"whole multiples, centred", 1920, 1080, Scaling::Integer, true, {320, 60, 1280, 960}},
      {"whole multiples in a window too", 1300, 1000, Scaling::Integer, false, {10, 20, 1280, 960}},
      {"smaller than the page: fitted", 320, 320, Scaling::Integer, false, {0, 40, 320, 240}},
      {"no client", 0, 480, Scaling::Linear, false, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // The page size is fixed at 640 x 480, so each case's client size alone decides the scale.
    FrameRect r = platform::fit_page(640, 480, k.client_w, k.client_h, k.scaling, k.full_screen);
    EXPECT_EQ(r.x, k.want.x) << k.what;
    EXPECT_EQ(r.y, k.want.y) << k.what;
    EXPECT_EQ(r.w, k.want.w) << k.what;
    EXPECT_EQ(r.h, k.want.h) << k.what;
  }
}

TEST(PageFit, ScalingNames) {
  Scaling s = Scaling::Linear;
  EXPECT_TRUE(platform::parse_scaling("Nearest", s));
  EXPECT_EQ(s, Scaling::Nearest);
  EXPECT_TRUE(platform::parse_scaling("integer", s));
  EXPECT_EQ(s, Scaling::Integer);
  // A name that isn't recognised returns false and leaves the earlier value in place, so s is
  // still Integer.
  EXPECT_FALSE(platform::parse_scaling("bilinear", s));
  EXPECT_EQ(s, Scaling::Integer);
}

TEST(PageFit, TheStoreTakesRectanglesCutToTheFrame) {
  std::vector<uint32_t> frame(4 * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i + 1);
  platform::FrameStore store;
  // On the 4 x 3 frame, the rectangle starting at (2, 1) keeps only columns 2 to 3 and rows 1 to
  // 2, so take cuts it to 2 x 2.
  FrameRect r{2, 1, 5, 5};
  store.take({frame.data(), 4, 3}, r);
  EXPECT_EQ(r.w, 2);
  EXPECT_EQ(r.h, 2);
  EXPECT_EQ(store.pixels[0], 0u) << "outside the rectangle: black";
  // Frame values are index + 1, and the stored pixels keep the frame's width of 4: row 1, column 2
  // is index 6, which holds 7.
  EXPECT_EQ(store.pixels[1 * 4 + 2], 7u);
  EXPECT_EQ(store.pixels[2 * 4 + 3], 12u);
}

}  // namespace
}  // namespace zav::test
