// The eight grid-warp effect contexts. A context maps a destination area,
// cut into 8 x 8 blocks, onto a source area through a control grid of one
// source coordinate per block corner; each ef_* function fills the grid and
// the renderer interpolates it over every block. ef_blob and ef_water keep
// two height fields for ripples.
//
// A context names its planes by slot and remembers which plane (and its
// size) was there: once either slot is freed or refilled, every call on the
// context fails (0) until the script creates it again.
#pragma once

#include <cstdint>

#include "plane.h"

namespace zav::gfx {

constexpr int kEffectContexts = 8;

// Results: 1 on success, 0 for a context number above 7, an empty or stale
// context, or planes that do not fit.
int ef_init(int32_t ctx, uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect);
int ef_free(int32_t ctx);
int ef_rotate(int32_t ctx, int32_t cx, int32_t cy, int32_t zoom, int32_t angle);
int ef_tunnel(int32_t ctx, int32_t depth, int32_t angle);
int ef_land(int32_t ctx, int32_t height, int32_t yaw, int32_t pitch);
int ef_ball(int32_t ctx, int32_t size, int32_t yaw, int32_t pitch);
int ef_whirl(int32_t ctx, int32_t twist);
int ef_raster(int32_t ctx, int32_t phase, int32_t period, int32_t amplitude);
int ef_blob(int32_t ctx, int32_t x, int32_t y, int32_t radius, int32_t depth);
int ef_water(int32_t ctx);

// Frees all eight (runtime reset and teardown).
void effect_contexts_reset();

}  // namespace zav::gfx
