// The runtime's hooks into the graphics core: reset builds the tables and
// puts the palettes and pages into their starting state; teardown releases
// every plane a script left behind.
#pragma once

namespace zav::gfx {

void graphics_reset();
void graphics_teardown();

}  // namespace zav::gfx
