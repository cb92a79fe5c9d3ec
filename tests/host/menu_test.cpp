// The menu bar apart from any window: its items, where they are drawn,
// which one a point falls on, the open pop-ups and the full-screen auto-hide.
#include "lib/menu.h"

#include <gtest/gtest.h>

namespace zav::test {
namespace {

using namespace menu;

MenuItem item(int32_t id, std::string text, std::vector<MenuItem> children = {}) {
  MenuItem it;
  it.id = id;
  it.text = std::move(text);
  it.children = std::move(children);
  return it;
}

MenuItem radio(int32_t id, int32_t group) {
  MenuItem it = item(id, "r" + std::to_string(id));
  it.group = group;
  return it;
}

// Every byte 6 pixels wide, lines 12 high: bar 18 high, pop-up rows 16.
int fixed_width(const std::string& s) { return static_cast<int>(s.size()) * 6; }

// File(&F) [open 1, -, recent >[a 11, b 12], quit 40001]  Mode [40003, 40004]  Go 7  Off 8
MenuBar sample_bar() {
  MenuBar bar;
  bar.metrics = {12, fixed_width};
  bar.present = bar.shown = true;
  bar.items = {item(100, "File(&F)",
                    {item(1, "Open"), item(2, "-"),
                     item(3, "Recent", {item(11, "a"), item(12, "b")}), item(40001, "Quit")}),
               item(200, "Mode", {item(40003, "Window"), item(40004, "Full screen")}),
               item(7, "Go"), item(8, "Off")};
  bar.items[3].enabled = false;
  return bar;
}

// ---- the items ----

TEST(MenuModelTest, PlaceholderIsOneBlankItem) {
  MenuItems p = placeholder_menu();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].id, 40005);
  EXPECT_EQ(p[0].text, " ");
  EXPECT_TRUE(p[0].enabled);
  EXPECT_FALSE(p[0].popup());
}

TEST(MenuModelTest, LookupIsDepthFirstAndTheFirstMatchWins) {
  MenuItems items = {item(1, "a", {item(-1, "inner")}), item(-1, "outer")};
  ASSERT_NE(find_menu_item(items, -1), nullptr);
  EXPECT_EQ(find_menu_item(items, -1)->text, "inner");
  EXPECT_EQ(find_menu_item(items, 99), nullptr);
  EXPECT_FALSE(set_menu_enabled(items, 99, false));
  EXPECT_TRUE(set_menu_enabled(items, -1, false));
  EXPECT_FALSE(items[0].children[0].enabled);
  EXPECT_TRUE(items[1].enabled);
  EXPECT_TRUE(set_menu_checked(items, 1, true));
  EXPECT_TRUE(items[0].checked);
  EXPECT_TRUE(set_menu_checked(items, 1, false));
  EXPECT_FALSE(items[0].checked);
}

TEST(MenuModelTest, RadioMarksOneOfItsRangeAmongItsSiblings) {
  // 5 is outside the range; 21 is of the group but in another pop-up.
  MenuItems items = {item(1, "p", {radio(10, 1), radio(11, 1), radio(12, 1), item(5, "x")}),
                     item(2, "q", {radio(21, 1)})};
  items[0].children[3].checked = true;
  items[1].children[0].checked = true;
  int32_t first = 0, last = 0;
  ASSERT_TRUE(menu_group_range(items, 1, first, last));
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 21);
  EXPECT_FALSE(menu_group_range(items, 9, first, last));

  ASSERT_TRUE(radio_check_menu(items, 11, first, last));
  ASSERT_TRUE(radio_check_menu(items, 12, first, last));
  const MenuItems& p = items[0].children;
  EXPECT_FALSE(p[0].checked);
  EXPECT_FALSE(p[1].checked);
  EXPECT_TRUE(p[2].checked);
  EXPECT_TRUE(p[2].radio);
  EXPECT_TRUE(p[3].checked);                  // outside the range
  EXPECT_TRUE(items[1].children[0].checked);  // another menu
  EXPECT_FALSE(radio_check_menu(items, 99, first, last));
}

