// The menu table of the menu_ built-ins: adding, finding, deleting, the
// marks, and the bar menu_build hands to the window.
#include "lib/menu_builtins.h"

#include "lib_fixture.h"

namespace zav::test {
namespace {

menu::MenuItems g_built;
int g_builds = 0;
std::vector<std::string> g_changes;

const MenuWindow kFakeWindow{
    [](menu::MenuItems items) {
      g_built = std::move(items);
      ++g_builds;
    },
    [] { return 1; },
    [](int32_t id, bool on) {
      g_changes.push_back("enable " + std::to_string(id) + " " + (on ? "1" : "0"));
    },
    [](int32_t id, bool on) {
      g_changes.push_back("check " + std::to_string(id) + " " + (on ? "1" : "0"));
    },
    [](int32_t id, int32_t first, int32_t last) {
      g_changes.push_back("radio " + std::to_string(id) + " " + std::to_string(first) + "-" +
                          std::to_string(last));
    }};

class MenuBuiltinsTest : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    call(bi::menu_init, {});
    set_menu_window(&kFakeWindow);
    g_built.clear();
    g_builds = 0;
    g_changes.clear();
  }
  void TearDown() override {
    set_menu_window(nullptr);
    call(bi::menu_init, {});
    LibTest::TearDown();
  }
  int32_t add(int32_t parent, int32_t id, const std::string& text, int32_t group = 0) {
    return call(bi::menu_add, {uint32_t(parent), uint32_t(id), str(text), uint32_t(group)});
  }
  // The table as "text(id)[children]" for compact comparisons.
  static std::string shape(const menu::MenuItems& items) {
    std::string s;
    for (const menu::MenuItem& it : items) {
      if (!s.empty()) s += " ";
      s += it.text + "(" + std::to_string(it.id) + ")";
      if (!it.children.empty()) s += "[" + shape(it.children) + "]";
    }
    return s;
  }
};

TEST_F(MenuBuiltinsTest, AddKeepsOrderAndRefusesBadItems) {
  EXPECT_EQ(add(0, 100, "File"), 1);
  EXPECT_EQ(add(100, 1, "Open"), 1);
  EXPECT_EQ(add(100, 2, "-"), 1);
  EXPECT_EQ(add(100, 3, "Quit"), 1);
  EXPECT_EQ(add(0, 200, "Help"), 1);
  EXPECT_EQ(shape(menu_table_items()), "File(100)[Open(1) -(2) Quit(3)] Help(200)");

  EXPECT_EQ(add(0, 1, "Again"), 0);                // a positive id is used once
  EXPECT_EQ(add(0, 0, "Zero"), 0);                 // id 0 is the root
  EXPECT_EQ(add(55, 4, "Orphan"), 0);              // no such parent
  EXPECT_EQ(call(bi::menu_add, {0, 5, 0, 0}), 0);  // no text
  EXPECT_EQ(add(100, -1, "a"), 1);                 // negative ids may repeat
  EXPECT_EQ(add(100, -1, "b"), 1);
  EXPECT_TRUE(clean());
}

TEST_F(MenuBuiltinsTest, TheTableHoldsSixtyThreeItems) {
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(add(0, i, "x"), 1) << i;
  EXPECT_EQ(add(0, 64, "x"), 0);
  EXPECT_EQ(call(bi::menu_del, {10}), 1);
  EXPECT_EQ(add(0, 64, "x"), 1);  // the freed node is used again, appended last
  menu::MenuItems items = menu_table_items();
  ASSERT_EQ(items.size(), 63u);
  EXPECT_EQ(items.back().id, 64);
}

TEST_F(MenuBuiltinsTest, DeleteTakesTheSubtreeAndKeepsTheSiblings) {
  add(0, 100, "File");
  add(100, 1, "Open");
  add(100, 2, "Recent");
  add(2, 21, "a");
  add(2, 22, "b");
  add(100, 3, "Quit");
  EXPECT_EQ(call(bi::menu_del, {1}), 1);  // the first child
  EXPECT_EQ(shape(menu_table_items()), "File(100)[Recent(2)[a(21) b(22)] Quit(3)]");
  EXPECT_EQ(call(bi::menu_del, {2}), 1);  // a pop-up with its children
  EXPECT_EQ(shape(menu_table_items()), "File(100)[Quit(3)]");
  EXPECT_EQ(add(0, 21, "again"), 1);  // the subtree's ids are free
  EXPECT_EQ(call(bi::menu_del, {99}), 0);
  EXPECT_EQ(call(bi::menu_del, {0}), 1);  // everything
  EXPECT_TRUE(menu_table_items().empty());
}

