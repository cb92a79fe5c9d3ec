#include "graphics.h"

#include "blend_tables.h"
#include "blitter.h"
#include "pages.h"
#include "palette.h"
#include "plane.h"

namespace zav::gfx {

void graphics_reset() {
  graphics_teardown();  // the blend tables are built on first use
  CDxBlt0::instance();
  reset_palettes();
  g_view_page = g_active_page = 0;
}

void graphics_teardown() { clear_plane_table(); }

}  // namespace zav::gfx