TEST(MenuModelTest, DisplayModeMarkFollowsTheFullScreenFlag) {
  struct Case {
    bool window_item, full_item, full_screen;
    bool window_checked, full_checked;
  } cases[] = {
      {true, true, false, true, false},
      {true, true, true, false, true},
      {true, false, false, true, false},
      {true, false, true, false, false},  // a stale mark on the absent choice goes
      {false, true, true, false, true},
  };
  for (const Case& c : cases) {
    MenuItems pop;
    if (c.window_item) pop.push_back(item(40003, "w"));
    if (c.full_item) pop.push_back(item(40004, "f"));
    for (MenuItem& it : pop) it.checked = true;
    MenuItems items = {item(1, "mode", pop)};
    mark_display_mode(items, c.full_screen);
    SCOPED_TRACE(testing::Message() << c.window_item << c.full_item << c.full_screen);
    if (c.window_item) {
      EXPECT_EQ(find_menu_item(items, 40003)->checked, c.window_checked);
    }
    if (c.full_item) {
      EXPECT_EQ(find_menu_item(items, 40004)->checked, c.full_checked);
    }
  }
  MenuItems none = {item(1, "x")};
  mark_display_mode(none, true);  // neither item: nothing to mark
  EXPECT_FALSE(none[0].checked);
}

TEST(MenuModelTest, LabelsDropKeyMarks) {
  EXPECT_EQ(menu_label("File(&F)"), "File(F)");
  EXPECT_EQ(menu_label("A && B"), "A & B");
  EXPECT_EQ(menu_label("Open\tCtrl+O"), "Open    Ctrl+O");
  EXPECT_EQ(menu_label("\x83\x74\x83\x40\x83\x43\x83\x8B(&F)"),
            "\x83\x74\x83\x40\x83\x43\x83\x8B(F)");
}

// ---- layout and hit testing ----

TEST(MenuLayoutTest, BarItemsSitSideBySideOnOneLine) {
  MenuBar bar = sample_bar();
  EXPECT_EQ(menu_bar_height(bar), 18);
  EXPECT_EQ(menu_client_top(bar), 18);
  std::vector<MenuRect> r = layout_menu_bar(bar);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].x, 0);
  EXPECT_EQ(r[0].w, 7 * 6 + 2 * kMenuBarPadX);  // "File(F)"
  EXPECT_EQ(r[1].x, r[0].w);
  EXPECT_EQ(r[1].h, 18);

  bar.full_screen = true;  // over the client area
  EXPECT_EQ(menu_client_top(bar), 0);
  bar.full_screen = false;
  bar.shown = false;
  EXPECT_EQ(menu_client_top(bar), 0);
  bar.shown = true;
  bar.present = false;
  EXPECT_EQ(menu_client_top(bar), 0);
}

TEST(MenuLayoutTest, PopupsOpenBelowTheirItemAndStayInTheWindow) {
  MenuBar bar = sample_bar();
  bar.open = {0, 2};  // File, then Recent
  std::vector<MenuPopup> p = layout_menu_popups(bar, 640, 480);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].box.x, 0);
  EXPECT_EQ(p[0].box.y, 18);
  EXPECT_EQ(p[0].box.w, 2 * kMenuBorder + kMenuMarkWidth + 6 * 6 + kMenuArrowWidth);
  EXPECT_EQ(p[0].box.h, 2 * kMenuBorder + 3 * 16 + kMenuSeparatorHeight);
  EXPECT_EQ(p[0].rows[2].y, 18 + kMenuBorder + 16 + kMenuSeparatorHeight);
  EXPECT_EQ(p[1].box.x, p[0].box.x + p[0].box.w);  // to the right of its row
  EXPECT_EQ(p[1].box.y, p[0].rows[2].y - kMenuBorder);

  // A narrow window: a pop-up moves left to fit ("Full screen" makes Mode's 106 wide).
  bar.open = {1};
  MenuPopup mode = layout_menu_popups(bar, 140, 480)[0];
  EXPECT_EQ(mode.box.x, 140 - 106);
  // A sub-menu without room on its right opens on the left of its parent.
  bar.items.insert(bar.items.begin(), item(9, "Wide item text"));  // File moves to x 98
  bar.open = {1, 2};
  p = layout_menu_popups(bar, 200, 480);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].box.x, 98);
  EXPECT_EQ(p[1].box.x + p[1].box.w, p[0].box.x);
  bar.open = {1};
  // A short window: the pop-up moves up to fit.
  p = layout_menu_popups(bar, 640, 60);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].box.y + p[0].box.h, 60);

  bar.open = {3};  // "Go", a leaf, has no pop-up
  EXPECT_TRUE(layout_menu_popups(bar, 640, 480).empty());
}

