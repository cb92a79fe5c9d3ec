// The command line: options, and how a target names the game, its
// configuration, its folder and its main source.
#include "host/cli.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_fixture.h"

namespace zav::test {
namespace {

using host::Launch;
using host::Options;
using host::SourceRule;

bool parse(std::vector<const char*> args, Options& o, std::string& error) {
  // The program name is prepended as argv[0]. args is taken by value, so the caller's vector is
  // not changed.
  args.insert(args.begin(), "zav");
  return host::parse_command_line(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(CommandLineTest, Options) {
  Options o;
  std::string error;
  // Options and the target can be mixed, and a value may follow its option.
  ASSERT_TRUE(parse({"--headless", "--log-stdout", "game", "--config", "x.cfg"}, o, error));
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.log_stdout);
  EXPECT_EQ(o.target, "game");
  EXPECT_EQ(o.config, "x.cfg");

  // The word after --check is its file. --listing and --echo go with --check.
  ASSERT_TRUE(parse({"--check", "a.c", "--listing", "--echo"}, o, error));
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.check_file, "a.c");
  EXPECT_TRUE(o.listing && o.echo);

  ASSERT_TRUE(parse({"--audio-out", "out.wav", "--headless", "game"}, o, error));
  EXPECT_EQ(o.audio_out, "out.wav");
  EXPECT_FALSE(o.fixed_clock);
  // --fixed-clock is only accepted together with --headless.
  ASSERT_TRUE(parse({"--fixed-clock", "--headless", "game"}, o, error));
  EXPECT_TRUE(o.fixed_clock);

  ASSERT_TRUE(parse({"--screenshot", "s.png", "--scaling", "Integer", "game"}, o, error));
  EXPECT_EQ(o.screenshot, "s.png");
  EXPECT_EQ(o.scaling, "Integer");

  ASSERT_TRUE(parse({"--scale", "fit", "game", "--headless"}, o, error));
  EXPECT_EQ(o.scale, "fit");
  // A value can also be joined to its option with '='.
  ASSERT_TRUE(parse({"--scale=3", "game"}, o, error));
  EXPECT_EQ(o.scale, "3");

  ASSERT_TRUE(parse({"--replay", "in.txt", "game", "--record", "out.txt"}, o, error));
  EXPECT_EQ(o.replay, "in.txt");
  EXPECT_EQ(o.record, "out.txt");

  // "--" ends the options, so the next word is the target even though it starts with dashes.
  ASSERT_TRUE(parse({"--", "--odd-name"}, o, error));
  EXPECT_EQ(o.target, "--odd-name");
}

// With --check, the lone plain word is the file to check wherever it stands, even before --check,
// and the target stays empty.
TEST(CommandLineTest, OptionsComeInAnyOrder) {
  const std::vector<const char*> orders[] = {
      {"--check", "a.c", "--listing", "--echo"}, {"--check", "--listing", "--echo", "a.c"},
      {"--listing", "--check", "--echo", "a.c"}, {"--echo", "--listing", "a.c", "--check"},
      {"a.c", "--echo", "--check", "--listing"},
  };
  for (const auto& args : orders) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse(args, o, error)) << args[0] << ": " << error;
    EXPECT_TRUE(o.check && o.listing && o.echo) << args[0];
    EXPECT_EQ(o.check_file, "a.c") << args[0];
    EXPECT_EQ(o.target, "") << args[0];
  }
  Options o;
  std::string error;
  ASSERT_TRUE(parse({"game", "--config=x.cfg", "--scaling=nearest", "--headless"}, o, error));
  EXPECT_EQ(o.target, "game");
  EXPECT_EQ(o.config, "x.cfg");
  EXPECT_EQ(o.scaling, "nearest");
  EXPECT_TRUE(o.headless);
}

// Each case must fail, and its error must contain the given phrase. Note that "Fit" and "2x" are
// refused: the scale is either a bare whole number or exactly "fit".
TEST(CommandLineTest, BadArgumentsSayWhy) {
  struct Case {
    std::vector<const char*> args;
    const char* message_part;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--config"}, "needs a file"},
      {{"--check"}, "needs a file"},
      {{"--audio-out"}, "needs a file"},
      {{"--screenshot"}, "needs a file"},
      {{"--record"}, "needs a file"},
      {{"--replay"}, "needs a file"},
      {{"--scaling", "smooth"}, "linear, nearest or integer"},
      {{"--scaling"}, "needs a mode: linear, nearest or integer"},
      {{"a", "b"}, "more than one game"},
      {{"--listing"}, "go with --check"},
      {{"--check", "a.c", "game"}, "no game"},
      {{"a.c", "--check", "game"}, "no game"},
      {{"--listing", "--check"}, "needs a file"},
      {{"--headless=yes"}, "takes no value"},
      {{"--scaling=smooth"}, "linear, nearest or integer"},
      {{"--scale"}, "needs a whole number from 1 to 16, or fit"},
      {{"--scale", "0"}, "1 to 16 or fit"},
      {{"--scale=17"}, "1 to 16 or fit"},
      {{"--scale", "2x"}, "1 to 16 or fit"},
      {{"--scale", "Fit"}, "1 to 16 or fit"},
      {{"a", "b", "c"}, "more than one game"},
      {{"--fixed-clock", "game"}, "--fixed-clock goes with --headless"},
  };
  for (const Case& k : cases) {
    // Every case gets fresh Options, so no earlier parse leaves a value behind.
    Options o;
    std::string error;
    EXPECT_FALSE(parse(k.args, o, error)) << k.args[0];
    EXPECT_NE(error.find(k.message_part), std::string::npos) << error;
  }
}

