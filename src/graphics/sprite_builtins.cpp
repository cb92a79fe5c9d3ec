// sp_flag, sp_init, sp_setbg, sp_getbg, sp_redraw, sp_set, sp_reset,
// sp_link, sp_draw, sp_bgorg, sp_org, sp_sort, sp_rect. Handles are record
// addresses; one that is not a record of the pool is reported and refused.
#include "sprite_builtins.h"

#include "record_args.h"
#include "rect_arg.h"

namespace zav::bi {

using namespace zav::gfx;

// Returns the previous default flags; only the low 16 bits of the argument become the flags that
// new_sprite gives every sprite created afterwards.
int32_t sp_flag(Addr args) { return set_default_flags(static_cast<uint16_t>(arg_u32(args, 0))); }

int32_t sp_init(Addr args) {
  uint32_t mask = arg_u32(args, 0);
  // A mask of all ones zeroes every sprite and hit record and resets the layer origins and pending
  // areas at once; any other mask only marks the sprites of the selected layers removed, and the
  // next sp_draw erases and frees them.
  if (mask == 0xFFFFFFFFu)
    clear_all_sprites();
  else
    remove_layers(mask);
  return 1;
}

int32_t sp_setbg(Addr args) { return set_background(arg_i32(args, 0)); }
int32_t sp_getbg(Addr) { return background(); }

int32_t sp_redraw(Addr args) {
  redraw_layers(arg_u32(args, 0));
  return 1;
}

int32_t sp_set(Addr args) {
  Rect source;
  const Rect* sp = nullptr;
  BlitMode blit;
  // A refusal still yields a handle: when a pool exists, new_sprite with layer kLayers finds no
  // record and returns the spare, the same record a full pool or a missing plane gives.
  bool ok =
      read_optional_rect(arg_u32(args, 5), source, sp) && read_blit_mode(arg_u32(args, 6), blit);
  // An unreadable rectangle or mode fails as the other failures do.
  if (!ok) return handle_of(new_sprite(kLayers, 0, 0, 0, 0, nullptr, BlitMode{}));
  // Arguments 0 to 4 are layer, kind, x, y and plane; kind keeps only its low byte.
  return handle_of(new_sprite(arg_u32(args, 0), static_cast<uint8_t>(arg_u32(args, 1)),
                              arg_i32(args, 2), arg_i32(args, 3), arg_u32(args, 4), sp, blit));
}

int32_t sp_reset(Addr args) {
  Sprite* s = sprite_arg(args, 0, "sp_reset");
  if (!s) return 0;
  // The sprite and its subtree are only marked removed here; their records are freed by the next
  // draw pass, whatever that pass's mask.
  remove_sprite(s);
  return 1;
}

int32_t sp_link(Addr args) {
  Sprite* parent = sprite_arg(args, 0, "sp_link");
  Sprite* child = sprite_arg(args, 1, "sp_link");
  if (!parent || !child) return 0;
  // link_sprite refuses only a link that would make the child its own ancestor, including a sprite
  // linked to itself.
  if (!link_sprite(parent, child)) {
    report(1, "%s", graphics_msg::kSetChildSprite);
    return 0;
  }
  return 1;
}

int32_t sp_draw(Addr args) {
  Addr out = arg_u32(args, 1);
  Rect changed;
  // The output range is checked before the pass runs, so a bad address returns 0 without drawing
  // anything.
  if (out && !script_range_ok(out, sizeof changed)) return 0;
  int32_t r = draw_sprites(arg_u32(args, 0), &changed);
  if (r && out) script_write(out, &changed, sizeof changed);
  return r;
}

int32_t sp_bgorg(Addr args) {
  set_background_origin(arg_i32(args, 0), arg_i32(args, 1));
  return 1;
}

int32_t sp_org(Addr args) {
  set_layer_origin(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2));
  return 1;
}

int32_t sp_sort(Addr args) {
  sort_layers(arg_u32(args, 0), arg_u32(args, 1));
  return 1;
}

int32_t sp_rect(Addr args) {
  Sprite* s = sprite_arg(args, 0, "sp_rect");
  Addr out = arg_u32(args, 1);
  if (!s || !out) return 0;
  // place_sprite recomputes the placement from the record's current fields, so the rectangle
  // reflects script writes made since the last pass.
  Rect t = place_sprite(s);
  return script_write(out, &t, sizeof t) ? 1 : 0;
}

}  // namespace zav::bi
