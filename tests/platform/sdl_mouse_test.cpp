// Mouse presses through the SDL backend: a left press on the drag area
// starts a window drag and is no click, even where the video driver passes
// the press on after its hit test (the press is pushed here as a driver
// would deliver it).
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/backend.h"
#include "sdl_test_window.h"

namespace zav::test {
namespace {

using platform::Event;
using platform::EventKind;

// The left half of the client drags the window.
bool left_half(int x, int) { return x < 80; }

TEST(SdlMouseTest, ALeftPressOnTheDragAreaIsNoClick) {
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): test skipped";
  std::string error;
  ASSERT_TRUE(open_sdl_window(screen, "Drag", error)) << error;
  platform::Backend& b = platform::sdl_backend();
  Uint32 window = 0;  // the newest window is ours
  for (Uint32 id = 1; id < 1000; ++id)
    if (SDL_GetWindowFromID(id)) window = id;
  ASSERT_NE(window, 0u);
  b.set_drag_test(left_half);

  struct Case {
    int x;
    Uint8 button;
    bool click;
  } cases[] = {
      {20, SDL_BUTTON_LEFT, false},  // drags the window
      {120, SDL_BUTTON_LEFT, true},  // outside the drag area
      {20, SDL_BUTTON_RIGHT, true},  // only the left button drags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " button " + std::to_string(c.button));
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window;
    e.button.button = c.button;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = c.x;
    e.button.y = 50;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    int downs = 0;
    Event got;
    for (int waited = 0; waited < 200; waited += 10)
      while (b.next_event(got, 10))
        if (got.kind == EventKind::MouseDown) ++downs;
    EXPECT_EQ(downs, c.click ? 1 : 0);
  }

  b.set_drag_test(nullptr);
  b.window_destroy();
  b.video_quit();
}

}  // namespace
}  // namespace zav::test
