// The main window on SDL: creating it, its events turned into ours (keys,
// mouse, wheel, focus, resizing, drops), and the wake-up other threads post.
#include "platform/window.h"

#include <SDL.h>

#include <atomic>
#include <deque>
#include <thread>

#include "base/text.h"
#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

SDL_Window* g_window = nullptr;
Uint32 g_wake_event = static_cast<Uint32>(-1);
std::atomic<bool> g_wake_pending{false};
decltype(std::this_thread::get_id()) g_host_thread;
std::deque<Event> g_pending;  // one SDL event can make several of ours
bool g_app_active = true;

// Keys that type a control character as well as being pressed, as the
// desktop's keyboard translation types them: Ctrl+Enter a line feed,
// Ctrl+Backspace a delete, Ctrl+letter 1-26. SDL's text input leaves control
// characters out, so they come only from here.
int32_t control_char(SDL_Keycode k, Uint16 mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  if (ctrl && k >= SDLK_a && k <= SDLK_z) return k - SDLK_a + 1;
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return ctrl ? '\n' : '\r';
    case SDLK_BACKSPACE: return ctrl ? 0x7F : 0x08;
    case SDLK_TAB: return ctrl ? 0 : '\t';
    case SDLK_ESCAPE: return 0x1B;
    default: return 0;
  }
}

int32_t button_bit(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 8;
    default: return 0;
  }
}

void push(EventKind kind, int32_t a = 0, int32_t b = 0, std::string text = {}) {
  g_pending.push_back(Event{kind, a, b, std::move(text)});
}
void push_event(const Event& e) { g_pending.push_back(e); }

// The lock keys' toggles, which the keyboard keeps while we do not see it.
void push_locks() {
  SDL_Keymod mod = SDL_GetModState();
  push(EventKind::Locks,
       ((mod & KMOD_CAPS) ? 1 : 0) | ((mod & KMOD_NUM) ? 2 : 0) | ((mod & KMOD_SCROLL) ? 4 : 0));
}

// The pointer at client point (x, y): where it is on the page as well.
void push_move(int32_t x, int32_t y) {
  Event e{EventKind::MouseMove, x, y, {}};
  display_client_to_page(x, y, e.c, e.d);
  g_pending.push_back(e);
}

void window_event(const SDL_WindowEvent& w) {
  switch (w.event) {
    case SDL_WINDOWEVENT_CLOSE: push(EventKind::Close); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      client_size_changed(w.data1, w.data2);
      push(EventKind::Resized, w.data1, w.data2 - window_client_top());
      push(EventKind::Expose);  // the page is fitted to the new size
      break;
    case SDL_WINDOWEVENT_EXPOSED: push(EventKind::Expose); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      // The application is active while any of its windows has the focus;
      // moving between the main and the debug window changes nothing.
      bool active = SDL_GetKeyboardFocus() != nullptr;
      if (active != g_app_active) {
        if (active) push_locks();
        push(EventKind::Activate, active ? 1 : 0);
      }
      g_app_active = active;
      input_focus(SDL_GetKeyboardFocus() == g_window);
      break;
    }
  }
}

// Keys the host took when they went down (their releases are the host's
// too), and whether the text the last of them typed is still to come.
HostKey g_taken[SDL_NUM_SCANCODES] = {};
bool g_swallow_text = false;
bool g_reload_key = false;

// A host chord goes to the host alone: an event of its own, no key and no
// character for the scripts. Full screen switches on the release, as the
// system key's release does elsewhere.
bool take_host_key(const SDL_KeyboardEvent& k) {
  const SDL_Scancode code = k.keysym.scancode;
  HostKey key =
      host_key(code, (k.keysym.mod & KMOD_CTRL) != 0, (k.keysym.mod & KMOD_ALT) != 0, g_reload_key);
  if (key == HostKey::None) {
    if (k.repeat && g_taken[code] != HostKey::None) return true;  // still the host's
    g_taken[code] = HostKey::None;                                // pressed anew: the game's
    return false;
  }
  g_swallow_text = true;
  if (k.repeat) return true;
  g_taken[code] = key;
  switch (key) {
    case HostKey::Screenshot: push(EventKind::Screenshot); break;
    case HostKey::FrameOverlay: push(EventKind::FrameOverlay); break;
    case HostKey::Scale: push(EventKind::ScaleStep); break;
    case HostKey::Reload: push(EventKind::Reload); break;
    case HostKey::FullScreen:
    case HostKey::None: break;
  }
  return true;
}

