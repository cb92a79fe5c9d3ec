// The frame overlay and the window's whole-number scale (live_tools.h).
#include "live_tools.h"

#include <algorithm>
#include <cstdio>

#include "platform/backend.h"
#include "window_proc.h"

namespace zav::host {
namespace {

constexpr int64_t kSampleNs = 500'000'000;  // the overlay's numbers change twice a second

}  // namespace

// Accepts "fit" or one or two decimal digits: "07" gives 7, "17" fails the range check, and "+3"
// fails the digit check.
bool parse_scale(const std::string& text, int& scale) {
  if (text == "fit") {
    scale = kScaleFit;
    return true;
  }
  if (text.empty() || text.size() > 2) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kLargestScale) return false;
  scale = n;
  return true;
}

int fit_scale(int page_w, int page_h, int area_w, int area_h) {
  if (page_w <= 0 || page_h <= 0) return 1;
  // A 640x480 page in a 1920x1080 area gives min(3, 2) = 2. A page larger than the area still gets
  // 1.
  return std::clamp(std::min(area_w / page_w, area_h / page_h), 1, kLargestScale);
}

int next_scale(int current, int largest) { return current < largest ? current + 1 : 1; }

std::string frame_overlay_text(const frame_stats::Sample& s, int64_t elapsed_ns) {
  const double seconds = elapsed_ns > 0 ? elapsed_ns / 1e9 : 0;
  const double fps = seconds > 0 ? s.frames / seconds : 0;
  // Work per frame; with no frame in the interval, the whole interval's.
  const double per = s.frames > 0 ? 1e6 * s.frames : 1e6;
  const double drawing = s.drawing_ns / per;
  // script_ns is taken as including drawing_ns, so drawing is subtracted and the rest clamped at
  // zero. With 20 frames, 300 ms of script and 100 ms of drawing, this gives script 10.00 ms and
  // drawing 5.00 ms per frame.
  const double script = std::max<int64_t>(0, s.script_ns - s.drawing_ns) / per;
  char text[160];
  std::snprintf(text, sizeof text, "%.1f fps\nscript %.2f ms\ndrawing %.2f ms\nsprites %d", fps,
                script, drawing, static_cast<int>(s.sprites));
  return text;
}

int opening_scale(platform::Backend& backend, int option, int page_w, int page_h) {
  if (option != kScaleFit) return option;
  int w = 0, h = 0;
  return backend.work_area(w, h) ? fit_scale(page_w, page_h, w, h) : 1;
}

void settle_fit_scale(platform::Backend& backend, LiveTools& live, int page_w, int page_h) {
  int w = 0, h = 0;
  if (!backend.work_area(w, h)) return;
  const int fit = fit_scale(page_w, page_h, w, h);
  // Only ever lowers the scale: a larger multiple that still fits is kept.
  if (fit >= live.scale) return;
  live.scale = fit;
  backend.set_client_size(page_w * fit, page_h * fit);
}

void toggle_frame_overlay(platform::Backend& backend, LiveTools& live) {
  live.overlay = !live.overlay;
  frame_stats::set_enabled(live.overlay);
  // Restarts the interval so the first sample does not count time from before the overlay was
  // shown.
  live.sampled_at = frame_stats::now_ns();
  // Shown at once, with nothing counted yet.
  backend.set_frame_overlay(live.overlay ? frame_overlay_text({}, 0) : std::string());
}

void refresh_frame_overlay(platform::Backend& backend, LiveTools& live) {
  if (!live.overlay) return;
  const int64_t now = frame_stats::now_ns();
  // sampled_at moves only when a sample is taken, so each sample covers the whole interval since
  // the last one.
  if (now - live.sampled_at < kSampleNs) return;
  backend.set_frame_overlay(frame_overlay_text(frame_stats::take(), now - live.sampled_at));
  live.sampled_at = now;
}

void step_scale(platform::Backend& backend, LiveTools& live, const HostState& h, int page_w,
                int page_h) {
  if (h.full_screen.load()) return;
  int w = 0, h_area = 0;
  // Without a work area the largest is 1, so every step returns to 1.
  const int largest = backend.work_area(w, h_area) ? fit_scale(page_w, page_h, w, h_area) : 1;
  const int next = next_scale(live.scale, largest);
  // The scale changes only when the backend accepts the new client size.
  if (backend.set_client_size(page_w * next, page_h * next)) live.scale = next;
}

}  // namespace zav::host
