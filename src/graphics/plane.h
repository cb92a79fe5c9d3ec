// Planes: the 1024 numbered off-screen images scripts draw into.
//
// A plane's pixels, its 40-byte bitmap header and its colour table live in
// the arena, so `ginfo` can hand their addresses to scripts. The plane record
// itself (sizes, row offsets, clip) stays in host memory: scripts write freely
// around pixel memory, and a stray store must never be able to redirect where
// the kernels write. Rows are stored bottom-up; row 0 is the top row.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::gfx {

constexpr int kPlaneSlots = 1024;
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kIndexBit = 0x1000000;  // colour value names a display palette entry

// Creation limits: a plane larger than these is refused instead of
// exhausting the address space.
constexpr int32_t kMaxPlaneSide = 32768;
constexpr uint64_t kMaxPlaneBytes = 512ull << 20;

struct Rect {
  int32_t left, top, right, bottom;
};

struct Plane {
  Addr header = 0;                // bitmap header followed by the colour table
  Addr bits = 0;                  // first byte of pixel memory (the bottom row); 0 when empty
  int32_t* rowOffsets = nullptr;  // byte offset of row y from bits
  int32_t pitch = 0;
  Rect clip{};
  char name[260] = {};
  int32_t width = 0, height = 0, bpp = 0;
  uint32_t colors = 0;  // entries in the colour table
};

struct PlaneSlot {
  Plane* plane = nullptr;
  int32_t link = -1;  // slot whose plane is attached, or -1
};

extern PlaneSlot g_planes[kPlaneSlots];

// Bytes per row for a width and bit count, 4-byte aligned.
inline int64_t row_pitch(int64_t width, int64_t bits) { return ((bits * width + 31) / 32) * 4; }

// Null for slots of 1024 or more (unsigned compare) and empty slots.
inline Plane* plane_at(uint32_t slot) {
  return slot < kPlaneSlots ? g_planes[slot].plane : nullptr;
}
// The plane held by the slot the link of `slot` refers to.
Plane* attached_plane(uint32_t slot);

Plane* CreatePlane(int32_t width, int32_t height, int32_t bits);
void destroy_plane(Plane* p);
// Puts `p` into `slot`, destroying what was there; the link is kept.
void set_slot_plane(uint32_t slot, Plane* p);
// Destroys every plane and clears every link.
void clear_plane_table();

inline uint8_t* row_ptr(const Plane& p, int32_t y) { return arena::host(p.bits) + p.rowOffsets[y]; }
inline uint32_t* color_table(const Plane& p) {
  return p.colors ? arena::host_as<uint32_t>(p.header + kBitmapHeaderSize) : nullptr;
}
// Address of pixel (x, y), or null outside the plane.
uint8_t* pixel_address(const Plane& p, int32_t x, int32_t y);
inline int bytes_per_pixel(const Plane& p) { return p.bpp / 8; }

// A colour value (true colour or index colour) as a pixel value of `p`:
// an index for planes of 8 bits or fewer, else 0x00RRGGBB.
uint32_t color_to_pixel(const Plane& p, uint32_t color);
// The pixel value as it is stored (16-bit 5-5-5 for 16-bit planes).
uint32_t color_to_stored(const Plane& p, uint32_t color);
// The colour 0x00RRGGBB of pixel (x, y); 0 outside the plane.
uint32_t read_color(const Plane& p, int32_t x, int32_t y);

inline uint32_t expand555(uint32_t v) {
  uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  r = (r << 3) | (r >> 2), g = (g << 3) | (g >> 2), b = (b << 3) | (b >> 2);
  return (r << 16) | (g << 8) | b;
}
inline uint32_t pack555(uint32_t rgb) {
  return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
}

// Clamps and orders a rectangle into {0, 0, w, h}.
Rect normalized_clip(Rect r, int32_t w, int32_t h);
inline bool rect_empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
inline Rect intersect(const Rect& a, const Rect& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

}  // namespace zav::gfx
