// A game driven by a recording, run twice in this process on the null
// backend: the same script output both times.
#include <filesystem>

#include "compiler/link.h"
#include "host/startup.h"
#include "host_fixture.h"
#include "platform/backend.h"

namespace zav::test {
namespace {

int run_game(const ScratchDir& game, std::string replay) {
  std::filesystem::path here = std::filesystem::current_path();
  std::string dir = game.path.string();
  char a0[] = "zav", a1[] = "--headless", a2[] = "--replay";
  char* argv[] = {a0, a1, a2, replay.data(), dir.data(), nullptr};
  int code = host::run(5, argv, platform::null_backend());
  std::filesystem::current_path(here);
  return code;
}

// Each input the script checks adds its bit to main's result.
const char* const kGame = R"(
int main() {
  char k[256];
  int p[4];
  int j[3];
  int r;
  r = 0;
  sleep(250);
  getkey(k);
  if (k[65]) r = r + 1;
  if (key_get() == 104) r = r + 2;
  if (key_get() == 105) r = r + 4;
  getpoint(p);
  if (p[0] == 123) r = r + 8;
  if (p[1] == 45) r = r + 16;
  if (p[2] == 240) r = r + 32;
  if (p[3] == 0x10001) r = r + 64;
  getjoy(0, j);
  if (j[0] == 1000) r = r + 128;
  sleep(300);
  getkey(k);
  if (k[65] == 0) r = r + 256;
  if (key_get() == 0) r = r + 512;
  return r;
}
)";

const char* const kRecording =
    "zav-input 1 us\n"
    "# A pressed, 'hi' typed, the pointer moved and clicked, the wheel and a pad\n"
    "50 keydown 4\n"
    "60 char 104\n"
    "61 char 105\n"
    "70 move 246 90 123 45\n"
    "80 down 1 0\n"
    "90 wheel 240\n"
    "100 pad-added 0\n"
    "100 pad-axis 0 0 32767\n"
    "400 keyup 4\n";

TEST(ReplayTest, ARecordingDrivesTheGameTheSameWayTwice) {
  cc::install_compiler();
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=main.c\nError=0\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kGame);
  game.write("input.txt", kRecording);
  std::string replay = (game.path / "input.txt").string();
  EXPECT_EQ(run_game(game, replay), 1023);
  EXPECT_EQ(run_game(game, replay), 1023);
}

// A recording made by hand whose activation comes back later than the
// script clock can reach while paused: the pause ends at the next
// activation all the same, and the input is live again from there.
const char* const kPausedGame = R"(
int main() {
  char k[256];
  int r;
  r = 0;
  sleep(100);
  getkey(k);  /* takes activate 0: paused until activate 1 comes */
  sleep(100);
  if (getkey(k) == 1) r = r + 1;  /* active again, though 400 has not come */
  sleep(300);
  getkey(k);
  if (k[65]) r = r + 2;
  return r;
}
)";

TEST(ReplayTest, AReplayedDeactivationPausesUntilTheNextActivation) {
  cc::install_compiler();
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=main.c\nError=0\nGlobalFocus=0\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kPausedGame);
  game.write("input.txt", "zav-input 1 us\n50 activate 0\n400 activate 1\n450 keydown 4\n");
  EXPECT_EQ(run_game(game, (game.path / "input.txt").string()), 3);
}

TEST(ReplayTest, AMalformedRecordingRunsNothing) {
  cc::install_compiler();
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=main.c\nError=0\n");
  // The game would leave a file behind if it ran.
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" +
                           "int main() { int f; f = fopen(\"ran.txt\", \"w\"); fclose(f); "
                           "return 0; }\n");
  game.write("input.txt", "zav-input 1 us\n10 keydown 4\n20 keyup\n");
  testing::internal::CaptureStderr();
  int code = run_game(game, (game.path / "input.txt").string());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("input.txt: line 3: \"keyup\" takes 1 number"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(game.path / "ran.txt"));
}

}  // namespace
}  // namespace zav::test
