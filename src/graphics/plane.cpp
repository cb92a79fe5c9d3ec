// Plane records, their creation and destruction, and colour conversion.
#include "plane.h"

#include <cstring>
#include <utility>

#include "palette.h"

namespace zav::gfx {

// Each slot owns its plane: set_slot_plane and clear_plane_table destroy the plane a slot gives
// up.
PlaneSlot g_planes[kPlaneSlots];

namespace {

// Field order and widths follow the 40-byte bitmap info header. The static_assert keeps it equal
// to kBitmapHeaderSize, so the memcpy in CreatePlane fills exactly the header.
struct BitmapHeader {
  uint32_t size;
  int32_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression, sizeImage;
  int32_t xPels, yPels;
  uint32_t clrUsed, clrImportant;
};
static_assert(sizeof(BitmapHeader) == kBitmapHeaderSize);

// Returns 0 for 16, 24 and 32 bits and for any unsupported count. CreatePlane uses this both to
// reject bad counts and to size the colour table.
uint32_t table_entries(int bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// 1-bit tables get black then white. In a 4-bit table, i = 12 (bits 3 and 2) gives hi 127, r 255,
// g 127 and b 127, which is 0xFF7F7F. Other bit counts leave the table untouched.
void fill_default_table(uint32_t* t, int bits) {
  if (bits == 1) {
    t[0] = 0, t[1] = 0xFFFFFF;
  } else if (bits == 4) {
    // Bit 3 brightens, bits 2, 1, 0 switch red, green and blue on.
    for (uint32_t i = 0; i < 16; ++i) {
      uint32_t hi = (i & 8) ? 127 : 0;
      uint32_t r = ((i & 4) ? 128 : 0) + hi, g = ((i & 2) ? 128 : 0) + hi,
               b = ((i & 1) ? 128 : 0) + hi;
      t[i] = (r << 16) | (g << 8) | b;
    }
  } else if (bits == 8) {
    for (uint32_t i = 0; i < 256; ++i) t[i] = default_palette_entry(i);
  }
}

}  // namespace

// Follows the slot's link one step. A link to an empty slot yields null, as does an unlinked slot.
Plane* attached_plane(uint32_t slot) {
  if (slot >= kPlaneSlots) return nullptr;
  int32_t l = g_planes[slot].link;
  return l >= 0 ? g_planes[l].plane : nullptr;
}

// Checks run in order: bit count, side limits, then byte size computed in 64 bits. For example,
// width 32768 at 32 bits gives pitch 131072; at height 32768 that is 4 GiB, which is refused.
Plane* CreatePlane(int32_t width, int32_t height, int32_t bits) {
  if (table_entries(bits) == 0 && bits != 16 && bits != 24 && bits != 32) return nullptr;
  if (width < 0 || height < 0 || width > kMaxPlaneSide || height > kMaxPlaneSide) return nullptr;
  int64_t pitch = row_pitch(width, bits);
  uint64_t image = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height);
  if (image > kMaxPlaneBytes) return nullptr;

