// zav-pack writes what the runtime reads: archives built from a folder are
// found by OpenFastFile, compressed files by OpenExpFile.
#include <sys/wait.h>

#include "files/exp_file.h"
#include "files_fixture.h"

namespace zav::test {
namespace {

// Runs the zav-pack binary through the shell in the test folder, then checks its results through
// the runtime's own readers.
class PackToolTest : public FilesTest {
 protected:
  // Runs zav-pack with `args` (under a cross build's emulator, as this test
  // runs); its exit code, with standard error in `err`.
  int tool(const std::string& args, std::string* err = nullptr) {
#ifdef ZAV_TEST_EMULATOR
    // The emulator and tool paths are string literals, so they join with the space at compile
    // time.
    std::string cmd = ZAV_TEST_EMULATOR " " ZAV_PACK_TOOL " " + args + " >out.log 2>err.log";
#else
    std::string cmd = std::string(ZAV_PACK_TOOL) + " " + args + " >out.log 2>err.log";
#endif
    int status = std::system(cmd.c_str());
    if (err) *err = get("err.log");
    // A tool that did not exit normally, for example one killed by a signal, counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string member(const char* path) {
    files::FastFile* f = files::OpenFastFile(path);
    if (!f) return "<none>";
    std::string s = read_rest(f);
    files::fast_close(f);
    return s;
  }
};

// The folders "BGM" and "bgm" end up as one folder, since both files are found under either
// spelling. Members are reached under the archive's name ("game"), with either separator, case
// folded, and cp932 names for the host's Japanese file names. A folder is not itself a member.
TEST_F(PackToolTest, BuiltArchivesAreFoundByTheRuntime) {
  std::string big(70000, 'b');
  put("src/BGM/Title.OGG", "title music");
  put("src/bgm/battle.ogg", "battle music");  // same folder name in another case
  put("src/表示/ア.txt", "kana");
  put("src/Zebra.txt", "z");
  put("src/_first.txt", "underscore");
  put("src/deep/a/b/c/d.dat", big);
  ASSERT_EQ(tool("build src game.bin"), 0);
  struct Case {
    const char* path;  // cp932
    std::string expected;
  } cases[] = {
      {"game\\bgm\\title.ogg", "title music"},
      {"GAME/BGM/TITLE.OGG", "title music"},
      {"game\\BGM\\Battle.ogg", "battle music"},
      {"game\\\x95\x5C\x8E\xA6\\\x83\x41.txt", "kana"},
      {"game\\zebra.TXT", "z"},
      {"game\\_FIRST.txt", "underscore"},
      {"game\\deep\\a\\b\\c\\d.dat", big},
      {"game\\deep\\a\\b\\c", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(member(c.path), c.expected) << c.path;

  ASSERT_EQ(tool("list game.bin"), 0);
  std::string listing = get("out.log");
  EXPECT_NE(listing.find("表示\\ア.txt"), std::string::npos) << listing;
  // A listing line gives the size, two spaces, then the path with backslashes.
  EXPECT_NE(listing.find("70000  deep\\a\\b\\c\\d.dat"), std::string::npos) << listing;

  // extract matches the member name ignoring case.
  ASSERT_EQ(tool("extract game.bin deep/A/b/c/D.DAT got.dat"), 0);
  EXPECT_EQ(get("got.dat"), big);
  ASSERT_EQ(tool("build src again.bin"), 0);
  // Building the same folder twice gives identical bytes.
  EXPECT_EQ(get("again.bin"), get("game.bin"));  // the same folder gives the same bytes
}

TEST_F(PackToolTest, CompressedFilesRoundTrip) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += static_cast<char>(i * i % 251);
  put("in.dat", data);
  put("empty.dat", "");
  ASSERT_EQ(tool("compress in.dat in.z"), 0);
  ASSERT_EQ(tool("compress empty.dat empty.z"), 0);
  files::ExpFile* f = files::OpenExpFile("in.z");
  ASSERT_NE(f, nullptr);
  // OpenExpFile holds the expanded data in memory, and exp_size reports the expanded length.
  EXPECT_TRUE(f->in_memory);
  EXPECT_EQ(files::exp_size(f), int64_t(data.size()));
  files::exp_close(f);
  ASSERT_EQ(tool("expand in.z out.dat"), 0);
  EXPECT_EQ(get("out.dat"), data);
  ASSERT_EQ(tool("expand empty.z empty.out"), 0);
  EXPECT_EQ(get("empty.out"), "");
  // And the runtime's own writer makes files the tool reads.
  ASSERT_TRUE(files::compress_to_file("rt.z", reinterpret_cast<const uint8_t*>(data.data()), 999));
  ASSERT_EQ(tool("expand rt.z rt.out"), 0);
  EXPECT_EQ(get("rt.out"), data.substr(0, 999));
}

// "A.txt" and "a.TXT" clash as the same name. Runtime errors exit 1 and usage errors exit 2, each
// with its message on standard error.
TEST_F(PackToolTest, FailuresExitNonZeroAndLeaveNoOutput) {
  put("src/A.txt", "1");
  put("src/a.TXT", "2");
  put("plain.txt", "not packed");
  put("old.bin", "previous archive");
  std::string err;
  struct Case {
    const char* args;
    int code;
    const char* message;
  } cases[] = {
      {"build src old.bin", 1, "same name"},
      {"build nofolder x.bin", 1, "not a folder"},
      {"list plain.txt", 1, "not a pack archive"},
      {"expand plain.txt x.out", 1, "not a compressed file"},
      {"extract old.bin a.txt", 1, "not a pack archive"},
      {"compress missing.txt x.z", 1, "cannot read missing.txt"},
      {"frobnicate", 2, "unknown command"},
      {"build src", 2, "usage"},
      {"build --seed src x.bin", 2, "--seed needs a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tool(c.args, &err), c.code) << c.args;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
  }
  // A failed build leaves the existing archive untouched, and no failed command leaves an output
  // file.
  EXPECT_EQ(get("old.bin"), "previous archive");
  for (const char* p : {"x.bin", "x.out", "x.z"}) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  // --help exits 0 and prints its usage to standard output.
  ASSERT_EQ(tool("--help"), 0);
  EXPECT_NE(get("out.log").find("extract ARCHIVE MEMBER"), std::string::npos);
}

}  // namespace
}  // namespace zav::test
