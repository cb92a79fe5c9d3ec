// Pads, cursors and the keyboard's legends on SDL. Pads go through SDL's
// GameController API, so a pad in its database reads the same whatever its
// make; a device it does not know is read as a raw joystick. Pads are named
// by SDL's instance id, which stays the same while the pad is plugged in;
// the input layer gives them script numbers.
#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/internal.h"

namespace zav::platform {
namespace {

constexpr int kMaxOpen = 16;  // devices held open; scripts see the first four

struct OpenPad {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // raw devices only
  Uint8 hat = 0;                     // raw: the hat's last directions
  bool trigger[2] = {false, false};  // controllers: triggers past half way
};
OpenPad g_pads[kMaxOpen];

SDL_Cursor* g_cursors[2] = {nullptr, nullptr};
bool g_focused = true;
bool g_clip_on = false;
FrameRect g_clip;

OpenPad* pad_of(SDL_JoystickID id) {
  for (OpenPad& p : g_pads)
    if (p.id == id && (p.controller || p.joystick)) return &p;
  return nullptr;
}

// Script button bits of the controller's buttons, in the order pads of
// this kind number them on the desktop (A B X Y, shoulders, Back, Start,
// stick presses); the direction pad is 32-35.
int controller_bit(int button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return 0;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 2;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 4;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_BACK: return 6;
    case SDL_CONTROLLER_BUTTON_START: return 7;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 8;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 9;
    // 10 and 11: the triggers, as buttons
    case SDL_CONTROLLER_BUTTON_GUIDE: return 12;
    case SDL_CONTROLLER_BUTTON_MISC1: return 13;
    case SDL_CONTROLLER_BUTTON_PADDLE1: return 14;
    case SDL_CONTROLLER_BUTTON_PADDLE2: return 15;
    case SDL_CONTROLLER_BUTTON_PADDLE3: return 16;
    case SDL_CONTROLLER_BUTTON_PADDLE4: return 17;
    case SDL_CONTROLLER_BUTTON_TOUCHPAD: return 18;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return 32;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return 33;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return 34;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return 35;
    default: return -1;
  }
}

void added(int device_index, void (*push)(const Event&)) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
  if (id < 0 || pad_of(id)) return;
  OpenPad* slot = nullptr;
  for (OpenPad& p : g_pads)
    if (!p.controller && !p.joystick) slot = slot ? slot : &p;
  if (!slot) return;
  *slot = OpenPad{};
  slot->id = id;
  if (SDL_IsGameController(device_index)) slot->controller = SDL_GameControllerOpen(device_index);
  if (!slot->controller) slot->joystick = SDL_JoystickOpen(device_index);
  if (!slot->controller && !slot->joystick) {
    slot->id = -1;
    return;
  }
  Event e;
  e.kind = EventKind::PadAdded;
  e.a = id;
  const char* name = slot->controller ? SDL_GameControllerName(slot->controller)
                                      : SDL_JoystickName(slot->joystick);
  e.text = name ? name : "pad";
  if (!slot->controller) {
    // Its GUID is what a mapping line for gamecontrollerdb.txt starts with.
    char guid[64];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(slot->joystick), guid, sizeof guid);
    e.text +=
        std::string(" (not in the controller database, read as a raw joystick; GUID ") + guid + ")";
  }
  push(e);
}

void removed(SDL_JoystickID id, void (*push)(const Event&)) {
  OpenPad* p = pad_of(id);
  if (!p) return;
  if (p->controller) SDL_GameControllerClose(p->controller);
  if (p->joystick) SDL_JoystickClose(p->joystick);
  *p = OpenPad{};
  Event e;
  e.kind = EventKind::PadRemoved;
  e.a = id;
  push(e);
}

void emit(void (*push)(const Event&), EventKind kind, int32_t id, int32_t b, int32_t c) {
  Event e;
  e.kind = kind;
  e.a = id;
  e.b = b;
  e.c = c;
  push(e);
}

// The user's own mappings, for pads SDL's database lacks: the game folder's
// file, then the user's (SDL_GAMECONTROLLERCONFIG is read by SDL itself).
void load_mappings() {
  SDL_GameControllerAddMappingsFromFile("gamecontrollerdb.txt");
  std::string dir;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    dir = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    dir = std::string(h) + "/.config";
  if (!dir.empty())
    SDL_GameControllerAddMappingsFromFile((dir + "/zav/gamecontrollerdb.txt").c_str());
}

// The two cursors, drawn here: '#' black, '.' white, the rest clear.
const char* const kArrow[] = {
    "#               ", "##              ", "#.#             ", "#..#            ",
    "#...#           ", "#....#          ", "#.....#         ", "#......#        ",
    "#.......#       ", "#........#      ", "#.....#####     ", "#..#..#         ",
    "#.# #..#        ", "##  #..#        ", "#    #..#       ", "     ####       ",
};
const char* const kCross[] = {
    "      ###       ", "      #.#       ", "      #.#       ", "      #.#       ",
    "      #.#       ", "      #.#       ", "#######.####### ", "#..... . .....# ",
    "#######.####### ", "      #.#       ", "      #.#       ", "      #.#       ",
    "      #.#       ", "      #.#       ", "      ###       ", "                ",
};

