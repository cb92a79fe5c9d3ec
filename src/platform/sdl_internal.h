// What the SDL files of this folder share among themselves.
#pragma once

#include <SDL.h>

#include "events.h"

namespace zav::platform {

// The main window (nullptr before it exists).
SDL_Window* main_window();
// Takes the debug window's own events; true when `e` was one. F8 pressed
// there comes back in `forward` as a key of the main window.
bool debug_window_event(const SDL_Event& e, Event& forward, bool& has_forward);
bool is_debug_window(Uint32 window_id);

}  // namespace zav::platform
