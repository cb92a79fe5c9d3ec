// Image-effect built-ins: script rectangles and corner lists are read here
// through the checked accessors (a wild pointer is a failure, 0), the pixel
// work is effects.cpp's.
#include "effect_builtins.h"

#include "effects.h"
#include "rect_arg.h"
#include "vm/builtin.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

// Handlers of the shape (plane, rect, ...) and (dst, rect, src, rect, ...).
template <class F>
int32_t one_rect(Addr args, int k, F&& f) {
  // The rectangle at argument k is read before f runs; a failed read returns 0 without calling f.
  Rect r;
  const Rect* rp;
  if (!read_optional_rect(arg_u32(args, k), r, rp)) return 0;
  return f(rp);
}
template <class F>
int32_t two_rects(Addr args, int k1, int k2, F&& f) {
  // Both rectangles must be read; either failing returns 0 and f is never called.
  Rect a, b;
  const Rect *ap, *bp;
  if (!read_optional_rect(arg_u32(args, k1), a, ap) ||
      !read_optional_rect(arg_u32(args, k2), b, bp))
    return 0;
  return f(ap, bp);
}

}  // namespace

int32_t freemap(Addr args) {
  Point c[4];
  const Point* cp = nullptr;
  // A zero address gives null corners; otherwise four Points are read in one block, and a failed
  // read returns 0 before the source rectangle at argument 3 is read.
  if (Addr a = arg_u32(args, 1)) {
    if (!script_read(a, c, sizeof c)) return 0;
    cp = c;
  }
  return one_rect(args, 3, [&](const Rect* sr) {
    return gfx::freemap(arg_u32(args, 0), cp, arg_u32(args, 2), sr, arg_i32(args, 4));
  });
}

// Destination rectangle at argument 1, source rectangle at 3, both read before gfx::smooth is
// called.
int32_t smooth(Addr args) {
  return two_rects(args, 1, 3, [&](const Rect* dr, const Rect* sr) {
    return gfx::smooth(arg_u32(args, 0), dr, arg_u32(args, 2), sr, arg_i32(args, 4));
  });
}

// Same layout as smooth, with angle and key in arguments 4 and 5.
int32_t rotate(Addr args) {
  return two_rects(args, 1, 3, [&](const Rect* dr, const Rect* sr) {
    return gfx::rotate(arg_u32(args, 0), dr, arg_u32(args, 2), sr, arg_i32(args, 4),
                       arg_i32(args, 5));
  });
}

// Same layout again; arguments 4 and 5 go on as angle and scale.
int32_t tiled(Addr args) {
  return two_rects(args, 1, 3, [&](const Rect* dr, const Rect* sr) {
    return gfx::tiled(arg_u32(args, 0), dr, arg_u32(args, 2), sr, arg_i32(args, 4),
                      arg_i32(args, 5));
  });
}

// scroll, noise, slice, monotone and fire each take one plane with its rectangle at argument 1.
int32_t scroll(Addr args) {
  return one_rect(args, 1, [&](const Rect* r) {
    return gfx::scroll(arg_u32(args, 0), r, arg_i32(args, 2), arg_i32(args, 3));
  });
}

int32_t noise(Addr args) {
  return one_rect(args, 1,
                  [&](const Rect* r) { return gfx::noise(arg_u32(args, 0), r, arg_i32(args, 2)); });
}

int32_t slice(Addr args) {
  return one_rect(args, 1,
                  [&](const Rect* r) { return gfx::slice(arg_u32(args, 0), r, arg_i32(args, 2)); });
}

// Only the source has a rectangle, at argument 4; the destination position comes from arguments 1
// and 2, as for mosaic and blur.
int32_t gradation(Addr args) {
  return one_rect(args, 4, [&](const Rect* sr) {
    return gfx::gradation(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_u32(args, 3),
                          sr);
  });
}

int32_t mosaic(Addr args) {
  return one_rect(args, 4, [&](const Rect* sr) {
    return gfx::mosaic(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_u32(args, 3), sr,
                       arg_i32(args, 5), arg_i32(args, 6));
  });
}

int32_t monotone(Addr args) {
  return one_rect(args, 1, [&](const Rect* r) {
    return gfx::monotone(arg_u32(args, 0), r, arg_u32(args, 2), arg_u32(args, 3));
  });
}

int32_t blur(Addr args) {
  return one_rect(args, 4, [&](const Rect* sr) {
    return gfx::blur(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_u32(args, 3), sr,
                     arg_i32(args, 5));
  });
}

int32_t fire(Addr args) {
  return one_rect(args, 1, [&](const Rect* r) { return gfx::fire(arg_u32(args, 0), r); });
}

}  // namespace zav::bi
