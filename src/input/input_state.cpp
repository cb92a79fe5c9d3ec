/*
 * Holds what scripts can read of the input in single atomic words, plus a locked ring of typed
 * bytes. apply is the entry point for events: it drops those scripts never see, passes the rest to
 * record_event, and then hands each to a helper that updates the key table, the lock bits,
 * g_mouse, the pads or the ring. key_states and pad_read turn this state into what the built-ins
 * return, by virtual-key or scan code as configure chose. reset_state returns it all to a fresh
 * start.
 */
#include "input_state.h"

#include <mutex>

#include "input_record.h"

namespace zav::input {
namespace {

// The host writes at the head while a script thread reads at the tail, and a
// full ring moves the tail from the writer's side, so both ends share a lock.
std::mutex g_ring_lock;
// g_head is the next place to write and g_tail the oldest byte. Equal values mean empty, so at
// most kTypedRingSize - 1 bytes are held.
uint8_t g_ring[kTypedRingSize];
int g_head = 0;
int g_tail = 0;

std::atomic<bool> g_device{false};
std::atomic<Layout> g_layout{Layout::Us};
std::atomic<bool> g_active{true};
std::atomic<int32_t> g_locks{0};
// Per key code: the virtual-key code it went down with (Num Lock decides the
// keypad's at the press), 0 while up.
std::atomic<uint8_t> g_down[kKeyCodeCount];

struct Pad {
  std::atomic<int32_t> id{-1};  // the device's instance id; -1: a free number
  std::atomic<int32_t> x{0}, y{0};
  std::atomic<uint32_t> buttons{0};
  std::atomic<int32_t> dpad{0};  // bits 0-3: up, down, left, right
};
Pad g_pads[kPadCount];

// Callers pass only ids of 0 or more, because -1 would match the first free slot.
Pad* pad_of(int32_t id) {
  for (Pad& p : g_pads)
    if (p.id.load() == id) return &p;
  return nullptr;
}

void clear_pad(Pad& p) {
  p.x.store(0);
  p.y.store(0);
  p.buttons.store(0);
  p.dpad.store(0);
}

// Negative or duplicate ids are ignored, and so is a fifth pad while all slots are taken. The slot
// is cleared before its id is stored.
void pad_added(int32_t id) {
  if (id < 0 || pad_of(id)) return;
  for (Pad& p : g_pads) {
    if (p.id.load() < 0) {
      clear_pad(p);
      p.id.store(id);
      return;
    }
  }
}

void pad_removed(int32_t id) {
  if (Pad* p = id >= 0 ? pad_of(id) : nullptr) {
    p->id.store(-1);
    clear_pad(*p);
  }
}

void pad_axis_moved(int32_t id, int32_t axis, int32_t value) {
  Pad* p = id >= 0 ? pad_of(id) : nullptr;
  if (!p) return;
  if (axis == 0) p->x.store(value);
  if (axis == 1) p->y.store(value);
}

// Buttons 0-31 go to `buttons`. kPadUp...kPadRight go to dpad bits 0-3: kPadLeft (34) gives 1 << 2
// = 4. Higher buttons are ignored.
void pad_button(int32_t id, int32_t button, bool down) {
  Pad* p = id >= 0 ? pad_of(id) : nullptr;
  if (!p || button < 0) return;
  if (button < 32) {
    uint32_t bit = 1u << button;
    down ? p->buttons.fetch_or(bit) : p->buttons.fetch_and(~bit);
  } else if (button <= kPadRight) {
    int32_t bit = 1 << (button - kPadUp);
    down ? p->dpad.fetch_or(bit) : p->dpad.fetch_and(~bit);
  }
}

// Ignores a code out of range or without a row, and a press of a key already down, so a repeating
// lock key toggles only once. The virtual key is chosen with the Num Lock state from before this
// press.
void key_down(int32_t code) {
  if (code < 0 || code >= kKeyCodeCount) return;
  const KeyRow* row = key_row(code);
  if (!row) return;
  if (g_down[code].load()) return;  // held: the key repeats
  uint8_t vk = virtual_key(code, g_layout.load(), g_locks.load() & kLockNum);
  g_down[code].store(vk ? vk : 0xFF);  // 0xFF: down, with no virtual-key code
  // The lock keys toggle on each press.
  if (row->vk == kVkCapital) g_locks.fetch_xor(kLockCaps);
  if (row->vk == kVkNumLock) g_locks.fetch_xor(kLockNum);
  if (row->vk == kVkScroll) g_locks.fetch_xor(kLockScroll);
}

void key_up(int32_t code) {
  if (code >= 0 && code < kKeyCodeCount) g_down[code].store(0);
}

// Zeroes what is held and the motion since the last read, but keeps the click counts, the wheel
// total and the position.
void release_all() {
  for (auto& k : g_down) k.store(0);
  g_mouse.buttons.store(0);
  g_mouse.dx.store(0);
  g_mouse.dy.store(0);
  g_mouse.dz.store(0);
}

// X1 has no counter (button_index gives -1), so it is only marked as held.
void mouse_down(int32_t bit, bool double_click) {
  if (bit != kButtonLeft && bit != kButtonRight && bit != kButtonMiddle && bit != kButtonX1) return;
  if (int i = button_index(bit); i >= 0) {
    g_mouse.clicks[i].fetch_add(1);
    if (double_click) g_mouse.double_clicks[i].fetch_add(1);
  }
  g_mouse.buttons.fetch_or(bit);
}

}  // namespace

// When the write brings head onto tail, the ring was full: the tail moves on and the oldest byte
// is lost.
void typed_put(uint8_t byte) {
  std::lock_guard lock(g_ring_lock);
  g_ring[g_head] = byte;
  g_head = (g_head + 1) % kTypedRingSize;
  if (g_head == g_tail) g_tail = (g_tail + 1) % kTypedRingSize;
}

bool typed_get(uint8_t& byte) {
  std::lock_guard lock(g_ring_lock);
  if (g_head == g_tail) return false;
  byte = g_ring[g_tail];
  g_tail = (g_tail + 1) % kTypedRingSize;
  return true;
}

void typed_clear() {
  std::lock_guard lock(g_ring_lock);
  g_head = g_tail = 0;
}

// The ring size is added first so a wrapped head counts right: head 3 and tail 510 give (3 - 510 +
// 512) % 512 = 5.
int typed_count() {
  std::lock_guard lock(g_ring_lock);
  return (g_head - g_tail + kTypedRingSize) % kTypedRingSize;
}

void configure(int32_t input_key, Layout layout) {
  g_device.store(input_key != 0);
  g_layout.store(layout);
}
bool device_mode() { return g_device.load(); }
Layout layout() { return g_layout.load(); }
bool active() { return g_active.load(); }

bool is_input_event(platform::EventKind kind) {
  using platform::EventKind;
  switch (kind) {
    case EventKind::Activate:
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::Locks:
    case EventKind::Char:
    case EventKind::MouseDown:
    case EventKind::MouseUp:
    case EventKind::MouseMove:
    case EventKind::MouseDelta:
    case EventKind::Wheel:
    case EventKind::PadAdded:
    case EventKind::PadRemoved:
    case EventKind::PadAxis:
    case EventKind::PadButton: return true;
    default: return false;
  }
}

// Events dropped here are neither recorded nor applied.
void apply(const platform::Event& e) {
  using platform::EventKind;
  if (!is_input_event(e.kind)) return;
  if (e.kind == EventKind::KeyDown && e.b) return;  // the debug window's, not the game's
  record_event(e);
  switch (e.kind) {
    case EventKind::Activate:
      // Keys and buttons released while another window had the keyboard
      // never reach us: nothing held stays held.
      if (!e.a) release_all();
      g_active.store(e.a != 0);
      break;
    case EventKind::KeyDown: key_down(e.a); break;
    case EventKind::KeyUp: key_up(e.a); break;
    case EventKind::Locks: g_locks.store(e.a & (kLockCaps | kLockNum | kLockScroll)); break;
    case EventKind::Char: typed_put(static_cast<uint8_t>(e.a)); break;
    case EventKind::MouseDown: mouse_down(e.a, e.b != 0); break;
    // Clears only the bits given in a; the click counts stay.
    case EventKind::MouseUp: g_mouse.buttons.fetch_and(~e.a); break;
    case EventKind::MouseMove:
      // Stores c and d, the page position.
      g_mouse.x.store(e.c);
      g_mouse.y.store(e.d);
      break;
    case EventKind::MouseDelta:
      g_mouse.dx.fetch_add(e.a);
      g_mouse.dy.fetch_add(e.b);
      break;
    case EventKind::Wheel:
      // The total keeps growing, while dz holds only the part since the last read.
      g_mouse.wheel.fetch_add(e.a);
      g_mouse.dz.fetch_add(e.a);
      break;
    case EventKind::PadAdded: pad_added(e.a); break;
    case EventKind::PadRemoved: pad_removed(e.a); break;
    case EventKind::PadAxis: pad_axis_moved(e.a, e.b, e.c); break;
    case EventKind::PadButton: pad_button(e.a, e.b, e.c != 0); break;
    default: break;
  }
}

// The device mode and layout set by configure stay as they are.
void reset_state() {
  release_all();
  g_active.store(true);
  g_locks.store(0);
  for (Pad& p : g_pads) {
    p.id.store(-1);
    clear_pad(p);
  }
  for (int i = 0; i < 3; ++i) {
    g_mouse.clicks[i].store(0);
    g_mouse.double_clicks[i].store(0);
  }
  g_mouse.wheel.store(0);
  g_mouse.x.store(0);
  g_mouse.y.store(0);
  typed_clear();
}

// In device mode a held key sets only its scan code's entry, and nothing else is filled. Otherwise
// a key down with no virtual-key code (0xFF) is skipped, and the mouse buttons and the lock
// toggles (bit 0) are added.
void key_states(uint8_t out[256]) {
  for (int i = 0; i < 256; ++i) out[i] = 0;
  const bool device = g_device.load();
  for (int code = 0; code < kKeyCodeCount; ++code) {
    uint8_t vk = g_down[code].load();
    if (!vk) continue;
    if (device) {
      if (const KeyRow* row = key_row(code); row && row->scan) out[row->scan] = 0x80;
      continue;
    }
    if (vk == 0xFF) continue;
    out[vk] |= 0x80;
    // Either Shift, Ctrl or Alt also sets the code both sides share.
    if (vk == 0xA0 || vk == 0xA1) out[kVkShift] |= 0x80;
    if (vk == 0xA2 || vk == 0xA3) out[kVkControl] |= 0x80;
    if (vk == 0xA4 || vk == 0xA5) out[kVkMenu] |= 0x80;
  }
  if (device) return;
  int32_t b = g_mouse.buttons.load();
  if (b & kButtonLeft) out[kVkLButton] |= 0x80;
  if (b & kButtonRight) out[kVkRButton] |= 0x80;
  if (b & kButtonMiddle) out[kVkMButton] |= 0x80;
  if (b & kButtonX1) out[kVkXButton1] |= 0x80;
  int32_t locks = g_locks.load();
  if (locks & kLockCaps) out[kVkCapital] |= 1;
  if (locks & kLockNum) out[kVkNumLock] |= 1;
  if (locks & kLockScroll) out[kVkScroll] |= 1;
}

// The dead zone spans c = a quarter of the range on each side of the centre; travel beyond it
// scales linearly and is clamped. With the full pad range, half is 32767, centre -1 and c 16383.
// pos 24575 gives (24575 + 1 - 16383) * 1000 / 16383 = 500, and any pos from -16384 to 16382 gives
// 0.
int32_t scale_axis(int32_t pos, int32_t min, int32_t max) {
  int64_t range = int64_t(max) - min;
  int64_t half = range < 2 ? 1 : range >> 1;
  int64_t centre = min + half;
  int64_t c = half / 2;
  if (c == 0) c = 1;
  int64_t v = 0;
  if (pos < centre - c)
    v = (pos + c - centre) * 1000 / c;
  else if (pos > centre + c)
    v = (pos - centre - c) * 1000 / c;
  return static_cast<int32_t>(v < -1000 ? -1000 : v > 1000 ? 1000 : v);
}

int32_t pad_axis(int32_t raw) { return scale_axis(raw, -32768, 32767); }

// `out` is zeroed first, so a false result leaves it zeroed.
bool pad_read(int n, PadRecord& out) {
  out = {};
  if (n < 0 || n >= kPadCount) return false;
  const Pad& p = g_pads[n];
  if (p.id.load() < 0) return false;
  out.x = pad_axis(p.x.load());
  out.y = pad_axis(p.y.load());
  out.buttons = p.buttons.load();
  // The direction pad moves the stick's axes to their ends.
  int32_t d = p.dpad.load();
  // When opposite directions are both held, right and down win, because they are checked last.
  if (d & 4) out.x = -1000;
  if (d & 8) out.x = 1000;
  if (d & 1) out.y = -1000;
  if (d & 2) out.y = 1000;
  return true;
}

}  // namespace zav::input