bool release_host_key(SDL_Scancode code) {
  if (code < 0 || code >= SDL_NUM_SCANCODES || g_taken[code] == HostKey::None) return false;
  if (g_taken[code] == HostKey::FullScreen) push(EventKind::SysKeyUp, code);
  g_taken[code] = HostKey::None;
  return true;
}

// The overlay (the menu bar) sees the mouse and Escape first; what it
// consumes goes no further.
bool overlay_takes(const SDL_Event& e) {
  OverlayResult r = overlay_sdl_event(e);
  if (r.command) push(EventKind::Command, r.command);
  if (r.repaint) {
    overlay_changed();
    window_paint();
  }
  return r.consumed;
}

void translate(const SDL_Event& e) {
  if (overlay_takes(e)) return;
  int top = window_client_top();
  switch (e.type) {
    case SDL_QUIT: push(EventKind::Close); break;
    case SDL_WINDOWEVENT: window_event(e.window); break;
    case SDL_KEYDOWN:
      if (take_host_key(e.key)) break;
      g_swallow_text = false;
      // The key goes down once; held, only its character repeats.
      if (!e.key.repeat) push(EventKind::KeyDown, e.key.keysym.scancode);
      if (int32_t c = control_char(e.key.keysym.sym, e.key.keysym.mod);
          c && !(e.key.keysym.mod & KMOD_ALT))
        push(EventKind::Char, c);
      break;
    case SDL_KEYUP:
      if (release_host_key(e.key.keysym.scancode)) break;
      push(EventKind::KeyUp, e.key.keysym.scancode);
      break;
    case SDL_TEXTINPUT:
      if (g_swallow_text) {  // what a host chord typed
        g_swallow_text = false;
        break;
      }
      for (unsigned char c : utf8_to_cp932(e.text.text)) push(EventKind::Char, c);
      break;
    case SDL_MOUSEBUTTONDOWN:
      // A left press that starts a window drag is no click, whether or not
      // the video driver passes it on after its hit test.
      if (e.button.button == SDL_BUTTON_LEFT && drag_press(e.button.x, e.button.y - top)) break;
      if (int32_t bit = button_bit(e.button.button))
        push(EventKind::MouseDown, bit, e.button.clicks >= 2 ? 1 : 0);
      break;
    case SDL_MOUSEBUTTONUP:
      if (int32_t bit = button_bit(e.button.button)) push(EventKind::MouseUp, bit);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.xrel || e.motion.yrel) push(EventKind::MouseDelta, e.motion.xrel, e.motion.yrel);
      push_move(e.motion.x, e.motion.y - top);
      break;
    case SDL_MOUSEWHEEL: {
      int32_t steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      if (steps) push(EventKind::Wheel, steps * 120);
      break;
    }
    case SDL_DROPBEGIN: push(EventKind::DropBegin); break;
    case SDL_DROPFILE: {
      SDL_Keymod mod = SDL_GetModState();
      push(EventKind::DropFile, (mod & KMOD_SHIFT) ? 1 : 0, (mod & KMOD_CTRL) ? 1 : 0,
           e.drop.file ? e.drop.file : "");
      SDL_free(e.drop.file);
      break;
    }
    default:
      if (input_pad_event(e, push_event)) break;
      if (e.type == g_wake_event) {
        g_wake_pending.store(false);
        push(EventKind::Wake);
      }
  }
}

Uint32 window_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

}  // namespace

SDL_Window* main_window() { return g_window; }

bool video_init(std::string& error) {
  // The host handles SIGINT, SIGTERM and SIGHUP itself (quit without asking).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Closing the window is its own event; a quit event only comes from signals.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  x11_catch_errors();
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = SDL_GetError();
    return false;
  }
  g_wake_event = SDL_RegisterEvents(1);
  g_host_thread = std::this_thread::get_id();
  return true;
}

void video_quit() {
  g_pending.clear();
  SDL_Quit();
}

