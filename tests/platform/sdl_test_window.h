// A small window of the SDL backend on a virtual X screen, for the tests that
// push devices and events through SDL itself.
#pragma once

#include <stdlib.h>

#include <string>

#include "platform/sdl/backend.h"
#include "virtual_screen.h"

namespace zav::test {

// Opens a 160x100 window titled `title` on `screen` (which the caller
// started, skipping the test without Xvfb); false with the reason in `error`.
inline bool open_sdl_window(const VirtualScreen& screen, const char* title, std::string& error) {
  setenv("DISPLAY", screen.display.c_str(), 1);
  platform::Backend& b = platform::sdl_backend();
  if (!b.video_init(error)) return false;
  platform::WindowSpec spec;
  spec.title = title;
  spec.width = 160;
  spec.height = 100;
  return b.window_create(spec, error);
}

}  // namespace zav::test
