// Sprites and hit regions: fixed pools of the records of sprite_records.h in
// script memory (scripts hold their addresses and write their fields), the
// 32 layer lists, parent trees, the draw pass that composes changed sprites
// onto the active page through the dirty-rectangle list, and hit tests.
//
// Scripts may write anything into a record, so every address read from one
// is checked to be a record of the pool before it is followed, and every walk
// is bounded: a broken list ends a walk, it never loops or strays.
#pragma once

#include <cstdint>

#include "plane.h"
#include "sprite_records.h"

namespace zav::gfx {

constexpr int kLayers = 32;
constexpr int kSpriteRecords = 4096;
constexpr int kHitGroups = 32;
constexpr int kHitRecords = 1024;
constexpr int kExposureRects = 8192;
constexpr uint16_t kDefaultSpriteFlags = kSpriteAlways;

// Runtime reset: fresh pools; teardown releases them.
void sprites_reset();
void sprites_teardown();

// The sprite at script address `a` (a record of the pool or the spare
// record), else null.
Sprite* sprite_at(Addr a);
Addr sprite_addr(const Sprite* s);
bool is_spare(const Sprite* s);
HitRegion* hit_at(Addr a);
Addr hit_addr(const HitRegion* h);

int32_t sprite_count();
uint16_t set_default_flags(uint16_t flags);

// sp_init(-1): empties the dirty list and clears every record and origin.
void clear_all_sprites();
// sp_set: the new sprite, or the spare record on failure. `source` null:
// the whole plane.
Sprite* new_sprite(uint32_t layer, uint8_t kind, int32_t x, int32_t y, uint32_t plane,
                   const Rect* source, const BlitMode& blit);
// sp_reset: unlinks from the parent, marks the subtree removed and takes
// its hit regions out.
void remove_sprite(Sprite* s);
void remove_layers(uint32_t mask);
// sp_link: false when `child` is `parent` or one of its ancestors.
bool link_sprite(Sprite* parent, Sprite* child);
void redraw_layers(uint32_t mask);
// sp_draw: 0 without an active page; `out` gets the changed area.
int32_t draw_sprites(uint32_t mask, Rect* out);
int32_t set_background(int32_t slot);
int32_t background();
void set_background_origin(int32_t x, int32_t y);
void set_layer_origin(uint32_t mask, int32_t x, int32_t y);
void sort_layers(uint32_t mask, uint32_t keys);
// sp_rect: the placement now; the unrotated target rectangle.
Rect place_sprite(Sprite* s);

// Hit regions.
void remove_hit_groups(uint32_t mask);
HitRegion* new_hit(uint32_t group, uint32_t mask, Sprite* sprite, const Rect* rect, int32_t value);
void remove_hit(HitRegion* h);
HitRegion* hit_check(const HitRegion* h);
HitRegion* hit_rect(const Rect& r, uint32_t mask);
HitRegion* hit_point(int32_t x, int32_t y, uint32_t mask);

}  // namespace zav::gfx
