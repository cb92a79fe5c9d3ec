// The counters behind the frame overlay (frame_stats.h).
#include "frame_stats.h"

#include <chrono>

namespace zav::frame_stats {
namespace {

std::atomic<int64_t> g_script_ns{0};
std::atomic<int64_t> g_drawing_ns{0};
std::atomic<int32_t> g_frames{0};
std::atomic<int32_t> g_sprites{0};

// Slot ranges of the drawing families in the built-in table: palettes to the
// direct drawing surface, and the image effects.
constexpr uint32_t kDrawingFirst = 23, kDrawingEnd = 95;
constexpr uint32_t kEffectsFirst = 277, kEffectsEnd = 299;

}  // namespace

std::atomic<bool> g_enabled{false};

void set_enabled(bool on) {
  g_enabled.store(on, std::memory_order_relaxed);
  take();
}

void add_script_ns(int64_t ns) { g_script_ns.fetch_add(ns, std::memory_order_relaxed); }
void add_drawing_ns(int64_t ns) { g_drawing_ns.fetch_add(ns, std::memory_order_relaxed); }

void note_frame(int32_t sprites) {
  g_frames.fetch_add(1, std::memory_order_relaxed);
  g_sprites.store(sprites, std::memory_order_relaxed);
}

bool is_drawing_builtin(uint32_t n) {
  return (n >= kDrawingFirst && n < kDrawingEnd) || (n >= kEffectsFirst && n < kEffectsEnd);
}

Sample take() {
  Sample s;
  s.script_ns = g_script_ns.exchange(0, std::memory_order_relaxed);
  s.drawing_ns = g_drawing_ns.exchange(0, std::memory_order_relaxed);
  s.frames = g_frames.exchange(0, std::memory_order_relaxed);
  s.sprites = g_sprites.load(std::memory_order_relaxed);
  return s;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace zav::frame_stats
