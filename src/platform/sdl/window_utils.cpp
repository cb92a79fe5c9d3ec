// Message boxes, the title, the shape and dragging of the main window, as
// the script library asks for them.
#include <SDL.h>

#include "platform/sdl/internal.h"
#include "platform/window.h"

namespace zav::platform {
namespace {

DragTest g_drag_test = nullptr;

SDL_HitTestResult hit_test(SDL_Window*, const SDL_Point* p, void*) {
  return drag_press(p->x, p->y - window_client_top()) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

}  // namespace

bool drag_press(int x, int y) {
  DragTest test = g_drag_test;
  return test && y >= 0 && test(x, y);
}

int32_t script_box(const ScriptBox& box) {
  SDL_MessageBoxButtonData data[3];
  for (int i = 0; i < box.count; ++i) {
    Uint32 flags = 0;
    if (i == box.default_index) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i == box.escape_index) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data[i] = SDL_MessageBoxButtonData{flags, box.buttons[i].code, box.buttons[i].label};
  }
  Uint32 flags = 0;
  switch (box.icon) {
    case BoxIcon::Error: flags = SDL_MESSAGEBOX_ERROR; break;
    case BoxIcon::Warning: flags = SDL_MESSAGEBOX_WARNING; break;
    case BoxIcon::Information:
    case BoxIcon::Question: flags = SDL_MESSAGEBOX_INFORMATION; break;
    case BoxIcon::None: break;
  }
#if SDL_VERSION_ATLEAST(2, 0, 12)
  flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
#endif
  SDL_MessageBoxData msg{flags, main_window(), box.caption.c_str(), box.text.c_str(), box.count,
                         data,  nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&msg, &pressed) != 0 || pressed < 0) {
    // Closed without a button: Escape's code, else the default's.
    int i = box.escape_index >= 0 ? box.escape_index : box.default_index;
    return box.count ? box.buttons[i].code : 0;
  }
  return pressed;
}

bool set_title(const std::string& utf8) {
  SDL_Window* w = main_window();
  if (!w) return false;
  SDL_SetWindowTitle(w, utf8.c_str());
  return true;
}

// SDL shapes only windows it made as shaped windows; an X11 window takes
// the shape extension's rectangles directly (xshape.cpp). Elsewhere
// (Wayland) a window keeps its rectangle.
bool set_shape(const ShapeRun* runs, int count, int, int) {
  static_assert(sizeof(ShapeRun) == 3 * sizeof(int32_t));
  return x11_set_shape(main_window(), reinterpret_cast<const int32_t*>(runs), count);
}

void set_drag_test(DragTest test) {
  g_drag_test = test;
  if (SDL_Window* w = main_window()) SDL_SetWindowHitTest(w, test ? hit_test : nullptr, nullptr);
}

}  // namespace zav::platform
