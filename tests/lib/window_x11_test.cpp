// The script's menu bar and window shape in the real executable's window on
// a virtual X server: the keyboard's way into the menu bar, and the X shape
// that setrgn leaves on the window.
#include <regex>

#include "virtual_screen.h"
#include "window_tools.h"

namespace zav::test {
namespace {

// A bar of one pop-up, "Game", with two commands; each command chosen is
// noted under its id.
const char* const kMenuGame = R"(
int main() {
  int n;
  int c;
  menu_init();
  menu_add(0, 100, "Game", 0);
  menu_add(100, 101, "Start", 0);
  menu_add(100, 102, "Stop", 0);
  menu_build();
  note("ready.txt");
  for (n = 0; n < 3000; n = n + 1) {
    c = menu_get();
    if (c == 101) note("101.txt");
    if (c == 102) note("102.txt");
    sleep(10);
  }
  return 0;
}
)";

TEST(WindowX11Test, AltOrF10OpensTheMenuBarAndTheArrowsAndEnterChoose) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  game.write("game.cfg",
             "[General]\nTitle=Menus\nConfirmation=0\nWidth=160\nHeight=100\nMenu=1\n"
             "Execute=main.c\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kNoteScript + kMenuGame);
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "ready.txt")) << io.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));         // the bar is built
  EXPECT_EQ(xdotool(screen.display, {"mousemove", "512", "400"}), 0);  // keys go there
  struct Case {
    std::vector<std::string> keys;
    const char* chosen;  // the note the command leaves; none: nothing chosen
  } cases[] = {
      {{"Escape", "Return"}, nullptr},                 // the bar is closed: no command
      {{"alt", "Escape", "Return"}, nullptr},          // opened and closed again
      {{"alt+x", "Return"}, nullptr},                  // Alt with another key: no menu
      {{"alt", "Return"}, "101.txt"},                  // the first command is lit
      {{"F10", "Down", "Return"}, "102.txt"},          // the arrows move the light
      {{"alt", "Down", "Down", "Return"}, "101.txt"},  // and wrap round
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const std::string& k : c.keys) keys += k + " ";
    SCOPED_TRACE(keys);
    std::filesystem::remove(game.path / "101.txt");
    std::filesystem::remove(game.path / "102.txt");
    for (const std::string& k : c.keys) EXPECT_EQ(xdotool(screen.display, {"key", k}), 0);
    if (c.chosen) {
      EXPECT_TRUE(wait_for_file(game, c.chosen));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(std::filesystem::exists(game.path / "101.txt"));
      EXPECT_FALSE(std::filesystem::exists(game.path / "102.txt"));
    }
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

// The page black (palette entry 0) but for its left half and a square in
// red: setrgn with the key colour 0 leaves those as the window.
const char* const kShapeGame = R"(
int main() {
  int r[4];
  int n;
  r[0] = 0;
  r[1] = 0;
  r[2] = 80;
  r[3] = 100;
  gfill(0, r, 0xFF0000);
  r[0] = 100;
  r[1] = 20;
  r[2] = 120;
  r[3] = 40;
  gfill(0, r, 0xFF0000);
  setrgn(0, 0);
  note("shaped.txt");
  for (n = 0; n < 3000; n = n + 1) sleep(10);
  return 0;
}
)";

TEST(WindowX11Test, SetrgnShapesTheXWindow) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  if (access("/usr/bin/xwininfo", X_OK) != 0)
    GTEST_SKIP() << "xwininfo is not installed (Debian package x11-utils)";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  game.write("game.cfg",
             "[General]\nTitle=Shape\nConfirmation=0\nWidth=160\nHeight=100\n"
             "Execute=main.c\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kNoteScript + kShapeGame);
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "shaped.txt")) << io.read("stderr");
  std::string id, info;
  ASSERT_EQ(xdotool(screen.display, {"search", "--sync", "--name", "Shape"}, &id), 0);
  id = id.substr(0, id.find('\n'));
  // Until the shape request has been served, the window has no shape.
  for (int i = 0; i < 50 && info.find("Window shape extents") == std::string::npos; ++i) {
    if (i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(run_x_tool(screen.display, {"/usr/bin/xwininfo", "-shape", "-id", id}, &info), 0);
  }
  // The union of the runs: the left half and the square, 120 x 100 from
  // the client's top left.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(info, m, std::regex("Window shape extents: +(\\d+x\\d+\\+\\d+\\+\\d+)")))
      << info;
  EXPECT_EQ(m[1], "120x100+0+0") << info;
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

}  // namespace
}  // namespace zav::test
