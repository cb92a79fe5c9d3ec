// The null backend: no window and no device. Events are only the wake-ups
// script threads ask for; message boxes go to standard error with the answer
// a user who cannot be asked would give (go on, never retry).
#include "platform/backend.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace zav::platform {
namespace {

// Without a card nothing prefers a rate: the clock runs at the mixer's usual one.
constexpr int kClockRate = 48000;

class NullBackend final : public Backend {
 public:
  bool interactive() const override { return false; }
  bool video_init(std::string&) override { return true; }
  void video_quit() override {}
  bool window_create(const WindowSpec&, std::string&) override { return true; }
  void window_destroy() override {}
  void window_paint() override {}
  void window_menu_changed() override {}

  // Headless, the presented frame is only kept (for --screenshot).
  void present(const FrameView& frame, FrameRect r) override { frame_.take(frame, r); }
  bool presented_frame(FrameStore& out) override {
    if (frame_.width == 0) return false;
    out = frame_;
    return true;
  }
  void set_scaling(Scaling) override {}
  bool set_full_screen(bool) override { return false; }

  bool next_event(Event& e, int timeout_ms) override {
    std::unique_lock lock(mutex_);
    if (!woken_)
      woke_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return woken_; });
    if (!woken_) return false;
    woken_ = false;
    e = Event{EventKind::Wake, 0, 0, {}};
    return true;
  }
  void wake() override {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    woke_.notify_one();
  }

  bool desktop_mode(int&, int&, int&) override { return false; }
  bool work_area(int&, int&) override { return false; }
  bool set_client_size(int, int) override { return false; }
  void set_frame_overlay(const std::string&) override {}  // nothing shows, nothing to draw over

  std::unique_ptr<AudioDevice> open_audio(int rate, AudioPull pull, void* user,
                                          std::string&) override {
    return open_clock_audio(rate ? rate : kClockRate, pull, user);
  }

  BoxAnswer message_box(const std::string& caption, const std::string& text,
                        BoxButtons buttons) override {
    std::fprintf(stderr, "zav: %s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ",
                 text.c_str());
    return buttons == BoxButtons::RetryCancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
  }

  // Headless the keyboard and the pointer are the ones a replay brings.
  bool japanese_keyboard() override { return false; }
  void set_cursor(int) override {}
  void clip_cursor(const FrameRect*) override {}
  void warp_cursor(int, int) override {}
  // Nobody presses a button headless: the default one answers.
  int32_t script_box(const ScriptBox& box) override {
    return box.count ? box.buttons[box.default_index].code : 0;
  }
  bool set_title(const std::string&) override { return false; }
  bool set_shape(const ShapeRun*, int, int, int) override { return false; }
  void set_drag_test(DragTest) override {}

  // Headless, debug lines go to standard output instead (the host's log).
  bool debug_window_create(const DebugWindowTexts&) override { return false; }
  void debug_window_destroy() override {}
  bool debug_window_exists() override { return false; }
  void debug_window_toggle() override {}
  void debug_window_add(const std::string&) override {}
  void debug_window_clear() override {}

 private:
  std::mutex mutex_;
  std::condition_variable woke_;
  bool woken_ = false;
  FrameStore frame_;
};

}  // namespace

Backend& null_backend() {
  static NullBackend backend;
  return backend;
}

}  // namespace zav::platform
