// The real executable in a window on a virtual X server, with keys pressed
// and the pointer moved by xdotool: what reaches the scripts.
#include <chrono>
#include <thread>

#include "virtual_screen.h"
#include "zav_process.h"

namespace zav::test {
namespace {

bool have_xdotool() { return access("/usr/bin/xdotool", X_OK) == 0; }

int xdotool(const std::string& display, std::vector<std::string> args) {
  ScratchDir io;
  args.insert(args.begin(), "/usr/bin/xdotool");
  return wait_exit(spawn(io, args, display), 5000);
}

// Writes what it saw into files the test waits for, then ends the program.
const char* const kGame = R"(
void note(char *name) {
  int f;
  f = fopen(name, "w");
  fputs("1", f);
  fclose(f);
}
int main() {
  char k[256];
  int p[4];
  int n;
  int key;
  int typed;
  int moved;
  key = 0;
  typed = 0;
  moved = 0;
  for (n = 0; n < 1000; n = n + 1) {
    getkey(k);
    if (k[KEY] && !key) { key = 1; note("key.txt"); }
    if (key_get() == 97 && !typed) { typed = 1; note("typed.txt"); }
    getpoint(p);
    if (p[0] == 50 && p[1] == 25 && !moved) { moved = 1; note("moved.txt"); }
    sleep(10);
  }
  return 0;
}
)";

bool wait_for_file(const ScratchDir& dir, const char* name, int ms = 8000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (std::filesystem::exists(dir.path / name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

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
                             std::to_string(c.key) + "\n" + kGame);
    pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
    ASSERT_GT(pid, 0);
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
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
  }
}

}  // namespace
}  // namespace zav::test
