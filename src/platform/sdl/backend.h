// The SDL backend: a real window with its menu bar, message boxes and the
// debug window. Only the executable links it.
#pragma once

#include "platform/backend.h"

namespace zav::platform {

Backend& sdl_backend();

// Lines the debug window holds and its widest line in pixels, for tests.
int sdl_debug_window_line_count();
int sdl_debug_window_widest();

}  // namespace zav::platform
