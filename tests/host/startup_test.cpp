// Start-up, the main loop and shutdown in this process, on the null backend:
// the same code the executable runs, with no window and no SDL. Games run one
// after another, so whatever a run leaves behind shows in the next one.
#include "host/startup.h"

#include <unistd.h>

#include <filesystem>

#include "compiler/link.h"
#include "host_fixture.h"
#include "platform/backend.h"

namespace zav::test {
namespace {

int run_game(const ScratchDir& game) {
  std::filesystem::path here = std::filesystem::current_path();
  std::string dir = game.path.string();
  char a0[] = "zav", a1[] = "--headless";
  char* argv[] = {a0, a1, dir.data(), nullptr};
  int code = host::run(3, argv, platform::null_backend());
  std::filesystem::current_path(here);
  return code;
}

TEST(StartupTest, GamesRunOneAfterAnotherInOneProcess) {
  cc::install_compiler();
  struct Case {
    const char* what;
    const char* source;
    int code;
  } cases[] = {
      {"main's result is the exit code", "int main() { return 7; }\n", 7},
      {"main's result stands while a thread it started runs on",
       "int f(int a) { sleep(30); return a; }\n"
       "int main() { thd_begin(f, 3, 0, 0); return 4; }\n",
       4},
      {"a run-time error ends the run with a failure",
       "int zero;\nint main() { return 1 / zero; }\n", 1},
      {"the next game starts clean after the failure", "int main() { return 9; }\n", 9},
  };
  for (const Case& k : cases) {
    ScratchDir game;
    game.write("game.cfg", "[General]\nExecute=main.c\nError=0\n");
    game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + k.source);
    EXPECT_EQ(run_game(game), k.code) << k.what;
  }
}

TEST(StartupTest, AGameWithoutItsDiscFailsWithoutAWindowToAsk) {
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=main.c\nCD-ROM=NO DISC HERE\n");
  game.write("main.c", "int main() { return 0; }\n");
  EXPECT_EQ(run_game(game), 1);
}

}  // namespace
}  // namespace zav::test