bool window_create(const WindowSpec& params, std::string& error) {
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_INPUT_FOCUS | SDL_WINDOW_ALLOW_HIGHDPI;
  if (params.title.empty()) flags |= SDL_WINDOW_BORDERLESS;
  if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
  const int scale = std::max(1, params.scale);
  const int client_w = params.width * scale, client_h = params.height * scale;
  overlay_attach(params.overlay, client_w, client_h);
  g_window = SDL_CreateWindow(params.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              client_w, client_h + window_client_top(), flags);
  if (!g_window) {
    error = SDL_GetError();
    overlay_detach();
    return false;
  }
  // Watched from the moment it exists: the window may be destroyed from
  // outside while the renderer is still being made.
  x11_watch_window(g_window);
  if (!display_open(g_window, params.width, params.height, error)) {
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    overlay_detach();
    return false;
  }
  SDL_SetWindowMinimumSize(g_window, std::max(1, params.width / 4), std::max(1, params.height / 4));
  SDL_EventState(SDL_DROPFILE, params.accept_drops ? SDL_ENABLE : SDL_DISABLE);
  SDL_EventState(SDL_DROPBEGIN, params.accept_drops ? SDL_ENABLE : SDL_DISABLE);
  g_reload_key = params.reload_key;
  SDL_RaiseWindow(g_window);
  SDL_StartTextInput();
  input_open();
  push_locks();
  window_paint();
  return true;
}

void window_destroy() {
  if (g_window) input_close();
  display_close();
  if (g_window) {
    SDL_DestroyWindow(g_window);
    x11_window_destroyed();
  }
  g_window = nullptr;
  overlay_detach();
}

void window_paint() { display_render(); }

bool next_event(Event& out, int timeout_ms) {
  for (;;) {
    if (!g_pending.empty()) {
      out = std::move(g_pending.front());
      g_pending.pop_front();
      return true;
    }
    if (g_window && x11_window_gone()) {
      push(EventKind::Close);  // destroyed from outside: a close request
      continue;
    }
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, timeout_ms)) return false;
    timeout_ms = 0;  // what is already queued, without waiting again
    Uint32 id = window_of(e);
    if (id && is_debug_window(id)) {
      Event forward;
      bool has_forward = false;
      debug_window_event(e, forward, has_forward);
      if (has_forward) g_pending.push_back(forward);
      // Only the focus matters to the host: it decides the application's activation.
      bool focus = e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                 e.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
      if (!focus) continue;
    }
    translate(e);
  }
}

void wake() {
  if (g_wake_event == static_cast<Uint32>(-1) || g_wake_pending.exchange(true)) return;
  SDL_Event e{};
  e.type = g_wake_event;
  if (SDL_PushEvent(&e) <= 0) g_wake_pending.store(false);
}

bool work_area(int& width, int& height) {
  int display = g_window ? SDL_GetWindowDisplayIndex(g_window) : 0;
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(std::max(0, display), &r) != 0) return false;
  width = r.w;
  height = r.h - window_client_top();
  // The frame the window manager puts around the window, once there is one.
  int top = 0, left = 0, bottom = 0, right = 0;
  if (g_window && SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) == 0) {
    width -= left + right;
    height -= top + bottom;
  }
  return width > 0 && height > 0;
}

bool set_client_size(int width, int height) {
  if (!g_window || display_full_screen()) return false;
  const int display = std::max(0, SDL_GetWindowDisplayIndex(g_window));
  SDL_SetWindowSize(g_window, width, height + window_client_top());
  SDL_SetWindowPosition(g_window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  return true;
}

bool desktop_mode(int& width, int& height, int& depth) {
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
  width = m.w;
  height = m.h;
  depth = SDL_BITSPERPIXEL(m.format);
  return true;
}

BoxAnswer message_box(const std::string& caption, const std::string& text, BoxButtons buttons) {
  SDL_MessageBoxButtonData data[2];
  int count = 0;
  auto add = [&](Uint32 flags, int id, const char* label) {
    data[count++] = SDL_MessageBoxButtonData{flags, id, label};
  };
  switch (buttons) {
    case BoxButtons::Ok:
      add(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
          static_cast<int>(BoxAnswer::Ok), "OK");
      break;
    case BoxButtons::OkCancel:
      add(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, static_cast<int>(BoxAnswer::Ok), "OK");
      add(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, static_cast<int>(BoxAnswer::Cancel), "Cancel");
      break;
    case BoxButtons::RetryCancel:
      add(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, static_cast<int>(BoxAnswer::Retry), "Retry");
      add(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, static_cast<int>(BoxAnswer::Cancel), "Cancel");
      break;
  }
  bool owned = g_window && std::this_thread::get_id() == g_host_thread;
  SDL_MessageBoxData box{
      0, owned ? g_window : nullptr, caption.c_str(), text.c_str(), count, data, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return BoxAnswer::Unshown;
  if (pressed < 0) return BoxAnswer::Cancel;
  return static_cast<BoxAnswer>(pressed);
}

}  // namespace zav::platform
