// The debug output window on a virtual X server: lines, the horizontal
// extent and clearing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/sdl/backend.h"
#include "virtual_screen.h"

// The X and font libraries keep a few blocks to the end, in modules that are
// unloaded by then; leaks of our own code are checked in the other programs.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace zav::test {
namespace {

TEST(DebugWindowTest, LinesWidenTheListAndClearEmptiesIt) {
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): test skipped";
  setenv("DISPLAY", screen.display.c_str(), 1);
  std::string error;
  ASSERT_TRUE(platform::sdl_backend().video_init(error)) << error;
  ASSERT_TRUE(platform::sdl_backend().debug_window_create(
      {"Debug Output", "再読込(&R)", "クリア(&C)", "閉じる(&X)"}));
  EXPECT_TRUE(platform::sdl_backend().debug_window_exists());
  platform::sdl_backend().debug_window_toggle();  // shown: lines are drawn as they come
  platform::sdl_backend().debug_window_add("5:abc");
  int narrow = platform::sdl_debug_window_widest();
  EXPECT_GT(narrow, 0) << "no font: install fonts-ipafont-gothic";
  platform::sdl_backend().debug_window_add("ab");
  EXPECT_EQ(platform::sdl_debug_window_widest(), narrow);  // narrower lines change nothing
  platform::sdl_backend().debug_window_add(
      "日本語の長い行です。日本語の長い行です。日本語の長い行です。");
  EXPECT_GT(platform::sdl_debug_window_widest(), narrow);
  EXPECT_EQ(platform::sdl_debug_window_line_count(), 3);
  platform::sdl_backend().debug_window_clear();
  EXPECT_EQ(platform::sdl_debug_window_line_count(), 0);
  EXPECT_EQ(platform::sdl_debug_window_widest(), 0);
  platform::sdl_backend().debug_window_add("x");
  EXPECT_EQ(platform::sdl_debug_window_line_count(), 1);
  platform::sdl_backend().debug_window_destroy();
  EXPECT_FALSE(platform::sdl_backend().debug_window_exists());
  platform::sdl_backend().video_quit();
  unsetenv("DISPLAY");
}

}  // namespace
}  // namespace zav::test