TEST(MenuLayoutTest, HitFindsTheItemUnderAPoint) {
  MenuBar bar = sample_bar();
  bar.open = {0};
  std::vector<MenuRect> r = layout_menu_bar(bar);
  MenuPopup p = layout_menu_popups(bar, 640, 480)[0];
  struct Case {
    int x, y;
    MenuHit::Kind kind;
    int level, index;
  } cases[] = {
      {1, 1, MenuHit::Bar, 0, 0},
      {r[1].x, 17, MenuHit::Bar, 0, 1},
      {r[3].x + r[3].w + 5, 5, MenuHit::Bar, 0, -1},  // the empty end of the bar
      {p.rows[0].x + 3, p.rows[0].y, MenuHit::Row, 0, 0},
      {p.rows[3].x + 3, p.rows[3].y + p.rows[3].h - 1, MenuHit::Row, 0, 3},
      {p.box.x, p.box.y, MenuHit::Row, 0, -1},  // the border
      {p.box.x + p.box.w, p.rows[0].y, MenuHit::None, 0, -1},
      {300, 300, MenuHit::None, 0, -1},
  };
  for (const Case& c : cases) {
    MenuHit h = menu_hit(bar, 640, 480, c.x, c.y);
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(h.kind, c.kind);
    if (h.kind == MenuHit::Row) {
      EXPECT_EQ(h.level, c.level);
    }
    if (h.kind != MenuHit::None) {
      EXPECT_EQ(h.index, c.index);
    }
  }
  bar.shown = false;  // a hidden bar is not there
  EXPECT_EQ(menu_hit(bar, 640, 480, 1, 1).kind, MenuHit::None);
}

// ---- tracking ----

class MenuTrackTest : public testing::Test {
 protected:
  MenuBar bar = sample_bar();
  std::vector<MenuRect> bar_rects = layout_menu_bar(bar);
  MenuResult down_on_bar(int i) {
    return menu_mouse_down(bar, 640, 480, bar_rects[i].x + 2, bar_rects[i].y + 2);
  }
  MenuRect row(int level, int i) { return layout_menu_popups(bar, 640, 480)[level].rows[i]; }
  MenuResult move_to_row(int level, int i) {
    MenuRect r = row(level, i);
    return menu_mouse_move(bar, 640, 480, r.x + 2, r.y + 2);
  }
  MenuResult up_on_row(int level, int i) {
    MenuRect r = row(level, i);
    return menu_mouse_up(bar, 640, 480, r.x + 2, r.y + 2);
  }
};

TEST_F(MenuTrackTest, ABarItemOpensAndClosesItsPopup) {
  MenuResult r = down_on_bar(1);
  EXPECT_TRUE(r.consumed);
  EXPECT_TRUE(r.repaint);
  EXPECT_EQ(bar.open, std::vector<int>{1});
  EXPECT_TRUE(find_menu_item(bar.items, 40003)->checked);  // the menu was initialised
  r = down_on_bar(1);
  EXPECT_TRUE(r.consumed);
  EXPECT_TRUE(bar.open.empty());

  down_on_bar(0);
  r = menu_mouse_down(bar, 640, 480, 400, 400);  // elsewhere: closes, and the click is eaten
  EXPECT_TRUE(r.consumed);
  EXPECT_TRUE(r.repaint);
  EXPECT_TRUE(bar.open.empty());
  r = menu_mouse_down(bar, 640, 480, 400, 400);  // with nothing open the client gets it
  EXPECT_FALSE(r.consumed);
  EXPECT_EQ(r.command, 0);
}

