// Built-ins of the plane family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t galloc(Addr args);    // (target, width, height, bits)
int32_t gfree(Addr args);     // (slot)
int32_t ginit(Addr args);     // ()
int32_t gclip(Addr args);     // (slot, rect)
int32_t gattach(Addr args);   // (slot, other)
int32_t gdetach(Addr args);   // (slot)
int32_t ginfo(Addr args);     // (slot, info)
int32_t getpixel(Addr args);  // (slot, x, y)

}  // namespace zav::bi
