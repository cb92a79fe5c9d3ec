// The example native library called by the example script, headless: 0 to
// 16 argument words, script strings through the plugin interface, and the
// calls that must not reach native code. Then the sandbox refusing it, and
// system libraries named as the system knows them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "zav_process.h"

namespace zav::test {
namespace {

// The example game in a scratch folder, its library beside it under the
// name the loader looks for.
void make_native_game(ScratchDir& game) {
  std::ifstream src(std::string(ZAV_EXAMPLES) + "/native/native.c");
  std::string text((std::istreambuf_iterator<char>(src)), {});
  // The script includes the header by a path relative to examples/native.
  size_t at = text.find("../../include/zav/zav.h");
  text.replace(at, 23, ZAV_HEADER);
  game.write("native.c", text);
  game.write("native.cfg", "[General]\nWidth=320\nHeight=240\nError=2\n");
  std::filesystem::copy_file(ZAV_NATIVE_DEMO, game / "libnative_demo.so");
}

TEST(NativeLibraryTest, TheExampleLibraryAnswersTheExampleScript) {
  ScratchDir game;
  make_native_game(game);
  Outcome r = run_zav({"--headless", "--log-stdout", game.path.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "sum0 1000\n"
            "sum1 7\n"
            "sum2 5\n"
            "sum8 36\n"
            "sum16 1720\n"  // 1 + 2 + ... + 15 = 120, and 16 * 100
            "to_upper 13 HELLO, NATIVE\n"
            "width 320\n"
            "missing 0 -1\n"
            "no handle 0 0\n"
            "unload 1 0\n");
}

TEST(NativeLibraryTest, TheSandboxRefusesToLoadIt) {
  ScratchDir game;
  make_native_game(game);
  Outcome r = run_zav({"--headless", "--log-stdout", "--sandbox", game.path.string()});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("dll_load"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no native_demo library"), std::string::npos) << r.out;
}

// A game of one main.c whose main() has `body`, run headless.
Outcome run_main(const std::string& body) {
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=main.c\nError=2\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\nint main() {\n" + body +
                           "  return 0;\n}\n");
  return run_zav({"--headless", "--log-stdout", game.path.string()});
}

// System libraries by the exact name the system loader knows them by,
// after the game folder has none of that name.
TEST(NativeLibraryTest, SystemLibrariesLoadByTheirExactName) {
  Outcome r = run_main(
      "  int c = dll_load(\"libc.so.6\");\n"
      "  int m = dll_load(\"libm.so.6\");\n"
      "  int none = dll_load(\"libnothing-here.so.6\");\n"
      "  log_out(\"%d %d %d\", c, m, none);\n"
      "  log_out(\"abs %d\", dll_call(dll_proc(c, \"abs\"), -42));\n"
      "  log_out(\"cos %d\", dll_proc(m, \"cos\") != 0);\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0 1 -1\nabs 42\ncos 1\n");
}

// Headless nobody presses a button: the default one answers, and the box's
// text goes to the debug log. The window's title and shape need a window.
TEST(WindowUtilitiesTest, HeadlessBoxesAnswerTheirDefaultButton) {
  Outcome r = run_main(
      "  int a = mbox(0x104, \"Title\", \"Go on?\");\n"
      "  int b = mbox(0x22, \"Again\", \"Retry?\");\n"
      "  log_out(\"%d %d %d %d\", a, b, caption(\"x\"), setrgn(1024, 0));\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Title: Go on?\nAgain: Retry?\n7 3 0 0\n");
}

}  // namespace
}  // namespace zav::test
