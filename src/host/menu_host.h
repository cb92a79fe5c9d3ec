// The main window's menu bar as the host keeps it: the placeholder bar at
// start, what the menu built-ins ask for (through requests, since the bar
// belongs to the host thread), and showing and hiding it in full screen.
#pragma once

#include <cstdint>

#include "lib/menu.h"
#include "requests.h"
#include "window_proc.h"

namespace zav::host {

// Request numbers of the menu built-ins.
constexpr int32_t kReqMenuBuild = kReqMenu;     // lparam: menu::MenuItems*, taken over
constexpr int32_t kReqMenuDraw = kReqMenu + 1;  // result 1 when the window has a menu
constexpr int32_t kReqMenuItem =
    kReqMenu + 2;  // lparam: MenuItemChange*; 1 when the id is on the bar

enum class MenuChangeKind : int32_t { Enable, Check, Radio };
struct MenuItemChange {
  MenuChangeKind kind = MenuChangeKind::Enable;
  int32_t id = 0;
  int32_t on = 0;               // Enable, Check
  int32_t first = 0, last = 0;  // Radio: the ids whose marks go
};

// `Menu` non-zero: the window starts with the placeholder bar.
void attach_menu(HostState& h);
// The built menu becomes the bar; while the bar is hidden it waits to be
// shown; a window without a menu shows nothing.
void replace_menu(HostState& h, menu::MenuItems items);
// Shows (true) or hides the bar, the window keeping its client size.
void show_menu(HostState& h, bool on);
// The bar is drawn again; false when the window has no menu.
bool draw_menu(HostState& h);
bool change_menu_item(HostState& h, const MenuItemChange& change);

// The cursor at client row y: the full-screen auto-hide.
void menu_cursor_moved(HostState& h, int32_t y);
// The display mode changed: the bar lies over full screen, and with
// `AutoHideMenu` it hides there and comes back in a window.
void menu_display_mode(HostState& h, bool full_screen);

// Serves the menu requests on `h` (nullptr removes the handlers).
void install_menu_requests(HostState* h);

}  // namespace zav::host
