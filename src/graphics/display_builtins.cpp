// setorg, vpage, apage, update, drt_init, drt_set, drt_copy.
#include "display_builtins.h"

#include "base/report.h"
#include "display.h"
#include "graphics_msg.h"
#include "pages.h"
#include "rect_arg.h"
#include "vm/builtin.h"
#include "vm/script_memory.h"

namespace zav::bi {

using namespace zav::gfx;

namespace {

// vpage and apage: a slot past the table is reported, an empty one refused.
int32_t select_page(Addr args, int32_t& page, const char* out_of_range) {
  uint32_t slot = arg_u32(args, 0);
  if (slot >= kPlaneSlots) {
    report(1, "%s", out_of_range);
    return 0;
  }
  // An empty slot returns 0 with no report and leaves the page as it was.
  if (!plane_at(slot)) return 0;
  page = static_cast<int32_t>(slot);
  return 1;
}

}  // namespace

int32_t setorg(Addr args) {
  // Any 32-bit origin is stored; nothing repaints now, and the next present applies it.
  g_origin_x = arg_i32(args, 0);
  g_origin_y = arg_i32(args, 1);
  return 1;
}

int32_t vpage(Addr args) { return select_page(args, g_view_page, graphics_msg::kSetViewPageRange); }

int32_t apage(Addr args) {
  return select_page(args, g_active_page, graphics_msg::kSetActivePageRange);
}

int32_t update(Addr args) {
  Rect r;
  const Rect* rp;
  if (!read_optional_rect(arg_u32(args, 0), r, rp)) return 0;
  // With a null `rp` update_display presents the whole page.
  return update_display(rp);
}

int32_t drt_init(Addr) {
  dirty_clear();
  return 1;
}

int32_t drt_set(Addr args) {
  Rect r;
  const Rect* rp;
  // A null rectangle is refused; a 0 result still records `r`, merged with the full list into one
  // bounding rectangle.
  if (!read_optional_rect(arg_u32(args, 0), r, rp) || !rp) return 0;
  return dirty_add(r) ? 1 : 0;
}

int32_t drt_copy(Addr args) {
  Rect r;
  const Rect* rp;
  if (!read_optional_rect(arg_u32(args, 4), r, rp)) return 0;
  // No skip mask is passed, so every pixel inside the dirty rectangles is copied, and the list is
  // emptied whatever the result.
  return dirty_copy(arg_u32(args, 0), arg_i32(args, 1), arg_i32(args, 2), arg_u32(args, 3), rp);
}

}  // namespace zav::bi
