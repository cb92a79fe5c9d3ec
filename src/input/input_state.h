// What scripts can observe of the keyboard, the mouse, the pads and typed
// text. The host feeds every input event of the window through apply() (a
// replay feeds recorded ones instead); the input built-ins read the result on
// script threads. Each value is a single word, written by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "key_tables.h"
#include "platform/events.h"

namespace zav::input {

// Mouse button bits.
constexpr int32_t kButtonLeft = 1;
constexpr int32_t kButtonRight = 2;
constexpr int32_t kButtonMiddle = 4;
constexpr int32_t kButtonX1 = 8;  // the fourth button, seen only by the device back end

struct MouseState {
  std::atomic<int32_t> buttons{0};   // kButton* bits held down
  std::atomic<int32_t> clicks[3]{};  // per button: left, right, middle
  std::atomic<int32_t> double_clicks[3]{};
  std::atomic<int32_t> wheel{0};             // total of wheel steps (120 per notch)
  std::atomic<int32_t> x{0}, y{0};           // last position on the page (may lie outside)
  std::atomic<int32_t> dx{0}, dy{0}, dz{0};  // motion since the last getmouse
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

// ---- configuration (start-up) ----

// `Input`: 0 reads keys by virtual-key code and the mouse's buttons only;
// non-zero reads keys by scan code and the mouse's motion too.
void configure(int32_t input_key, Layout layout);
bool device_mode();
Layout layout();

// ---- the events ----

// Whether scripts see `kind` (the rest is the window's own business).
bool is_input_event(platform::EventKind kind);
// Takes one input event into the state (and into the recording, if any).
void apply(const platform::Event& e);
// Clears every key, button, motion and pad, and makes the application active.
void reset_state();

// The application is active: input reaches scripts. Headless it always is.
bool active();

// Lock-key toggles.
constexpr int32_t kLockCaps = 1, kLockNum = 2, kLockScroll = 4;

// ---- what the built-ins read ----

// The 256-byte key state array of the configured back end.
void key_states(uint8_t out[256]);

// Joysticks: up to four, numbered in order of arrival; a pad plugged in
// takes the first free number. Axes -1000...1000 with the middle half 0.
constexpr int kPadCount = 4;
struct PadRecord {
  int32_t x = 0, y = 0;
  uint32_t buttons = 0;
};
// False when no pad has number `n`.
bool pad_read(int n, PadRecord& out);
// An axis of the device's full range (-32768...32767) on -1000...1000,
// with the middle half of the travel 0.
int32_t pad_axis(int32_t raw);
// A multimedia joystick axis of range [min, max] at `pos`, as above.
int32_t scale_axis(int32_t pos, int32_t min, int32_t max);
// Pad buttons beyond the 32 bits: the direction pad, which moves the axes.
constexpr int32_t kPadUp = 32, kPadDown = 33, kPadLeft = 34, kPadRight = 35;

}  // namespace zav::input
