// The sprite and hit-region records as scripts see them: sp_set and hit_set
// hand out their addresses, and scripts move and change sprites by writing
// these fields directly, so the layout is fixed byte for byte. Addresses
// inside a record are script addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blit_mode.h"

namespace zav::gfx {

struct ScriptRect {
  int32_t left, top, right, bottom;
};

// Bits of Sprite::flags.
constexpr uint16_t kSpriteRedraw = 0x0001;   // redraw at the next pass
constexpr uint16_t kSpriteAlways = 0x0002;   // redraw at every pass
constexpr uint16_t kSpriteRemoved = 0x2000;  // removed
constexpr uint16_t kSpriteExposed = 0x4000;  // partly uncovered
constexpr uint16_t kSpriteDrawn = 0x8000;    // currently drawn on the page

struct Sprite {
  uint8_t kind;            // 0 free, 1 hidden, 2 shown
  uint8_t layer;           // 0-31
  uint16_t flags;          // kSprite* bits
  uint8_t mirror_x;        // mirror left-right
  uint8_t mirror_y;        // mirror top-bottom
  uint8_t shift;           // fraction bits of x and y
  uint8_t unused1;
  int32_t order;           // secondary key of sp_sort
  int32_t plane;           // plane shown
  int32_t x, y;            // hot spot position (relative to the parent)
  int32_t hot_x, hot_y;    // hot spot within the source rectangle
  int32_t scale_x;         // 16.16, 0x10000 = 1
  int32_t scale_y;
  int32_t total_scale_x;   // computed along the parent chain
  int32_t total_scale_y;
  int16_t angle;           // 2048ths of a turn
  int16_t total_angle;     // computed
  ScriptRect source;       // rectangle of the plane shown
  BlitMode blit;
  ScriptRect bounds;       // computed page area covered
  ScriptRect target;       // computed unrotated destination
  uint32_t parent;         // sprite or 0
  uint32_t tree_next;      // next sprite of the tree in pre-order
  uint32_t prev;           // previous sprite of the layer
  uint32_t next;           // next sprite of the layer
  uint32_t hits;           // first hit region of the sprite
  uint32_t exposed;        // exposure rectangles of this pass
  uint32_t unused2;
};
static_assert(sizeof(Sprite) == 140 && offsetof(Sprite, blit) == 68 && offsetof(Sprite, exposed) == 132);

struct HitRegion {
  int32_t group;            // 0-31
  int32_t mask;             // groups tested against; 0 disables
  ScriptRect rect;
  uint32_t sprite;          // owning sprite or 0
  int32_t value;            // the script's value
  uint32_t prev;            // previous region of the group
  uint32_t next;            // next region of the group
  uint32_t next_of_sprite;  // next region of the same sprite
};
static_assert(sizeof(HitRegion) == 44 && offsetof(HitRegion, next_of_sprite) == 40);

}  // namespace zav::gfx
