// The window services the scripts reach through requests (see
// window_services.h).
#include "window_services.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "debug_log.h"
#include "graphics/display.h"
#include "graphics/shape_builtins.h"
#include "input/input_builtins.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "lib/dll_builtins.h"
#include "lib/menu_overlay.h"
#include "lib/window_builtins.h"
#include "platform/backend.h"
#include "requests.h"
#include "vm/sysvars.h"
#include "window_proc.h"

namespace zav::host {
namespace {

// Set by install_window_services and read by every handler and service below;
// remove_window_services leaves them as they are.
platform::Backend* g_window = nullptr;
HostState* g_state = nullptr;
DebugLog* g_log = nullptr;
// Read once from the backend at install; the display info reports these numbers as they were then.
int g_desktop[3] = {0, 0, 0};  // width, height, depth

// ---- title and message boxes ----

constexpr int32_t kReqTitle = kReqWindowUtil;

// Headless, the line logged is "caption: text", or the text alone when the caption is empty, in
// cp932; the box still goes to the backend, whose result is returned.
int32_t script_box(const platform::ScriptBox& box) {
  // Nobody sees a box headless: its text goes to the debug log.
  if (!g_window->interactive()) {
    std::string line = box.caption.empty() ? box.text : box.caption + ": " + box.text;
    g_log->add_line(utf8_to_cp932(line).c_str());
  }
  return g_window->script_box(box);
}

// lparam is the address of the sender's string; the sender uses this handler's result, so the
// string is read while it still waits.
int64_t title_request(int32_t, int64_t, int64_t lparam) {
  return g_window->set_title(*reinterpret_cast<const std::string*>(lparam)) ? 1 : 0;
}

// The title setter runs on the script thread and hands its string to the host thread by address; 1
// when the backend took the title.
const WindowServices kWindowServices{
    script_box, [](const std::string& utf8) {
      return static_cast<int32_t>(send_request(kReqTitle, 0, reinterpret_cast<int64_t>(&utf8)));
    }};

// ---- shape and drag area ----

constexpr int32_t kReqShape = kReqWindowUtil + 1;
constexpr int32_t kReqDrag = kReqWindowUtil + 2;

// Scripts give runs in client coordinates under the menu bar: a copy of each run moves down by the
// bar's height and the shape grows by it, so a run at y 0 under a 20-high bar lands at y 20.
int64_t shape_request(int32_t, int64_t, int64_t lparam) {
  const auto& runs = *reinterpret_cast<const std::vector<platform::ShapeRun>*>(lparam);
  int top = menu::menu_client_top(g_state->menu);  // runs are in client coordinates
  std::vector<platform::ShapeRun> moved(runs);
  for (platform::ShapeRun& r : moved) r.y += top;
  return g_window->set_shape(moved.data(), static_cast<int>(moved.size()), g_state->client_width,
                             g_state->client_height + top)
             ? 1
             : 0;
}

int64_t drag_request(int32_t, int64_t, int64_t) {
  g_window->set_drag_test(gfx::drag_hit);
  return 1;
}

// Whether shaping matters is asked of the backend directly; the shape and the drag test go through
// requests to the host thread.
const gfx::ShapeServices kShapeServices{[] { return g_window->interactive(); },
                                        [](const std::vector<platform::ShapeRun>& runs) {
                                          send_request(kReqShape, 0,
                                                       reinterpret_cast<int64_t>(&runs));
                                        },
                                        [] { send_request(kReqDrag); }};

// ---- the cursor ----

struct ClipArgs {
  // Sent by address from the script thread's stack; right and bottom are exclusive.
  bool on;
  int32_t left, top, right, bottom;
};

// One handler for kReqCursor..kReqCursorLast: offset 0 sets the cursor, 1 clips, 2 warps, and any
// other offset does nothing but still returns 1.
int64_t cursor_request(int32_t number, int64_t wparam, int64_t lparam) {
  switch (number - kReqCursor) {
    case 0: g_window->set_cursor(static_cast<int>(wparam)); break;
    case 1: {
      const auto* a = reinterpret_cast<const ClipArgs*>(lparam);
      if (!a) return 0;
      // Cut to the page; nothing left frees the cursor.
      int32_t l = std::max(a->left, 0), t = std::max(a->top, 0);
      // On a 640x480 page, {-10, 5, 700, 300} becomes 0, 5, 640, 300, a 640x295 rectangle; {700,
      // 0, 800, 10} leaves r 640 below l 700 and frees the cursor.
      int32_t r = std::min(a->right, gfx::page_width()),
              b = std::min(a->bottom, gfx::page_height());
      platform::FrameRect fr{l, t, r - l, b - t};
      g_window->clip_cursor(a->on && r > l && b > t ? &fr : nullptr);
      break;
    }
    case 2: g_window->warp_cursor(static_cast<int>(wparam), static_cast<int>(lparam)); break;
  }
  return 1;
}

const input::CursorOps kCursorOps{
    [](int32_t cursor) { send_request(kReqCursor, cursor); },
    [](bool on, int32_t left, int32_t top, int32_t right, int32_t bottom) {
      ClipArgs a{on, left, top, right, bottom};
      send_request(kReqCursor + 1, 0, reinterpret_cast<int64_t>(&a));
    },
    [](int32_t x, int32_t y) {
      // x and y travel as wparam and lparam.
      send_request(kReqCursor + 2, x, y);
      // The pointer is there at once for the scripts, as it is for the window.
      if (!input::replaying()) input::apply({platform::EventKind::MouseMove, x, y, {}, x, y});
    }};

// ---- full screen and the desktop ----

int64_t full_screen_request(int32_t, int64_t on, int64_t) {
  // switch_full_screen pauses the scripts around the backend's switch and updates the host's flag
  // only on success.
  return switch_full_screen(*g_state, on != 0);
}

// Installed as the display's switch; the backend's result as 1 or 0.
int32_t full_screen_switch(int32_t on) { return g_window->set_full_screen(on != 0) ? 1 : 0; }

// fullscreen reads the host's flag; set_fullscreen goes through the request so the switch runs on
// the host thread; the sizes are the desktop as read at install.
struct WindowDisplayInfo final : DisplayInfo {
  int32_t fullscreen() override { return g_state->full_screen.load() ? 1 : 0; }
  int32_t set_fullscreen(int32_t on) override {
    return static_cast<int32_t>(send_request(kReqFullScreen, on));
  }
  int32_t screen_width() override { return g_desktop[0]; }
  int32_t screen_height() override { return g_desktop[1]; }
  int32_t screen_depth() override { return g_desktop[2]; }
};
WindowDisplayInfo g_display_info;

// ---- native libraries ----

// Request 200: wparam points to the seven words of the host record; 0.
int64_t host_info_request(int32_t, int64_t wparam, int64_t) {
  // A zero wparam is skipped; the result is 0 either way.
  if (wparam) native_host_info(reinterpret_cast<uint32_t*>(wparam));
  return 0;
}

}  // namespace

// The globals come first because every handler reads them, and each request's handler is set
// before the service that sends it.
void install_window_services(platform::Backend* backend, HostState* host, DebugLog* log) {
  g_window = backend;
  g_state = host;
  g_log = log;
  set_request_handler(kReqTitle, title_request);
  set_window_services(&kWindowServices);
  set_request_handler(kReqShape, shape_request);
  set_request_handler(kReqDrag, drag_request);
  gfx::set_shape_services(&kShapeServices);
  for (int32_t n = kReqCursor; n <= kReqCursorLast; ++n) set_request_handler(n, cursor_request);
  input::set_cursor_ops(&kCursorOps);
  set_request_handler(kReqFullScreen, full_screen_request);
  set_full_screen_switch(full_screen_switch);
  // Screen queries of the scripts need a desktop (the null backend has none).
  if (backend->desktop_mode(g_desktop[0], g_desktop[1], g_desktop[2]))
    set_display_info(&g_display_info);
  set_request_handler(kReqHostInfo, host_info_request);
}

// Services go before handlers, so scripts stop sending first; the backend's drag test is cleared
// too.
void remove_window_services() {
  set_window_services(nullptr);
  gfx::set_shape_services(nullptr);
  g_window->set_drag_test(nullptr);
  input::set_cursor_ops(nullptr);
  set_full_screen_switch(nullptr);
  set_display_info(nullptr);
  for (int32_t n : {kReqTitle, kReqShape, kReqDrag, int32_t(kReqFullScreen), int32_t(kReqHostInfo)})
    set_request_handler(n, nullptr);
  for (int32_t n = kReqCursor; n <= kReqCursorLast; ++n) set_request_handler(n, nullptr);
}

}  // namespace zav::host
