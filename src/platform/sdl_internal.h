// What the SDL files of this folder share among themselves.
#pragma once

#include <SDL.h>

#include "events.h"
#include "menu.h"

namespace zav::platform {

// The main window (nullptr before it exists).
SDL_Window* main_window();
// Takes the debug window's own events; true when `e` was one. F8 pressed
// there comes back in `forward` as a key of the main window.
bool debug_window_event(const SDL_Event& e, Event& forward, bool& has_forward);
bool is_debug_window(Uint32 window_id);

// The menu bar (menu_sdl.cpp). attach: the bar the window shows (nullptr:
// none) and the client size it keeps.
void menu_attach(MenuBar* bar, int client_w, int client_h);
void menu_detach();
// Draws the bar and the open pop-ups over the window surface.
void menu_draw_over(SDL_Surface* target);
// The window's size changed: the client size to keep from now on.
void client_size_changed(int window_w, int window_h);
// Mouse events and keys for the menu; a consumed event goes no further.
MenuResult menu_sdl_event(const SDL_Event& e);

}  // namespace zav::platform
