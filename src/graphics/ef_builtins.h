// Built-ins of the grid-warp effect contexts.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t ef_init(Addr args);    // (context, dst, dstRect, src, srcRect)
int32_t ef_free(Addr args);    // (context)
int32_t ef_rotate(Addr args);  // (context, cx, cy, zoom, angle)
int32_t ef_tunnel(Addr args);  // (context, depth, angle)
int32_t ef_land(Addr args);    // (context, height, yaw, pitch)
int32_t ef_ball(Addr args);    // (context, size, yaw, pitch)
int32_t ef_whirl(Addr args);   // (context, twist)
int32_t ef_raster(Addr args);  // (context, phase, period, amplitude)
int32_t ef_blob(Addr args);    // (context, x, y, radius, depth)
int32_t ef_water(Addr args);   // (context)

}  // namespace zav::bi
