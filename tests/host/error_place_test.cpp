// Run-time errors of a real game, headless: the message as it always was,
// then where it happened and the calls that led there, the same under the
// interpreter and translated code; English lines outside Japanese locales;
// --check and a debug-mode load warning about built-in calls.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "zav_process.h"

namespace zav::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Sets environment variables for the processes a test starts, restoring
// them at its end.
class ScopedEnv {
 public:
  // Records the variable's previous value, or that it had none, before overwriting it, so the
  // destructor can put it back; setting one name twice leaves two records.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // A null getenv result becomes an empty string, since a std::string cannot be built from null;
    // `had` keeps "unset" apart from "set to empty".
    saved_.push_back({name, old ? old : "", old != nullptr});
    setenv(name, value, 1);
  }
  // The locale variables that outrank LANG.
  void unset_all_locale() {
    // These two outrank LANG, so clearing them lets the LANG a test sets afterwards choose the
    // message language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? old : "", old != nullptr});
      unsetenv(name);
    }
  }
  // Walks the records newest first, so a name saved twice ends at the value it had before the
  // first save.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  // One saved variable; `value` counts only when `had` is true, otherwise the variable is removed
  // again.
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;
};

const std::string kHeader = std::string("#include \"") + ZAV_HEADER + "\"\n";

// Line 2 of main.c is the first line after the header.
const char* const kWildPointer =
    "int poke(int *p) {\n"      // 2
    "  int x = 1;\n"            // 3
    "  *p = x;\n"               // 4
    "  return 0;\n"             // 5
    "}\n"                       // 6
    "int middle(int *q) {\n"    // 7
    "  int y = 2;\n"            // 8
    "  poke(q);\n"              // 9
    "  return y;\n"             // 10
    "}\n"                       // 11
    "int main() {\n"            // 12
    "  log_out(\"before\");\n"  // 13
    "  middle(0);\n"            // 14
    "  return 0;\n"             // 15
    "}\n";

// The third element load of line 9 goes wild once i reaches 1024, in a loop
// translated long before: translated code makes it one scaled access.
const char* const kWildElement =
    "int table[16];\n"                                                     // 2
    "int w;\n"                                                             // 3
    "int sum(int n) {\n"                                                   // 4
    "  int i, s;\n"                                                        // 5
    "  s = 0;\n"                                                           // 6
    "  for (i = 0; i < n; i++) {\n"                                        // 7
    "    w = i >> 10;\n"                                                   // 8
    "    s += table[i & 7] + 2 * table[i & 15] + table[w * 0x4000000];\n"  // 9
    "  }\n"                                                                // 10
    "  return s;\n"                                                        // 11
    "}\n"                                                                  // 12
    "int main() {\n"                                                       // 13
    "  log_out(\"%d\", sum(2000));\n"                                      // 14
    "  return 0;\n"                                                        // 15
    "}\n";

const char* const kWrongCount =
    "int make(int *p) {\n"    // 2
    "  galloc(p, 10, 10);\n"  // 3
    "  return 0;\n"           // 4
    "}\n"                     // 5
    "int main() {\n"          // 6
    "  int p;\n"              // 7
    "  make(&p);\n"           // 8
    "  return 0;\n"           // 9
    "}\n";

// Appends `config` inside the [General] section after Execute=main.c, then runs the game headless;
// the scratch folder is removed only after run_zav has returned the outcome.
Outcome run_game(const std::string& source, const char* config) {
  ScratchDir game;
  game.write("game.cfg", std::string("[General]\nExecute=main.c\n") + config);
  game.write("main.c", kHeader + source);
  return run_zav({"--headless", game.path.string()});
}

TEST(ErrorPlace, RunTimeErrorsNameThePlaceAndTheCallsUnderBothEngines) {
  struct Case {
    const char* what;
    const char* source;
    // Matched as one block, so the lines must appear together and in this order.
    std::string report;  // the message, then the place and the callers
  } cases[] = {
      {"a wild pointer two calls deep", kWildPointer,
       "不正なメモリアクセスが発生しました\n"
       "  場所 main.c(4) 関数 poke\n"
       "  呼び出し元 main.c(9) 関数 middle\n"
       "  呼び出し元 main.c(14) 関数 main\n"},
      {"an element load gone wild in a hot loop", kWildElement,
       "不正なメモリアクセスが発生しました\n"
       "  場所 main.c(9) 関数 sum\n"
       "  呼び出し元 main.c(14) 関数 main\n"},
      {"a built-in called with the wrong count", kWrongCount,
       "galloc - 引数の数が違います。\n"
       "  場所 main.c(3) 関数 make\n"
       "  呼び出し元 main.c(8) 関数 main\n"},
  };
  // The interpreter on bytes (code run once), on its slots (decoded at once), translated.
  const std::pair<const char*, const char*> engines[] = {{"0", "50"}, {"0", "1"}, {"1", "50"}};
  // Each pair is ZAV_JIT and ZAV_INTERP_WARM, so every case runs three times, nine runs in all.
  // The ScopedEnv inside the loop restores the variables after each engine.
  for (auto [engine, warm] : engines) {
    ScopedEnv env;
    env.set("ZAV_JIT", engine);
    env.set("ZAV_INTERP_WARM", warm);
    env.unset_all_locale();
    env.set("LANG", "ja_JP.UTF-8");
    for (const Case& k : cases) {
      // Error=1 turns the failure into the report on standard error and exit code 1; DebugMode=1
      // must not change the report.
      Outcome r = run_game(k.source, "Error=1\nDebugMode=1\n");
      std::string where = std::string(k.what) + " ZAV_JIT=" + engine + " ZAV_INTERP_WARM=" + warm;
      EXPECT_EQ(r.code, 1) << where;
      EXPECT_TRUE(contains(r.err, k.report)) << where << "\n" << r.err;
      // The English "at main.c" line must be absent when LANG is Japanese.
      EXPECT_FALSE(contains(r.err, "at main.c")) << "no English in a Japanese locale\n" << r.err;
    }
  }
}

