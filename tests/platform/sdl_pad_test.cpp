// Pads through the SDL backend: a virtual game controller plugged in, moved,
// pressed and unplugged while the window runs, as SDL reports a real one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "input/input_state.h"
#include "platform/sdl/backend.h"
#include "sdl_test_window.h"

// The X libraries keep a few blocks to the end (as in the debug window test);
// for every test of this program.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace zav::test {
namespace {

using platform::Event;
using platform::EventKind;

// Our events of `kind` that came within `ms`.
std::vector<Event> events_of(EventKind kind, int ms = 500) {
  std::vector<Event> got;
  platform::Event e;
  for (int waited = 0; waited < ms; waited += 10)
    while (platform::sdl_backend().next_event(e, 10))
      if (e.kind == kind) got.push_back(e);
  return got;
}

TEST(SdlPadTest, AControllerIsAddedReadAndRemoved) {
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): test skipped";
  std::string error;
  ASSERT_TRUE(open_sdl_window(screen, "Pads", error)) << error;
  platform::Backend& b = platform::sdl_backend();

  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(device, 0) << SDL_GetError();
  std::vector<Event> added = events_of(EventKind::PadAdded);
  ASSERT_EQ(added.size(), 1u);
  SDL_JoystickID id = added[0].a;
  SDL_Joystick* joy = SDL_JoystickFromInstanceID(id);
  ASSERT_NE(joy, nullptr) << "the backend holds the pad open";
  EXPECT_TRUE(SDL_IsGameController(device)) << "read through the controller mapping";

  // The left stick right, A and the direction pad's left pressed.
  SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
  std::vector<Event> moved;
  platform::Event e;
  for (int waited = 0; waited < 500; waited += 10)
    while (b.next_event(e, 10))
      if (e.kind == EventKind::PadAxis || e.kind == EventKind::PadButton) moved.push_back(e);
  bool axis = false, a = false, left = false, start = false;
  for (const Event& m : moved) {
    EXPECT_EQ(m.a, id);
    if (m.kind == EventKind::PadAxis && m.b == 0 && m.c == 32767) axis = true;
    if (m.kind == EventKind::PadButton && m.b == 0 && m.c == 1) a = true;
    if (m.kind == EventKind::PadButton && m.b == 34 && m.c == 1) left = true;
    if (m.kind == EventKind::PadButton && m.b == 7 && m.c == 1) start = true;
  }
  EXPECT_TRUE(axis);
  EXPECT_TRUE(a);
  EXPECT_TRUE(left);
  EXPECT_TRUE(start);

  // Unplugged while running.
  ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
  std::vector<Event> removed = events_of(EventKind::PadRemoved);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].a, id);

  b.window_destroy();
  b.video_quit();
}

// Feeds the pad events that come within `ms` to the input state, as the
// host does; the ids of the pads added.
std::vector<int32_t> feed_pads(int ms = 300) {
  std::vector<int32_t> added;
  platform::Event e;
  for (int waited = 0; waited < ms; waited += 10)
    while (platform::sdl_backend().next_event(e, 10)) {
      if (e.kind == EventKind::PadAdded) added.push_back(e.a);
      if (e.kind == EventKind::PadAdded || e.kind == EventKind::PadRemoved ||
          e.kind == EventKind::PadAxis || e.kind == EventKind::PadButton)
        input::apply(e);
    }
  return added;
}

// A device SDL's controller database does not know is read as a raw
// joystick: its first two axes, its buttons as bits and its first hat as
// the direction pad, with the same range, dead zone and numbering.
TEST(SdlPadTest, AJoystickTheControllerDatabaseDoesNotKnowIsReadRaw) {
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): test skipped";
  std::string error;
  ASSERT_TRUE(open_sdl_window(screen, "Raw pads", error)) << error;
  platform::Backend& b = platform::sdl_backend();
  input::reset_state();

  int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
  ASSERT_GE(first, 0) << SDL_GetError();
  EXPECT_FALSE(SDL_IsGameController(first)) << "no mapping: the raw fallback";
  std::vector<int32_t> added = feed_pads();
  ASSERT_EQ(added.size(), 1u);
  int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
  ASSERT_GE(second, 0) << SDL_GetError();
  std::vector<int32_t> more = feed_pads();
  ASSERT_EQ(more.size(), 1u);
  added.push_back(more[0]);
  SDL_Joystick* joy[2] = {SDL_JoystickFromInstanceID(added[0]),
                          SDL_JoystickFromInstanceID(added[1])};
  ASSERT_NE(joy[0], nullptr);
  ASSERT_NE(joy[1], nullptr);

  struct Case {
    const char* what;
    Sint16 x, y;
    Uint8 hat;
    std::vector<int> buttons;
    input::PadRecord want;
  } cases[] = {
      {"at rest", 0, 0, SDL_HAT_CENTERED, {}, {0, 0, 0}},
      {"inside the dead zone", 8000, -16000, SDL_HAT_CENTERED, {}, {0, 0, 0}},
      {"half way and full", 24576, -32768, SDL_HAT_CENTERED, {}, {500, -1000, 0}},
      {"full the other way", -32768, 32767, SDL_HAT_CENTERED, {}, {-1000, 1000, 0}},
      {"buttons", 0, 0, SDL_HAT_CENTERED, {0, 5, 11}, {0, 0, 1u | 1u << 5 | 1u << 11}},
      {"the hat moves the axes", 0, 0, SDL_HAT_LEFTUP, {}, {-1000, -1000, 0}},
      {"and lets go", 0, 0, SDL_HAT_CENTERED, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SDL_JoystickSetVirtualAxis(joy[1], 0, c.x);
    SDL_JoystickSetVirtualAxis(joy[1], 1, c.y);
    SDL_JoystickSetVirtualHat(joy[1], 0, c.hat);
    for (int k = 0; k < 12; ++k) {
      bool down = std::find(c.buttons.begin(), c.buttons.end(), k) != c.buttons.end();
      SDL_JoystickSetVirtualButton(joy[1], k, down);
    }
    feed_pads(100);
    input::PadRecord r, other;
    ASSERT_TRUE(input::pad_read(1, r));
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.buttons, c.want.buttons);
    ASSERT_TRUE(input::pad_read(0, other));  // the first pad stays still
    EXPECT_EQ(other.x, 0);
    EXPECT_EQ(other.buttons, 0u);
  }

  // The first unplugged: its number is free, the second keeps its own, and
  // a new device takes the free number.
  SDL_JoystickSetVirtualAxis(joy[1], 0, 32767);
  ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0) << SDL_GetError();
  feed_pads();
  input::PadRecord r;
  EXPECT_FALSE(input::pad_read(0, r));
  ASSERT_TRUE(input::pad_read(1, r));
  EXPECT_EQ(r.x, 1000);
  int third = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
  ASSERT_GE(third, 0) << SDL_GetError();
  ASSERT_EQ(feed_pads().size(), 1u);
  EXPECT_TRUE(input::pad_read(0, r));

  for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
    if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
  feed_pads(100);
  input::reset_state();
  b.window_destroy();
  b.video_quit();
}

}  // namespace
}  // namespace zav::test
