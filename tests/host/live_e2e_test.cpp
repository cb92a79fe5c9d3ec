// The author's tools in a real window on a virtual X server: the window at a
// whole multiple of the page, the frame overlay, reloading the sources, and
// the host's own keys, which the scripts never see.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "png_file.h"
#include "virtual_screen.h"
#include "window_tools.h"
#include "zav_process.h"

namespace zav::test {
namespace {

std::string header() { return std::string("#include \"") + ZAV_HEADER + "\"\n"; }

// The window's size as the X server has it; 0 x 0 when there is none.
void window_size(const std::string& display, const char* title, int& w, int& h) {
  std::string out;
  w = h = 0;
  if (xdotool(display, {"search", "--name", title, "getwindowgeometry"}, &out) != 0) return;
  size_t at = out.find("Geometry: ");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "Geometry: %dx%d", &w, &h);
}

// Asks `done` every 20 ms until it holds, for `tries` times at the most.
template <class Done>
bool eventually(Done done, int tries = 200) {
  for (int i = 0; i < tries; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the window has the size; false when it never does.
bool wait_for_size(const std::string& display, const char* title, int want_w, int want_h, int& w,
                   int& h) {
  return eventually([&] {
    window_size(display, title, w, h);
    return w == want_w && h == want_h;
  });
}

// A 320 x 200 page in blue with a magenta top left pixel.
std::string page_game() {
  return header() + kNoteScript + R"(
int main() {
  int r[4];
  gfill(0, 0, 0x0000FF);
  r[0] = 0; r[1] = 0; r[2] = 1; r[3] = 1;
  gfill(0, r, 0xFF00FF);
  update(0);
  note("up.txt");
  for (;;) sleep(20);
  return 0;
}
)";
}

TEST(LiveWindowTest, ScaleOpensTheWindowAtAMultipleAndTheKeyStepsIt) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  struct Case {
    const char* scale;  // nullptr: no option
    int opened;         // the multiple the window opens at
    int after_key[2];   // after Ctrl+Alt+S once, then twice
  } cases[] = {
      {nullptr, 1, {2, 3}},
      {"2", 2, {3, 1}},  // 4 x 320 is wider than the 1024-pixel screen: back to 1
      {"fit", 3, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale ? c.scale : "no --scale");
    VirtualScreen screen;
    if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ScratchDir game, io;
    game.write("game.cfg",
               "[General]\nTitle=Scaled\nConfirmation=0\nWidth=320\nHeight=200\nExecute=main.c\n");
    game.write("main.c", page_game());
    std::vector<std::string> args = {ZAV_EXE};
    if (c.scale) args.insert(args.end(), {"--scale", c.scale});
    args.push_back(game.path.string());
    pid_t pid = spawn(io, args, screen.display);
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    ASSERT_TRUE(wait_for_file(game, "up.txt")) << io.read("stderr");
    int w = 0, h = 0;
    EXPECT_TRUE(wait_for_size(screen.display, "Scaled", 320 * c.opened, 200 * c.opened, w, h))
        << w << "x" << h;
    if (c.scale) {
      // Square pixels: the page's top left pixel covers scale x scale screen pixels.
      const int left = (1024 - w) / 2, top = (768 - h) / 2;
      EXPECT_TRUE(eventually([&] {
        VirtualScreen::Shot shot = screen.shot();
        return shot.pixel(left + c.opened - 1, top + c.opened - 1) == 0xFF00FF &&
               shot.pixel(left + c.opened, top) == 0x0000FF;
      })) << "page pixel (0, 0) as a "
          << c.opened << "-pixel square";
    }
    for (int step : c.after_key) {
      EXPECT_EQ(xdotool(screen.display, {"mousemove", "512", "384"}), 0);
      EXPECT_EQ(xdotool(screen.display, {"key", "ctrl+alt+s"}), 0);
      EXPECT_TRUE(wait_for_size(screen.display, "Scaled", 320 * step, 200 * step, w, h))
          << "after the key: " << w << "x" << h;
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    pid = -1;
  }
}

// Headless there is no window to scale: the option changes nothing, and the
// screenshot is the page.
TEST(LiveHeadlessTest, ScaleLeavesAHeadlessRunAsItIs) {
  ScratchDir game, io;
  game.write("game.cfg", "[General]\nWidth=320\nHeight=200\nExecute=main.c\n");
  game.write("main.c", header() +
                           "int main() {\n  gfill(0, 0, 0x00FF00);\n  update(0);\n"
                           "  return 7;\n}\n");
  std::string shot_path = io / "shot.png";
  Outcome r =
      run_zav({"--headless", "--scale", "fit", "--screenshot", shot_path, game.path.string()});
  EXPECT_EQ(r.code, 7) << r.err;
  Picture shot;
  ASSERT_TRUE(read_png(shot_path, shot)) << r.err;
  EXPECT_EQ(shot.width, 320);
  EXPECT_EQ(shot.height, 200);
  EXPECT_EQ(shot.at(160, 100), 0x00FF00u);
}

// The overlay lies over the window's picture only: the page the scripts
// read and the screenshot stay what the scripts drew.
TEST(LiveWindowTest, TheFrameOverlayNeverEntersThePage) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  game.write("game.cfg",
             "[General]\nTitle=Overlay\nConfirmation=0\nWidth=320\nHeight=200\nExecute=main.c\n");
  // A frame every 20 ms; getpixel under the overlay's corner must keep the
  // page's colour.
  game.write("main.c", header() + kNoteScript + R"(
int main() {
  int r[4];
  int n;
  gfill(0, 0, 0x0000FF);
  r[0] = 0; r[1] = 0; r[2] = 1; r[3] = 1;
  gfill(0, r, 0xFF00FF);
  update(0);
  note("up.txt");
  for (n = 0; n < 100000; n = n + 1) {
    update(0);
    if (getpixel(0, 10, 6) != 0x0000FF) note("changed.txt");
    sleep(20);
  }
  return 0;
}
)");
  std::string shot_path = io / "shot.png";
  pid_t pid = spawn(io, {ZAV_EXE, "--screenshot", shot_path, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "up.txt")) << io.read("stderr");
  const int left = (1024 - 320) / 2, top = (768 - 200) / 2;
  // Blue where the overlay will be, before it is shown.
  auto overlay_pixels = [&](const VirtualScreen::Shot& shot) {
    int n = 0;
    for (int y = 2; y < 40; ++y)
      for (int x = 2; x < 80; ++x) n += shot.pixel(left + x, top + y) != 0x0000FF;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return overlay_pixels(screen.shot()) == 0; }));
  EXPECT_EQ(xdotool(screen.display, {"mousemove", "512", "384"}), 0);
  EXPECT_EQ(xdotool(screen.display, {"key", "ctrl+alt+f"}), 0);
  EXPECT_TRUE(eventually([&] { return overlay_pixels(screen.shot()) > 200; }))
      << "the overlay's box over the page's top left corner";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // numbers refreshed once at least
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_FALSE(std::filesystem::exists(game.path / "changed.txt")) << "getpixel saw the overlay";
  Picture shot;
  ASSERT_TRUE(read_png(shot_path, shot)) << io.read("stderr");
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 200);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      differ += shot.at(x, y) != (x == 0 && y == 0 ? 0xFF00FFu : 0x0000FFu);
  EXPECT_EQ(differ, 0);
}