TEST(CommandLineTest, HelpListsEveryOptionWithItsValue) {
  std::string help = host::usage_text();
  for (const host::OptionName& opt : host::option_names()) {
    // Options that take a value appear as "name value". -h is shown with --help. Each entry is
    // indented by two spaces.
    std::string shown = opt.arg ? opt.name + " " + opt.arg : opt.name;
    if (opt.name == "-h") shown = "--help, -h";
    EXPECT_NE(help.find("  " + shown), std::string::npos) << shown;
  }
  // The screenshot chord is told with --screenshot.
  EXPECT_NE(help.find("Ctrl+Alt+P"), std::string::npos);
}

// The fixture holds a scratch folder, the resolved Launch and the last error. The executable is
// given as <dir>/bin/zav, which need not exist.
class LaunchTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  Launch launch;
  std::string error;

  bool resolve(const std::string& target, const std::string& config = "") {
    Options o;
    o.target = target;
    o.config = config;
    return host::resolve_launch(o, dir / "bin/zav", launch, error);
  }
  // main_source_path checks the launch folder each time it is called and returns a path relative
  // to that folder with backslash separators.
  std::string source(const host::Config& c = {}) { return host::main_source_path(launch, c); }
};

// With no target, the executable's name and folder name the game, and the configuration sits
// beside it. The default source is name\name.c unless Execute sets another.
TEST_F(LaunchTest, NoTargetUsesTheExecutablesName) {
  ASSERT_TRUE(resolve(""));
  EXPECT_EQ(launch.name, "zav");
  EXPECT_EQ(launch.directory, dir / "bin");
  EXPECT_EQ(launch.config_path, dir / "bin/zav.cfg");
  EXPECT_EQ(source(), "zav\\zav.c");
  host::Config c;
  c.execute = "main.c";
  EXPECT_EQ(source(c), "main.c");
}

// The folder's only .cfg gives the name. The source lookup prefers name\name.c over name.c, and
// Execute over both.
TEST_F(LaunchTest, FolderIsNamedByItsOneConfig) {
  dir.write("g/shooter.cfg", "");
  dir.write("g/shooter.c", "");
  ASSERT_TRUE(resolve(dir / "g"));
  EXPECT_EQ(launch.name, "shooter");
  EXPECT_EQ(launch.directory, dir / "g");
  EXPECT_EQ(launch.config_path, dir / "g/shooter.cfg");
  EXPECT_EQ(source(), "shooter.c");
  dir.write("g/shooter/shooter.c", "");  // the nested layout wins
  // The file added above is found because source() checks the folder again on each call.
  EXPECT_EQ(source(), "shooter\\shooter.c");
  host::Config c;
  c.execute = "boot.c";  // and Execute over both
  EXPECT_EQ(source(c), "boot.c");
}

TEST_F(LaunchTest, FolderWithoutConfigUsesItsOwnName) {
  dir.write("puzzle/x.txt", "");
  ASSERT_TRUE(resolve(dir / "puzzle"));
  EXPECT_EQ(launch.name, "puzzle");
  EXPECT_EQ(launch.config_path, dir / "puzzle/puzzle.cfg");
  EXPECT_EQ(source(), "puzzle.c");
}

// Without a configuration or a source of the folder's name: main.c, else
// the folder's only source; with several and no main.c, none is guessed.
TEST_F(LaunchTest, FolderOfSourcesRunsItsMainSource) {
  for (const char* file : {"a/main.c", "a/util.c", "b/only.c", "c/one.c", "c/two.c"})
    dir.write(file, "");
  // Folder c has two sources and neither is main.c, so nothing is chosen from them and the result
  // is the default <folder>.c.
  for (auto [folder, main] : {std::pair{"a", "main.c"}, {"b", "only.c"}, {"c", "c.c"}}) {
    ASSERT_TRUE(resolve(dir / folder));
    EXPECT_EQ(source(), main) << folder;
  }
}

