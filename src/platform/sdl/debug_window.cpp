// The debug output window: a list of lines with both scroll directions and
// buttons: reload (the game's sources compiled and started again), clear and
// close. Closing only hides it; it lives as long as the main window.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/sdl/debug_font.h"
#include "platform/sdl/internal.h"
#include "platform/window.h"

namespace zav::platform {
namespace {

// The layout in pixels: the dialog's units at a 12-pixel gothic face.
constexpr int kWidth = 297, kHeight = 260;
// The list box's outer rectangle, including its one-pixel grey border and the two scroll bars
// along its right and bottom edges.
constexpr SDL_Rect kList{7, 10, 280, 194};
constexpr int kBar = 8;  // scroll bar thickness inside the list
constexpr SDL_Rect kReloadButton{81, 216, 60, 30};
constexpr SDL_Rect kClearButton{153, 216, 60, 30};
constexpr SDL_Rect kCloseButton{225, 216, 60, 30};
constexpr int kFontPixels = 12;

struct Button {
  std::string label;  // without the "&"
  SDL_Keycode key;    // the letter after the "&"
};

// All the window's state lives in the single g_debug; destroy resets it to these defaults, so a
// later create starts empty.
struct DebugWindow {
  SDL_Window* window = nullptr;
  bool visible = false;
  std::vector<std::string> lines;
  // The largest text_width of any line added since the last clear; it only grows, and it sets how
  // far the list can scroll sideways.
  int widest = 0;  // pixels
  int top = 0;     // first line shown
  int left = 0;    // horizontal scroll in pixels
  Button reload, clear, close;
  std::vector<uint32_t> pixels;
  // True only when create's font_open succeeded, so destroy closes the shared face no more times
  // than this window opened it.
  bool font = false;  // this window holds the shared face open
};
DebugWindow g_debug;

// Takes the first '&' out of the label and uses the next character, lowercased, as the key:
// "&Reload" gives "Reload" and 'r'. Without an '&', or with one as the last character, the text is
// kept whole and the key stays 0.
Button button_of(const std::string& text) {
  Button b{text, 0};
  size_t amp = text.find('&');
  if (amp != std::string::npos && amp + 1 < text.size()) {
    b.label = text.substr(0, amp) + text.substr(amp + 1);
    b.key = SDL_tolower(static_cast<unsigned char>(text[amp + 1]));
  }
  return b;
}

// At least 1, so the division in visible_lines and the row step in redraw never use zero.
int line_height() { return std::max(1, font_line_height()); }
// Rows that fit above the horizontal bar; with a line height of 15, (194 - 8) / 15 gives 12.
int visible_lines() { return std::max(1, (kList.h - kBar) / line_height()); }
// Content width, 5 pixels past the widest line to leave room for the 2-pixel text margin; 0 when
// there are no lines, which turns off sideways scrolling.
int extent() { return g_debug.widest ? g_debug.widest + 5 : 0; }

// Keeps the last page full: with 30 lines and 12 visible, top stays within 0..18.
void clamp_scroll() {
  int max_top = std::max(0, static_cast<int>(g_debug.lines.size()) - visible_lines());
  g_debug.top = std::clamp(g_debug.top, 0, max_top);
  int max_left = std::max(0, extent() - (kList.w - kBar));
  g_debug.left = std::clamp(g_debug.left, 0, max_left);
}

void fill(TextTarget& t, SDL_Rect r, uint32_t rgb) { fill_rect(t, r.x, r.y, r.w, r.h, rgb); }

// Draws a grey frame and a light face, then clips text to the face so a long label is cut rather
// than drawn over the frame.
void draw_button(TextTarget& t, SDL_Rect r, const Button& b) {
  fill(t, r, 0x808080);
  fill(t, SDL_Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, 0xE0E0E0);
  t.clip_x0 = r.x + 1;
  t.clip_y0 = r.y + 1;
  t.clip_x1 = r.x + r.w - 1;
  t.clip_y1 = r.y + r.h - 1;
  draw_text(t, r.x + (r.w - text_width(b.label)) / 2, r.y + (r.h - line_height()) / 2, b.label, 0);
}

// Rebuilds the whole image each call and copies it to the window surface; while the window is
// hidden it does nothing, and show redraws instead.
void redraw() {
  if (!g_debug.window || !g_debug.visible) return;
  std::vector<uint32_t>& px = g_debug.pixels;
  px.assign(kWidth * kHeight, 0xF0F0F0);
  TextTarget t{px.data(), kWidth, kWidth, kHeight};
  fill(t, kList, 0x808080);
  SDL_Rect inner{kList.x + 1, kList.y + 1, kList.w - 2 - kBar, kList.h - 2 - kBar};
  fill(t, inner, 0xFFFFFF);
  t.clip_x0 = inner.x;
  t.clip_y0 = inner.y;
  t.clip_x1 = inner.x + inner.w;
  t.clip_y1 = inner.y + inner.h;
  int y = inner.y;
  for (size_t i = g_debug.top; i < g_debug.lines.size() && y < inner.y + inner.h; ++i) {
    draw_text(t, inner.x + 2 - g_debug.left, y, g_debug.lines[i], 0);
    y += line_height();
  }
  // Scroll bars: the thumb shows what part of the whole is in view.
  SDL_Rect hbar{inner.x, inner.y + inner.h, inner.w, kBar};
  SDL_Rect vbar{inner.x + inner.w, inner.y, kBar, inner.h};
  fill(t, hbar, 0xD8D8D8);
  fill(t, vbar, 0xD8D8D8);
  // The thumb width is inner.w squared over extent, at least 8 pixels, and it slides in proportion
  // to left.
  if (extent() > inner.w) {
    int w = std::max(8, inner.w * inner.w / extent());
    fill(t,
         SDL_Rect{hbar.x + (inner.w - w) * g_debug.left / std::max(1, extent() - inner.w),
                  hbar.y + 1, w, kBar - 2},
         0x909090);
  }
  int n = static_cast<int>(g_debug.lines.size());
  if (n > visible_lines()) {
    // With 30 lines, 12 visible and inner.h of 184, the thumb is 184 * 12 / 30 = 73 pixels, and at
    // top 18 it sits 111 pixels down, against the bottom.
    int h = std::max(8, inner.h * visible_lines() / n);
    fill(t,
         SDL_Rect{vbar.x + 1, vbar.y + (inner.h - h) * g_debug.top / (n - visible_lines()),
                  kBar - 2, h},
         0x909090);
  }
  draw_button(t, kReloadButton, g_debug.reload);
  draw_button(t, kClearButton, g_debug.clear);
  draw_button(t, kCloseButton, g_debug.close);

  SDL_Surface* target = SDL_GetWindowSurface(g_debug.window);
  // The surface wraps px directly; its RGB888 format matches the 0x00RRGGBB pixels, and it is
  // freed below on every call.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), kWidth, kHeight, 32,
                                                           kWidth * 4, SDL_PIXELFORMAT_RGB888);
  if (target && source) {
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_UpdateWindowSurface(g_debug.window);
  }
  SDL_FreeSurface(source);
}

void show(bool on) {
  g_debug.visible = on;
  if (on) {
    SDL_ShowWindow(g_debug.window);
    // Must follow setting visible, because redraw skips a hidden window.
    redraw();
  } else {
    SDL_HideWindow(g_debug.window);
  }
}

bool inside(const SDL_Rect& r, int x, int y) {
  SDL_Point p{x, y};
  return SDL_PointInRect(&p, &r);
}

// Steps are relative and clamped afterwards, so an oversized step such as Home's -extent() stops
// at the edge.
void scroll(int lines, int pixels) {
  g_debug.top += lines;
  g_debug.left += pixels;
  clamp_scroll();
  redraw();
}

// The branches are tested in order, so F5 and the reload letter win over clear and close if two
// labels share a letter.
void key(const SDL_Keysym& k, Event& forward, bool& has_forward) {
  if (k.sym == SDLK_F8) {
    forward = Event{EventKind::KeyDown, kKeyF8, 1, {}};  // not a key of the game
    has_forward = true;
  } else if (k.sym == SDLK_F5 || k.sym == g_debug.reload.key) {
    forward = Event{EventKind::Reload, 0, 0, {}};
    has_forward = true;
  } else if (k.sym == g_debug.clear.key) {
    debug_window_clear();
  } else if (k.sym == g_debug.close.key || k.sym == SDLK_ESCAPE) {
    show(false);
  } else if (k.sym == SDLK_UP || k.sym == SDLK_DOWN) {
    scroll(k.sym == SDLK_UP ? -1 : 1, 0);
  } else if (k.sym == SDLK_PAGEUP || k.sym == SDLK_PAGEDOWN) {
    scroll(k.sym == SDLK_PAGEUP ? -visible_lines() : visible_lines(), 0);
  } else if (k.sym == SDLK_LEFT || k.sym == SDLK_RIGHT) {
    scroll(0, k.sym == SDLK_LEFT ? -16 : 16);
  } else if (k.sym == SDLK_HOME || k.sym == SDLK_END) {
    scroll(0, k.sym == SDLK_HOME ? -extent() : extent());
  }
}

// Buttons come first; in the list, a click in the bottom bar pages sideways and one in the right
// bar pages vertically, toward the half of the bar that was hit. The shared corner counts as the
// bottom bar.
void click(int x, int y, Event& forward, bool& has_forward) {
  if (inside(kReloadButton, x, y)) {
    forward = Event{EventKind::Reload, 0, 0, {}};
    has_forward = true;
  } else if (inside(kClearButton, x, y))
    debug_window_clear();
  else if (inside(kCloseButton, x, y))
    show(false);
  else if (y >= kList.y + kList.h - kBar - 1 && inside(kList, x, y))  // the horizontal bar pages
    scroll(0, x < kList.x + kList.w / 2 ? -(kList.w - kBar) : kList.w - kBar);
  else if (x >= kList.x + kList.w - kBar - 1 && inside(kList, x, y))
    scroll(y < kList.y + kList.h / 2 ? -visible_lines() : visible_lines(), 0);
}

}  // namespace

