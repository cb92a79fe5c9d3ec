// Work per frame for the host's frame overlay: how long the script threads
// ran, how much of it was spent in the drawing built-ins, how many frames
// were presented and how many sprites the last one had. Counting costs two
// clock reads per measured stretch, so it happens only while the overlay is
// shown.
#pragma once

#include <atomic>
#include <cstdint>

namespace zav::frame_stats {

void set_enabled(bool on);  // off: nothing is counted (and the counts start again)
// Asked on every built-in call: a load, not a call.
extern std::atomic<bool> g_enabled;
inline bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

// Script threads: a stretch of running scripts, a drawing built-in's call.
void add_script_ns(int64_t ns);
void add_drawing_ns(int64_t ns);
// The display presented a frame holding `sprites` sprites.
void note_frame(int32_t sprites);

// Whether built-in slot `n` draws (palettes, planes, sprites, pages, text,
// effects): its time is drawing time.
bool is_drawing_builtin(uint32_t n);

// What was counted since the last take; taking starts the counts again.
struct Sample {
  int64_t script_ns = 0;   // running scripts, drawing included
  int64_t drawing_ns = 0;  // in the drawing built-ins
  int32_t frames = 0;
  int32_t sprites = 0;  // in the last frame
};
Sample take();

// Monotonic nanoseconds.
int64_t now_ns();

}  // namespace zav::frame_stats
