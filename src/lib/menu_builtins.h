// The menu_ built-ins: a table of 64 nodes that scripts fill (node 0 is the
// root, always in use), turned into the window's menu bar by menu_build.
// The table lives here; the bar belongs to the host thread, which installs
// a MenuWindow to receive the built bar and the item changes.
#pragma once

#include <cstdint>

#include "lib/menu.h"
#include "vm/arena.h"

namespace zav {

constexpr int kMenuNodes = 64;
constexpr int kMenuTextBytes = 64;  // with the terminator

// What the window does for the menu built-ins (host thread behind each).
struct MenuWindow {
  void (*build)(menu::MenuItems items);
  int32_t (*draw)();  // 1 when the window has a menu
  // An item of the bar changed; `first`/`last` are a radio item's range.
  void (*enable)(int32_t id, bool on);
  void (*check)(int32_t id, bool on);
  void (*radio)(int32_t id, int32_t first, int32_t last);
};
// nullptr: built menus go nowhere and menu_draw gives 0.
void set_menu_window(const MenuWindow* window);

// The table as menu_build would build it now (for tests and the host).
menu::MenuItems menu_table_items();

namespace bi {
int32_t menu_init(Addr args);    // -> 1, the table cleared to the root
int32_t menu_add(Addr args);     // parent id, id, p text, group -> 1 or 0
int32_t menu_del(Addr args);     // id -> 1 or 0 (0 clears everything)
int32_t menu_build(Addr args);   // -> 1
int32_t menu_enable(Addr args);  // id, flag -> 1 or 0
int32_t menu_check(Addr args);   // id, flag -> 1 or 0
int32_t menu_radio(Addr args);   // id -> 1 or 0
int32_t menu_draw(Addr args);    // -> 1 when the window has a menu
int32_t menu_get(Addr args);     // -> the chosen command id, then 0
}  // namespace bi

}  // namespace zav
