/*
 * Models a drawn menu bar: a tree of MenuItems and a MenuBar whose `open` lists the open bar item,
 * then the row opened in each pop-up. Its `hot` is the lit row of the deepest pop-up. The layout
 * functions recompute bar and pop-up rectangles from the text metrics on every call. menu_hit uses
 * them to map a point to a bar item or pop-up row. The mouse, key and escape handlers change
 * `open` and `hot` and return a MenuResult: whether the event was consumed, whether to repaint,
 * and any chosen command id.
 */
#include "menu.h"

#include <algorithm>

namespace zav::menu {
namespace {

constexpr int32_t kWindowedId = 40003;
constexpr int32_t kFullScreenId = 40004;

// Depth-first with each item before its children, so with duplicate ids the first in that order
// wins. `owner` receives the list that holds the match.
MenuItem* find_in(MenuItems& items, int32_t id, MenuItems** owner) {
  for (MenuItem& it : items) {
    if (it.id == id) {
      if (owner) *owner = &items;
      return &it;
    }
    if (MenuItem* found = find_in(it.children, id, owner)) return found;
  }
  return nullptr;
}

// `any` says whether first and last hold a value yet. Example: ids 12, 10 and 15 in the group give
// 10..15. Without a match both are left untouched.
void group_range(const MenuItems& items, int32_t group, int32_t& first, int32_t& last, bool& any) {
  for (const MenuItem& it : items) {
    if (it.group == group) {
      first = any ? std::min(first, it.id) : it.id;
      last = any ? std::max(last, it.id) : it.id;
      any = true;
    }
    group_range(it.children, group, first, last, any);
  }
}

int text_width(const MenuBar& bar, const std::string& text) {
  // Without a text_width callback every label measures 0.
  return bar.metrics.text_width ? bar.metrics.text_width(menu_label(text)) : 0;
}

int row_height(const MenuBar& bar, const MenuItem& it) {
  return it.separator() ? kMenuSeparatorHeight : bar.metrics.line_height + 2 * kMenuRowPad;
}

// A pop-up of `items` with its top-left corner as near (x, y) as the window allows.
MenuPopup place_popup(const MenuBar& bar, const MenuItems& items, int x, int y, int w, int h) {
  MenuPopup p;
  p.items = &items;
  int text = 0, height = 0;
  for (const MenuItem& it : items) {
    text = std::max(text, text_width(bar, it.text));
    height += row_height(bar, it);
  }
  // Border, check-mark column, widest label and arrow column. The clamps keep the box inside the w
  // × h window; a box larger than the window is pinned to 0.
  p.box.w = 2 * kMenuBorder + kMenuMarkWidth + text + kMenuArrowWidth;
  p.box.h = 2 * kMenuBorder + height;
  p.box.x = std::max(0, std::min(x, w - p.box.w));
  p.box.y = std::max(0, std::min(y, h - p.box.h));
  int row_y = p.box.y + kMenuBorder;
  for (const MenuItem& it : items) {
    int rh = row_height(bar, it);
    // Rows stack down from the inner top border, each as wide as the inside of the box.
    p.rows.push_back({p.box.x + kMenuBorder, row_y, p.box.w - 2 * kMenuBorder, rh});
    row_y += rh;
  }
  return p;
}

// The deepest pop-up's items, or nullptr when the menu is closed.
const MenuItems* deepest_items(const MenuBar& bar, int w, int h) {
  // Lays out every open pop-up only to take the last one.
  std::vector<MenuPopup> popups = layout_menu_popups(bar, w, h);
  return popups.empty() ? nullptr : popups.back().items;
}

}  // namespace

// "&&" becomes one "&", a single "&" is dropped (a trailing one too) and a tab becomes four
// spaces. Example: "&Open\tCtrl+O" gives "Open    Ctrl+O".
std::string menu_label(const std::string& cp932) {
  // Neither "&" nor a tab is ever the second byte of a double-byte character.
  std::string out;
  for (size_t i = 0; i < cp932.size(); ++i) {
    char c = cp932[i];
    if (c == '&') {
      if (i + 1 < cp932.size() && cp932[i + 1] == '&') out += cp932[++i];
    } else if (c == '\t') {
      out.append(4, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

MenuItems placeholder_menu() {
  MenuItem it;
  it.id = kPlaceholderMenuId;
  it.text.assign(1, ' ');  // a literal here trips a false -Wrestrict of GCC 12
  return {it};
}

MenuItem* find_menu_item(MenuItems& items, int32_t id) { return find_in(items, id, nullptr); }

// nullptr when no item has the id.
MenuItems* menu_item_siblings(MenuItems& items, int32_t id) {
  MenuItems* owner = nullptr;
  find_in(items, id, &owner);
  return owner;
}

bool set_menu_enabled(MenuItems& items, int32_t id, bool on) {
  MenuItem* it = find_menu_item(items, id);
  if (it) it->enabled = on;
  return it != nullptr;
}

bool set_menu_checked(MenuItems& items, int32_t id, bool on) {
  MenuItem* it = find_menu_item(items, id);
  if (it) it->checked = on;
  return it != nullptr;
}

// Only the target's own siblings whose ids lie in [first, last] are unchecked. Items in that range
// elsewhere in the tree keep their marks.
bool radio_check_menu(MenuItems& items, int32_t id, int32_t first, int32_t last) {
  MenuItems* owner = nullptr;
  MenuItem* target = find_in(items, id, &owner);
  if (!target) return false;
  for (MenuItem& s : *owner)
    if (s.id >= first && s.id <= last) s.checked = false;
  target->checked = true;
  target->radio = true;
  return true;
}

// When no item is in the group, false is returned and first and last are left as they were.
bool menu_group_range(const MenuItems& items, int32_t group, int32_t& first, int32_t& last) {
  bool any = false;
  group_range(items, group, first, last, any);
  return any;
}

// Makes the windowed and full-screen items a radio pair that shows the current mode. It runs
// before a bar item's pop-up opens.
void mark_display_mode(MenuItems& items, bool full_screen) {
  int32_t in_use = full_screen ? kFullScreenId : kWindowedId;
  int32_t other = full_screen ? kWindowedId : kFullScreenId;
  if (radio_check_menu(items, in_use, kWindowedId, kFullScreenId)) return;
  // Only the other item exists: it no longer tells the truth.
  if (MenuItem* it = find_menu_item(items, other)) it->checked = false;
}

int menu_bar_height(const MenuBar& bar) { return bar.metrics.line_height + 2 * kMenuBarPadY; }

int menu_client_top(const MenuBar& bar) {
  // The bar takes no client space when absent, hidden or in full screen.
  return bar.present && bar.shown && !bar.full_screen ? menu_bar_height(bar) : 0;
}

std::vector<MenuRect> layout_menu_bar(const MenuBar& bar) {
  std::vector<MenuRect> rects;
  int x = 0, h = menu_bar_height(bar);
  // Items are laid left to right from x = 0 with no wrapping, so the row can run past the window.
  for (const MenuItem& it : bar.items) {
    int w = text_width(bar, it.text) + 2 * kMenuBarPadX;
    rects.push_back({x, 0, w, h});
    x += w;
  }
  return rects;
}

// open[0] indexes bar.items and each later entry indexes the previous pop-up's rows. A bad index
// or a leaf ends the chain, so there can be fewer pop-ups than entries.
std::vector<MenuPopup> layout_menu_popups(const MenuBar& bar, int w, int h) {
  std::vector<MenuPopup> popups;
  if (bar.open.empty() || bar.open[0] < 0 || bar.open[0] >= static_cast<int>(bar.items.size()))
    return popups;
  const MenuItem& top = bar.items[bar.open[0]];
  if (!top.popup()) return popups;
  MenuRect anchor = layout_menu_bar(bar)[bar.open[0]];
  popups.push_back(place_popup(bar, top.children, anchor.x, anchor.y + anchor.h, w, h));
  for (size_t k = 1; k < bar.open.size(); ++k) {
    const MenuPopup& parent = popups.back();
    int row = bar.open[k];
    if (row < 0 || row >= static_cast<int>(parent.items->size())) break;
    const MenuItem& it = (*parent.items)[row];
    if (!it.popup()) break;
    // A sub-pop-up goes right of its parent, its first row level with the row that opened it.
    MenuPopup sub = place_popup(bar, it.children, parent.box.x + parent.box.w,
                                parent.rows[row].y - kMenuBorder, w, h);
    // The test uses the unclamped right edge; on overflow the pop-up moves to the parent's left
    // and place_popup clamps it again.
    if (parent.box.x + parent.box.w + sub.box.w > w)  // no room on the right
      sub = place_popup(bar, it.children, parent.box.x - sub.box.w,
                        parent.rows[row].y - kMenuBorder, w, h);
    popups.push_back(std::move(sub));
  }
  return popups;
}

MenuHit menu_hit(const MenuBar& bar, int w, int h, int x, int y) {
  if (!bar.present || !bar.shown) return {};
  std::vector<MenuPopup> popups = layout_menu_popups(bar, w, h);
  // Deepest first, since later pop-ups are drawn over earlier ones. A point in a box but on no row
  // is a Row hit with index -1.
  for (int level = static_cast<int>(popups.size()) - 1; level >= 0; --level) {
    const MenuPopup& p = popups[level];
    if (!p.box.contains(x, y)) continue;
    for (size_t i = 0; i < p.rows.size(); ++i)
      if (p.rows[i].contains(x, y)) return {MenuHit::Row, level, static_cast<int>(i)};
    return {MenuHit::Row, level, -1};  // the border
  }
  // Bar hits are limited to the strip of the bar's height; a point past the last item is a Bar hit
  // with index -1.
  if (y < 0 || y >= menu_bar_height(bar) || x < 0 || x >= w) return {};
  std::vector<MenuRect> items = layout_menu_bar(bar);
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].contains(x, y)) return {MenuHit::Bar, 0, static_cast<int>(i)};
  return {MenuHit::Bar, 0, -1};
}

void menu_close(MenuBar& bar) {
  bar.open.clear();
  bar.hot = -1;
}

MenuResult menu_mouse_down(MenuBar& bar, int w, int h, int x, int y) {
  MenuResult r;
  MenuHit hit = menu_hit(bar, w, h, x, y);
  // Read before menu_close empties `open`.
  bool was_open = !bar.open.empty();
  if (hit.kind == MenuHit::None) {
    // A click elsewhere only closes the menu.
    menu_close(bar);
    r.consumed = r.repaint = was_open;
    return r;
  }
  r.consumed = true;
  if (hit.kind == MenuHit::Row) return r;  // rows act when the button comes up
  // A click on the bar item already open only closes it.
  bool same = was_open && bar.open[0] == hit.index;
  menu_close(bar);
  r.repaint = was_open;
  if (hit.index < 0 || same) return r;
  MenuItem& it = bar.items[hit.index];
  // A disabled item or separator leaves the menu closed, repainting only if it was open.
  if (!it.enabled || it.separator()) return r;
  if (!it.popup()) {
    r.command = it.id;
    return r;
  }
  mark_display_mode(bar.items, bar.full_screen);
  bar.open = {hit.index};
  r.repaint = true;
  return r;
}

MenuResult menu_mouse_up(MenuBar& bar, int w, int h, int x, int y) {
  MenuResult r;
  MenuHit hit = menu_hit(bar, w, h, x, y);
  // A release over the bar counts as consumed even with the menu closed.
  r.consumed = !bar.open.empty() || hit.kind == MenuHit::Bar;
  if (hit.kind != MenuHit::Row || hit.index < 0) return r;
  // hit.level indexes the same layout menu_hit built, since nothing changed in between.
  const MenuItem& it = (*layout_menu_popups(bar, w, h)[hit.level].items)[hit.index];
  // Releasing on a disabled row or a sub-menu row does nothing and leaves the menu open.
  if (!it.enabled || it.separator() || it.popup()) return r;
  r.command = it.id;
  menu_close(bar);
  r.repaint = true;
  return r;
}

MenuResult menu_mouse_move(MenuBar& bar, int w, int h, int x, int y) {
  MenuResult r;
  MenuHit hit = menu_hit(bar, w, h, x, y);
  if (bar.open.empty()) {
    r.consumed = hit.kind == MenuHit::Bar;
    return r;
  }
  r.consumed = true;
  // Copies kept only to decide whether a repaint is needed.
  std::vector<int> open = bar.open;
  int hot = bar.hot;
  if (hit.kind == MenuHit::Bar && hit.index >= 0 && hit.index != bar.open[0]) {
    // Sliding along the bar moves the open pop-up with the cursor.
    const MenuItem& it = bar.items[hit.index];
    // Only an enabled bar item with a pop-up takes over; a leaf leaves the current pop-up open.
    if (it.enabled && it.popup()) {
      bar.open = {hit.index};
      bar.hot = -1;
    }
  } else if (hit.kind == MenuHit::Row && hit.index >= 0) {
    // Hovering a row at level L drops every deeper pop-up: open keeps L + 1 entries. Example: open
    // {2, 4, 1} with the cursor on row 3 of level 0 becomes {2}, then {2, 3} if that row has
    // children.
    bar.open.resize(hit.level + 1);
    bar.hot = hit.index;
    // After the resize the deepest pop-up is the one at hit.level. Hovering a sub-menu row opens
    // it at once and unlights it.
    const MenuItem& it = (*deepest_items(bar, w, h))[hit.index];
    if (it.enabled && it.popup()) {
      bar.open.push_back(hit.index);
      bar.hot = -1;
    }
  } else {
    bar.hot = -1;
  }
  r.repaint = open != bar.open || hot != bar.hot;
  return r;
}

MenuResult menu_escape(MenuBar& bar) {
  MenuResult r;
  if (bar.open.empty()) return r;
  // Closes one level; with only the bar item open the menu closes entirely. hot is cleared, not
  // set back to the parent row.
  bar.open.pop_back();
  bar.hot = -1;
  r.consumed = r.repaint = true;
  return r;
}

namespace {

// The items of the deepest open pop-up, from the items alone; nullptr when
// the open bar item is a leaf.
const MenuItems* open_items(const MenuBar& bar) {
  // Follows the same chain as layout_menu_popups without any geometry. An empty pop-up also gives
  // nullptr.
  if (bar.open.empty() || bar.open[0] < 0 || bar.open[0] >= static_cast<int>(bar.items.size()))
    return nullptr;
  const MenuItems* items = &bar.items[bar.open[0]].children;
  for (size_t k = 1; k < bar.open.size(); ++k) {
    int row = bar.open[k];
    if (row < 0 || row >= static_cast<int>(items->size()) || !(*items)[row].popup()) break;
    items = &(*items)[row].children;
  }
  return items->empty() ? nullptr : items;
}

// The next row from `from` in direction `step` that is not a separator,
// wrapping; -1 when there is none.
int next_row(const MenuItems& items, int from, int step) {
  int n = static_cast<int>(items.size());
  // A negative `from` starts just before the first row going down, or just after the last going
  // up.
  if (from < 0) from = step > 0 ? -1 : n;
  for (int k = 1; k <= n; ++k) {
    // The double modulo keeps the index in 0..n-1 when it goes negative: n = 3, from = 0, step -1
    // gives 2. With n = 0 or only separators the loop finds nothing.
    int i = ((from + step * k) % n + n) % n;
    if (!items[i].separator()) return i;
  }
  return -1;
}

// Opens bar item `index` with its first row lit.
void open_bar_item(MenuBar& bar, int index) {
  mark_display_mode(bar.items, bar.full_screen);
  bar.open = {index};
  const MenuItems* rows = open_items(bar);
  bar.hot = rows ? next_row(*rows, -1, 1) : -1;
}

}  // namespace

// Toggle opens the first bar item or closes the menu. Every other key acts only while a menu is
// open, and then it is consumed and repainted even when nothing changes.
MenuResult menu_key(MenuBar& bar, MenuKey key) {
  MenuResult r;
  if (!bar.present || !bar.shown || bar.items.empty()) return r;
  if (key == MenuKey::Toggle) {
    if (bar.open.empty())
      open_bar_item(bar, 0);
    else
      menu_close(bar);
    r.consumed = r.repaint = true;
    return r;
  }
  if (bar.open.empty()) return r;
  r.consumed = r.repaint = true;
  const MenuItems* rows = open_items(bar);
  const int bar_n = static_cast<int>(bar.items.size());
  // The lit row of the deepest pop-up; null when the open bar item is a leaf or nothing is lit.
  const MenuItem* lit = rows && bar.hot >= 0 ? &(*rows)[bar.hot] : nullptr;
  switch (key) {
    case MenuKey::Up:
    case MenuKey::Down:
      if (rows) bar.hot = next_row(*rows, bar.hot, key == MenuKey::Down ? 1 : -1);
      break;
    case MenuKey::Right:
      if (lit && lit->enabled && lit->popup()) {
        bar.open.push_back(bar.hot);
        bar.hot = next_row(lit->children, -1, 1);
      } else {
        // Right on a row without a sub-menu moves to the next bar item, wrapping; bar_n is at
        // least 1 because of the empty check above.
        open_bar_item(bar, (bar.open[0] + 1) % bar_n);
      }
      break;
    case MenuKey::Left:
      if (bar.open.size() > 1) {
        // Leaving a sub-pop-up lights the row that opened it again.
        bar.hot = bar.open.back();
        bar.open.pop_back();
      } else {
        open_bar_item(bar, (bar.open[0] + bar_n - 1) % bar_n);
      }
      break;
    case MenuKey::Enter:
      if (lit) {
        if (!lit->enabled) break;
        if (lit->popup()) {
          bar.open.push_back(bar.hot);
          bar.hot = next_row(lit->children, -1, 1);
          break;
        }
        r.command = lit->id;
      } else {
        // With nothing lit, Enter chooses the bar item itself, but only an enabled leaf.
        const MenuItem& top = bar.items[bar.open[0]];
        if (rows || !top.enabled || top.separator()) break;
        r.command = top.id;
      }
      // Reached only when a command was chosen, so the menu closes with it.
      menu_close(bar);
      break;
    case MenuKey::Toggle: break;
  }
  return r;
}

MenuAutoHide menu_auto_hide(const MenuBar& bar, bool auto_hide, int y) {
  // Auto-hide applies only in full screen. A hidden bar shows when the pointer reaches y <= 0. A
  // shown bar hides when no menu is open and the pointer is at or below the bar's height.
  if (!auto_hide || !bar.present || !bar.full_screen) return MenuAutoHide::Keep;
  if (!bar.shown) return y <= 0 ? MenuAutoHide::Show : MenuAutoHide::Keep;
  if (bar.open.empty() && y >= menu_bar_height(bar)) return MenuAutoHide::Hide;
  return MenuAutoHide::Keep;
}

}  // namespace zav::menu
