// Pads through the SDL backend: a virtual game controller plugged in, moved,
// pressed and unplugged while the window runs, as SDL reports a real one.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/sdl_backend.h"
#include "virtual_screen.h"

// The X libraries keep a few blocks to the end (as in the debug window test).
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
  setenv("DISPLAY", screen.display.c_str(), 1);
  platform::Backend& b = platform::sdl_backend();
  std::string error;
  ASSERT_TRUE(b.video_init(error)) << error;
  platform::WindowSpec spec;
  spec.title = "Pads";
  spec.width = 160;
  spec.height = 100;
  ASSERT_TRUE(b.window_create(spec, error)) << error;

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

}  // namespace
}  // namespace zav::test
