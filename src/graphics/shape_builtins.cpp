/*
 * Turns a plane into a window shape and a drag hit test, both keyed on a colour. shape_runs scans
 * every row for runs of pixels that differ from the key, and setrgn hands those runs to the window
 * services registered through set_shape_services. setdrag records a slot and a key index, and
 * drag_hit later tests points against them while holding the built-in lock. shape_teardown resets
 * that drag setting. key_for packs the key in the plane's own stored format, so raw pixel values
 * can be compared directly.
 */
#include "shape_builtins.h"

#include <atomic>
#include <mutex>

#include "palette.h"
#include "plane.h"
#include "vm/builtin.h"
#include "vm/dispatch.h"

namespace zav::gfx {
namespace {

// Null until set_shape_services is called. While it is null, or no window exists, both built-ins
// return 0.
const ShapeServices* g_services = nullptr;

// The drag setting (under the built-in lock).
uint32_t g_drag_slot = kPlaneSlots;
uint32_t g_drag_index = 256;  // 256 or more: no colour chosen

// The key a plane's stored pixels are compared with: the value itself for
// 8-bit planes, else that system palette entry packed as the plane packs.
uint32_t key_for(const Plane& p, uint32_t colour) {
  if (p.bpp == 8) return colour & 0xFF;
  uint32_t rgb = g_display_palette[colour & 0xFF] & 0xFFFFFF;
  // Example: palette entry 0xFF8000 packs to 0x7C00 | 0x0200 | 0 = 0x7E00.
  if (p.bpp == 16) return ((rgb >> 9) & 0x7C00) | ((rgb >> 6) & 0x03E0) | ((rgb >> 3) & 0x001F);
  return rgb;
}

// On 32-bit planes the alpha byte is dropped so the value matches the 24-bit key. Other depths
// read as 0.
uint32_t stored(const Plane& p, const uint8_t* row, int32_t x) {
  switch (p.bpp) {
    case 8: return row[x];
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    case 32: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16);
    default: return 0;
  }
}

}  // namespace

// The row K A A K B at y 2 yields the runs {1, 2, 2} and {4, 2, 1}. The result is false only for
// an empty slot. A zero-sized plane, or one without pixels, gives true with no runs.
bool shape_runs(uint32_t slot, uint32_t colour, std::vector<platform::ShapeRun>& runs) {
  runs.clear();
  const Plane* p = plane_at(slot);
  if (!p) return false;
  if (p->width <= 0 || p->height <= 0 || !p->bits) return true;
  uint32_t key = key_for(*p, colour);
  for (int32_t y = 0; y < p->height; ++y) {
    const uint8_t* row = row_ptr(*p, y);
    for (int32_t x = 0; x < p->width;) {
      if (stored(*p, row, x) == key) {
        ++x;
        continue;
      }
      int32_t start = x;
      while (x < p->width && stored(*p, row, x) != key) ++x;
      runs.push_back({start, y, x - start});
    }
  }
  return true;
}

bool drag_hit(int x, int y) {
  // With try_to_lock, a lock already held by a built-in makes the test answer false instead of
  // waiting.
  std::unique_lock<std::mutex> lock(builtin_lock(), std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const Plane* p = plane_at(g_drag_slot);
  if (!p || g_drag_index >= 256 || !p->bits) return false;
  if (x < 0 || y < 0 || x >= p->width || y >= p->height) return false;
  return stored(*p, row_ptr(*p, y), x) == key_for(*p, g_drag_index);
}

void set_shape_services(const ShapeServices* services) { g_services = services; }

void shape_teardown() {
  g_drag_slot = kPlaneSlots;
  g_drag_index = 256;
}

}  // namespace zav::gfx

namespace zav::bi {

int32_t setrgn(Addr args) {
  using namespace gfx;
  if (!g_services || !g_services->has_window()) return 0;
  uint32_t slot = arg_u32(args, 0);
  std::vector<platform::ShapeRun> runs;
  if (!shape_runs(slot, arg_u32(args, 1), runs)) {
    g_services->set_shape({});  // no plane: the whole window again
    return 1;
  }
  const Plane* p = plane_at(slot);
  if (p->width <= 0 || p->height <= 0) return 1;  // nothing changes
  g_services->set_shape(runs);
  return 1;
}

int32_t setdrag(Addr args) {
  using namespace gfx;
  if (!g_services || !g_services->has_window()) return 0;
  // The slot is stored unchecked. An index of 256 or more keeps the previous colour.
  g_drag_slot = arg_u32(args, 0);
  uint32_t index = arg_u32(args, 1);
  if (index < 256) g_drag_index = index;
  g_services->enable_drag();
  return 1;
}

}  // namespace zav::bi
