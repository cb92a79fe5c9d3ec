// Grid-warp context built-ins: arguments are read here, the work is
// ef_contexts.cpp's.
#include "ef_builtins.h"

#include "ef_contexts.h"
#include "rect_arg.h"
#include "vm/builtin.h"

namespace zav::bi {

// Both rectangles are read before gfx::ef_init is called, so an unreadable rectangle returns 0 and
// leaves the context already in that slot untouched; gfx::ef_init itself empties the slot before
// its own checks.
int32_t ef_init(Addr args) {
  gfx::Rect d, s;
  const gfx::Rect *dp, *sp;
  if (!gfx::read_optional_rect(arg_u32(args, 2), d, dp) ||
      !gfx::read_optional_rect(arg_u32(args, 4), s, sp))
    return 0;
  return gfx::ef_init(arg_i32(args, 0), arg_u32(args, 1), dp, arg_u32(args, 3), sp);
}

// The context number is passed on unchecked; gfx::ef_free returns 0 for one outside 0 to 7 and 1
// for a slot that is already empty.
int32_t ef_free(Addr args) { return gfx::ef_free(arg_i32(args, 0)); }

int32_t ef_rotate(Addr args) {
  return gfx::ef_rotate(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3),
                        arg_i32(args, 4));
}

int32_t ef_tunnel(Addr args) {
  return gfx::ef_tunnel(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2));
}

int32_t ef_land(Addr args) {
  return gfx::ef_land(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3));
}

int32_t ef_ball(Addr args) {
  return gfx::ef_ball(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3));
}

int32_t ef_whirl(Addr args) { return gfx::ef_whirl(arg_i32(args, 0), arg_i32(args, 1)); }

int32_t ef_raster(Addr args) {
  return gfx::ef_raster(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3));
}

int32_t ef_blob(Addr args) {
  return gfx::ef_blob(arg_i32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_i32(args, 3),
                      arg_i32(args, 4));
}

// Only the context is passed, because the ripple heights live in the context, set by ef_blob and
// advanced by each ef_water call.
int32_t ef_water(Addr args) { return gfx::ef_water(arg_i32(args, 0)); }

}  // namespace zav::bi
