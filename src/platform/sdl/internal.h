// What the SDL files of this folder share among themselves.
#pragma once

#include <SDL.h>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/overlay.h"

namespace zav::platform {

// The SDL backend's operations (window.cpp, debug_window.cpp); the rest
// of the program reaches them through Backend.
bool video_init(std::string& error);
void video_quit();
bool window_create(const WindowSpec& params, std::string& error);
void window_destroy();
// Draws the page (black before the first present) and the menu bar over it.
void window_paint();
// Rows of the window above the client area: the menu bar while it is shown
// in a window (in full screen it lies over the client's top rows).
int window_client_top();
void window_menu_changed();
bool next_event(Event& e, int timeout_ms);
void wake();
bool desktop_mode(int& width, int& height, int& depth);
bool work_area(int& width, int& height);
bool set_client_size(int width, int height);
BoxAnswer message_box(const std::string& caption, const std::string& text, BoxButtons buttons);
// The script library's window utilities (window_utils.cpp).
int32_t script_box(const ScriptBox& box);
bool set_title(const std::string& utf8);
bool set_shape(const ShapeRun* runs, int count, int width, int height);
void set_drag_test(DragTest test);
// Whether a left press at client point (x, y) drags the window.
bool drag_press(int x, int y);
// The window's shape on X11: `count` runs of three words (x, y, width), one
// row each; none restores the rectangle. False where it cannot be applied.
bool x11_set_shape(SDL_Window* window, const int32_t* runs, int count);
// False on an X display that no window manager runs (true elsewhere): full
// screen is then ours to do, since nobody answers the request for it.
bool x11_has_window_manager(SDL_Window* window);
// Watches for the window being destroyed from outside on X11, which Xlib
// would otherwise answer by ending the process; x11_window_gone says
// (once) that it happened.
void x11_catch_errors();  // once, before SDL opens the display
void x11_watch_window(SDL_Window* window);
bool x11_window_gone();
// After the window is destroyed: takes the errors that destroying caused.
void x11_window_destroyed();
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

// The page on the window (display.cpp): the renderer, made with the
// window, and the page's texture.
// `page_w` x `page_h`: the page the client shows until the first present.
bool display_open(SDL_Window* window, int page_w, int page_h, std::string& error);
void display_close();
void display_render();
void display_present(const FrameView& frame, FrameRect r);
bool display_presented_frame(FrameStore& out);
void display_set_scaling(Scaling scaling);
bool display_set_full_screen(bool on);
// In full screen, whether the desktop's or our own (no window manager).
bool display_full_screen();
// The frame overlay's lines over the page's top left corner (none: hidden).
void display_set_frame_overlay(const std::string& utf8_lines);

// Client point (window pixels below the menu bar) to page point and back,
// through the page's place in the client.
void display_client_to_page(int x, int y, int& px, int& py);
void display_page_to_client(int px, int py, int& x, int& y);

// Input (input.cpp): pads, cursors and the keyboard's legends.
void input_open();   // with the window: pads present, cursor 1
void input_close();  // before the window goes
// Pad events become ours (pushed with `push`); true when `e` was one.
bool input_pad_event(const SDL_Event& e, void (*push)(const Event&));
// The window gained (true) or lost the focus: the cursor's confinement follows.
void input_focus(bool focused);
bool input_japanese_keyboard();
void input_set_cursor(int cursor);
void input_clip_cursor(const FrameRect* r);
void input_warp_cursor(int x, int y);

// The overlay (overlay.cpp). attach: the overlay the window shows
// (nullptr: none) and the client size it keeps.
void overlay_attach(Overlay* overlay, int client_w, int client_h);
void overlay_detach();
// The overlay as a texture of the window's size, transparent where nothing
// is drawn; painted again only after it changed. nullptr when nothing shows.
SDL_Texture* overlay_texture(SDL_Renderer* renderer, int window_w, int window_h);
// The overlay must be painted again before it is next shown.
void overlay_changed();
void overlay_release_texture();
// The window's size changed: the client size to keep from now on.
void client_size_changed(int window_w, int window_h);
// Mouse events and keys for the overlay; a consumed event goes no further.
OverlayResult overlay_sdl_event(const SDL_Event& e);

}  // namespace zav::platform