TEST_F(LaunchTest, SourceFileRunsInItsFolder) {
  // A source file as the target gives the Given rule. The game is named after its folder, and that
  // file wins over Execute.
  std::string file = dir.write("demo/test.c", "");
  ASSERT_TRUE(resolve(file));
  EXPECT_EQ(launch.directory, dir / "demo");
  EXPECT_EQ(launch.name, "demo");
  EXPECT_EQ(launch.rule, SourceRule::Given);
  host::Config c;
  c.execute = "other.c";  // the named file wins over Execute
  EXPECT_EQ(source(c), "test.c");
}

TEST_F(LaunchTest, ConfigFileNamesTheGame) {
  // The .cfg extension is matched without regard to case.
  std::string cfg = dir.write("r/racer.CFG", "");
  ASSERT_TRUE(resolve(cfg));
  EXPECT_EQ(launch.name, "racer");
  EXPECT_EQ(launch.directory, dir / "r");
  EXPECT_EQ(launch.config_path, cfg);
  // --config alone does the same.
  ASSERT_TRUE(resolve("", cfg));
  EXPECT_EQ(launch.name, "racer");
  EXPECT_EQ(launch.directory, dir / "r");
  // With a folder, --config only replaces the configuration.
  dir.write("g/a.cfg", "");
  // The folder still names the game through its own a.cfg, and --config replaces only the
  // configuration path.
  ASSERT_TRUE(resolve(dir / "g", cfg));
  EXPECT_EQ(launch.name, "a");
  EXPECT_EQ(launch.config_path, cfg);
}

TEST_F(LaunchTest, ConfigChoosesAmongSeveral) {
  dir.write("two/a.cfg", "");
  std::string b = dir.write("two/b.cfg", "");
  std::string main = dir.write("two/main.c", "");
  ASSERT_TRUE(resolve(dir / "two", b)) << error;
  EXPECT_EQ(launch.name, "b");
  EXPECT_EQ(launch.directory, dir / "two");
  EXPECT_EQ(launch.config_path, b);
  ASSERT_TRUE(resolve(main, b)) << error;  // a source file in that folder too
  EXPECT_EQ(launch.name, "b");
  EXPECT_EQ(launch.config_path, b);
  EXPECT_EQ(source(), "main.c");
  // Without --config, a source file whose folder holds several .cfg files is refused.
  EXPECT_FALSE(resolve(main));
  EXPECT_NE(error.find("several .cfg"), std::string::npos);
}

// A launcher names the game relative to its own folder; an empty one (or
// one of comments) is the game of its folder.
TEST_F(LaunchTest, LauncherFilesNameTheirGame) {
  // Comment and blank lines in a launcher are skipped, and surrounding blanks are trimmed. A path
  // is relative to the launcher's folder. A launcher that names another launcher is refused rather
  // than followed.
  const std::pair<const char*, const char*> files[] = {
      {"g/shooter.cfg", ""},         {"g/play.zav", "# the game beside me\n\n"},
      {"g/boot/main.c", ""},         {"g/debug.zav", "  boot/main.c  \n"},
      {"up.zav", "g/shooter.cfg\n"}, {"loop.zav", "up.zav\n"},
  };
  for (const auto& [name, text] : files) dir.write(name, text);
  ASSERT_TRUE(resolve(dir / "g/play.zav")) << error;
  EXPECT_EQ(launch.config_path, dir / "g/shooter.cfg");
  // An empty launcher names its own folder, which gives the GameFolder rule.
  EXPECT_EQ(launch.rule, SourceRule::GameFolder);
  ASSERT_TRUE(resolve(dir / "g/debug.zav")) << error;
  EXPECT_EQ(launch.directory, dir / "g/boot");
  EXPECT_EQ(source(), "main.c");
  ASSERT_TRUE(resolve(dir / "up.zav")) << error;
  EXPECT_EQ(launch.name, "shooter");
  EXPECT_FALSE(resolve(dir / "loop.zav"));
  EXPECT_NE(error.find("names another launcher"), std::string::npos) << error;
  EXPECT_FALSE(resolve(dir / "missing.zav"));
  EXPECT_NE(error.find("cannot read the launcher"), std::string::npos) << error;
}

// A folder with several .cfg files, a missing path, a file that is neither source, configuration
// nor launcher, and a missing --config file each fail with their own message.
TEST_F(LaunchTest, BadTargetsAreRefused) {
  dir.write("two/a.cfg", "");
  dir.write("two/b.cfg", "");
  dir.write("notes.txt", "");
  EXPECT_FALSE(resolve(dir / "two"));
  EXPECT_NE(error.find("several .cfg"), std::string::npos);
  EXPECT_FALSE(resolve(dir / "missing"));
  EXPECT_NE(error.find("no such"), std::string::npos);
  EXPECT_FALSE(resolve(dir / "notes.txt"));
  EXPECT_NE(error.find("not a game"), std::string::npos);
  EXPECT_FALSE(resolve("", dir / "missing.cfg"));
  EXPECT_NE(error.find("no such configuration"), std::string::npos);
}

}  // namespace
}  // namespace zav::test
