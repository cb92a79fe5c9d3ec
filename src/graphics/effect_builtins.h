// Built-ins of the image-effect family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t freemap(Addr args);    // (dst, corners, src, srcRect, key)
int32_t smooth(Addr args);     // (dst, dstRect, src, srcRect, key)
int32_t rotate(Addr args);     // (dst, dstRect, src, srcRect, angle, key)
int32_t tiled(Addr args);      // (dst, dstRect, src, srcRect, angle, scale)
int32_t scroll(Addr args);     // (slot, rect, dx, dy)
int32_t noise(Addr args);      // (slot, rect, amount)
int32_t slice(Addr args);      // (slot, rect, amount)
int32_t gradation(Addr args);  // (dst, x, y, src, srcRect)
int32_t mosaic(Addr args);     // (dst, x, y, src, srcRect, width, height)
int32_t monotone(Addr args);   // (slot, rect, dark, light)
int32_t blur(Addr args);       // (dst, x, y, src, srcRect, radius)
int32_t fire(Addr args);       // (slot, rect)

}  // namespace zav::bi