// A source that draws `color` and leaves `name` behind.
std::string version(const char* name, const char* color) {
  return header() + kNoteScript + "int main() {\n  gfill(0, 0, " + color +
         ");\n  update(0);\n  note(\"" + name + "\");\n  for (;;) sleep(20);\n  return 0;\n}\n";
}

// Pressed over the window, then released.
void press(const std::string& display, const char* key) {
  xdotool(display, {"mousemove", "512", "384"});
  xdotool(display, {"key", key});
}

TEST(LiveWindowTest, ReloadCompilesTheEditedSourcesInTheSameWindow) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  game.write("game.cfg",
             "[General]\nTitle=Reload\nConfirmation=0\nDebugMode=1\nWidth=320\n"
             "Height=200\nExecute=main.c\n");
  // The first version also renames the window; a reloaded program starts
  // under the configured title.
  std::string one = version("one.txt", "0xFF0000");
  one.replace(one.find("  update(0);"), 0, "  caption(\"Renamed\");\n");
  game.write("main.c", one);
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "one.txt")) << io.read("stderr");
  auto shows = [&](int64_t color) {
    return eventually([&] { return screen.pixel(512, 384) == color; }, 300);
  };
  EXPECT_TRUE(shows(0xFF0000));
  EXPECT_EQ(xdotool(screen.display, {"search", "--name", "^Renamed$"}), 0);

  game.write("main.c", version("two.txt", "0x00FF00"));
  press(screen.display, "F5");
  EXPECT_TRUE(wait_for_file(game, "two.txt")) << io.read("stderr");
  EXPECT_TRUE(shows(0x00FF00)) << "the new program in the same window";
  EXPECT_EQ(xdotool(screen.display, {"search", "--name", "^Reload$"}), 0) << "the title is back";

  // A source that does not compile: nothing runs, the window stays, and the
  // next reload tries again.
  game.write("main.c", header() + "int main() {\n  return undefined_thing;\n}\n");
  press(screen.display, "F5");
  EXPECT_TRUE(eventually(
      [&] {
        return io.read("stderr").find("cannot load the main program main.c") != std::string::npos;
      },
      300))
      << io.read("stderr");
  game.write("main.c", version("three.txt", "0x0000FF"));
  press(screen.display, "F5");
  EXPECT_TRUE(wait_for_file(game, "three.txt")) << io.read("stderr");
  EXPECT_TRUE(shows(0x0000FF));

  // The debug window's reload button (F8 shows the window; the button's
  // middle is at (111, 231) in it).
  game.write("main.c", version("four.txt", "0xFFFF00"));
  press(screen.display, "F8");
  // The window may take a moment to be placed and to take clicks after it
  // shows: found, raised and clicked until the program restarts (a second
  // reload does no harm).
  bool restarted = false;
  std::string where;
  for (int i = 0; i < 40 && !restarted; ++i) {
    int x = -1, y = -1;
    xdotool(
        screen.display,
        {"search", "--onlyvisible", "--name", "Debug Output", "windowraise", "getwindowgeometry"},
        &where);
    if (size_t at = where.find("Position: "); at != std::string::npos)
      std::sscanf(where.c_str() + at, "Position: %d,%d", &x, &y);
    if (x >= 0)
      xdotool(screen.display,
              {"mousemove", std::to_string(x + 111), std::to_string(y + 231), "click", "1"});
    restarted = wait_for_file(game, "four.txt", 250);
  }
  EXPECT_TRUE(restarted) << where << io.read("stderr");
  // Hidden again by the game's window, raised so the key reaches it there.
  xdotool(screen.display, {"search", "--onlyvisible", "--name", "^Reload$", "windowraise"});
  press(screen.display, "F8");
  EXPECT_TRUE(shows(0xFFFF00));
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

