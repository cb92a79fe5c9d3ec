// What the SDL files of this folder share among themselves.
#pragma once

#include <SDL.h>

#include "backend.h"
#include "events.h"
#include "overlay.h"

namespace zav::platform {

// The SDL backend's operations (sdl_window.cpp, debug_window.cpp); the rest
// of the program reaches them through Backend.
bool video_init(std::string& error);
void video_quit();
bool window_create(const WindowSpec& params, std::string& error);
void window_destroy();
// Fills the client area with black (what the window shows with no page).
void window_fill_black();
// The display's painting of the client area, which starts window_client_top()
// rows down; without one the client is filled with black. The menu bar and
// its open pop-ups are drawn over it on the window surface afterwards.
void set_paint_hook(void (*paint)());
void window_paint();
// Rows of the window above the client area: the menu bar while it is shown
// in a window (in full screen it lies over the client's top rows).
int window_client_top();
void window_menu_changed();
bool next_event(Event& e, int timeout_ms);
void wake();
bool desktop_mode(int& width, int& height, int& depth);
BoxAnswer message_box(const std::string& caption, const std::string& text, BoxButtons buttons);
bool debug_window_create(const DebugWindowTexts& texts);
void debug_window_destroy();
bool debug_window_exists();
void debug_window_toggle();
void debug_window_add(const std::string& utf8);
void debug_window_clear();
// Lines held and the widest line in pixels, for tests.
int debug_window_line_count();
int debug_window_widest();

// The main window (nullptr before it exists).
SDL_Window* main_window();
// Takes the debug window's own events; true when `e` was one. F8 pressed
// there comes back in `forward` as a key of the main window.
bool debug_window_event(const SDL_Event& e, Event& forward, bool& has_forward);
bool is_debug_window(Uint32 window_id);

// The overlay (overlay_sdl.cpp). attach: the overlay the window shows
// (nullptr: none) and the client size it keeps.
void overlay_attach(Overlay* overlay, int client_w, int client_h);
void overlay_detach();
// Paints the overlay over the window surface.
void overlay_draw_over(SDL_Surface* target);
// The window's size changed: the client size to keep from now on.
void client_size_changed(int window_w, int window_h);
// Mouse events and keys for the overlay; a consumed event goes no further.
OverlayResult overlay_sdl_event(const SDL_Event& e);

}  // namespace zav::platform
