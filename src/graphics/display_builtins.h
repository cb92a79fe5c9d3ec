// Built-ins of the display family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t setorg(Addr args);    // (x, y)
int32_t vpage(Addr args);     // (slot)
int32_t apage(Addr args);     // (slot)
int32_t update(Addr args);    // (rect)
int32_t drt_init(Addr args);  // ()
int32_t drt_set(Addr args);   // (rect)
int32_t drt_copy(Addr args);  // (dst, x, y, src, src_rect)

}  // namespace zav::bi
