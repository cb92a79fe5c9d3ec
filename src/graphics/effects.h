// Image effects: warps (freemap, rotate, smooth, tiled), filters (gradation,
// mosaic, monotone, blur) and animation steps (scroll, noise, slice, fire).
//
// Every effect clips to the destination's clip rectangle and the source to
// its plane; a null rectangle means the whole plane. Results: 1 on success
// or when there is nothing to do, 0 for missing planes, pixel sizes that
// differ where they must match, unsupported sizes and rectangles that do
// not meet. Keys are colour values (negative: none).
#pragma once

#include <cstdint>

#include "plane.h"

namespace zav::gfx {

// The generator noise, slice, fire and ef_blob draw from; the built-in
// table points it at the script library's generator so a seed reproduces.
using RandomFn = uint32_t (*)();
void set_effect_random(RandomFn next);
// The next number of that generator, 0 .. 0x7FFFFFFF.
uint32_t effect_random();

// Whether the SIMD paths may be used (on by default when the processor has
// them); the tests turn it off to compare with the plain paths.
void set_effect_simd(bool on);
bool effect_simd();
// Caps the instruction-set level of smooth's 32-bit rows (0 plain, 1 SSSE3,
// 2 AVX2; the best the processor has by default) so that tests can compare
// each with the plain path; returns the level now in effect.
int set_smooth_level(int cap);

struct Point {
  int32_t x, y;
};

// corners: top-left, bottom-left, bottom-right, top-right; null = the whole destination.
int freemap(uint32_t dst, const Point* corners, uint32_t src, const Rect* src_rect, int32_t key);
int rotate(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t angle,
           int32_t key);
int smooth(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t key);
int tiled(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, int32_t angle,
          int32_t scale);
int scroll(uint32_t slot, const Rect* rect, int32_t dx, int32_t dy);
int noise(uint32_t slot, const Rect* rect, int32_t amount);
int slice(uint32_t slot, const Rect* rect, int32_t amount);
int gradation(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect);
int mosaic(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect, int32_t bw,
           int32_t bh);
int monotone(uint32_t slot, const Rect* rect, uint32_t dark, uint32_t light);
int blur(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect, int32_t radius);
int fire(uint32_t slot, const Rect* rect);

}  // namespace zav::gfx
