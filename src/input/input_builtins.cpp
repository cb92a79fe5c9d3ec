/*
 * Serves the scripts' input calls: reading keys, pads, the mouse and the pointer from input_state,
 * and handing cursor changes to operations the host installs. Each reading built-in first calls
 * replay_pump, so a recording being replayed has fed the state before it is read. While the window
 * is inactive, the key, pad and mouse records are written as zeros and 0 is returned. getpoint
 * compares the counters with per-thread references taken by getpoint(0).
 */
#include "input_builtins.h"

#include <atomic>

#include "input_record.h"
#include "input_state.h"
#include "vm/builtin.h"
#include "vm/context.h"
#include "vm/dispatch.h"
#include "vm/threads.h"

namespace zav::input {
namespace {

// Atomic because the host installs these while script threads read them; the cursor starts at 1
// and is kept even with no operations installed.
std::atomic<const CursorOps*> g_cursor_ops{nullptr};
std::atomic<int32_t> g_cursor{1};

// getpoint(0)'s copy of the counters, per script thread. Built-ins run one
// at a time, so these need no lock.
struct PointRefs {
  int32_t clicks[3];
  int32_t double_clicks[3];
  int32_t wheel;
};
PointRefs g_refs[kThreadSlots];

// Slot is the current context's owner; with no context, or an owner outside 0..kThreadSlots-1,
// slot 0's references are used and shared.
PointRefs& my_refs() {
  VmContext* ctx = current_context();
  int slot = ctx ? ctx->owner : 0;
  return g_refs[slot >= 0 && slot < kThreadSlots ? slot : 0];
}

}  // namespace

void set_cursor_ops(const CursorOps* ops) { g_cursor_ops.store(ops); }
int32_t current_cursor() { return g_cursor.load(); }

void reset_point_references() {
  for (PointRefs& r : g_refs) r = {};
}

}  // namespace zav::input

namespace zav::bi {

using namespace zav::input;

// The script's 256 bytes are written even when inactive, as zeros, so 0 from an inactive window
// and 0 from a failed write look alike to the script.
int32_t getkey(Addr args) {
  replay_pump();
  uint8_t keys[256];
  bool ok = active();
  if (ok)
    key_states(keys);
  else
    std::memset(keys, 0, sizeof keys);
  if (!script_write(arg_u32(args, 0), keys, sizeof keys)) return 0;
  return ok ? 1 : 0;
}

int32_t getjoy(Addr args) {
  replay_pump();
  int32_t n = arg_i32(args, 0);
  PadRecord pad;
  bool ok = active() && pad_read(n, pad);
  if (!ok) pad = {};
  int32_t rec[3] = {pad.x, pad.y, static_cast<int32_t>(pad.buttons)};
  if (!script_write(arg_u32(args, 1), rec, sizeof rec)) return 0;
  return ok ? 1 : 0;
}

int32_t getmouse(Addr args) {
  replay_pump();
  int32_t rec[4] = {0, 0, 0, 0};
  bool ok = active();
  if (ok) {
    int32_t b = g_mouse.buttons.load();
    // In device mode, exchange(0) makes each read consume the motion since the previous one, and
    // X1 is reported too; otherwise the first three words stay 0 and only left, right and middle
    // are given.
    if (device_mode()) {
      // The device's motion since the last read, and its fourth button.
      rec[0] = g_mouse.dx.exchange(0);
      rec[1] = g_mouse.dy.exchange(0);
      rec[2] = g_mouse.dz.exchange(0);
      rec[3] = b & (kButtonLeft | kButtonRight | kButtonMiddle | kButtonX1);
    } else {
      rec[3] = b & (kButtonLeft | kButtonRight | kButtonMiddle);
    }
  }
  if (!script_write(arg_u32(args, 0), rec, sizeof rec)) return 0;
  return ok ? 1 : 0;
}

int32_t getpoint(Addr args) {
  replay_pump();
  Addr p = arg_u32(args, 0);
  PointRefs& refs = my_refs();
  if (p == 0) {
    for (int i = 0; i < 3; ++i) {
      refs.clicks[i] = g_mouse.clicks[i].load();
      refs.double_clicks[i] = g_mouse.double_clicks[i].load();
    }
    refs.wheel = g_mouse.wheel.load();
    return 1;
  }
  uint8_t* out = script_span_w(p, 16);
  if (!out) return memory_error();
  int32_t rec[4];
  bool on = active();
  // Both coordinates are -1 when inactive, while the wheel and buttons are still reported.
  rec[0] = on ? g_mouse.x.load() : -1;
  rec[1] = on ? g_mouse.y.load() : -1;
  int32_t wheel = g_mouse.wheel.load();
  // Wheel motion since this thread's last getpoint of either kind, because the reference moves on
  // here: reference 3 and counter 5 give 2, and the next call gives 0 unless the wheel moved.
  rec[2] = wheel - refs.wheel;
  refs.wheel = wheel;
  int32_t bits = g_mouse.buttons.load() & (kButtonLeft | kButtonRight | kButtonMiddle);
  for (int i = 0; i < 3; ++i) {
    // Set until the next getpoint(0): the references stay as they are.
    if (g_mouse.clicks[i].load() != refs.clicks[i]) bits |= 0x10000 << i;
    // Counter i sets bit 16+i for clicks and 24+i for double clicks: a new click on counter 1
    // since getpoint(0) sets 0x20000.
    if (g_mouse.double_clicks[i].load() != refs.double_clicks[i]) bits |= 0x1000000 << i;
  }
  rec[3] = bits;
  std::memcpy(out, rec, sizeof rec);
  return 1;
}

int32_t cur_set(Addr args) {
  int32_t n = arg_i32(args, 0);
  if (n != 0 && n != 1) return 0;
  g_cursor.store(n);
  if (const CursorOps* ops = g_cursor_ops.load()) ops->set(n);
  return 1;
}

int32_t cur_clip(Addr args) {
  Addr p = arg_u32(args, 0);
  int32_t r[4] = {0, 0, 0, 0};
  // With no rectangle the cursor is freed (`on` false, zeros); an unreadable rectangle is a memory
  // error.
  if (p && !script_read(p, r, sizeof r)) return memory_error();
  if (const CursorOps* ops = g_cursor_ops.load()) ops->clip(p != 0, r[0], r[1], r[2], r[3]);
  return 1;
}

int32_t cur_setpos(Addr args) {
  int32_t x = arg_i32(args, 0), y = arg_i32(args, 1);
  if (const CursorOps* ops = g_cursor_ops.load()) ops->move(x, y);
  return 1;
}

int32_t key_init(Addr) {
  replay_pump();
  typed_clear();
  return 1;
}

int32_t key_get(Addr) {
  replay_pump();
  uint8_t c = 0;
  if (!typed_get(c)) return 0;
  // Sign-extended, so bytes above 0x7F come back negative, and a typed 0 byte cannot be told from
  // an empty queue.
  return static_cast<int8_t>(c);
}

}  // namespace zav::bi
