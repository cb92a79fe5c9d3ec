// pal_set, pal_get, pal_sets, pal_gets, pal_load, pal_change, ggetpal,
// gsetpal, pal_map, rgbtohsv, hsvtorgb.
#include "palette_builtins.h"

#include <algorithm>
#include <cstring>

#include "palette.h"
#include "plane.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

// The colour table `slot` names: the script palette for -1, else a plane's.
uint32_t* table_of(int32_t slot, uint32_t& entries) {
  // Slot -1 is the 256-entry script palette. A missing plane gives null and 0 entries, which makes
  // transfer return 0.
  if (slot == -1) {
    entries = 256;
    return g_script_palette;
  }
  const Plane* p = plane_at(static_cast<uint32_t>(slot));
  entries = p ? p->colors : 0;
  return p ? color_table(*p) : nullptr;
}

// Copies up to `count` entries between a table and script memory; the
// number copied, 0 when nothing could be.
int32_t transfer(uint32_t* table, uint32_t entries, uint32_t index, int32_t count, Addr script,
                 bool to_script) {
  if (!table || index >= entries || count <= 0) return 0;
  // Clamps the count to the entries left. For example, index 250 with count 10 in a 256-entry
  // table copies 6.
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), entries - index);
  // Each entry is 4 bytes. A failed copy reports 0 rather than a partial count.
  bool ok = to_script ? script_write(script, table + index, 4 * n)
                      : script_read(script, table + index, 4 * n);
  return ok ? static_cast<int32_t>(n) : 0;
}

}  // namespace

int32_t pal_set(Addr args) {
  uint32_t i = arg_u32(args, 0);
  if (i >= 256) return 0;
  // The top byte is dropped, so entries stay 0x00RRGGBB.
  g_script_palette[i] = arg_u32(args, 1) & 0xFFFFFF;
  return 1;
}

int32_t pal_get(Addr args) {
  uint32_t i = arg_u32(args, 0);
  return i < 256 ? static_cast<int32_t>(g_script_palette[i]) : 0;
}

int32_t pal_sets(Addr args) {
  uint32_t start = arg_u32(args, 0);
  if (start > 255) return 0;
  // The copied count is reduced to 1 or 0 here, whereas gsetpal and ggetpal return the count
  // itself.
  return transfer(g_script_palette, 256, start, arg_i32(args, 1), arg_u32(args, 2), false) ? 1 : 0;
}

int32_t pal_gets(Addr args) {
  uint32_t start = arg_u32(args, 0);
  if (start > 255) return 0;
  return transfer(g_script_palette, 256, start, arg_i32(args, 1), arg_u32(args, 2), true) ? 1 : 0;
}

int32_t pal_load(Addr args) {
  const Plane* p = plane_at(arg_u32(args, 0));
  uint32_t start = arg_u32(args, 1), from = arg_u32(args, 2);
  int32_t count = arg_i32(args, 3);
  // Only planes of 8 bits or fewer qualify. The count is clamped by the plane colours after `from`
  // and by the room left after `start`. Only the script palette changes, and pal_change is what
  // applies it.
  if (!p || p->bpp > 8 || from >= p->colors || start > 255 || count <= 0) return 0;
  uint32_t n = std::min({static_cast<uint32_t>(count), p->colors - from, 256 - start});
  std::memcpy(g_script_palette + start, color_table(*p) + from, 4 * n);
  return static_cast<int32_t>(n);
}

int32_t pal_change(Addr) {
  apply_script_palette();
  return 1;
}

namespace {
// ggetpal and gsetpal: (slot, index, count, script array).
int32_t plane_palette(Addr args, bool to_script) {
  uint32_t entries;
  uint32_t* t = table_of(arg_i32(args, 0), entries);
  uint32_t index = arg_u32(args, 1);
  // Indexes past a smaller plane table are left for transfer to reject.
  if (index > 255) return 0;
  return transfer(t, entries, index, arg_i32(args, 2), arg_u32(args, 3), to_script);
}
}  // namespace

int32_t ggetpal(Addr args) { return plane_palette(args, true); }
int32_t gsetpal(Addr args) { return plane_palette(args, false); }

int32_t pal_map(Addr args) {
  Addr a = arg_u32(args, 0);
  uint32_t pal[256];
  // Exactly 256 entries (1024 bytes) are read. The map is built from these entries, not from the
  // display palette.
  if (a == 0 || !script_read(a, pal, sizeof pal)) return 0;
  build_inverse_map(pal);
  return 1;
}

// The packed bits pass through unchanged as a signed result.
int32_t rgbtohsv(Addr args) { return static_cast<int32_t>(rgb_to_hsv(arg_u32(args, 0))); }
int32_t hsvtorgb(Addr args) { return static_cast<int32_t>(hsv_to_rgb(arg_u32(args, 0))); }

}  // namespace zav::bi