  Plane* p = new Plane;
  uint32_t entries = table_entries(bits);
  // The header and the colour table share one zeroed arena block: 40 bytes plus 4 per entry, such
  // as 40 + 1024 for 8 bits.
  p->header = arena::alloc_zeroed(kBitmapHeaderSize + 4 * entries);
  // At zero height a one-element array is still allocated, so rowOffsets is set even when there
  // are no rows.
  p->rowOffsets = new int32_t[height > 0 ? height : 1];
  // A zero-sized image leaves bits at 0, the empty marker, so no pixel memory is allocated.
  if (image) p->bits = arena::alloc_zeroed(static_cast<uint32_t>(image));
  // destroy_plane frees whichever parts were allocated, so a partial failure releases everything.
  if (!p->header || (image && !p->bits)) {
    destroy_plane(p);
    return nullptr;
  }
  // The header is filled in as: size 40, one plane, no compression, no resolution, and clrUsed and
  // clrImportant both set to the entry count.
  BitmapHeader h{
      40, width, height,  1,      static_cast<uint16_t>(bits), 0, static_cast<uint32_t>(image),
      0,  0,     entries, entries};
  std::memcpy(arena::host(p->header), &h, sizeof h);
  fill_default_table(arena::host_as<uint32_t>(p->header + kBitmapHeaderSize), bits);
  // Rows are stored bottom-up. For height 3 and pitch 12 the offsets are 24, 12 and 0, so bits is
  // the bottom row.
  for (int32_t y = 0; y < height; ++y)
    p->rowOffsets[y] = static_cast<int32_t>((height - 1 - y) * pitch);
  p->pitch = static_cast<int32_t>(pitch);
  p->clip = {0, 0, width, height};
  p->width = width, p->height = height, p->bpp = bits, p->colors = entries;
  return p;
}

// Accepts null and planes with missing parts, which the failure path of CreatePlane relies on.
void destroy_plane(Plane* p) {
  if (!p) return;
  if (p->bits) arena::free(p->bits);
  if (p->header) arena::free(p->header);
  delete[] p->rowOffsets;
  delete p;
}

// The old != p check keeps a re-stored plane from being destroyed. The slot is not range-checked
// here.
void set_slot_plane(uint32_t slot, Plane* p) {
  Plane* old = g_planes[slot].plane;
  g_planes[slot].plane = p;
  if (old != p) destroy_plane(old);
}

void clear_plane_table() {
  // Writes only slots in use: reading the table's pages maps them from the
  // file as they are, a write would copy each.
  for (auto& s : g_planes) {
    if (s.plane) destroy_plane(std::exchange(s.plane, nullptr));
    if (s.link != -1) s.link = -1;
  }
}

// The unsigned casts reject negative coordinates and coordinates past the edge in one compare. On
// 1- and 4-bit planes the result is the byte holding the pixel.
uint8_t* pixel_address(const Plane& p, int32_t x, int32_t y) {
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(p.width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(p.height))
    return nullptr;
  return row_ptr(p, y) + static_cast<int64_t>(x) * p.bpp / 8;
}

// With kIndexBit set, the low byte names a display palette entry: it is the pixel itself on planes
// of 8 bits or fewer and is looked up otherwise. True colours on palette planes go through
// nearest_entry.
uint32_t color_to_pixel(const Plane& p, uint32_t color) {
  if (p.bpp <= 8) return (color & kIndexBit) ? (color & 0xFF) : nearest_entry(color & 0xFFFFFF);
  return (color & kIndexBit) ? g_display_palette[color & 0xFF] : (color & 0xFFFFFF);
}

uint32_t color_to_stored(const Plane& p, uint32_t color) {
  uint32_t v = color_to_pixel(p, color);
  return p.bpp == 16 ? pack555(v) : v;
}

// On 1-bit planes the leftmost pixel is the top bit, so x = 10 reads byte 1, bit 5. On 4-bit
// planes an even x takes the high nibble. 24- and 32-bit planes read the first three bytes.
uint32_t read_color(const Plane& p, int32_t x, int32_t y) {
  const uint8_t* a = pixel_address(p, x, y);
  if (!a) return 0;
  const uint32_t* table = color_table(p);
  switch (p.bpp) {
    case 1: return table[(row_ptr(p, y)[x >> 3] >> (7 - (x & 7))) & 1] & 0xFFFFFF;
    case 4: return table[(row_ptr(p, y)[x >> 1] >> ((x & 1) ? 0 : 4)) & 15] & 0xFFFFFF;
    case 8: return table[*a] & 0xFFFFFF;
    case 16: return expand555(a[0] | a[1] << 8);
    default: return a[0] | a[1] << 8 | a[2] << 16;
  }
}

// Example: {10, 5, -3, 400} with w 100 and h 50 swaps to {-3, 5, 10, 400} and clamps to {0, 5, 10,
// 50}. Clamping is to w and h because right and bottom are exclusive.
Rect normalized_clip(Rect r, int32_t w, int32_t h) {
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  return {clamp(r.left, w), clamp(r.top, h), clamp(r.right, w), clamp(r.bottom, h)};
}

}  // namespace zav::gfx
