// X11 specifics of the main window: its shape (the shape extension) and
// its destruction from outside. Apart from the other files: the X11 headers
// define macros (None, Status, ...) that clash with ours.
#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdint>
#include <vector>

#ifdef ZAV_HAVE_XSHAPE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#endif

namespace zav::platform {

#ifdef ZAV_HAVE_XSHAPE
namespace {

// Xlib's default error handler ends the process (and with it threads that
// are still joinable). A window destroyed from outside (a window manager's
// kill, xdotool windowclose) makes SDL's later requests on it fail with
// BadWindow: those errors mark the window gone, and the event pump turns
// that into a close request. No X error ends the process.
std::atomic<unsigned long> g_watched{0};
std::atomic<bool> g_gone{false};
std::atomic<bool> g_suspect{false};  // another window went: is ours still there?
std::atomic<int> g_glx_errors{-1};   // the GLX extension's first error code
// GLX's own codes for a drawable or window that is gone (its protocol's
// GLXBadDrawable, GLXBadCurrentDrawable, GLXBadWindow).
constexpr int kGlxBadDrawable = 2, kGlxBadCurrentDrawable = 11, kGlxBadWindow = 12;

bool names_a_gone_window(int code) {
  if (code == BadWindow || code == BadDrawable) return true;
  const int glx = g_glx_errors.load();
  return glx >= 0 && (code == glx + kGlxBadDrawable || code == glx + kGlxBadCurrentDrawable ||
                      code == glx + kGlxBadWindow);
}
Display* g_display = nullptr;

int on_x_error(Display*, XErrorEvent* e) {
  const unsigned long w = g_watched.load();
  if (w && e->resourceid == w && names_a_gone_window(e->error_code)) {
    g_gone.store(true);
    return 0;
  }
  // Any other error (a drawable, a GC or a GLX context of the renderer that
  // went with the window, whichever the server names first) is no reason to
  // end the process as Xlib's default handler would; whether the main
  // window is still there is asked outside the handler (x11_window_gone).
  g_suspect.store(true);
  return 0;
}

// The X display and window of an SDL window; false when it is none of X11's.
bool x11_of(SDL_Window* window, Display*& display, ::Window& x_window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  display = info.info.x11.display;
  x_window = info.info.x11.window;
  return true;
}

}  // namespace
#endif

void x11_catch_errors() {
#ifdef ZAV_HAVE_XSHAPE
  // Before SDL opens the display: SDL keeps the handler it finds and puts it
  // back before closing its connections, when late errors still arrive.
  static const bool installed = [] {
    XSetErrorHandler(on_x_error);
    return true;
  }();
  (void)installed;
#endif
}

void x11_watch_window(SDL_Window* window) {
#ifdef ZAV_HAVE_XSHAPE
  ::Window x_window = 0;
  if (!x11_of(window, g_display, x_window)) return;
  int opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(g_display, "GLX", &opcode, &first_event, &first_error))
    g_glx_errors.store(first_error);
  g_watched.store(x_window);
  g_gone.store(false);
#else
  (void)window;
#endif
}

void x11_window_destroyed() {
#ifdef ZAV_HAVE_XSHAPE
  // Errors arrive late: those of destroying a window already gone are taken
  // now, while our handler is in place, not when SDL closes the display.
  // Its id stays watched: requests made on other connections may still name it.
  if (g_display) XSync(g_display, False);
  g_display = nullptr;
#endif
}

bool x11_window_gone() {
#ifdef ZAV_HAVE_XSHAPE
  if (g_suspect.exchange(false) && g_display && g_watched.load()) {
    // A window that no longer exists answers with BadWindow, taken by on_x_error.
    XWindowAttributes attributes;
    XGetWindowAttributes(g_display, g_watched.load(), &attributes);
    XSync(g_display, False);
  }
  return g_gone.exchange(false);
#else
  return false;
#endif
}

bool x11_has_window_manager(SDL_Window* window) {
#ifdef ZAV_HAVE_XSHAPE
  Display* d = nullptr;
  ::Window unused = 0;
  if (!x11_of(window, d, unused)) return true;
  // A running window manager names its check window on the root.
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool named = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data) == Success &&
                     type == XA_WINDOW && count == 1;
  if (data) XFree(data);
  return named;
#else
  (void)window;
  return true;
#endif
}

bool x11_set_shape(SDL_Window* window, const int32_t* runs, int count) {
#ifdef ZAV_HAVE_XSHAPE
  Display* d = nullptr;
  ::Window w = 0;
  if (!x11_of(window, d, w)) return false;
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