TEST_F(MenuTrackTest, FullScreenMarksItsOwnItemOnOpening) {
  bar.full_screen = true;
  down_on_bar(1);
  EXPECT_FALSE(find_menu_item(bar.items, 40003)->checked);
  EXPECT_TRUE(find_menu_item(bar.items, 40004)->checked);
}

TEST_F(MenuTrackTest, LeavesFireOnlyWhenEnabled) {
  EXPECT_EQ(down_on_bar(2).command, 7);  // a leaf on the bar fires at once
  EXPECT_TRUE(bar.open.empty());
  MenuResult r = down_on_bar(3);  // disabled
  EXPECT_TRUE(r.consumed);
  EXPECT_EQ(r.command, 0);
  EXPECT_TRUE(bar.open.empty());

  down_on_bar(0);
  EXPECT_EQ(menu_mouse_down(bar, 640, 480, row(0, 0).x + 2, row(0, 0).y + 2).command, 0);
  EXPECT_EQ(up_on_row(0, 1).command, 0);  // the separator
  EXPECT_EQ(up_on_row(0, 2).command, 0);  // a sub-menu
  find_menu_item(bar.items, 1)->enabled = false;
  EXPECT_EQ(up_on_row(0, 0).command, 0);
  EXPECT_FALSE(bar.open.empty());
  r = up_on_row(0, 3);
  EXPECT_EQ(r.command, 40001);
  EXPECT_TRUE(r.repaint);
  EXPECT_TRUE(bar.open.empty());
}

TEST_F(MenuTrackTest, HoverOpensSubMenusAndSlidesAlongTheBar) {
  down_on_bar(0);
  MenuResult r = move_to_row(0, 0);
  EXPECT_TRUE(r.repaint);
  EXPECT_EQ(bar.hot, 0);
  EXPECT_FALSE(move_to_row(0, 0).repaint);  // nothing changed
  move_to_row(0, 2);
  EXPECT_EQ(bar.open, (std::vector<int>{0, 2}));
  EXPECT_EQ(bar.hot, -1);
  move_to_row(1, 1);
  EXPECT_EQ(bar.hot, 1);
  EXPECT_EQ(up_on_row(1, 1).command, 12);

  down_on_bar(0);
  move_to_row(0, 2);
  move_to_row(0, 3);  // back in the parent: the sub-menu closes
  EXPECT_EQ(bar.open, std::vector<int>{0});
  EXPECT_EQ(bar.hot, 3);
  r = menu_mouse_move(bar, 640, 480, bar_rects[1].x + 2, 2);
  EXPECT_TRUE(r.consumed);
  EXPECT_EQ(bar.open, std::vector<int>{1});
  menu_mouse_move(bar, 640, 480, bar_rects[3].x + 2, 2);  // disabled: stays on Mode
  EXPECT_EQ(bar.open, std::vector<int>{1});
  EXPECT_TRUE(menu_mouse_move(bar, 640, 480, 400, 400).consumed);  // an open menu keeps the mouse

  menu_close(bar);
  EXPECT_TRUE(menu_mouse_move(bar, 640, 480, 2, 2).consumed);  // the bar is not the client
  EXPECT_FALSE(menu_mouse_move(bar, 640, 480, 2, 200).consumed);
}

TEST_F(MenuTrackTest, EscapeClosesTheDeepestPopup) {
  EXPECT_FALSE(menu_escape(bar).consumed);
  down_on_bar(0);
  move_to_row(0, 2);
  EXPECT_TRUE(menu_escape(bar).consumed);
  EXPECT_EQ(bar.open, std::vector<int>{0});
  menu_escape(bar);
  EXPECT_TRUE(bar.open.empty());
}

// ---- auto-hide ----

