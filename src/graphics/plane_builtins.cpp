// galloc, gfree, ginit, gclip, gattach, gdetach, ginfo, getpixel.
#include "plane_builtins.h"

#include "base/report.h"
#include "graphics_msg.h"
#include "pages.h"
#include "plane.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {

using namespace zav::gfx;

// A target of kPlaneSlots or more is a script address. The highest free slot is searched for, and
// its number is written there before creation, or -1 when every slot is taken. On failure -1 is
// written again.
int32_t galloc(Addr args) {
  uint32_t target = arg_u32(args, 0);
  int32_t width = arg_i32(args, 1), height = arg_i32(args, 2), bits = arg_i32(args, 3);
  uint32_t slot = target;
  if (target >= kPlaneSlots) {
    if (!script_range_ok(target, 4)) return 0;
    int32_t found = -1;
    for (int32_t s = kPlaneSlots - 1; s >= 0; --s) {
      if (!g_planes[s].plane) {
        found = s;
        break;
      }
    }
    script_write(target, &found, 4);
    if (found < 0) return 0;
    slot = static_cast<uint32_t>(found);
  }
  // The old plane goes first, so a failed creation leaves the slot empty.
  set_slot_plane(slot, nullptr);
  Plane* p = CreatePlane(width, height, bits);
  if (!p) {
    report(1, "%s", graphics_msg::kCreatePlaneFailed);
    if (target >= kPlaneSlots) {
      int32_t none = -1;
      script_write(target, &none, 4);
    }
    return 0;
  }
  set_slot_plane(slot, p);
  return 1;
}

// A plane on a protected page survives gfree and ginit, but its link is still cleared.
int32_t gfree(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  if (slot >= kPlaneSlots) return 0;
  if (!is_protected_page(slot)) set_slot_plane(slot, nullptr);
  g_planes[slot].link = -1;
  return 1;
}

int32_t ginit(Addr) {
  for (uint32_t s = 0; s < kPlaneSlots; ++s) {
    if (!is_protected_page(s)) set_slot_plane(s, nullptr);
    g_planes[s].link = -1;
  }
  return 1;
}

int32_t gclip(Addr args) {
  Plane* p = plane_at(arg_u32(args, 0));
  Addr ra = arg_u32(args, 1);
  if (!p) return 0;
  // A null rectangle resets the clip to the whole plane. Otherwise the script's rectangle is
  // ordered and clamped, so the clip stays within the plane.
  if (ra == 0) {
    p->clip = {0, 0, p->width, p->height};
    return 1;
  }
  Rect r;
  if (!script_read(ra, &r, sizeof r)) return 0;
  p->clip = normalized_clip(r, p->width, p->height);
  return 1;
}

// The link is stored without checking whether either slot holds a plane; attached_plane resolves
// it when used.
int32_t gattach(Addr args) {
  uint32_t slot = arg_u32(args, 0), other = arg_u32(args, 1);
  if (slot >= kPlaneSlots || other >= kPlaneSlots) return 0;
  g_planes[slot].link = static_cast<int32_t>(other);
  return 1;
}

int32_t gdetach(Addr args) {
  uint32_t slot = arg_u32(args, 0);
  if (slot >= kPlaneSlots) return 0;
  g_planes[slot].link = -1;
  return 1;
}

// Writes six ints: width, height, bpp, the address of the top row, the negated pitch (rows are
// bottom-up) and the colour table's address or 0. An empty slot writes zeros. A null info pointer
// returns 1 without writing anything.
int32_t ginfo(Addr args) {
  const Plane* p = plane_at(arg_u32(args, 0));
  Addr info = arg_u32(args, 1);
  if (info == 0) return 1;
  int32_t f[6] = {};
  if (p) {
    f[0] = p->width, f[1] = p->height, f[2] = p->bpp;
    f[3] = (p->width && p->height) ? static_cast<int32_t>(p->bits + p->rowOffsets[0]) : 0;
    f[4] = -p->pitch;
    f[5] = p->colors ? static_cast<int32_t>(p->header + kBitmapHeaderSize) : 0;
  }
  return script_write(info, f, sizeof f) ? 1 : 0;
}

// An empty slot or a point outside the plane gives 0, the same value as black.
int32_t getpixel(Addr args) {
  const Plane* p = plane_at(arg_u32(args, 0));
  return p ? static_cast<int32_t>(read_color(*p, arg_i32(args, 1), arg_i32(args, 2))) : 0;
}

}  // namespace zav::bi