bool is_debug_window(Uint32 id) { return g_debug.window && SDL_GetWindowID(g_debug.window) == id; }

// Returns true for every event type, so the caller treats each event sent here as handled.
bool debug_window_event(const SDL_Event& e, Event& forward, bool& has_forward) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) show(false);
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) redraw();
      return true;
    case SDL_KEYDOWN: key(e.key.keysym, forward, has_forward); return true;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) click(e.button.x, e.button.y, forward, has_forward);
      return true;
    case SDL_MOUSEWHEEL: {
      bool sideways = e.wheel.x != 0 || (SDL_GetModState() & KMOD_SHIFT);
      // Wheel up gives a positive y, so it is negated: one notch up moves top back 3 lines.
      int steps = e.wheel.x != 0 ? e.wheel.x : -e.wheel.y;
      scroll(sideways ? 0 : steps * 3, sideways ? steps * 32 : 0);
      return true;
    }
    default: return true;
  }
}

// A second call does nothing. The window starts hidden, and a missing font does not stop it from
// being created.
bool debug_window_create(const DebugWindowTexts& texts) {
  if (g_debug.window) return true;
  bool font = font_open(kFontPixels);  // without a font the window still lists nothing unreadable
  g_debug.window =
      SDL_CreateWindow(texts.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       kWidth, kHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_UTILITY);
  if (!g_debug.window) {
    // Keeps font opens and closes paired when window creation fails.
    if (font) font_close();
    return false;
  }
  g_debug.font = font;
  g_debug.reload = button_of(texts.reload);
  g_debug.clear = button_of(texts.clear);
  g_debug.close = button_of(texts.close);
  g_debug.visible = false;
  return true;
}

void debug_window_destroy() {
  if (!g_debug.window) return;
  SDL_DestroyWindow(g_debug.window);
  if (g_debug.font) font_close();  // the face is shared: only what create opened
  g_debug = DebugWindow{};
}

bool debug_window_exists() { return g_debug.window != nullptr; }

void debug_window_toggle() {
  if (g_debug.window) show(!g_debug.visible);
}

void debug_window_add(const std::string& utf8) {
  if (!g_debug.window) return;
  int w = text_width(utf8);
  if (w > g_debug.widest) g_debug.widest = w;
  g_debug.lines.push_back(utf8);
  // Set past the end on purpose: clamp_scroll pulls it back to the last full page, for example 30
  // lines and 12 visible give 18.
  g_debug.top = static_cast<int>(g_debug.lines.size());  // the newest line in view
  clamp_scroll();
  redraw();
}

void debug_window_clear() {
  // Works without a window too; redraw then returns at once.
  g_debug.lines.clear();
  g_debug.widest = 0;
  g_debug.top = g_debug.left = 0;
  redraw();
}

int debug_window_line_count() { return static_cast<int>(g_debug.lines.size()); }
int debug_window_widest() { return g_debug.widest; }

}  // namespace zav::platform
