// The menu bar on the SDL window: drawn with the debug window's face over the
// window surface, and the mouse and Escape handed to the menu's tracking.
#include <SDL.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "font.h"
#include "menu.h"
#include "sdl_internal.h"
#include "window.h"

namespace zav::platform {
namespace {

// Pixel size handed to font_open; it is also the floor of the bar's line height, so the layout
// keeps a usable height when the face reports less or no face opened (font_line_height then gives
// 0).
constexpr int kFontPixels = 12;
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kEdge = 0x808080;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGrey = 0x909090;
constexpr uint32_t kHotFace = 0x3366CC;
constexpr uint32_t kHotText = 0xFFFFFF;

// The attached bar, owned by the caller; null when detached, and every entry point below checks it
// before use.
MenuBar* g_bar = nullptr;
bool g_font = false;  // the bar holds the shared face open
// Client area size without the bar's rows; window_menu_changed adds window_client_top back when it
// sizes the window.
int g_client_w = 0, g_client_h = 0;
// Scratch pixels reused by every blit, so only one area is painted at a time.
std::vector<uint32_t> g_pixels;

// Installed as the bar's text_width: labels are CP932, while text_width decodes UTF-8.
int cp932_width(const std::string& cp932) { return text_width(cp932_to_utf8(cp932)); }

// Drawing and event tracking happen only while a bar is attached, present and shown.
bool drawn() { return g_bar && g_bar->present && g_bar->shown; }

// Draws `w` x `h` pixels made by `paint` at (x, y) of the window surface.
template <typename Paint>
void blit(SDL_Surface* target, int x, int y, int w, int h, Paint paint) {
  if (w <= 0 || h <= 0) return;
  // The area starts filled with kFace, so painters draw only what differs; the count is formed in
  // size_t before int w times h could overflow.
  g_pixels.assign(static_cast<size_t>(w) * h, kFace);
  TextTarget t{g_pixels.data(), w, w, h, 0, 0, w, h};
  paint(t);
  // The surface wraps g_pixels without owning it, and SDL_BlitSurface converts to the target's
  // format; if creation fails the area is skipped.
  SDL_Surface* source =
      SDL_CreateRGBSurfaceWithFormatFrom(g_pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
  SDL_Rect at{x, y, w, h};
  if (source) SDL_BlitSurface(source, nullptr, target, &at);
  SDL_FreeSurface(source);
}

void draw_label(TextTarget& t, int x, int y, const std::string& cp932, uint32_t rgb) {
  // menu_label transforms the CP932 text before it is converted to UTF-8 for the face.
  draw_text(t, x, y, cp932_to_utf8(menu_label(cp932)), rgb);
}

// Two strokes of 3-pixel-tall columns: a short one falling over 3 columns from cx-4, then a long
// one rising over 5 columns from cx-1.
void draw_tick(TextTarget& t, int cx, int cy, uint32_t rgb) {
  for (int i = 0; i < 3; ++i) fill_rect(t, cx - 4 + i, cy + i - 1, 1, 3, rgb);
  for (int i = 0; i < 5; ++i) fill_rect(t, cx - 1 + i, cy + 1 - i, 1, 3, rgb);
}

// Points of the 7x7 square with dx²+dy² at most 10 form the disc: (3,1) gives 10 and is drawn, the
// corner (3,2) gives 13 and is not.
void draw_bullet(TextTarget& t, int cx, int cy, uint32_t rgb) {
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      if (dx * dx + dy * dy <= 10) fill_rect(t, cx + dx, cy + dy, 1, 1, rgb);
}

// Columns shrink by 2 pixels from left to right, each centred on cy: 7 tall at cx-2 down to 1 at
// cx+1, so the point faces right.
void draw_arrow(TextTarget& t, int cx, int cy, uint32_t rgb) {
  for (int i = 0; i < 4; ++i) fill_rect(t, cx - 2 + i, cy - 3 + i, 1, 7 - 2 * i, rgb);
}

void draw_bar(SDL_Surface* target) {
  const MenuBar& bar = *g_bar;
  int h = menu_bar_height(bar);
  std::vector<MenuRect> rects = layout_menu_bar(bar);
  // The strip spans the full target width; rects are taken to line up index by index with
  // bar.items.
  blit(target, 0, 0, target->w, h, [&](TextTarget& t) {
    fill_rect(t, 0, h - 1, t.width, 1, 0xD0D0D0);
    for (size_t i = 0; i < rects.size(); ++i) {
      const MenuItem& it = bar.items[i];
      // A title is lit while its menu is the first open one.
      bool hot = !bar.open.empty() && bar.open[0] == static_cast<int>(i);
      const MenuRect& r = rects[i];
      if (hot) fill_rect(t, r.x, r.y, r.w, r.h - 1, kHotFace);
      uint32_t ink = hot ? kHotText : it.enabled ? kText : kGrey;
      draw_label(t, r.x + kMenuBarPadX, r.y + kMenuBarPadY, it.text, ink);
    }
  });
}

// Row rectangles come in window coordinates and are shifted into the area's; `hot` is the row
// index to light, and a value matching no row lights none.
void draw_popup(SDL_Surface* target, const MenuPopup& p, int hot) {
  const MenuRect& b = p.box;
  blit(target, b.x, b.y, b.w, b.h, [&](TextTarget& t) {
    // The whole box is filled with the edge colour and then all but a 1-pixel border is painted
    // over.
    fill_rect(t, 0, 0, b.w, b.h, kEdge);
    fill_rect(t, 1, 1, b.w - 2, b.h - 2, 0xFAFAFA);
    int line = g_bar->metrics.line_height;
    for (size_t i = 0; i < p.rows.size(); ++i) {
      const MenuItem& it = (*p.items)[i];
      MenuRect r = p.rows[i];
      r.x -= b.x;
      r.y -= b.y;
      // Separators get only a line across their middle: no highlight, mark or label.
      if (it.separator()) {
        fill_rect(t, r.x + 2, r.y + r.h / 2, r.w - 4, 1, 0xC0C0C0);
        continue;
      }
      bool lit = static_cast<int>(i) == hot;
      if (lit) fill_rect(t, r.x, r.y, r.w, r.h, kHotFace);
      uint32_t ink = lit ? kHotText : it.enabled ? kText : kGrey;
      int cy = r.y + r.h / 2;
      // Checked radio or group items show a bullet, other checked items a tick, both centred in
      // the mark column.
      if (it.checked) {
        if (it.radio || it.group)
          draw_bullet(t, r.x + kMenuMarkWidth / 2, cy, ink);
        else
          draw_tick(t, r.x + kMenuMarkWidth / 2, cy, ink);
      }
      draw_label(t, r.x + kMenuMarkWidth, r.y + (r.h - line) / 2, it.text, ink);
      // Items that open a submenu get the arrow at their right end.
      if (it.popup()) draw_arrow(t, r.x + r.w - kMenuArrowWidth / 2, cy, ink);
    }
  });
}

}  // namespace

// The sizes are stored even when `bar` is null. g_font records whether this attach got a reference
// to the shared face, so menu_detach releases only what was taken.
void menu_attach(MenuBar* bar, int client_w, int client_h) {
  g_bar = bar;
  g_client_w = client_w;
  g_client_h = client_h;
  if (!bar) return;
  g_font = font_open(kFontPixels);
  bar->metrics.line_height = std::max(kFontPixels, font_line_height());
  bar->metrics.text_width = cp932_width;
}

void menu_detach() {
  if (g_font) font_close();
  g_font = false;
  g_bar = nullptr;
}

// Every popup but the last lights the row whose submenu is open, open[k+1]; the last lights the
// row under tracking, bar->hot. With two popups, the first lights open[1] and the second bar->hot.
void menu_draw_over(SDL_Surface* target) {
  if (!drawn() || !target) return;
  draw_bar(target);
  std::vector<MenuPopup> popups = layout_menu_popups(*g_bar, target->w, target->h);
  for (size_t k = 0; k < popups.size(); ++k) {
    int hot = k + 1 < popups.size() ? g_bar->open[k + 1] : g_bar->hot;
    draw_popup(target, popups[k], hot);
  }
}

int window_client_top() { return g_bar ? menu_client_top(*g_bar) : 0; }

// The client height excludes the bar: a 640x500 window under a 20-row bar keeps a 640x480 client.
void client_size_changed(int window_w, int window_h) {
  g_client_w = window_w;
  g_client_h = window_h - window_client_top();
}

// When the bar's rows change, the window is resized so the client area keeps its size; in full
// screen the size stays and only the repaint happens.
void window_menu_changed() {
  SDL_Window* w = main_window();
  if (!w || !g_bar) return;
  if (!g_bar->full_screen) SDL_SetWindowSize(w, g_client_w, g_client_h + window_client_top());
  window_paint();
}

MenuResult menu_sdl_event(const SDL_Event& e) {
  if (!drawn()) return {};
  int w = 0, h = 0;
  // Tracking gets the window size so its layout matches the one drawn.
  SDL_GetWindowSize(main_window(), &w, &h);
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN: return menu_mouse_down(*g_bar, w, h, e.button.x, e.button.y);
    case SDL_MOUSEBUTTONUP: return menu_mouse_up(*g_bar, w, h, e.button.x, e.button.y);
    case SDL_MOUSEMOTION: return menu_mouse_move(*g_bar, w, h, e.motion.x, e.motion.y);
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_ESCAPE) return menu_escape(*g_bar);
      // The open menu keeps the keys to itself.
      return MenuResult{!g_bar->open.empty(), false, 0};
    default: return {};
  }
}

}  // namespace zav::platform