SDL_Cursor* make_cursor(const char* const* rows, int hot_x, int hot_y) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return nullptr;
  for (int y = 0; y < 16; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < 16; ++x)
      row[x] = rows[y][x] == '#' ? 0xFF000000u : rows[y][x] == '.' ? 0xFFFFFFFFu : 0;
  }
  SDL_Cursor* c = SDL_CreateColorCursor(s, hot_x, hot_y);
  SDL_FreeSurface(s);
  return c;
}

void apply_clip() {
  SDL_Window* w = main_window();
  if (!w) return;
  if (!g_clip_on || !g_focused) {
    SDL_SetWindowMouseRect(w, nullptr);
    return;
  }
  int x0, y0, x1, y1;
  display_page_to_client(g_clip.x, g_clip.y, x0, y0);
  display_page_to_client(g_clip.x + g_clip.w - 1, g_clip.y + g_clip.h - 1, x1, y1);
  int top = window_client_top();
  SDL_Rect r{x0, y0 + top, x1 - x0 + 1, y1 - y0 + 1};
  SDL_SetWindowMouseRect(w, &r);
}

}  // namespace

void input_open() {
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  load_mappings();
  g_cursors[0] = make_cursor(kCross, 7, 7);
  g_cursors[1] = make_cursor(kArrow, 0, 0);
  input_set_cursor(1);
  g_focused = true;
  g_clip_on = false;
}

void input_close() {
  for (OpenPad& p : g_pads) {
    if (p.controller) SDL_GameControllerClose(p.controller);
    if (p.joystick) SDL_JoystickClose(p.joystick);
    p = OpenPad{};
  }
  SDL_SetCursor(SDL_GetDefaultCursor());
  for (SDL_Cursor*& c : g_cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool input_pad_event(const SDL_Event& e, void (*push)(const Event&)) {
  switch (e.type) {
    case SDL_JOYDEVICEADDED: added(e.jdevice.which, push); return true;
    case SDL_JOYDEVICEREMOVED: removed(e.jdevice.which, push); return true;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED: return true;  // the joystick events tell
    case SDL_CONTROLLERAXISMOTION: {
      OpenPad* p = pad_of(e.caxis.which);
      if (!p || !p->controller) return true;
      int axis = e.caxis.axis;
      if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY) {
        emit(push, EventKind::PadAxis, p->id, axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : 1,
             e.caxis.value);
      } else if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ||
                 axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
        int t = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1;
        bool down = e.caxis.value > 16384;
        if (down != p->trigger[t]) emit(push, EventKind::PadButton, p->id, 10 + t, down);
        p->trigger[t] = down;
      }
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      OpenPad* p = pad_of(e.cbutton.which);
      int bit = controller_bit(e.cbutton.button);
      if (p && p->controller && bit >= 0)
        emit(push, EventKind::PadButton, p->id, bit, e.type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    // A controller's joystick reports too: only raw devices are read this way.
    case SDL_JOYAXISMOTION: {
      OpenPad* p = pad_of(e.jaxis.which);
      if (p && p->joystick && e.jaxis.axis < 2)
        emit(push, EventKind::PadAxis, p->id, e.jaxis.axis, e.jaxis.value);
      return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      OpenPad* p = pad_of(e.jbutton.which);
      if (p && p->joystick && e.jbutton.button < 32)
        emit(push, EventKind::PadButton, p->id, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
      return true;
    }
    case SDL_JOYHATMOTION: {
      OpenPad* p = pad_of(e.jhat.which);
      if (!p || !p->joystick || e.jhat.hat != 0) return true;
      static const Uint8 kDirs[4] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};
      for (int k = 0; k < 4; ++k) {
        bool was = p->hat & kDirs[k], now = e.jhat.value & kDirs[k];
        if (was != now) emit(push, EventKind::PadButton, p->id, 32 + k, now);
      }
      p->hat = e.jhat.value;
      return true;
    }
    case SDL_JOYBALLMOTION:
    case SDL_JOYBATTERYUPDATED:
    case SDL_CONTROLLERTOUCHPADDOWN:
    case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP:
    case SDL_CONTROLLERSENSORUPDATE: return true;
    default: return false;
  }
}

void input_focus(bool focused) {
  g_focused = focused;
  apply_clip();
}

bool input_japanese_keyboard() {
  // The key right of P carries @ on a Japanese keyboard, [ on a US one.
  return SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT;
}

void input_set_cursor(int cursor) {
  if (cursor < 0 || cursor > 1) return;
  if (g_cursors[cursor]) SDL_SetCursor(g_cursors[cursor]);
}

void input_clip_cursor(const FrameRect* r) {
  g_clip_on = r && r->w > 0 && r->h > 0;
  if (g_clip_on) g_clip = *r;
  apply_clip();
}

void input_warp_cursor(int x, int y) {
  SDL_Window* w = main_window();
  if (!w) return;
  int cx, cy;
  display_page_to_client(x, y, cx, cy);
  SDL_WarpMouseInWindow(w, cx, cy + window_client_top());
}

}  // namespace zav::platform
