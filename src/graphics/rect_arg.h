// A rectangle argument of a graphics built-in: a script pointer to
// {left, top, right, bottom}, or null for "the whole plane".
#pragma once

#include "plane.h"
#include "vm/script_memory.h"

namespace zav::gfx {

// `out` is null for a null pointer and &r otherwise; false when the pointer
// is not script memory.
inline bool read_optional_rect(Addr a, Rect& r, const Rect*& out) {
  out = nullptr;
  if (a == 0) return true;
  if (!script_read(a, &r, sizeof r)) return false;
  out = &r;
  return true;
}

}  // namespace zav::gfx