TEST_F(MenuBuiltinsTest, LongTextsAreCutWithoutSplittingACharacter) {
  std::string text(62, 'a');
  text += "\x82\xa0";  // a double-byte character across byte 63
  EXPECT_EQ(add(0, 1, text), 1);
  EXPECT_EQ(menu_table_items()[0].text, std::string(62, 'a'));
}

TEST_F(MenuBuiltinsTest, BuildHandsTheWindowTheBarWithItsMarks) {
  add(0, 100, "Mode");
  add(100, 1, "Slow", 7);
  add(100, 2, "Fast", 7);
  add(100, 3, "Sound");
  add(0, 4, "Go");
  EXPECT_EQ(call(bi::menu_check, {3, 1}), 1);  // before the bar exists: kept in the table
  EXPECT_EQ(call(bi::menu_enable, {4, 0}), 1);
  EXPECT_TRUE(g_changes.empty());
  EXPECT_EQ(call(bi::menu_build, {}), 1);
  ASSERT_EQ(g_builds, 1);
  EXPECT_EQ(shape(g_built), "Mode(100)[Slow(1) Fast(2) Sound(3)] Go(4)");
  EXPECT_EQ(g_built[0].children[0].group, 7);
  EXPECT_TRUE(g_built[0].children[2].checked);
  EXPECT_FALSE(g_built[1].enabled);

  // Built items change on the window at once.
  EXPECT_EQ(call(bi::menu_radio, {2}), 1);
  EXPECT_EQ(call(bi::menu_enable, {4, 1}), 1);
  EXPECT_EQ(call(bi::menu_check, {3, 0}), 1);
  EXPECT_EQ(g_changes, (std::vector<std::string>{"radio 2 1-2", "enable 4 1", "check 3 0"}));
  EXPECT_EQ(call(bi::menu_radio, {9}), 0);
  EXPECT_EQ(call(bi::menu_check, {9, 1}), 0);
  EXPECT_EQ(call(bi::menu_enable, {9, 1}), 0);
  EXPECT_EQ(call(bi::menu_draw, {}), 1);
  set_menu_window(nullptr);
  EXPECT_EQ(call(bi::menu_draw, {}), 0);  // no window
}

TEST_F(MenuBuiltinsTest, GetReadsTheCommandOnce) {
  menu::g_last_menu_command.store(42);
  EXPECT_EQ(call(bi::menu_get, {}), 42);
  EXPECT_EQ(call(bi::menu_get, {}), 0);
}

TEST_F(MenuBuiltinsTest, ATextRunningToTheEndOfMemoryIsTakenUpToThere) {
  // The last page of a block whose next pages are given back to the system.
  constexpr uint32_t kBig = 2 << 20;
  Addr page = 0;
  std::vector<Addr> held;
  for (int attempt = 0; attempt < 8 && page == 0; ++attempt) {
    Addr a = arena::alloc(kBig, arena::kPageSize), b = arena::alloc(kBig, arena::kPageSize);
    held.push_back(a);
    if (b == a + kBig) {
      arena::free(b);
      if (!arena::is_committed(a + kBig, 1)) page = a + kBig - arena::kPageSize;
    } else {
      held.push_back(b);
    }
  }
  if (page != 0) {
    std::memset(arena::host(page), 'a', arena::kPageSize);
    EXPECT_EQ(call(bi::menu_add, {0, 1, page + arena::kPageSize - 3, 0}), 1);
    EXPECT_TRUE(clean());
    EXPECT_EQ(menu_table_items()[0].text, "aaa");
  }
  for (Addr a : held) arena::free(a);
  if (page == 0) GTEST_SKIP() << "no uncommitted page after a block";
}

}  // namespace
}  // namespace zav::test
