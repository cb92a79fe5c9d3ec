// The main window's menu bar, drawn by ourselves: the items the menu
// built-ins build, their layout in the window, which item a point falls on,
// the open pop-ups and the full-screen auto-hide. Free of any toolkit, so the
// host and the tests use it headless; the window draws it and feeds it the
// mouse through its overlay (menu_overlay.h). All of it lives on the host
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace zav::menu {

struct MenuItem {
  int32_t id = 0;
  std::string text;  // cp932; "-" is a separator
  bool enabled = true;
  bool checked = false;
  bool radio = false;              // a checked item shows a bullet instead of a tick
  int32_t group = 0;               // non-zero: a radio item of that group
  std::vector<MenuItem> children;  // non-empty: a pop-up

  bool separator() const { return text == "-"; }
  bool popup() const { return !children.empty(); }
};
using MenuItems = std::vector<MenuItem>;

// The last menu command id (0 = none since the last read): written by the
// host thread, read by menu_get on a script thread.
inline std::atomic<int32_t> g_last_menu_command{0};
inline int32_t take_menu_command() { return g_last_menu_command.exchange(0); }

// The bar the window starts with: one item, id 40005, a single space.
constexpr int32_t kPlaceholderMenuId = 40005;
MenuItems placeholder_menu();

// Depth first, a node before its children before its next sibling; the first
// match wins (negative ids may repeat). nullptr when absent.
MenuItem* find_menu_item(MenuItems& items, int32_t id);
// The list that holds `id` (its siblings); nullptr when absent.
MenuItems* menu_item_siblings(MenuItems& items, int32_t id);

bool set_menu_enabled(MenuItems& items, int32_t id, bool on);
bool set_menu_checked(MenuItems& items, int32_t id, bool on);
// Among the siblings of `id`, the items whose ids lie in first..last lose
// their mark and `id` gets a bullet. False when `id` is absent.
bool radio_check_menu(MenuItems& items, int32_t id, int32_t first, int32_t last);
// The lowest and highest id of the items of `group`; false when none.
bool menu_group_range(const MenuItems& items, int32_t group, int32_t& first, int32_t& last);
// Before the menu opens: the display-mode item (40003 window, 40004 full
// screen) that is in use gets the bullet, where those items exist.
void mark_display_mode(MenuItems& items, bool full_screen);

// The text as shown: "&" marks the next character's key and is dropped ("&&"
// shows one "&"); a tab, which leads a key name, shows as a wide gap.
std::string menu_label(const std::string& cp932);

// ---- layout, in window pixels ----

struct MenuRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct MenuMetrics {
  int line_height = 0;
  int (*text_width)(const std::string& cp932) = nullptr;
};

constexpr int kMenuBarPadX = 7;  // either side of a bar item's text
constexpr int kMenuBarPadY = 3;  // above and below the bar's line
constexpr int kMenuRowPad = 2;   // above and below a pop-up row's text
constexpr int kMenuSeparatorHeight = 7;
constexpr int kMenuMarkWidth = 18;   // the tick / bullet column
constexpr int kMenuArrowWidth = 18;  // the sub-menu arrow column
constexpr int kMenuBorder = 2;

struct MenuBar {
  MenuMetrics metrics;
  bool present = false;      // the window has a menu at all (`Menu`)
  bool shown = false;        // attached; false while hidden in full screen
  bool full_screen = false;  // the bar lies over the client area's top rows
  MenuItems items;
  // Open pop-ups: open[0] is the bar item, open[k] the row of pop-up k-1
  // whose sub-menu is pop-up k. Empty when the menu is closed.
  std::vector<int> open;
  int hot = -1;  // highlighted row of the deepest pop-up
};

int menu_bar_height(const MenuBar& bar);
// Rows above the client area: the bar's height when it is shown in a window.
int menu_client_top(const MenuBar& bar);
// One rectangle per bar item, left to right on one line.
std::vector<MenuRect> layout_menu_bar(const MenuBar& bar);

struct MenuPopup {
  const MenuItems* items = nullptr;
  MenuRect box;
  std::vector<MenuRect> rows;  // one per item
};
// The open pop-ups, outermost first, placed inside a window of w x h: below
// their bar item, a sub-menu to the right of its row (to the left where the
// right has no room).
std::vector<MenuPopup> layout_menu_popups(const MenuBar& bar, int w, int h);

struct MenuHit {
  enum Kind { None, Bar, Row } kind = None;
  int level = 0;  // Row: which pop-up
  int index = -1;
};
MenuHit menu_hit(const MenuBar& bar, int w, int h, int x, int y);

// ---- the mouse and the keyboard on the menu ----

struct MenuResult {
  bool consumed = false;  // the window underneath does not see the event
  bool repaint = false;   // the bar or a pop-up changed
  int32_t command = 0;    // an item was chosen
};

// A button went down: a bar item opens (or closes) its pop-up; a click
// outside the open pop-ups closes them. A leaf on the bar fires at once.
MenuResult menu_mouse_down(MenuBar& bar, int w, int h, int x, int y);
// Released over an enabled leaf row: that item is chosen and the menu closes.
MenuResult menu_mouse_up(MenuBar& bar, int w, int h, int x, int y);
// Highlights rows, opens sub-menus, and moves between the bar's pop-ups.
MenuResult menu_mouse_move(MenuBar& bar, int w, int h, int x, int y);
// Escape: the deepest pop-up closes.
MenuResult menu_escape(MenuBar& bar);

// The keyboard on the bar. Alt or F10 opens the first bar item (or closes
// the open menu); the arrows move along the bar and the rows, skipping
// separators; Right opens a sub-menu, Left closes one; Enter opens a pop-up
// row or chooses an enabled leaf.
enum class MenuKey { Toggle, Left, Right, Up, Down, Enter };
MenuResult menu_key(MenuBar& bar, MenuKey key);
void menu_close(MenuBar& bar);

// ---- auto-hide in full screen ----

enum class MenuAutoHide { Keep, Show, Hide };
// The cursor at client row y in full screen: on the top row a hidden menu
// shows; below the bar a shown one hides, unless a pop-up is open.
MenuAutoHide menu_auto_hide(const MenuBar& bar, bool auto_hide, int y);

}  // namespace zav::menu
