// What the host does for a game's author while the game runs: the frame
// overlay (frames per second, the work of each frame, the sprites), the
// window at a whole multiple of the page, and reloading the sources.
#pragma once

#include <cstdint>
#include <string>

#include "vm/frame_stats.h"

namespace zav::platform {
class Backend;
}

namespace zav::host {

struct HostState;

// --scale: "fit" is 0, else a whole multiple 1-16; false for anything else.
constexpr int kScaleFit = 0;
constexpr int kLargestScale = 16;
bool parse_scale(const std::string& text, int& scale);

// The largest whole multiple of the page that fits the area (at least 1).
int fit_scale(int page_w, int page_h, int area_w, int area_h);
// The scale key's next multiple: one more, or back to 1 past `largest`.
int next_scale(int current, int largest);

// The overlay's lines for what was counted over `elapsed_ns`.
std::string frame_overlay_text(const frame_stats::Sample& s, int64_t elapsed_ns);

// The window's scale as the host keeps it (host thread only).
struct LiveTools {
  bool overlay = false;
  int64_t sampled_at = 0;  // frame_stats::now_ns() of the last sample
  int scale = 1;
};

// The multiple the window opens at for --scale (`option` as parse_scale
// gives it; fit needs the backend's work area, 1 without one).
int opening_scale(platform::Backend& backend, int option, int page_w, int page_h);
// After the window exists, with its frame known: fit again (a frame the
// window manager added may leave less room).
void settle_fit_scale(platform::Backend& backend, LiveTools& live, int page_w, int page_h);

// The chords' work (host thread).
void toggle_frame_overlay(platform::Backend& backend, LiveTools& live);
// Twice a second while shown: the overlay's lines from what was counted.
void refresh_frame_overlay(platform::Backend& backend, LiveTools& live);
// The window at the next multiple of the page (not in full screen).
void step_scale(platform::Backend& backend, LiveTools& live, const HostState& h, int page_w,
                int page_h);

}  // namespace zav::host
