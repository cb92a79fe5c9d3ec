// The error screen as drawn into a frame: the report's lines in their rows,
// long lines wrapped inside the margins, a long report cut above the hint;
// and reports posted from other threads reach the host in order.
#include "host/error_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/text_face.h"

// fontconfig's own block, lost while it reads its configuration (tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace zav::host {
namespace {

bool ink_in(const platform::FrameStore& f, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (f.pixels[size_t(y) * f.width + x] == kErrorScreenInk) return true;
  return false;
}

// '#' for each line row of the body holding ink, '.' for an empty one, up
// to the hint.
std::string body_rows(const platform::FrameStore& f, const ErrorScreenLayout& l) {
  std::string rows;
  for (int y = l.first_line; y + l.line <= l.hint; y += l.line)
    rows += ink_in(f, 0, y, f.width, y + l.cell) ? '#' : '.';
  return rows;
}

TEST(ErrorScreenTest, TheReportFillsItsRowsInsideTheMarginsAboveTheHint) {
  if (platform::text_face_file("IPAGothic").empty()) GTEST_SKIP() << "no font installed";
  std::string many;
  for (int i = 0; i < 100; ++i) many += "frame " + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string text;
    const char* rows;  // the body's first rows
  } cases[] = {
      {"no report", "", "....."},
      {"lines in order, a blank one kept", "不正なメモリアクセスが発生しました\n\nmain.c(3)\n",
       "#.#.."},
      {"a long line wraps", std::string(200, 'W'), "###"},
      {"a report longer than the screen", many, "##########"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    platform::FrameStore f;
    f.width = 640;
    f.height = 480;
    draw_error_screen("ZAV ERROR : Error", k.text, f);
    const ErrorScreenLayout l = error_screen_layout(f.height);
    EXPECT_EQ(f.pixels[size_t(f.height - 1) * f.width + f.width - 1], kErrorScreenBackground);
    EXPECT_EQ(f.pixels[1], kErrorScreenBand);
    EXPECT_TRUE(ink_in(f, 0, 0, f.width, l.band)) << "the caption";
    EXPECT_TRUE(ink_in(f, 0, l.hint, f.width, l.hint + l.cell)) << "the hint";
    std::string rows = body_rows(f, l);
    EXPECT_EQ(rows.substr(0, std::string(k.rows).size()), k.rows);
    // Nothing in the margins, nor between the last row and the hint.
    EXPECT_FALSE(ink_in(f, 0, l.band, l.margin, l.hint));
    EXPECT_FALSE(ink_in(f, f.width - l.margin, l.band, f.width, l.hint));
    int below = l.first_line + int(rows.size()) * l.line;
    EXPECT_FALSE(ink_in(f, 0, below, f.width, l.hint));
    if (k.text == many) {
      EXPECT_EQ(rows.find('.'), std::string::npos) << rows;
    }
  }
}

TEST(ErrorScreenTest, PostedReportsReachTheHostInOrder) {
  std::string text;
  EXPECT_FALSE(take_posted_error(text));
  std::thread([] { post_error_screen("first"); }).join();
  post_error_screen("second\n");
  post_error_screen("third");
  ASSERT_TRUE(take_posted_error(text));
  EXPECT_EQ(text, "first\nsecond\nthird");
  EXPECT_FALSE(take_posted_error(text));
}

}  // namespace
}  // namespace zav::host
