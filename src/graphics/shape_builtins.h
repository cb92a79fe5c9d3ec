// setrgn and setdrag: the main window shaped by a plane's pixels, and
// dragged by pressing on a colour of a plane. The window is the host's; it
// installs the services below.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window.h"
#include "vm/arena.h"

namespace zav::gfx {

// The runs of pixels of `slot` that differ from the key `colour` (setrgn's
// rule), top row first, in plane coordinates. False when the slot has no
// plane (or is 1024 or more); true with no runs for an empty plane.
bool shape_runs(uint32_t slot, uint32_t colour, std::vector<platform::ShapeRun>& runs);

// Whether a press at client point (x, y) lies on the drag colour of the
// drag plane. Host thread: it reads the plane only when it can take the
// built-in lock at once, and answers false otherwise.
bool drag_hit(int x, int y);

struct ShapeServices {
  bool (*has_window)();
  // The runs (none: the whole window) become the window's shape.
  void (*set_shape)(const std::vector<platform::ShapeRun>& runs);
  // Presses are tested with drag_hit from now on.
  void (*enable_drag)();
};
void set_shape_services(const ShapeServices* services);

// The runtime teardown: no drag plane.
void shape_teardown();

}  // namespace zav::gfx

namespace zav::bi {
int32_t setrgn(Addr args);   // plane, colour -> 1, or 0 without a window
int32_t setdrag(Addr args);  // plane, palette index -> 1, or 0 without a window
}  // namespace zav::bi