// Every key the script saw held (by virtual-key code) and every character
// typed, written out when B goes down.
const char* const kKeyLogGame = R"(
int main() {
  char k[256];
  char seen[256];
  char line[32];
  char log[4096];
  int i;
  int c;
  int f;
  for (i = 0; i < 256; i = i + 1) seen[i] = 0;
  log[0] = 0;
  note("up.txt");
  for (;;) {
    getkey(k);
    for (i = 0; i < 256; i = i + 1) {
      if (k[i] && !seen[i]) {
        seen[i] = 1;
        sprintf(line, "key %d\n", i);
        strcat(log, line);
      }
    }
    for (c = key_get(); c; c = key_get()) {
      sprintf(line, "char %d\n", c);
      strcat(log, line);
    }
    if (k[0x42]) {
      f = fopen("keys.txt", "w");
      fputs(log, f);
      fclose(f);
      note("done.txt");
      for (;;) sleep(20);
    }
    sleep(5);
  }
  return 0;
}
)";

TEST(LiveWindowTest, TheHostsKeysNeverReachTheScripts) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  // The screenshot chord writes into the pictures folder: the scratch home.
  ScratchDir home;
  const char* old_home = getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.path.c_str(), 1);
  struct Restore {
    std::string home;
    ~Restore() { setenv("HOME", home.c_str(), 1); }
  } restore{saved_home};
  struct Case {
    const char* debug_mode;
    bool f5_is_the_games;
  } cases[] = {{"1", false}, {"0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DebugMode=") + c.debug_mode);
    VirtualScreen screen;
    if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ScratchDir game, io;
    game.write("game.cfg", std::string("[General]\nTitle=Keys\nConfirmation=0\nWidth=320\n"
                                       "Height=200\nExecute=main.c\nDebugMode=") +
                               c.debug_mode + "\n");
    game.write("main.c", header() + kNoteScript + kKeyLogGame);
    pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
    ASSERT_GT(pid, 0);
    Reaper reaper{pid};
    ASSERT_TRUE(wait_for_file(game, "up.txt")) << io.read("stderr");
    // Alt+Enter switches to full screen and back, without a window manager too.
    int w = 0, h = 0;
    press(screen.display, "alt+Return");
    EXPECT_TRUE(wait_for_size(screen.display, "Keys", 1024, 768, w, h)) << w << "x" << h;
    press(screen.display, "alt+Return");
    EXPECT_TRUE(wait_for_size(screen.display, "Keys", 320, 200, w, h)) << w << "x" << h;
    for (const char* chord : {"ctrl+alt+p", "ctrl+alt+f", "ctrl+alt+f", "ctrl+alt+s", "ctrl+alt+s",
                              "ctrl+alt+s", "F5"}) {
      press(screen.display, chord);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    press(screen.display, "b");
    ASSERT_TRUE(wait_for_file(game, "done.txt")) << io.read("stderr");
    std::string keys = game.read("keys.txt");
    // Return 13, P 0x50, F 0x46, S 0x53 and F5 0x74 are the host's (in
    // debug mode); B is the game's.
    for (int code : {13, 0x50, 0x46, 0x53})
      EXPECT_EQ(keys.find("key " + std::to_string(code) + "\n"), std::string::npos)
          << code << " in\n"
          << keys;
    EXPECT_EQ(keys.find("key 116\n") != std::string::npos, c.f5_is_the_games) << keys;
    EXPECT_NE(keys.find("key 66\n"), std::string::npos) << keys;
    EXPECT_EQ(keys.find("char "), keys.find("char 98\n")) << "only b typed:\n" << keys;
    bool saved = false;
    for (const auto& e : std::filesystem::directory_iterator(home.path))
      saved = saved || e.path().extension() == ".png";
    EXPECT_TRUE(saved) << "the screenshot chord saved a picture";
    for (const auto& e : std::filesystem::directory_iterator(home.path))
      std::filesystem::remove_all(e.path());
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    pid = -1;
  }
}

}  // namespace
}  // namespace zav::test
