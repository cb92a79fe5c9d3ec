// exec and shell with a helper program that writes down its arguments, the
// splitting of command lines, and the sandbox refusing them.
#include "lib/shell_builtins.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lib_fixture.h"
#include "vm/log.h"
#include "vm/settings.h"

namespace zav::test {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLineTest, SplitsBlanksQuotesAndBackslashes) {
  struct Case {
    std::string line;
    Words words;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\ta  ", {"prog", "a"}},
      {"", {}},
      {"\"C:\\Program Files\\x.exe\" \"a b\" c", {"C:\\Program Files\\x.exe", "a b", "c"}},
      {"p a\\b \\\\server\\x", {"p", "a\\b", "\\\\server\\x"}},  // plain backslashes stay
      {"p a\\\"b", {"p", "a\"b"}},               // 2n+1 backslashes: a literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},       // 2n: n backslashes, the quote groups
      {"p \"a\"\"b\"", {"p", "a\"b"}},           // "" inside quotes
      {"p \"\"", {"p", ""}},                     // an empty argument
      {"p \"x y", {"p", "x y"}},                 // an open quote runs to the end
      {"p \"\x95\\\" z", {"p", "\x95\\", "z"}},  // 0x5C as a second byte is no escape
      {"\"my prog\"x y", {"my progx", "y"}},     // the program: quotes only
  };
  for (const Case& c : cases) EXPECT_EQ(split_command_line(c.line), c.words) << c.line;
  EXPECT_EQ(split_arguments("a \"b c\""), (Words{"a", "b c"}));
}

struct Lines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.push_back(text); }
  void clear() override {}
};

class ShellBuiltinsTest : public LibTest {
 protected:
  std::filesystem::path dir, out;
  Lines log;
  void SetUp() override {
    LibTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("zav-shell-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    out = dir / "args.txt";
    ::setenv("ZAV_SPAWN_OUT", out.c_str(), 1);
    set_debug_output(&log);
  }
  void TearDown() override {
    set_debug_output(nullptr);
    g_settings.sandbox.store(0);
    reap_programs();
    std::filesystem::remove_all(dir);
    ::unsetenv("ZAV_SPAWN_OUT");
    LibTest::TearDown();
  }
  // The helper's arguments once it has written them; empty after 10 s.
  Words helper_args() {
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(out);
    Words w;
    for (std::string line; std::getline(f, line);) w.push_back(line);
    std::filesystem::remove(out);
    return w;
  }
};

TEST_F(ShellBuiltinsTest, ExecStartsTheProgramWithItsArguments) {
  std::string line = std::string("\"") + ZAV_SPAWN_HELPER + "\" one \"two three\" a\\\"q\"";
  EXPECT_EQ(call(bi::exec_, {str(line)}), 1);
  EXPECT_EQ(helper_args(), (Words{"one", "two three", "a\"q"}));
  EXPECT_EQ(call(bi::exec_, {str("no-such-program-zav x")}), 0);
  EXPECT_EQ(call(bi::exec_, {str("")}), 0);
  EXPECT_TRUE(clean());
}

TEST_F(ShellBuiltinsTest, ShellRunsProgramsAndRefusesWhatItCannotDo) {
  EXPECT_EQ(call(bi::shell, {str("open"), str(ZAV_SPAWN_HELPER), str("p \"q r\"")}), 1);
  EXPECT_EQ(helper_args(), (Words{"p", "q r"}));
  EXPECT_EQ(call(bi::shell, {0, str(ZAV_SPAWN_HELPER), 0}), 1);  // no verb: open
  EXPECT_EQ(helper_args(), Words{});
  std::string missing = (dir / "missing.txt").string();
  EXPECT_EQ(call(bi::shell, {str("open"), str(missing), 0}), 0);
  EXPECT_EQ(call(bi::shell, {str("dance"), str(ZAV_SPAWN_HELPER), 0}), 0);
  EXPECT_EQ(call(bi::shell, {str("explore"), str(missing), 0}), 0);
  EXPECT_TRUE(clean());
}

TEST_F(ShellBuiltinsTest, TheSandboxRefusesEachWithALogLine) {
  g_settings.sandbox.store(1);
  std::string line = std::string("\"") + ZAV_SPAWN_HELPER + "\" x";
  EXPECT_EQ(call(bi::exec_, {str(line)}), 0);
  EXPECT_EQ(call(bi::shell, {str("open"), str(ZAV_SPAWN_HELPER), 0}), 0);
  EXPECT_EQ(call(bi::wallpaper, {str("a.bmp"), 0}), 0);
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_NE(log.lines[0].find("exec"), std::string::npos);
  EXPECT_NE(log.lines[2].find("wallpaper"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(out));  // nothing ran
}

}  // namespace
}  // namespace zav::test