TEST(ErrorPlace, EndlessRecursionListsABoundedStack) {
  Outcome r = run_game(
      "int dive(int n) {\n"  // 2
      "  return dive(n + 1) + 1;\n"
      "}\n"
      "int main() { return dive(0); }\n",
      "Error=1\n");
  EXPECT_EQ(r.code, 1);
  // Only the prefix is checked, because the innermost frame's line is not fixed here.
  EXPECT_TRUE(contains(r.err, "スタック領域をオーバーしました\n  場所 main.c(")) << r.err;
  EXPECT_TRUE(contains(r.err, "  呼び出し元 main.c(3) 関数 dive\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "\n  ...\n")) << r.err;
}

// With LANG=C.UTF-8 both the run-time report and --check print English lines; --check also keeps
// the Japanese line beside each English one.
TEST(ErrorPlace, OutsideJapaneseLocalesStandardErrorAlsoHasEnglishLines) {
  ScopedEnv env;
  env.unset_all_locale();
  env.set("LANG", "C.UTF-8");
  Outcome run = run_game(kWildPointer, "Error=1\n");
  EXPECT_TRUE(contains(run.err,
                       "invalid memory access (a null or wild pointer)\n"
                       "  at main.c(4) in poke\n"
                       "  called from main.c(9) in middle\n"
                       "  called from main.c(14) in main\n"))
      << run.err;
  ScratchDir dir;
  std::string bad = dir.write("bad.c", "int lives = 3\nint main() { return scroe; }\n");
  Outcome check = run_zav({"--check", bad});
  EXPECT_EQ(check.code, 1);
  EXPECT_TRUE(
      contains(check.err, "bad.c(1) : 変数（関数）の宣言に誤りがあります。 ';' がありません\n"))
      << check.err;
  EXPECT_TRUE(
      contains(check.err, "bad.c(1) : error in a variable (function) declaration. ';' missing\n"))
      << check.err;
}

TEST(ErrorPlace, CheckWarnsAboutBuiltinCallsButStillSucceeds) {
  ScopedEnv env;
  env.unset_all_locale();
  env.set("LANG", "ja_JP.UTF-8");
  ScratchDir dir;
  // A checked file's includes are read from its own folder.
  std::ifstream header(ZAV_HEADER, std::ios::binary);
  dir.write("zav.h", std::string(std::istreambuf_iterator<char>(header), {}));
  const std::string include = "#include \"zav.h\"\n";
  std::string warned = dir.write("warned.c", include + kWrongCount);
  std::string clean =
      dir.write("clean.c",
                include + "int main() { log_out(\"%d %d\", 1, 2); return galloc(0, 8, 8, 16); }\n");
  Outcome w = run_zav({"--check", warned});
  EXPECT_EQ(w.code, 0) << w.err;
  EXPECT_TRUE(contains(w.err, "warned.c(3) : 警告 : galloc の引数は 4 個です（3 個で呼び出し）\n"))
      << w.err;
  Outcome c = run_zav({"--check", clean});
  EXPECT_EQ(c.code, 0) << c.err;
  EXPECT_FALSE(contains(c.err, "警告")) << c.err;
}

// With DebugMode=1, loading the game writes the count warning to standard output; with DebugMode=0
// neither stream shows a warning.
TEST(ErrorPlace, ADebugModeLoadWritesTheWarningsToTheDebugOutput) {
  const std::string warning = "main.c(3) : 警告 : galloc の引数は 4 個です（3 個で呼び出し）\n";
  Outcome debug = run_game(kWrongCount, "DebugMode=1\n");
  EXPECT_TRUE(contains(debug.out, warning)) << debug.out;
  Outcome plain = run_game(kWrongCount, "DebugMode=0\n");
  EXPECT_FALSE(contains(plain.out + plain.err, "警告")) << plain.out << plain.err;
}

}  // namespace
}  // namespace zav::test
