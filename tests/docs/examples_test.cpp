// Every runnable example of the guide, run by the real executable headless.
//
// Four kinds of fenced block are checked; each becomes main.c of a one-file
// game, after an include of zav.h (copied beside it), with a 320 x 240 page, Error=2 and Sound=1:
//   "```c run"    run with --headless --log-stdout: exit code 0, nothing on
//                 standard error and, when an "```output" block follows, exactly
//                 its lines on standard output (what the program logs);
//   "```c check"  must compile (zav --check);
//   "```c fails"  must not compile; when an "```error" block follows, each of
//                 its lines must appear in the messages;
//   "```c stops"  runs as "c run" until a run-time error stops it: exit code
//                 not 0, and the "```output" and "```error" blocks that follow
//                 as for "c run" and "c fails".
// Blocks that set up a run or check example:
//   "```file NAME" before it: a file of the game folder (NAME may hold folders);
//   "```sh" before it: shell commands run in the game folder before the game
//                 starts, with zav-pack and tools/ (obj2p3d.py) on the PATH
//                 and $ZAV_INCLUDE naming include/ (zav/native.h); each
//                 must succeed;
//   "```cfg" after it: lines added to [General] of the configuration;
//   "```replay" after it: an input recording the game runs with (--replay).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/text.h"
#include "zav_process.h"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

enum class Kind { Run, Check, Fails, Stops };

struct Example {
  Kind kind = Kind::Run;
  std::string page;  // relative to docs/
  int line = 0;      // of the opening fence
  std::string source;
  bool has_output = false;
  std::string output;
  bool has_error = false;
  std::string error;                                       // lines expected among the messages
  std::vector<std::pair<std::string, std::string>> files;  // name, text
  std::string shell;                                       // commands before the run
  std::string cfg;                                         // extra [General] lines
  bool has_replay = false;
  std::string replay;
};

// The text of a fence that starts after line `i` of `lines`; `i` ends on the closing fence.
std::string fence_body(const std::vector<std::string>& lines, size_t& i) {
  std::string body;
  for (++i; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) body += lines[i] + "\n";
  return body;
}

// Where a block meant for an example belongs to none (a set-up block with
// no program after it, an output, error, cfg or replay block after no
// program): "page:line" each.
std::vector<std::string> g_stray_blocks;

std::vector<Example> collect_examples() {
  std::vector<Example> out;
  g_stray_blocks.clear();
  std::vector<fs::path> pages;
  for (const auto& e : fs::recursive_directory_iterator(ZAV_DOCS))
    if (e.path().extension() == ".md") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  for (const fs::path& page : pages) {
    std::ifstream in(page);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::string name = fs::relative(page, ZAV_DOCS).string();
    // Set-up blocks met since the last example belong to the next one.
    Example pending;
    int pending_line = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "```output" || lines[i] == "```error" || lines[i] == "```cfg" ||
          lines[i] == "```replay") {
        g_stray_blocks.push_back(name + ":" + std::to_string(i + 1));
        fence_body(lines, i);
        continue;
      }
      if ((lines[i].rfind("```file ", 0) == 0 || lines[i] == "```sh") && pending_line == 0)
        pending_line = static_cast<int>(i) + 1;
      if (lines[i].rfind("```file ", 0) == 0) {
        std::string name = lines[i].substr(8);
        pending.files.emplace_back(name, fence_body(lines, i));
        continue;
      }
      if (lines[i] == "```sh") {
        pending.shell += fence_body(lines, i);
        continue;
      }
      Example ex;
      if (lines[i] == "```c run") {
        ex.kind = Kind::Run;
      } else if (lines[i] == "```c check") {
        ex.kind = Kind::Check;
      } else if (lines[i] == "```c fails") {
        ex.kind = Kind::Fails;
      } else if (lines[i] == "```c stops") {
        ex.kind = Kind::Stops;
      } else {
        continue;
      }
      ex.files = std::move(pending.files);
      ex.shell = std::move(pending.shell);
      pending = Example{};
      pending_line = 0;
      ex.page = name;
      ex.line = static_cast<int>(i) + 1;
      ex.source = fence_body(lines, i);
      // The blocks that follow, in any order.
      for (;;) {
        size_t next = i + 1;
        while (next < lines.size() && lines[next].empty()) ++next;
        if (next >= lines.size()) break;
        if (lines[next] == "```output" && !ex.has_output) {
          ex.has_output = true;
          ex.output = fence_body(lines, next);
        } else if (lines[next] == "```error" && !ex.has_error) {
          ex.has_error = true;
          ex.error = fence_body(lines, next);
        } else if (lines[next] == "```cfg" && ex.cfg.empty()) {
          ex.cfg = fence_body(lines, next);
        } else if (lines[next] == "```replay" && !ex.has_replay) {
          ex.has_replay = true;
          ex.replay = fence_body(lines, next);
        } else {
          break;
        }
        i = next;
      }
      out.push_back(ex);
    }
    if (pending_line) g_stray_blocks.push_back(name + ":" + std::to_string(pending_line));
  }
  return out;
}

