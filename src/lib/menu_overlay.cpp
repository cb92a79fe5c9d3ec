/*
 * Draws the menu bar and its open pop-ups with the window's painter, and hands the window's
 * overlay input to the menu's mouse and key handlers. set_metrics installs a measurer that turns
 * the cp932 texts into UTF-8 before the window measures them, so the layout code works on cp932
 * alone. paint draws the bar, then lays out the pop-ups from `open` on every call and draws them
 * outermost first, so deeper ones lie on top. input does nothing while the overlay is hidden and
 * otherwise maps each event kind onto one menu function.
 */
#include "menu_overlay.h"

#include <vector>

#include "base/text.h"

namespace zav::menu {
namespace {

// The face, border, normal and disabled ink, and the highlighted row's face and ink.
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kEdge = 0x808080;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGrey = 0x909090;
constexpr uint32_t kHotFace = 0x3366CC;
constexpr uint32_t kHotText = 0xFFFFFF;

// The window measures UTF-8; the menu's texts are cp932.
int (*g_measure)(const std::string& utf8) = nullptr;
int cp932_width(const std::string& cp932) {
  return g_measure ? g_measure(cp932_to_utf8(cp932)) : 0;
}

// menu_label works on the cp932 bytes, so the "&" marks and tab are handled before the text is
// converted for the painter.
void draw_label(platform::Painter& p, int x, int y, const std::string& cp932, uint32_t rgb) {
  p.text(x, y, cp932_to_utf8(menu_label(cp932)), rgb);
}

// Two strokes of 1x3 columns: three stepping down from cx-4, then five stepping up from cx-1,
// forming a tick around (cx, cy).
void draw_tick(platform::Painter& p, int cx, int cy, uint32_t rgb) {
  for (int i = 0; i < 3; ++i) p.fill(cx - 4 + i, cy + i - 1, 1, 3, rgb);
  for (int i = 0; i < 5; ++i) p.fill(cx - 1 + i, cy + 1 - i, 1, 3, rgb);
}

// A disc of the points within a squared radius of 10 in a 7x7 square; the rows at dy = -3 and 3
// keep only dx -1..1.
void draw_bullet(platform::Painter& p, int cx, int cy, uint32_t rgb) {
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx)
      if (dx * dx + dy * dy <= 10) p.fill(cx + dx, cy + dy, 1, 1, rgb);
}

// Four columns of height 7, 5, 3, 1, each one pixel right and one lower, a right-pointing triangle
// from cx-2 to cx+1.
void draw_arrow(platform::Painter& p, int cx, int cy, uint32_t rgb) {
  for (int i = 0; i < 4; ++i) p.fill(cx - 2 + i, cy - 3 + i, 1, 7 - 2 * i, rgb);
}

// rects has one entry per bar item, so index i names the same item in both; the item whose pop-up
// is open (open[0]) is highlighted one pixel short so the bottom line stays visible.
void draw_bar(platform::Painter& p, const MenuBar& bar, int window_w) {
  int h = menu_bar_height(bar);
  std::vector<MenuRect> rects = layout_menu_bar(bar);
  p.begin_area(0, 0, window_w, h, kFace);
  p.fill(0, h - 1, window_w, 1, 0xD0D0D0);
  for (size_t i = 0; i < rects.size(); ++i) {
    const MenuItem& it = bar.items[i];
    bool hot = !bar.open.empty() && bar.open[0] == static_cast<int>(i);
    const MenuRect& r = rects[i];
    if (hot) p.fill(r.x, r.y, r.w, r.h - 1, kHotFace);
    uint32_t ink = hot ? kHotText : it.enabled ? kText : kGrey;
    draw_label(p, r.x + kMenuBarPadX, r.y + kMenuBarPadY, it.text, ink);
  }
  p.end_area();
}

// The box is filled with the edge colour and then inset by one pixel, leaving a one-pixel border;
// rows come in window pixels and are moved to the box's origin.
void draw_popup(platform::Painter& p, const MenuBar& bar, const MenuPopup& popup, int hot) {
  const MenuRect& b = popup.box;
  p.begin_area(b.x, b.y, b.w, b.h, kFace);
  p.fill(0, 0, b.w, b.h, kEdge);
  p.fill(1, 1, b.w - 2, b.h - 2, 0xFAFAFA);
  int line = bar.metrics.line_height;
  for (size_t i = 0; i < popup.rows.size(); ++i) {
    const MenuItem& it = (*popup.items)[i];
    MenuRect r = popup.rows[i];
    r.x -= b.x;
    r.y -= b.y;
    // A separator is a one-pixel line at mid-height, inset two pixels each side, and is never
    // highlighted.
    if (it.separator()) {
      p.fill(r.x + 2, r.y + r.h / 2, r.w - 4, 1, 0xC0C0C0);
      continue;
    }
    // A hot value of -1 matches no row.
    bool lit = static_cast<int>(i) == hot;
    if (lit) p.fill(r.x, r.y, r.w, r.h, kHotFace);
    uint32_t ink = lit ? kHotText : it.enabled ? kText : kGrey;
    int cy = r.y + r.h / 2;
    if (it.checked) {
      // A checked item in a group shows a bullet even when it was not marked radio; an unchecked
      // one shows no mark.
      if (it.radio || it.group)
        draw_bullet(p, r.x + kMenuMarkWidth / 2, cy, ink);
      else
        draw_tick(p, r.x + kMenuMarkWidth / 2, cy, ink);
    }
    // Centred in the row: a row 20 high with a line height of 16 puts the text 2 pixels down.
    draw_label(p, r.x + kMenuMarkWidth, r.y + (r.h - line) / 2, it.text, ink);
    if (it.popup()) draw_arrow(p, r.x + r.w - kMenuArrowWidth / 2, cy, ink);
  }
  p.end_area();
}

}  // namespace

