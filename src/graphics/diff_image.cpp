// The "DIFF" run-length image: a 32-byte header (magic, bits per pixel, the
// image's rectangle) and a byte code stream of skips, literal runs and row
// ends. Every write stays inside the plane whatever the stream says.
#include <cstring>

#include "draw.h"

namespace zav::gfx {

int draw_diff(uint32_t slot, int32_t x, int32_t y, const uint8_t* data, uint32_t len,
              Rect* rect_out, bool* have_rect) {
  if (have_rect) *have_rect = false;
  if (len < 32 || std::memcmp(data, "DIFF", 4) != 0) return 0;
  uint16_t bits;
  std::memcpy(&bits, data + 12, 2);
  Rect r;
  std::memcpy(&r, data + 16, 16);
  if (rect_out) *rect_out = r, *have_rect = true;
  Plane* p = plane_at(slot);
  if (!p || bits != p->bpp || p->bpp < 8 || rect_empty(r) || x < 0 || y < 0) return 0;
  if (int64_t(x) + r.left < 0 || int64_t(x) + r.right > p->width || int64_t(y) + r.top < 0 ||
      int64_t(y) + r.bottom > p->height)
    return 0;
  const int n = p->bpp / 8;
  int64_t cx = x, cy = y;
  uint32_t i = 32;
  auto put = [&](const uint8_t* px) {
    if (uint8_t* a = pixel_address(*p, int32_t(cx), int32_t(cy));
        a && cx <= INT32_MAX && cy <= INT32_MAX)
      std::memcpy(a, px, n);
    ++cx;
  };
  while (i < len && cy < p->height) {
    uint8_t b = data[i++];
    if (b) {
      cx += b;
      continue;
    }
    if (i >= len) break;
    uint8_t m = data[i++];
    if (m == 0) {
      cx = x, ++cy;
    } else if (m == 1) {
      return 1;
    } else {
      uint32_t bytes = uint32_t(m - 1) * n;
      if (len - i < bytes) break;
      for (int k = 0; k < m - 1; ++k) put(data + i + k * n);
      i += bytes;
    }
  }
  return 1;
}

}  // namespace zav::gfx
