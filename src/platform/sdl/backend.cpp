// The SDL backend: the operations of the interface, put together from the
// window, display, input, audio and overlay files of this folder.
#include "platform/sdl/backend.h"

#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

// Holds no state: each override forwards to a free function of the SDL folder, where the window,
// display, input and debug window state lives, so every instance would act on the same window.
class SdlBackend final : public Backend {
 public:
  // Reported true, so callers may ask the user through message and script boxes.
  bool interactive() const override { return true; }
  bool video_init(std::string& error) override { return platform::video_init(error); }
  void video_quit() override { platform::video_quit(); }
  bool window_create(const WindowSpec& spec, std::string& error) override {
    return platform::window_create(spec, error);
  }
  void window_destroy() override { platform::window_destroy(); }
  void window_paint() override { platform::window_paint(); }
  void window_menu_changed() override { platform::window_menu_changed(); }
  // Drawing, scaling and full screen go through the display functions.
  void present(const FrameView& frame, FrameRect r) override { display_present(frame, r); }
  bool presented_frame(FrameStore& out) override { return display_presented_frame(out); }
  void set_scaling(Scaling scaling) override { display_set_scaling(scaling); }
  bool set_full_screen(bool on) override { return display_set_full_screen(on); }
  // Waits up to timeout_ms for the next event; wake() from another thread ends the wait.
  bool next_event(Event& e, int timeout_ms) override { return platform::next_event(e, timeout_ms); }
  void wake() override { platform::wake(); }
  bool desktop_mode(int& width, int& height, int& depth) override {
    return platform::desktop_mode(width, height, depth);
  }
  bool work_area(int& width, int& height) override { return platform::work_area(width, height); }
  bool set_client_size(int width, int height) override {
    return platform::set_client_size(width, height);
  }
  // The lines are drawn over the presented frame by the display code.
  void set_frame_overlay(const std::string& utf8_lines) override {
    display_set_frame_overlay(utf8_lines);
  }
  std::unique_ptr<AudioDevice> open_audio(int rate, AudioPull pull, void* user,
                                          std::string& error) override {
    // Returns null with `error` filled when SDL cannot open a device; a rate of 0 lets the device
    // choose.
    return open_sdl_audio(rate, pull, user, error);
  }
  BoxAnswer message_box(const std::string& caption, const std::string& text,
                        BoxButtons buttons) override {
    return platform::message_box(caption, text, buttons);
  }
  // The keyboard and the pointer are served by the input functions.
  bool japanese_keyboard() override { return input_japanese_keyboard(); }
  void set_cursor(int cursor) override { input_set_cursor(cursor); }
  void clip_cursor(const FrameRect* r) override { input_clip_cursor(r); }
  void warp_cursor(int x, int y) override { input_warp_cursor(x, y); }
  int32_t script_box(const ScriptBox& box) override { return platform::script_box(box); }
  bool set_title(const std::string& utf8) override { return platform::set_title(utf8); }
  bool set_shape(const ShapeRun* runs, int count, int width, int height) override {
    return platform::set_shape(runs, count, width, height);
  }
  void set_drag_test(DragTest test) override { platform::set_drag_test(test); }
  // The debug window lives apart from the main window; toggle, add and clear act on it.
  bool debug_window_create(const DebugWindowTexts& texts) override {
    return platform::debug_window_create(texts);
  }
  void debug_window_destroy() override { platform::debug_window_destroy(); }
  bool debug_window_exists() override { return platform::debug_window_exists(); }
  void debug_window_toggle() override { platform::debug_window_toggle(); }
  void debug_window_add(const std::string& utf8) override { platform::debug_window_add(utf8); }
  void debug_window_clear() override { platform::debug_window_clear(); }
};

}  // namespace

// Built on the first call and returned by every later call; function-local statics are initialised
// once even when threads race.
Backend& sdl_backend() {
  static SdlBackend backend;
  return backend;
}

// Read the debug window's state directly, for tests.
int sdl_debug_window_line_count() { return debug_window_line_count(); }
int sdl_debug_window_widest() { return debug_window_widest(); }

}  // namespace zav::platform
