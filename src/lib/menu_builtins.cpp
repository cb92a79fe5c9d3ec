// The menu table keeps the fields menus need in fixed nodes linked by index,
// as scripts build it item by item. Marks set before the bar is built are
// kept in the node, so menu_build shows them (a node never built has no
// window item to carry them).
#include "menu_builtins.h"

#include <cstring>
#include <utility>

#include "text_arg.h"
#include "vm/builtin.h"

namespace zav {
namespace {

struct MenuNode {
  bool in_use = false;
  bool built = false;  // placed on the window's bar by the last menu_build
  int32_t id = 0;
  int32_t group = 0;
  char text[kMenuTextBytes] = {};
  int next = 0;  // next sibling, 0 = none (the root is nobody's sibling)
  int child = 0;
  bool enabled = true;
  bool checked = false;
  bool radio = false;
};

MenuNode g_nodes[kMenuNodes];
const MenuWindow* g_window = nullptr;

void clear_table() {
  for (MenuNode& n : g_nodes) n = MenuNode{};
  g_nodes[0].in_use = true;
}

struct TableInit {
  TableInit() { clear_table(); }
} g_table_init;

// Depth first from `at`: the node, its children, then its next sibling.
int find_from(int at, int32_t id) {
  for (; at; at = g_nodes[at].next) {
    if (g_nodes[at].id == id) return at;
    if (int c = find_from(g_nodes[at].child, id)) return c;
  }
  return 0;
}
// The node with `id`: 0 is the root; -1 when absent.
int find_node(int32_t id) {
  if (id == 0) return 0;
  int n = find_from(g_nodes[0].child, id);
  return n ? n : -1;
}

void clear_subtree(int n) {
  for (int c = g_nodes[n].child; c;) {
    int next = g_nodes[c].next;
    clear_subtree(c);
    c = next;
  }
  g_nodes[n] = MenuNode{};
}

menu::MenuItems build_items(int first) {
  menu::MenuItems items;
  for (int n = first; n; n = g_nodes[n].next) {
    const MenuNode& node = g_nodes[n];
    menu::MenuItem it;
    it.id = node.id;
    it.text = node.text;
    it.group = node.group;
    it.enabled = node.enabled;
    it.checked = node.checked;
    it.radio = node.radio;
    it.children = build_items(node.child);
    items.push_back(std::move(it));
  }
  return items;
}

void mark_built(int first) {
  for (int n = first; n; n = g_nodes[n].next) {
    g_nodes[n].built = true;
    mark_built(g_nodes[n].child);
  }
}

// Copies the text, cut at 63 bytes without splitting a double-byte pair.
void set_text(MenuNode& node, const std::string& s) {
  size_t len = 0;
  while (len < s.size() && len < kMenuTextBytes - 1) {
    uint8_t c = static_cast<uint8_t>(s[len]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    size_t step = lead ? 2 : 1;
    if (len + step > kMenuTextBytes - 1 || len + step > s.size()) break;
    len += step;
  }
  std::memcpy(node.text, s.data(), len);
  node.text[len] = 0;
}

}  // namespace

void set_menu_window(const MenuWindow* window) { g_window = window; }

menu::MenuItems menu_table_items() { return build_items(g_nodes[0].child); }

namespace bi {

int32_t menu_init(Addr) {
  clear_table();
  return 1;
}

int32_t menu_add(Addr args) {
  int32_t parent_id = arg_i32(args, 0);
  int32_t id = arg_i32(args, 1);
  Addr text = arg_u32(args, 2);
  int32_t group = arg_i32(args, 3);
  std::string s;
  if (id == 0 || !text_arg(text, s)) return 0;
  if (id > 0 && find_node(id) >= 0) return 0;
  int parent = find_node(parent_id);
  if (parent < 0) return 0;
  int free_node = 0;
  for (int n = 1; n < kMenuNodes && !free_node; ++n)
    if (!g_nodes[n].in_use) free_node = n;
  if (!free_node) return 0;
  MenuNode& node = g_nodes[free_node];
  node = MenuNode{};
  node.in_use = true;
  node.id = id;
  node.group = group;
  set_text(node, s);
  int* link = &g_nodes[parent].child;
  while (*link) link = &g_nodes[*link].next;
  *link = free_node;
  return 1;
}

int32_t menu_del(Addr args) {
  int32_t id = arg_i32(args, 0);
  if (id == 0) return menu_init(args);
  int n = find_node(id);
  if (n < 0) return 0;
  // Unlink it from its parent's child list or its previous sibling.
  for (int p = 0; p < kMenuNodes; ++p) {
    if (!g_nodes[p].in_use) continue;
    if (g_nodes[p].child == n) g_nodes[p].child = g_nodes[n].next;
    if (g_nodes[p].next == n) g_nodes[p].next = g_nodes[n].next;
  }
  clear_subtree(n);
  return 1;
}

int32_t menu_build(Addr) {
  for (MenuNode& n : g_nodes) n.built = false;
  mark_built(g_nodes[0].child);
  if (g_window) g_window->build(menu_table_items());
  return 1;
}

int32_t menu_enable(Addr args) {
  int n = find_node(arg_i32(args, 0));
  if (n <= 0) return 0;
  bool on = arg_i32(args, 1) != 0;
  g_nodes[n].enabled = on;
  if (g_window && g_nodes[n].built) g_window->enable(g_nodes[n].id, on);
  return 1;
}

int32_t menu_check(Addr args) {
  int n = find_node(arg_i32(args, 0));
  if (n <= 0) return 0;
  bool on = arg_i32(args, 1) != 0;
  g_nodes[n].checked = on;
  g_nodes[n].radio = false;
  if (g_window && g_nodes[n].built) g_window->check(g_nodes[n].id, on);
  return 1;
}

int32_t menu_radio(Addr args) {
  int32_t id = arg_i32(args, 0);
  int n = find_node(id);
  if (n <= 0) return 0;
  // The group's range: its lowest and highest id among the nodes in use.
  const int32_t group = g_nodes[n].group;
  int32_t first = id, last = id;
  for (int k = 1; k < kMenuNodes; ++k) {
    const MenuNode& o = g_nodes[k];
    if (!o.in_use || o.group != group) continue;
    if (o.id < first) first = o.id;
    if (o.id > last) last = o.id;
  }
  // The same marks in the table: the siblings in range lose theirs.
  int parent = 0;
  for (int p = 0; p < kMenuNodes; ++p)
    for (int c = g_nodes[p].in_use ? g_nodes[p].child : 0; c; c = g_nodes[c].next)
      if (c == n) parent = p;
  for (int c = g_nodes[parent].child; c; c = g_nodes[c].next)
    if (g_nodes[c].id >= first && g_nodes[c].id <= last) g_nodes[c].checked = false;
  g_nodes[n].checked = true;
  g_nodes[n].radio = true;
  if (g_window && g_nodes[n].built) g_window->radio(id, first, last);
  return 1;
}

int32_t menu_draw(Addr) { return g_window ? g_window->draw() : 0; }

int32_t menu_get(Addr) { return menu::take_menu_command(); }

}  // namespace bi
}  // namespace zav
