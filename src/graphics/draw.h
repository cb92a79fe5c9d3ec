// Drawing into planes: fills, copies and scaled or rotated blits with the
// blend modes. The built-ins in draw_builtins.cpp read script arguments and
// call these.
#pragma once

#include <cstdint>

#include "blit_mode.h"
#include "plane.h"

namespace zav::gfx {

// Stores a pixel value (as color_to_pixel gives it) at a pixel address; a
// 32-bit pixel gets 0 in its fourth byte.
inline void store_pixel(uint8_t* p, int bpp, uint32_t v) {
  switch (bpp) {
    case 8: p[0] = static_cast<uint8_t>(v); break;
    case 16: {
      uint32_t w = pack555(v);
      p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case 32: p[3] = 0; [[fallthrough]];
    case 24:
      p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8),
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
  }
}

// gfill: fills `r` (null: the whole plane) clipped to the clip rectangle.
int fill_rect(uint32_t slot, const Rect* r, uint32_t color);
// gcopy: copies `src_rect` (null: all of src) to (x, y) without scaling.
int copy_planes(uint32_t dst, int32_t x, int32_t y, uint32_t src, const Rect* src_rect, BlitMode m);
// gblit: maps `src_rect` onto `dst_rect` (null: whole planes) with scaling,
// mirroring for reversed rectangles and rotation by angle / 2048 turns.
int blit_planes(uint32_t dst, const Rect* dst_rect, uint32_t src, const Rect* src_rect, BlitMode m,
                int32_t angle);

// Lines and polygons (shapes.cpp).
int draw_line(uint32_t slot, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
int fill_polygon(uint32_t slot, const int32_t* xy, int count, uint32_t color);

// Run-length images (diff_image.cpp): draws `len` bytes of a "DIFF" image
// at (x, y); the image's rectangle is returned through `rect_out`.
int draw_diff(uint32_t slot, int32_t x, int32_t y, const uint8_t* data, uint32_t len,
              Rect* rect_out, bool* have_rect);

}  // namespace zav::gfx
