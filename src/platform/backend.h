// The platform as the host sees it: one backend object for the window, its
// events, message boxes and the debug window. Two implement it: the SDL
// backend (a real window; only that library sees SDL) and the null backend
// (no window, no device: headless runs and tests). The host picks one at
// start-up and never asks which; families add their own halves (display,
// sound, input) to both as they are built.
//
// Everything here runs on the host thread unless it says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio.h"
#include "display.h"
#include "window.h"

namespace zav::platform {

class Backend {
 public:
  virtual ~Backend() = default;

  // True when a user sees a window and ends the program by closing it; the
  // null backend has none, so the game ends with its last script thread.
  virtual bool interactive() const = 0;

  // Starts the video and event layers; false with a message in `error`.
  virtual bool video_init(std::string& error) = 0;
  virtual void video_quit() = 0;

  // The main window, centred on the screen, shown and focused.
  virtual bool window_create(const WindowSpec& spec, std::string& error) = 0;
  virtual void window_destroy() = 0;
  // Paints the client area and the menu bar over it.
  virtual void window_paint() = 0;
  // The menu bar changed (shown, hidden, replaced): the window is resized
  // so its client keeps its size, and painted.
  virtual void window_menu_changed() = 0;

  // Shows rectangle `r` of `frame` (the display page at page size, display.h)
  // and returns once it is on screen; the frame is read only during the call.
  // Nothing waits for the monitor's refresh.
  virtual void present(const FrameView& frame, FrameRect r) = 0;
  // The last presented frame; false when nothing was presented yet.
  virtual bool presented_frame(FrameStore& out) = 0;
  // How the page is fitted to a client area of another size.
  virtual void set_scaling(Scaling scaling) = 0;
  // Desktop full screen (the page scaled with its aspect kept) or back to
  // the window; false when the switch cannot be made.
  virtual bool set_full_screen(bool on) = 0;

  // The next event, waiting at most `timeout_ms`; false when none came.
  virtual bool next_event(Event& e, int timeout_ms) = 0;
  // Any thread: makes next_event return a Wake event soon.
  virtual void wake() = 0;

  // The desktop's size and colour depth.
  virtual bool desktop_mode(int& width, int& height, int& depth) = 0;
  // The largest client area a window can have on the desktop's work area
  // (the desktop less its panels, the window's frame and the menu bar);
  // false without a desktop.
  virtual bool work_area(int& width, int& height) = 0;
  // Resizes the window (not in full screen) so its client is width x height,
  // centred again; false without a window.
  virtual bool set_client_size(int width, int height) = 0;
  // The frame overlay: lines the host draws over the page's top left
  // corner, never into the page (nothing: hidden).
  virtual void set_frame_overlay(const std::string& utf8_lines) = 0;

  // A modal box (UTF-8 texts). Any thread.
  virtual BoxAnswer message_box(const std::string& caption, const std::string& text,
                                BoxButtons buttons) = 0;

  // The audio device pulling `pull` (audio.h): the sound card, or headless a
  // clock at real-time pace. nullptr with a message in `error`.
  virtual std::unique_ptr<AudioDevice> open_audio(int rate, AudioPull pull, void* user,
                                                  std::string& error) = 0;

  // ---- input ----
  // True when the keyboard carries Japanese legends (106/109 keys).
  virtual bool japanese_keyboard() = 0;
  // The client area's cursor: 0 or 1 (1 when the window opens).
  virtual void set_cursor(int cursor) = 0;
  // Confines the pointer to page rectangle `r` (cut to the page) while the
  // window has the focus; nullptr frees it.
  virtual void clip_cursor(const FrameRect* r) = 0;
  // Moves the pointer over page point (x, y).
  virtual void warp_cursor(int x, int y) = 0;
  // ---- the window utilities of the script library ----
  // A script's message box; the code of the button pressed. Any thread.
  // Headless: the default button's code.
  virtual int32_t script_box(const ScriptBox& box) = 0;
  // The main window's title; false without a window.
  virtual bool set_title(const std::string& utf8) = 0;
  // Shapes the main window to the runs (none: the whole window); false
  // where the window cannot take a shape.
  virtual bool set_shape(const ShapeRun* runs, int count, int width, int height) = 0;
  // Presses where `test` says so move the window (nullptr: none do).
  virtual void set_drag_test(DragTest test) = 0;

  // The debug output window (UTF-8 lines).
  virtual bool debug_window_create(const DebugWindowTexts& texts) = 0;
  virtual void debug_window_destroy() = 0;
  virtual bool debug_window_exists() = 0;
  virtual void debug_window_toggle() = 0;
  virtual void debug_window_add(const std::string& utf8) = 0;
  virtual void debug_window_clear() = 0;
};

// The headless backend (null/backend.cpp, in the platform library every
// program links).
Backend& null_backend();

}  // namespace zav::platform
