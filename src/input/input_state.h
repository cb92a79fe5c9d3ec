// What the window sees of the mouse and the keyboard's typed text, kept for
// the input built-ins, which read it on script threads while the host thread
// writes it.
#pragma once

#include <atomic>
#include <cstdint>

namespace zav::input {

// Mouse button bits.
constexpr int32_t kButtonLeft = 1;
constexpr int32_t kButtonRight = 2;
constexpr int32_t kButtonMiddle = 4;

struct MouseState {
  std::atomic<int32_t> buttons{0};   // kButton* bits held down
  std::atomic<int32_t> clicks[3]{};  // per button: left, right, middle
  std::atomic<int32_t> double_clicks[3]{};
  std::atomic<int32_t> wheel{0};    // total of wheel steps (120 per notch)
  std::atomic<int32_t> x{0}, y{0};  // last position in the client area
};
inline MouseState g_mouse;

// Index 0-2 of a button bit for the counters; -1 for anything else.
constexpr int button_index(int32_t bit) {
  return bit == kButtonLeft ? 0 : bit == kButtonRight ? 1 : bit == kButtonMiddle ? 2 : -1;
}

// Typed characters (cp932 bytes), 512 places of which 511 hold text: when
// the ring is full the oldest character is lost.
constexpr int kTypedRingSize = 512;
void typed_put(uint8_t byte);
// The oldest typed byte; false when nothing is waiting.
bool typed_get(uint8_t& byte);
void typed_clear();
int typed_count();

}  // namespace zav::input
