// The main window, its event loop and message boxes, on SDL2. Only this
// folder sees SDL; the host talks to the window through these functions and
// the events of events.h. Everything here runs on the host thread unless it
// says otherwise.
#pragma once

#include <cstdint>
#include <string>

#include "events.h"
#include "menu.h"

namespace zav::platform {

// Starts the video and event layers; false with a message in `error`.
bool video_init(std::string& error);
void video_quit();

struct WindowSpec {
  std::string title;  // UTF-8; empty: a borderless window
  int width = 640;    // client size
  int height = 480;
  bool resizable = false;
  bool accept_drops = false;
  // The menu bar, owned by the host; drawn while present and shown, the
  // window growing by its height so the client keeps width x height.
  MenuBar* menu = nullptr;
};

// Creates the window centred on the screen, shown and focused.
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
// The menu bar changed (shown, hidden, replaced): the window is resized so
// its client keeps its size, and painted.
void window_menu_changed();

// The next event, waiting at most `timeout_ms`; false when none came.
// Events of the debug window are handled inside (its buttons, closing it),
// except F8, which comes out as a key of the main window.
bool next_event(Event& e, int timeout_ms);
// Any thread: makes next_event return a Wake event soon.
void wake();

// The desktop's size and colour depth.
bool desktop_mode(int& width, int& height, int& depth);

enum class BoxButtons { Ok, OkCancel, RetryCancel };
enum class BoxAnswer { Ok, Cancel, Retry };
// A modal box (UTF-8 texts). Any thread; owned by the main window when
// called on the host thread.
BoxAnswer message_box(const std::string& caption, const std::string& text, BoxButtons buttons);

// ---- debug output window ----

struct DebugWindowTexts {
  std::string title, clear, close;  // UTF-8; "&" marks the key of a button
};
bool debug_window_create(const DebugWindowTexts& texts);
void debug_window_destroy();
bool debug_window_exists();
void debug_window_toggle();
void debug_window_add(const std::string& utf8);
void debug_window_clear();
// Lines held and the widest line in pixels, for tests.
int debug_window_line_count();
int debug_window_widest();

}  // namespace zav::platform
