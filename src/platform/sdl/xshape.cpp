// The X11 shape extension for the main window. Apart from the other files:
// the X11 headers define macros (None, Status, ...) that clash with ours.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <vector>

#ifdef ZAV_HAVE_XSHAPE
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

namespace zav::platform {

bool x11_set_shape(SDL_Window* window, const int32_t* runs, int count) {
#ifdef ZAV_HAVE_XSHAPE
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* d = info.info.x11.display;
  ::Window w = info.info.x11.window;
  int event_base, error_base;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) return false;
  if (count == 0) {
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> rects(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      rects[i] = {static_cast<short>(runs[3 * i]), static_cast<short>(runs[3 * i + 1]),
                  static_cast<unsigned short>(runs[3 * i + 2]), 1};
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, rects.data(), count, ShapeSet, YXBanded);
  }
  XFlush(d);
  return true;
#else
  (void)window;
  (void)runs;
  (void)count;
  return false;
#endif
}

}  // namespace zav::platform
