// hit_init, hit_set, hit_reset, hit_check, hit_rect, hit_point.
#include "record_args.h"
#include "rect_arg.h"
#include "sprite_builtins.h"

namespace zav::bi {

using namespace zav::gfx;

int32_t hit_init(Addr args) {
  // Always reports success.
  remove_hit_groups(arg_u32(args, 0));
  return 1;
}

int32_t hit_set(Addr args) {
  Addr sa = arg_u32(args, 2);
  Sprite* s = sa ? sprite_at(sa) : nullptr;
  // A zero address means no sprite; a nonzero one that names no sprite is reported and fails.
  if (sa && !s) {
    report(1, graphics_msg::kNotASprite, "hit_set");
    return 0;
  }
  Rect r;
  const Rect* rp;
  // A failed read returns 0; a null rp, meaning no rectangle, is passed on to new_hit.
  if (!read_optional_rect(arg_u32(args, 3), r, rp)) return 0;
  return handle_of(new_hit(arg_u32(args, 0), arg_u32(args, 1), s, rp, arg_i32(args, 4)));
}

int32_t hit_reset(Addr args) {
  HitRegion* h = hit_arg(args, 0, "hit_reset");
  if (!h) return 0;
  remove_hit(h);
  return 1;
}

int32_t hit_check(Addr args) {
  HitRegion* h = hit_arg(args, 0, "hit_check");
  // Zero for a bad handle, else the handle of whatever hit_check returns.
  return h ? handle_of(gfx::hit_check(h)) : 0;
}

int32_t hit_rect(Addr args) {
  Rect r;
  const Rect* rp;
  // Unlike hit_set, this call needs a rectangle: a null rp returns 0.
  if (!read_optional_rect(arg_u32(args, 0), r, rp) || !rp) return 0;
  return handle_of(gfx::hit_rect(r, arg_u32(args, 1)));
}

int32_t hit_point(Addr args) {
  return handle_of(gfx::hit_point(arg_i32(args, 0), arg_i32(args, 1), arg_u32(args, 2)));
}

}  // namespace zav::bi
