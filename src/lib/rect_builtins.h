// The rc_ built-ins: 16-byte rectangles {left, top, right, bottom} in script
// memory with exclusive right and bottom edges. A null or uncommitted
// rectangle address makes every one of them return 0 without doing
// anything, except rc_check, which calls such a rectangle empty.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t rc_empty(Addr args);      // p r -> 1 after zeroing r
int32_t rc_set(Addr args);        // p r, left, top, right, bottom -> 1
int32_t rc_setwh(Addr args);      // p r, x, y, w, h -> 1
int32_t rc_copy(Addr args);       // p dst, p src -> 1
int32_t rc_move(Addr args);       // p r, dx, dy -> 1
int32_t rc_intersect(Addr args);  // p dst, p a, p b -> 1 when not empty
int32_t rc_union(Addr args);      // p dst, p a, p b -> 1 unless both are empty
int32_t rc_inflate(Addr args);    // p r, dx, dy -> 1
int32_t rc_in(Addr args);         // p r, x, y -> 1 when inside
int32_t rc_check(Addr args);      // p r -> 1 when empty

}  // namespace zav::bi
