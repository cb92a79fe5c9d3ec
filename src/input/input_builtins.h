// The input built-ins: getkey, getjoy, getmouse, getpoint, the cursor's
// cur_set, cur_clip and cur_setpos, and the typed-character queue's key_init
// and key_get. They read the state of input_state.h; the cursor's work is the
// window's, reached through the operations the host installs.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::input {

// The window's cursor, on the host thread. Rectangles and points are on
// the page (the client area as scripts know it), mapped through the
// window's scaling by the window.
struct CursorOps {
  void (*set)(int32_t cursor);  // 0 or 1
  // Confines the cursor to [left, right) x [top, bottom) cut to the page;
  // `on` false (or nothing left after the cut) frees it.
  void (*clip)(bool on, int32_t left, int32_t top, int32_t right, int32_t bottom);
  void (*move)(int32_t x, int32_t y);
};
// nullptr: the built-ins only keep what they were asked (tests).
void set_cursor_ops(const CursorOps* ops);
// The cursor cur_set chose last (1 at start).
int32_t current_cursor();

// Every script thread's references of getpoint(0) back to zero.
void reset_point_references();

}  // namespace zav::input

namespace zav::bi {

int32_t getkey(Addr args);      // 256 bytes -> 1, or 0 with zeros when inactive
int32_t getjoy(Addr args);      // number 0-3, record of 3 words -> 1, or 0 with zeros
int32_t getmouse(Addr args);    // record of 4 words -> 1, or 0 with zeros when inactive
int32_t getpoint(Addr args);    // record of 4 words, or 0 for the references -> 1
int32_t cur_set(Addr args);     // 0 or 1 -> 1; other numbers 0
int32_t cur_clip(Addr args);    // rectangle or 0 -> 1
int32_t cur_setpos(Addr args);  // x, y -> 1
int32_t key_init(Addr args);    // -> 1
int32_t key_get(Addr args);     // -> the next typed byte (signed), 0 when none

}  // namespace zav::bi
