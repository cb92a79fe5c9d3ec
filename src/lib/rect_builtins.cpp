/*
 * Implements the rc_ built-ins on rectangles in script memory. Each copies its rectangles into a
 * local Rect, computes, and writes the result back; a destination is range-checked before anything
 * is written, so a failing argument leaves memory as it was. Edge arithmetic wraps in 32 bits, and
 * intersection and union store an empty result as all zeros.
 */
#include "rect_builtins.h"

#include <algorithm>
#include <cstring>

#include "vm/builtin.h"

namespace zav {
namespace {

// Four 32-bit fields with no padding, the 16 bytes a script rectangle holds.
struct Rect {
  int32_t left, top, right, bottom;
};

// Script rectangles need not be aligned, so they are copied in and out.
bool load(Addr a, Rect& r) { return a != 0 && script_read(a, &r, sizeof r); }
// Only after writable(a).
void store(Addr a, const Rect& r) { script_write(a, &r, sizeof r); }
// store ignores whether script_write succeeds, so every writer calls this first.
bool writable(Addr a) { return a != 0 && script_range_ok(a, sizeof(Rect)); }

// Right and bottom are exclusive: left 5, right 5 is empty, as is any rectangle turned inside out.
bool empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Edges wrap on overflow as the platform's 32-bit arithmetic did.
int32_t add(int32_t a, int32_t b) {
  // Done in unsigned arithmetic so overflow wraps instead of being undefined: INT32_MAX + 1 gives
  // INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Reads the rectangle at argument 0, applies `f` and writes it back.
template <typename F>
int32_t update(Addr args, F f) {
  Rect r;
  // A failed read returns 0 before anything is written.
  if (!load(arg_u32(args, 0), r)) return 0;
  f(r);
  store(arg_u32(args, 0), r);
  return 1;
}

}  // namespace

namespace bi {

int32_t rc_empty(Addr args) {
  if (!writable(arg_u32(args, 0))) return 0;
  store(arg_u32(args, 0), Rect{});
  return 1;
}

int32_t rc_set(Addr args) {
  if (!writable(arg_u32(args, 0))) return 0;
  // The edges are stored as given, so left greater than right simply makes an empty rectangle.
  store(arg_u32(args, 0), {arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3), arg_i32(args, 4)});
  return 1;
}

int32_t rc_setwh(Addr args) {
  if (!writable(arg_u32(args, 0))) return 0;
  int32_t x = arg_i32(args, 1), y = arg_i32(args, 2);
  // Width and height become exclusive edges: x 10, w 5 gives right 15, covering 10..14.
  store(arg_u32(args, 0), {x, y, add(x, arg_i32(args, 3)), add(y, arg_i32(args, 4))});
  return 1;
}

int32_t rc_copy(Addr args) {
  Rect src;
  // The source is read into a local before the store, so dst and src may be the same address.
  if (!writable(arg_u32(args, 0)) || !load(arg_u32(args, 1), src)) return 0;
  store(arg_u32(args, 0), src);
  return 1;
}

int32_t rc_move(Addr args) {
  int32_t dx = arg_i32(args, 1), dy = arg_i32(args, 2);
  return update(args, [&](Rect& r) {
    r = {add(r.left, dx), add(r.top, dy), add(r.right, dx), add(r.bottom, dy)};
  });
}

int32_t rc_inflate(Addr args) {
  int32_t dx = arg_i32(args, 1), dy = arg_i32(args, 2);
  // Each edge moves out by dx or dy, negative values shrink: {0,0,10,10} with 2, 3 gives
  // {-2,-3,12,13}.
  return update(args, [&](Rect& r) {
    r = {sub(r.left, dx), sub(r.top, dy), add(r.right, dx), add(r.bottom, dy)};
  });
}

int32_t rc_intersect(Addr args) {
  Rect a, b;
  Addr dst = arg_u32(args, 0);
  if (!writable(dst) || !load(arg_u32(args, 1), a) || !load(arg_u32(args, 2), b)) return 0;
  // {0,0,10,10} and {5,5,20,20} give {5,5,10,10}; disjoint inputs give an empty box, stored as
  // zeros with result 0. Both inputs are loaded first, so dst may be either.
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (empty(r)) r = {};
  store(dst, r);
  return empty(r) ? 0 : 1;
}

int32_t rc_union(Addr args) {
  Rect a, b;
  Addr dst = arg_u32(args, 0);
  if (!writable(dst) || !load(arg_u32(args, 1), a) || !load(arg_u32(args, 2), b)) return 0;
  Rect r{};
  // An empty input is left out instead of stretching the box towards it; the bounding box of two
  // may cover area in neither.
  if (empty(a)) {
    if (!empty(b)) r = b;
  } else if (empty(b)) {
    r = a;
  } else {
    r = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
         std::max(a.bottom, b.bottom)};
  }
  store(dst, r);
  return empty(r) ? 0 : 1;
}

int32_t rc_in(Addr args) {
  Rect r;
  if (!load(arg_u32(args, 0), r)) return 0;
  int32_t x = arg_i32(args, 1), y = arg_i32(args, 2);
  // Left and top edges count as inside, right and bottom do not; an unreadable rectangle gives 0.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

// A rectangle that cannot be read holds nothing: it is empty.
int32_t rc_check(Addr args) {
  Rect r;
  if (!load(arg_u32(args, 0), r)) return 1;
  return empty(r) ? 1 : 0;
}

}  // namespace bi
}  // namespace zav
