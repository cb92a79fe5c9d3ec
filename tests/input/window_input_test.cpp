// The real executable in a window on a virtual X server, with keys pressed
// and the pointer moved by xdotool: what reaches the scripts.
#include <chrono>
#include <thread>

#include "virtual_screen.h"
#include "window_tools.h"
#include "zav_process.h"

namespace zav::test {
namespace {

// Writes what it saw into files the test waits for, then ends the program.
const char* const kGame = R"(
int main() {
  char k[256];
  int p[4];
  int n;
  int key;
  int typed;
  int moved;
  int c;
  key = 0;
  typed = 0;
  moved = 0;
  for (n = 0; n < 1000; n = n + 1) {
    getkey(k);
    if (k[KEY] && !key) { key = 1; note("key.txt"); }
    c = key_get();
    if (c == 97 && !typed) { typed = 1; note("typed.txt"); }
    if (c == 2) note("ctrl.txt");
    getpoint(p);
    if (p[0] == 50 && p[1] == 25 && !moved) { moved = 1; note("moved.txt"); }
    if (p[0] == 20 && p[1] == 10 && moved == 1) {
      moved = 2;
      cur_setpos(80, 50);
      note("scaled.txt");
    }
    sleep(10);
  }
  return 0;
}
)";

TEST(WindowInputTest, KeysTextAndThePointerReachTheScripts) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  struct Case {
    const char* input;
    int key;  // A by virtual-key code, then by scan code
  } cases[] = {{"0", 65}, {"1", 0x1E}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Input=") + c.input);
    VirtualScreen screen;
    if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ScratchDir game, io;
    // A page of 160 x 100 in a client of the same size.
    game.write("game.cfg", std::string("[General]\nTitle=Keys\nConfirmation=0\nWidth=160\n"
                                       "Height=100\nExecute=main.c\nInput=") +
                               c.input + "\n");
    game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n#define KEY " +
                             std::to_string(c.key) + "\n" + kNoteScript + kGame);
    pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};  // a failed assertion leaves no game running behind it
    // The window is centred on the 1024 x 768 screen: its client's top left
    // is at (432, 334). Keys go where the pointer is.
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      up = screen.pixel(512, 384) == 0;
    }
    ASSERT_TRUE(up) << io.read("stderr");
    EXPECT_EQ(xdotool(screen.display, {"mousemove", "482", "359"}), 0);
    EXPECT_TRUE(wait_for_file(game, "moved.txt")) << "page point (50, 25)";
    EXPECT_EQ(xdotool(screen.display, {"keydown", "a"}), 0);
    EXPECT_TRUE(wait_for_file(game, "key.txt")) << "A held, seen by getkey";
    EXPECT_EQ(xdotool(screen.display, {"keyup", "a"}), 0);
    EXPECT_TRUE(wait_for_file(game, "typed.txt")) << "'a' typed, seen by key_get";
    EXPECT_EQ(xdotool(screen.display, {"key", "ctrl+b"}), 0);
    EXPECT_TRUE(wait_for_file(game, "ctrl.txt")) << "Ctrl+B types character 2";
    // The window made twice the page's size: client (40, 20) is page (20, 10),
    // and the script's cur_setpos(80, 50) puts the pointer on client (161, 101).
    EXPECT_EQ(xdotool(screen.display, {"search", "--name", "Keys", "windowsize", "320", "200"}), 0);
    bool moved = false;
    for (int i = 0; i < 100 && !moved; ++i) {
      xdotool(screen.display, {"mousemove", "472", "354"});
      moved = wait_for_file(game, "scaled.txt", 100);
    }
    EXPECT_TRUE(moved) << "page point (20, 10) in the larger window";
    std::string where;
    EXPECT_EQ(xdotool(screen.display, {"getmouselocation"}, &where), 0);
    EXPECT_EQ(where.rfind("x:593 y:435 ", 0), 0u) << where;
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    pid = -1;
  }
}

// The left half of the page, in palette entry 0 (black), drags the window:
// a press there is no click.
const char* const kDragGame = R"(
int main() {
  int p[4];
  int r[4];
  int n;
  gfill(0, 0, 0xFF0000);
  r[0] = 0;
  r[1] = 0;
  r[2] = 80;
  r[3] = 100;
  gfill(0, r, 0);
  update(0);
  setdrag(0, 0);
  getpoint(0);
  note("ready.txt");
  for (n = 0; n < 3000; n = n + 1) {
    getpoint(p);
    if (p[3] & 0x10000) {
      if (p[0] < 80) note("left.txt"); else note("right.txt");
      getpoint(0);
    }
    sleep(10);
  }
  return 0;
}
)";

TEST(WindowInputTest, APressThatDragsTheWindowIsNoClick) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  game.write("game.cfg",
             "[General]\nTitle=Drag\nConfirmation=0\nWidth=160\nHeight=100\n"
             "Execute=main.c\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kNoteScript + kDragGame);
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "ready.txt")) << io.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window is mapped
  // The client's top left is at (432, 334): (452, 384) is page (20, 50).
  EXPECT_EQ(xdotool(screen.display, {"mousemove", "452", "384", "click", "1"}), 0);
  EXPECT_FALSE(wait_for_file(game, "left.txt", 500)) << "a drag counted as a click";
  EXPECT_EQ(xdotool(screen.display, {"mousemove", "552", "384", "click", "1"}), 0);
  EXPECT_TRUE(wait_for_file(game, "right.txt")) << "a click outside the drag colour";
  EXPECT_FALSE(std::filesystem::exists(game.path / "left.txt"));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

}  // namespace
}  // namespace zav::test