TEST(MenuAutoHideTest, DecisionsByPlaceAndState) {
  struct Case {
    bool auto_hide, full_screen, shown, open;
    int y;
    MenuAutoHide want;
  } cases[] = {
      {true, true, false, false, 0, MenuAutoHide::Show},
      {true, true, false, false, 1, MenuAutoHide::Keep},
      {true, true, true, false, 17, MenuAutoHide::Keep},  // still over the bar
      {true, true, true, false, 18, MenuAutoHide::Hide},
      {true, true, true, true, 200, MenuAutoHide::Keep},    // a pop-up is open
      {true, false, true, false, 200, MenuAutoHide::Keep},  // in a window
      {false, true, true, false, 200, MenuAutoHide::Keep},
      {false, true, false, false, 0, MenuAutoHide::Keep},
  };
  for (const Case& c : cases) {
    MenuBar bar = sample_bar();
    bar.full_screen = c.full_screen;
    bar.shown = c.shown;
    if (c.open) bar.open = {0};
    SCOPED_TRACE(testing::Message()
                 << c.auto_hide << c.full_screen << c.shown << c.open << " y " << c.y);
    EXPECT_EQ(menu_auto_hide(bar, c.auto_hide, c.y), c.want);
  }
  MenuBar none;
  none.full_screen = true;
  EXPECT_EQ(menu_auto_hide(none, true, 0), MenuAutoHide::Keep);  // no menu at all
}

// ---- the keyboard ----

TEST_F(MenuTrackTest, KeyboardOpensWalksAndChooses) {
  EXPECT_FALSE(menu_key(bar, MenuKey::Down).consumed);  // closed: the keys go to the game
  MenuResult r = menu_key(bar, MenuKey::Toggle);
  EXPECT_TRUE(r.consumed && r.repaint);
  EXPECT_EQ(bar.open, std::vector<int>{0});
  EXPECT_EQ(bar.hot, 0);
  menu_key(bar, MenuKey::Down);  // over the separator
  EXPECT_EQ(bar.hot, 2);
  menu_key(bar, MenuKey::Right);  // into the sub-menu
  EXPECT_EQ(bar.open, (std::vector<int>{0, 2}));
  EXPECT_EQ(bar.hot, 0);
  menu_key(bar, MenuKey::Up);  // wraps
  EXPECT_EQ(bar.hot, 1);
  menu_key(bar, MenuKey::Left);  // back to the parent, on the row it came from
  EXPECT_EQ(bar.open, std::vector<int>{0});
  EXPECT_EQ(bar.hot, 2);
  menu_key(bar, MenuKey::Enter);  // Enter opens a sub-menu too
  EXPECT_EQ(bar.open, (std::vector<int>{0, 2}));
  r = menu_key(bar, MenuKey::Enter);
  EXPECT_EQ(r.command, 11);
  EXPECT_TRUE(bar.open.empty());

  menu_key(bar, MenuKey::Toggle);
  menu_key(bar, MenuKey::Up);  // the last row
  EXPECT_EQ(bar.hot, 3);
  menu_key(bar, MenuKey::Left);  // the bar wraps to its last item
  EXPECT_EQ(bar.open, std::vector<int>{3});
  EXPECT_EQ(menu_key(bar, MenuKey::Enter).command, 0);  // disabled
  menu_key(bar, MenuKey::Left);
  EXPECT_EQ(bar.open, std::vector<int>{2});
  EXPECT_EQ(menu_key(bar, MenuKey::Enter).command, 7);  // a leaf on the bar
  menu_key(bar, MenuKey::Toggle);
  menu_key(bar, MenuKey::Right);
  EXPECT_EQ(bar.open, std::vector<int>{1});
  EXPECT_TRUE(find_menu_item(bar.items, 40003)->checked);  // initialised on opening
  EXPECT_TRUE(menu_key(bar, MenuKey::Toggle).consumed);    // Alt again closes
  EXPECT_TRUE(bar.open.empty());

  bar.shown = false;  // a hidden bar does not open
  EXPECT_FALSE(menu_key(bar, MenuKey::Toggle).consumed);
}

}  // namespace
}  // namespace zav::test
