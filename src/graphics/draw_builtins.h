// Built-ins of the drawing family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t gfill(Addr args);  // (slot, rect, color)
int32_t gline(Addr args);  // (slot, x1, y1, x2, y2, color)
int32_t gpoly(Addr args);  // (slot, points, count, color)
int32_t gcopy(Addr args);  // (dst, x, y, src, srcRect, mode)
int32_t gblit(Addr args);  // (dst, dstRect, src, srcRect, mode, angle)
int32_t dload(Addr args);  // (slot, x, y, fileName, rectOut)
int32_t dcopy(Addr args);  // (slot, x, y, data, rectOut)

}  // namespace zav::bi
