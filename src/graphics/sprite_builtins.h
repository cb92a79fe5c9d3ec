// Built-ins of the sprite family (sp_) and of hit regions (hit_).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t sp_flag(Addr args);    // (flags)
int32_t sp_init(Addr args);    // (mask)
int32_t sp_setbg(Addr args);   // (slot)
int32_t sp_getbg(Addr args);   // ()
int32_t sp_redraw(Addr args);  // (mask)
int32_t sp_set(Addr args);     // (layer, kind, x, y, plane, source, blit)
int32_t sp_reset(Addr args);   // (sprite)
int32_t sp_link(Addr args);    // (parent, child)
int32_t sp_draw(Addr args);    // (mask, rect_out)
int32_t sp_bgorg(Addr args);   // (x, y)
int32_t sp_org(Addr args);     // (mask, x, y)
int32_t sp_sort(Addr args);    // (mask, keys)
int32_t sp_rect(Addr args);    // (sprite, rect_out)

int32_t hit_init(Addr args);   // (mask)
int32_t hit_set(Addr args);    // (group, mask, sprite, rect, value)
int32_t hit_reset(Addr args);  // (hit)
int32_t hit_check(Addr args);  // (hit)
int32_t hit_rect(Addr args);   // (rect, mask)
int32_t hit_point(Addr args);  // (x, y, mask)

}  // namespace zav::bi
