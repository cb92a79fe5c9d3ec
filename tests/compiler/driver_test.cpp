#include <thread>

#include "front_fixture.h"

namespace zav::cc::test {
namespace {

using DriverTest = FrontTest;

TEST_F(DriverTest, PathWithoutDirectoryUsesThePreviousOne) {
  write("first.c", "a\n");
  write("second.c", "#include \"lib.h\"\nb\n");
  write("lib.h", "from_lib\n");
  EXPECT_TRUE(run_file("first.c").ok);
  Result r;
  r.ok = run_compilation("second.c", {}, [&](Compiler& c) -> bool {
    for (;;) {
      next_token(c);
      r.tokens.push_back(current_token(c));
    }
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(render(r.tokens), "from_lib b");
}

TEST_F(DriverTest, CompilationsOnTwoThreadsDoNotMix) {
  // Each thread compiles its own program repeatedly; the compile entry lets
  // one in at a time and each run starts from fresh state.
  write("one.c", "#define V 1\nint one = V;\n");
  write("two.c", "#define V 2\nchar *two = \"x\" V;\n");
  auto worker = [&](const std::string& name, const std::string& expected, int* bad) {
    for (int i = 0; i < 25; ++i) {
      std::vector<Tok> tokens;
      bool ok = run_compilation(path(name), {}, [&](Compiler& c) -> bool {
        for (;;) {
          next_token(c);
          tokens.push_back(current_token(c));
        }
      });
      if (!ok || render(tokens) != expected) ++*bad;
    }
  };
  int bad_one = 0, bad_two = 0;
  std::thread a(worker, "one.c", "#-37 one #69 1 #87", &bad_one);
  std::thread b(worker, "two.c", "#-3 #37 two #69 \"x\" 2 #87", &bad_two);
  a.join();
  b.join();
  EXPECT_EQ(bad_one, 0);
  EXPECT_EQ(bad_two, 0);
}

TEST_F(DriverTest, UnitErrorExitAndNormalEnd) {
  write("main.c", "x\n");
  // A unit that links after the end of the source decides the result.
  bool linked = false;
  bool ok = run_compilation(path(), {}, [&](Compiler& c) -> bool {
    try {
      for (;;) next_token(c);
    } catch (const SourceEnd&) {
      linked = true;
      append_message(c, "%s\n", "link failed");
      return false;
    }
  });
  EXPECT_TRUE(linked);
  EXPECT_FALSE(ok);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].text, "link failed\n");
}

}  // namespace
}  // namespace zav::cc::test