// How ctest shows an example: where it is.
void PrintTo(const Example& ex, std::ostream* os) { *os << ex.page << ":" << ex.line; }

class GuideExample : public ::testing::TestWithParam<Example> {};

TEST_P(GuideExample, BehavesAsTheGuideSays) {
  const Example& ex = GetParam();
  ScratchDir game;
  // zav.h beside the program, so an example may include it by name too.
  std::ifstream header(ZAV_HEADER, std::ios::binary);
  game.write("zav.h", std::string(std::istreambuf_iterator<char>(header), {}));
  std::string main_c = game.write("main.c", utf8_to_cp932("#include \"zav.h\"\n" + ex.source));
  game.write("game.cfg",
             "[General]\nExecute=main.c\nWidth=320\nHeight=240\nError=2\nSound=1\n" + ex.cfg);
  std::string where = ex.page + ":" + std::to_string(ex.line);
  for (const auto& [name, text] : ex.files) game.write(name, text);
  if (!ex.shell.empty()) {
    game.write("prepare.sh", ex.shell);
    std::string tools = fs::path(ZAV_PACK).parent_path().string();
    std::string cmd = "cd '" + game.path.string() + "' && ZAV_INCLUDE='" ZAV_INCLUDE "' PATH='" +
                      tools + "':'" ZAV_TOOLS "':\"$PATH\" sh -e prepare.sh > prepare.log 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << where << "\n" << game.read("prepare.log");
  }
  std::vector<std::string> args = {"--headless", "--log-stdout"};
  if (ex.has_replay) {
    args.push_back("--replay");
    args.push_back(game.write("input.rec", ex.replay));
  }
  args.push_back(game.path.string());
  Outcome r;
  if (ex.kind == Kind::Run || ex.kind == Kind::Stops) {
    r = run_zav(args);
    if (ex.kind == Kind::Run) {
      EXPECT_EQ(r.code, 0) << where << "\n" << r.err;
      EXPECT_EQ(r.err, "") << where;
    } else {
      EXPECT_NE(r.code, 0) << where << " was not stopped";
    }
    if (ex.has_output) {
      EXPECT_EQ(r.out, ex.output) << where;
    }
  } else {
    r = run_zav({"--check", main_c});
    if (ex.kind == Kind::Check) {
      EXPECT_EQ(r.code, 0) << where << "\n" << r.err;
    } else {
      EXPECT_NE(r.code, 0) << where << " compiled";
    }
  }
  std::istringstream want(ex.error);
  for (std::string line; std::getline(want, line);) {
    EXPECT_NE(r.err.find(line), std::string::npos) << where << ": no \"" << line << "\" in\n"
                                                   << r.err;
  }
}

std::string example_name(const ::testing::TestParamInfo<Example>& info) {
  std::string name = info.param.page + "_" + std::to_string(info.param.line);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(docs, GuideExample, ::testing::ValuesIn(collect_examples()), example_name);

// The reader finds every kind of block; a misspelt fence in the reader would
// otherwise leave the guide unchecked without a failure.
TEST(docs, EveryKindOfBlockIsFound) {
  std::vector<Example> all = collect_examples();
  auto has = [&](Kind k, bool output, bool error) {
    return std::any_of(all.begin(), all.end(), [&](const Example& e) {
      return e.kind == k && e.has_output == output && e.has_error == error;
    });
  };
  EXPECT_TRUE(has(Kind::Run, true, false));
  EXPECT_TRUE(has(Kind::Check, false, false));
  EXPECT_TRUE(has(Kind::Fails, false, true));
  EXPECT_TRUE(has(Kind::Stops, true, true));
  auto set_up = [&](auto field) {
    return std::any_of(all.begin(), all.end(), [&](const Example& e) { return field(e); });
  };
  EXPECT_TRUE(set_up([](const Example& e) { return !e.files.empty(); }));
  EXPECT_TRUE(set_up([](const Example& e) { return !e.shell.empty(); }));
  EXPECT_TRUE(set_up([](const Example& e) { return !e.cfg.empty(); }));
  EXPECT_TRUE(set_up([](const Example& e) { return e.has_replay; }));
}

// A block meant for an example that follows none would never be checked.
TEST(docs, EveryBlockBelongsToAnExample) {
  collect_examples();
  for (const std::string& where : g_stray_blocks)
    ADD_FAILURE() << where << ": belongs to no example";
}

}  // namespace
}  // namespace zav::test