// When the window gives no measurer, text_width stays nullptr rather than pointing at cp932_width,
// which would only give 0.
void MenuOverlay::set_metrics(const platform::TextMetrics& metrics) {
  g_measure = metrics.text_width;
  bar_.metrics.line_height = metrics.line_height;
  bar_.metrics.text_width = metrics.text_width ? cp932_width : nullptr;
}

void MenuOverlay::paint(platform::Painter& painter, int window_w, int window_h) {
  if (!visible()) return;
  draw_bar(painter, bar_, window_w);
  std::vector<MenuPopup> popups = layout_menu_popups(bar_, window_w, window_h);
  for (size_t k = 0; k < popups.size(); ++k) {
    // Pop-up k highlights the row whose sub-menu is open when a deeper pop-up exists, else the
    // hovered row; with open = {2, 4}, pop-up 0 lights row 4 and pop-up 1 lights bar.hot.
    int hot = k + 1 < popups.size() ? bar_.open[k + 1] : bar_.hot;
    draw_popup(painter, bar_, popups[k], hot);
  }
}

platform::OverlayResult MenuOverlay::input(const platform::OverlayInput& in, int w, int h) {
  // A hidden menu returns an empty result, so the window gets every event.
  if (!visible()) return {};
  MenuResult r;
  switch (in.kind) {
    case platform::OverlayInput::MouseDown: r = menu_mouse_down(bar_, w, h, in.x, in.y); break;
    case platform::OverlayInput::MouseUp: r = menu_mouse_up(bar_, w, h, in.x, in.y); break;
    case platform::OverlayInput::MouseMove: r = menu_mouse_move(bar_, w, h, in.x, in.y); break;
    case platform::OverlayInput::Escape: r = menu_escape(bar_); break;
    // The open menu keeps the keys to itself.
    case platform::OverlayInput::OtherKey: r.consumed = !bar_.open.empty(); break;
    case platform::OverlayInput::MenuKey: r = menu_key(bar_, MenuKey::Toggle); break;
    case platform::OverlayInput::Left: r = menu_key(bar_, MenuKey::Left); break;
    case platform::OverlayInput::Right: r = menu_key(bar_, MenuKey::Right); break;
    case platform::OverlayInput::Up: r = menu_key(bar_, MenuKey::Up); break;
    case platform::OverlayInput::Down: r = menu_key(bar_, MenuKey::Down); break;
    case platform::OverlayInput::Enter: r = menu_key(bar_, MenuKey::Enter); break;
  }
  return {r.consumed, r.repaint, r.command};
}

}  // namespace zav::menu
