/*
 * Keeps the window's menu bar in HostState and serves the menu built-ins. Their MenuWindow
 * callbacks pass items or changes by pointer through send_request, and menu_request applies them
 * on the host thread to the HostState given to install_menu_requests. Changes to the items or the
 * bar's visibility first close any open menu with menu::menu_close. A visible bar's changes reach
 * the window through h.side->menu_changed().
 */
#include "menu_host.h"

#include <utility>

#include "lib/menu_builtins.h"

namespace zav::host {
namespace {

HostState* g_menu_host = nullptr;

void changed(HostState& h) {
  if (h.side) h.side->menu_changed();
}

// Answers 0 when no host is installed, for a null lparam, or for a number that is not a menu
// request.
int64_t menu_request(int32_t number, int64_t, int64_t lparam) {
  if (!g_menu_host) return 0;
  switch (number) {
    case kReqMenuBuild:
      if (!lparam) return 0;
      // The items are moved out of the object lparam points at, which leaves the sender's copy
      // moved-from.
      replace_menu(*g_menu_host, std::move(*reinterpret_cast<menu::MenuItems*>(lparam)));
      return 1;
    case kReqMenuDraw: return draw_menu(*g_menu_host) ? 1 : 0;
    case kReqMenuItem:
      return lparam &&
             change_menu_item(*g_menu_host, *reinterpret_cast<const MenuItemChange*>(lparam));
    default: return 0;
  }
}

// The menu built-ins' window: each change crosses to the host thread.
void send_change(MenuChangeKind kind, int32_t id, int32_t on, int32_t first, int32_t last) {
  MenuItemChange c{kind, id, on, first, last};
  send_request(kReqMenuItem, 0, reinterpret_cast<int64_t>(&c));
}

const MenuWindow kMenuWindow{
    [](menu::MenuItems items) {
      send_request(kReqMenuBuild, 0, reinterpret_cast<int64_t>(&items));
    },
    [] { return static_cast<int32_t>(send_request(kReqMenuDraw)); },
    [](int32_t id, bool on) { send_change(MenuChangeKind::Enable, id, on, 0, 0); },
    [](int32_t id, bool on) { send_change(MenuChangeKind::Check, id, on, 0, 0); },
    [](int32_t id, int32_t first, int32_t last) {
      // Radio always sends on=1. first and last bound the ids whose marks are cleared.
      send_change(MenuChangeKind::Radio, id, 1, first, last);
    }};

}  // namespace

void attach_menu(HostState& h) {
  h.menu.present = h.config.menu != 0;
  h.menu.shown = h.menu.present;
  // Without `Menu` the items are empty and present is false, so replace_menu, show_menu, draw_menu
  // and menu_display_mode do nothing.
  h.menu.items = h.menu.present ? menu::placeholder_menu() : menu::MenuItems{};
  menu::menu_close(h.menu);
}

void replace_menu(HostState& h, menu::MenuItems items) {
  if (!h.menu.present) return;
  menu::menu_close(h.menu);
  h.menu.items = std::move(items);
  // A hidden bar keeps the new items without a redraw; they appear when show_menu makes the bar
  // visible.
  if (h.menu.shown) changed(h);
}

void show_menu(HostState& h, bool on) {
  if (!h.menu.present || h.menu.shown == on) return;
  menu::menu_close(h.menu);
  h.menu.shown = on;
  changed(h);
}

bool draw_menu(HostState& h) {
  if (!h.menu.present) return false;
  if (h.menu.shown) changed(h);
  return true;
}

bool change_menu_item(HostState& h, const MenuItemChange& c) {
  menu::MenuItems& items = h.menu.items;
  switch (c.kind) {
    case MenuChangeKind::Enable: return menu::set_menu_enabled(items, c.id, c.on != 0);
    case MenuChangeKind::Check: return menu::set_menu_checked(items, c.id, c.on != 0);
    case MenuChangeKind::Radio: return menu::radio_check_menu(items, c.id, c.first, c.last);
  }
  return false;
}

void menu_cursor_moved(HostState& h, int32_t y) {
  switch (menu::menu_auto_hide(h.menu, h.config.auto_hide_menu != 0, y)) {
    case menu::MenuAutoHide::Show: show_menu(h, true); break;
    case menu::MenuAutoHide::Hide: show_menu(h, false); break;
    case menu::MenuAutoHide::Keep: break;
  }
}

void menu_display_mode(HostState& h, bool full_screen) {
  if (!h.menu.present || h.menu.full_screen == full_screen) return;
  h.menu.full_screen = full_screen;
  menu::menu_close(h.menu);
  // Without AutoHideMenu the shown flag is kept. With it, full screen hides the bar and a window
  // shows it, and the window is notified either way.
  if (h.config.auto_hide_menu) h.menu.shown = !full_screen;
  changed(h);
}

void install_menu_requests(HostState* h) {
  g_menu_host = h;
  set_menu_window(h ? &kMenuWindow : nullptr);
  // Every number from kReqMenu to kReqMenuLast gets the same handler, which dispatches on the
  // number.
  for (int32_t n = kReqMenu; n <= kReqMenuLast; ++n)
    set_request_handler(n, h ? menu_request : nullptr);
}

}  // namespace zav::host
