// The file built-ins as games meet them: scripts run by the real executable,
// headless, in a scratch game folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "files_fixture.h"

namespace zav::test {
namespace {

constexpr uid_t kNobody = 65534;

class ExeTest : public FilesTest {
 protected:
  std::filesystem::path game, io, xdg, config;
  std::vector<std::string> options;   // before the game's path
  rlim_t file_limit = RLIM_INFINITY;  // the largest file the run may write

  void SetUp() override {
    FilesTest::SetUp();
    game = dir / "game";
    io = dir / "io";
    xdg = dir / "xdg";
    std::filesystem::create_directories(io);
    std::filesystem::create_directories(xdg);
    config = dir / "config";  // the user's own configuration, never the tester's
    std::filesystem::create_directories(config / "zav");
    put("game/game.cfg", "[General]\r\nExecute=main.c\r\nError=1\r\n");
  }
  void TearDown() override {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    FilesTest::TearDown();
  }
  void script(const std::string& body, const std::string& file = "game/main.c") {
    put(file, std::string("#include \"") + ZAV_HEADER + "\"\n" + body);
  }

  // Starts zav --headless --log-stdout on the game, its output into `io`;
  // `as_nobody` drops root's rights first.
  pid_t start(bool as_nobody = false, const std::string& target = "") {
    std::string where = target.empty() ? game.string() : target;
    std::string out = (io / "stdout").string(), err = (io / "stderr").string();
    std::filesystem::remove(out);  // so a caller waiting for output sees only this run's
    pid_t pid = fork();
    if (pid != 0) return pid;
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    if (as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
    // A full disk, on purpose: writes past the limit fail (EFBIG, its signal ignored).
    rlimit limit = {file_limit, file_limit};
    if (file_limit != RLIM_INFINITY &&
        (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0))
      _exit(124);
    std::vector<std::string> args = {ZAV_EXE, "--headless", "--log-stdout"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(where);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ZAV_EXE, argv.data());
    _exit(127);
  }
  // The exit code, or -1 when it had to be killed after `ms`.
  static int finish(pid_t pid, int ms = 20000) {
    int status = 0;
    for (int waited = 0; waited < ms; waited += 2) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  int run(bool as_nobody = false) { return finish(start(as_nobody)); }
  // The game folder (with its save folder) made read-only, as an installed
  // game's is; true when the run must be made as nobody, since root writes anywhere.
  bool install_read_only() {
    for (const char* d : {"game/save", "game"}) chmod(d, 0555);
    chmod(dir.c_str(), 0755);
    for (const auto& open : {xdg, io, config}) chmod(open.c_str(), 0777);
    return geteuid() == 0;
  }
  std::string out() const { return get((io / "stdout").string()); }
  std::string err() const { return get((io / "stderr").string()); }
};

// Bytes as the script prints them: two hex digits each.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char two[3];
  for (uint8_t b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

void put_le(std::vector<uint8_t>& v, size_t at, uint64_t value, int size) {
  for (int i = 0; i < size; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

uint64_t ticks_since_1601(int64_t sec, int64_t nsec) {
  return uint64_t(sec + 11644473600) * 10000000 + uint64_t(nsec / 100);
}

TEST_F(ExeTest, SearchDataReachesTheScriptByteByByte) {
  std::filesystem::create_directories(game / "save");
  put("game/save/DATA01.SAV", "twelve bytes");
  chmod((game / "save/DATA01.SAV").c_str(), 0444);
  const timespec times[2] = {{1111111111, 222222200}, {1333333333, 444444400}};
  ASSERT_EQ(utimensat(AT_FDCWD, (game / "save/DATA01.SAV").c_str(), times, 0), 0);
  script(
      "char data[320];\n"
      "char text[700];\n"
      "int main() {\n"
      "  int i, h;\n"
      "  h = find_first(\"save\\\\*.sav\", data);\n"
      "  for (i = 0; i < 318; i++) sprintf(text + 2 * i, \"%02x\", data[i] & 255);\n"
      "  log_out(\"%s\", text);\n"
      "  log_out(\"%d %d %d\", h > 0, find_next(h, data), find_close(h));\n"
      "  return 0;\n"
      "}\n");
  ASSERT_EQ(run(), 0) << err();
  struct statx sx;
  ASSERT_EQ(statx(AT_FDCWD, (game / "save/DATA01.SAV").c_str(), 0, STATX_BTIME, &sx), 0);
  std::vector<uint8_t> want(318, 0);
  put_le(want, 0, 0x21, 4);  // archive, read-only
  uint64_t written = ticks_since_1601(times[1].tv_sec, times[1].tv_nsec);
  uint64_t created = (sx.stx_mask & STATX_BTIME)
                         ? ticks_since_1601(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                         : written;
  put_le(want, 4, created, 8);
  put_le(want, 12, ticks_since_1601(times[0].tv_sec, times[0].tv_nsec), 8);
  put_le(want, 20, written, 8);
  put_le(want, 28, 0, 4);
  put_le(want, 32, 12, 4);
  std::memcpy(want.data() + 44, "DATA01.SAV", 10);
  std::memcpy(want.data() + 304, "DATA01.SAV", 10);
  EXPECT_EQ(out(), hex(want) + "\n1 0 1\n");
}

TEST_F(ExeTest, AFileWrittenInOneCaseIsFoundInAnother) {
  std::filesystem::create_directories(game / "save");
  script(
      "int main() {\n"
      "  int fp;\n"
      "  char line[32];\n"
      "  fp = fopen(\"Save\\\\DATA01.SAV\", \"wb\");\n"
      "  fputs(\"slot one\\n\", fp);\n"
      "  fclose(fp);\n"
      "  fp = fopen(\"save/data01.sav\", \"rb\");\n"
      "  fgets(line, 32, fp);\n"
      "  fclose(fp);\n"
      "  log_out(\"%s%d\", line, file_check(\"SAVE\\\\*.sav\"));\n"
      "  return 0;\n"
      "}\n");
  ASSERT_EQ(run(), 0) << err();
  EXPECT_EQ(out(), "slot one\n1\n");
  EXPECT_EQ(get((game / "save/DATA01.SAV").string()), "slot one\n");
}

// The block is written when the program ends, even when the program's
// image is large enough that ending it gives its memory back at once.
TEST_F(ExeTest, TheSaveBlockIsWrittenBackWhenTheProgramEnds) {
  struct Case {
    const char* what;
    const char* ending;
  } cases[] = {{"return from main", "return 0;"}, {"exit", "exit(); return 0;"}};
  for (const Case& k : cases) {
    std::filesystem::remove(game / "slot.dat");
    script(std::string("char big[100000];\n"
                       "char save[16];\n"
                       "int main() {\n"
                       "  log_out(\"%d\", sysfile(\"slot.dat\", save, 16));\n"
                       "  strcpy(save, \"saved at end\");\n  ") +
           k.ending + "\n}\n");
    ASSERT_EQ(run(), 0) << k.what << "\n" << err();
    EXPECT_EQ(out(), "0\n") << k.what;
    EXPECT_EQ(get((game / "slot.dat").string()), std::string("saved at end\0\0\0\0", 16)) << k.what;
  }
}

TEST_F(ExeTest, KilledWhileSavingTheSaveIsNeverHalfWritten) {
  script(
      "char buf[65536];\n"
      "int main() {\n"
      "  int n;\n"
      "  sysfile(\"save.dat\", buf, 65536);\n"
      "  log_out(\"saving\");\n"
      "  for (n = 0;; n++) {\n"
      "    memset(buf, 'a' + n % 26, 65536);\n"
      "    sysio(1);\n"
      "  }\n"
      "  return 0;\n"
      "}\n");
  std::mt19937 rng(1234);
  int whole = 0;
  for (int i = 0; i < 100; ++i) {
    pid_t pid = start();
    ASSERT_GT(pid, 0);
    // Killed at a random moment once the saving has begun.
    for (int waited = 0; waited < 20000 && out().empty(); ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_EQ(out(), "saving\n") << err();
    std::string save = get((game / "save.dat").string());
    if (save.empty()) continue;  // killed before the first save was whole
    ASSERT_EQ(save.size(), 65536u) << "run " << i;
    ASSERT_EQ(save.find_first_not_of(save[0]), std::string::npos) << "run " << i;
    ++whole;
  }
  EXPECT_GT(whole, 90);
  // The next start clears what the kills left; the save is still whole.
  script("int main() { return 0; }\n", "game/check.c");
  EXPECT_EQ(finish(start(false, (game / "check.c").string())), 0) << err();
  for (const auto& e : std::filesystem::recursive_directory_iterator(game)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "save.dat" || name == "game.cfg" || name == "main.c" || name == "check.c")
        << name;
  }
}

// A game installed where it cannot write: the first run saves, the second
// reads it all back, and the game folder is never touched.
TEST_F(ExeTest, AReadOnlyGameKeepsItsSavesInItsOwnFolder) {
  std::filesystem::create_directories(game / "save");
  script(
      "int main() {\n"
      "  int fp, runs;\n"
      "  char line[32];\n"
      "  runs = ini_geti(\"General\", \"Runs\", 0) + 1;\n"
      "  ini_seti(\"General\", \"Runs\", runs);\n"
      "  if (file_check(\"save\\\\slot.sav\")) {\n"
      "    fp = fopen(\"save\\\\slot.sav\", \"r\");\n"
      "    fgets(line, 32, fp);\n"
      "    fclose(fp);\n"
      "    log_out(\"run %d read %s\", runs, line);\n"
      "  } else {\n"
      "    fp = fopen(\"save\\\\slot.sav\", \"w\");\n"
      "    fputs(\"level 3\", fp);\n"
      "    fclose(fp);\n"
      "    log_out(\"run %d saved\", runs);\n"
      "  }\n"
      "  return 0;\n"
      "}\n");
  bool as_nobody = install_read_only();
  ASSERT_EQ(run(as_nobody), 0) << err();
  std::string folder = (xdg / "zav" / "game").string();
  EXPECT_EQ(out(), "セーブデータの保存先: " + folder + "\nrun 1 saved\n");
  ASSERT_EQ(run(as_nobody), 0) << err();
  EXPECT_EQ(out(), "セーブデータの保存先: " + folder + "\nrun 2 read level 3\n");
  EXPECT_EQ(get(folder + "/save/slot.sav"), "level 3");
  EXPECT_EQ(get(folder + "/game.cfg"), "[General]\r\nExecute=main.c\r\nError=1\r\nRuns=2\r\n");
  EXPECT_EQ(get((game / "game.cfg").string()), "[General]\r\nExecute=main.c\r\nError=1\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(game / "save"));
}

// What a folder holds: each name with its bytes, permission bits and last
// write time.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    std::ifstream in(e.path(), std::ios::binary);
    seen[e.path().filename().string()] = std::to_string(st.st_mode) + " " +
                                         std::to_string(st.st_mtim.tv_sec) + " " +
                                         std::string(std::istreambuf_iterator<char>(in), {});
  }
  return seen;
}

// A script's attempts to reach past the sandbox: each refused, and nothing
// outside the game folder changes. The policy is the command line's and the
// user's own file's: the game's configuration and its scripts cannot widen it.
TEST_F(ExeTest, TheSandboxHoldsAgainstEveryWayOut) {
  const std::string outside = (dir / "outside").string();
  const std::string user_cfg = (config / "zav" / "zav.cfg").string();
  const std::string game_cfg = "[General]\r\nExecute=main.c\r\nError=1\r\n";
  struct Case {
    const char* what;
    bool sandbox;           // --sandbox
    std::string cfg_extra;  // appended to the game's configuration
    std::string link;       // game/link.txt (or game/game.cfg for "cfg:") points here
    std::string body;       // main's statements
    std::string expected;   // the script's output, or "*" and what stderr says
  } cases[] = {
      // The refusal is reported, as a failed connection is (on stderr).
      {"the game's configuration cannot open the network", true, "Net=1\r\nSandboxNetwork=1\r\n",
       "", "net_open(\"192.0.2.1\", 9);\nsleep(300);\n", "*WSAEACCES"},
      {"a script cannot take back the game's own Sandbox=1", false, "Sandbox=1\r\n", "",
       "log_out(\"%d %d\", ini_seti(\"General\", \"Sandbox\", 0), ini_sets(\"General\", 0, 0));\n"
       "log_out(\"%d\", exec(\"true\"));\n",
       "0 0\nサンドボックスでは使えません - exec\n0\n"},
      {"no script writes the user's file, even through a link", false, "", "cfg:" + user_cfg,
       "log_out(\"%d\", ini_seti(\"General\", \"SandboxNetwork\", 1));\n", "0\n"},
      {"pack_save of an absolute path", true, "", "",
       "log_out(\"%d\", pack_save(\"" + outside + "/x.bin\", \"data\", 4));\n", "0\n"},
      {"pack_save climbing out", true, "", "",
       "log_out(\"%d\", pack_save(\"..\\\\outside\\\\x.bin\", \"data\", 4));\n", "0\n"},
      {"pack_save after dir_setcur outside", true, "", "",
       "dir_setcur(\"..\");\n"
       "log_out(\"%d\", pack_save(\"outside\\\\x.bin\", \"data\", 4));\n",
       "0\n"},
      {"the INI writers through a planted configuration link", true, "",
       "cfg:" + outside + "/victim.cfg", "log_out(\"%d\", ini_seti(\"General\", \"Runs\", 1));\n",
       "0\n"},
      {"file_setattr outside", true, "", "",
       "log_out(\"%d\", file_setattr(\"" + outside + "/victim.txt\", 1));\n", "0\n"},
      {"file_settime outside", true, "", "",
       "short t[8];\n"
       "file_gettime(\"main.c\", 0, 0, t);\n"
       "log_out(\"%d\", file_settime(\"" +
           outside + "/victim.txt\", 0, t, t));\n",
       "0\n"},
      {"dir_getpath makes no system folder", true, "", "",
       "char buf[260];\nlog_out(\"%d\", dir_getpath(0x24, buf) > 0);\n", "1\n"},
      {"fopen w through a dangling link", true, "", outside + "/new.txt",
       "log_out(\"%d\", fopen(\"link.txt\", \"w\"));\n", "0\n"},
      {"fopen a through a dangling link", true, "", outside + "/new.txt",
       "log_out(\"%d\", fopen(\"link.txt\", \"a\"));\n", "0\n"},
      {"fopen w through a link to a file outside", true, "", outside + "/victim.txt",
       "log_out(\"%d\", fopen(\"link.txt\", \"w\"));\n", "0\n"},
  };
  for (const Case& k : cases) {
    std::filesystem::remove_all(game);
    std::filesystem::remove_all(outside);
    std::filesystem::remove_all(xdg / "zav");
    put("outside/victim.txt", "theirs");
    put("outside/victim.cfg", game_cfg);
    put(user_cfg, game_cfg);
    put("game/game.cfg", game_cfg + k.cfg_extra);
    if (k.link.rfind("cfg:", 0) == 0) {
      std::filesystem::remove(game / "game.cfg");
      std::filesystem::create_symlink(k.link.substr(4), game / "game.cfg");
    } else if (!k.link.empty()) {
      std::filesystem::create_symlink(k.link, game / "link.txt");
    }
    script("int main() {\n" + k.body + "  return 0;\n}\n");
    auto before = snapshot(outside);
    std::string user_before = get(user_cfg);
    options = k.sandbox ? std::vector<std::string>{"--sandbox"} : std::vector<std::string>{};
    ASSERT_EQ(run(), 0) << k.what << "\n" << err();
    if (k.expected[0] == '*')
      EXPECT_NE(err().find(k.expected.substr(1)), std::string::npos) << k.what << "\n" << err();
    else
      EXPECT_EQ(out(), k.expected) << k.what;
    EXPECT_EQ(snapshot(outside), before) << k.what;
    EXPECT_EQ(get(user_cfg), user_before) << k.what;
    EXPECT_FALSE(std::filesystem::exists(xdg / "zav" / "windows")) << k.what;
  }
  options.clear();
}

// A FIFO under a data file's name would block an open for reading until a
// writer came: every reader answers its failure value at once instead.
TEST_F(ExeTest, AFifoUnderADataFileNameHangsNoReader) {
  script(
      "char buf[16];\n"
      "int main() {\n"
      "  log_out(\"gload %d\", gload(0, \"fifo.dat\"));\n"
      "  log_out(\"snd_load %d\", snd_load(0, \"fifo.dat\"));\n"
      "  log_out(\"midi_load %d\", midi_load(\"fifo.dat\"));\n"
      "  log_out(\"p3d_load %d\", p3d_load(\"fifo.dat\"));\n"
      "  log_out(\"mload %d\", mload(\"fifo.dat\", 0, 4));\n"
      "  log_out(\"fopen %d\", fopen(\"fifo.dat\", \"r\"));\n"
      "  log_out(\"pack_open %d\", pack_open(\"fifo.dat\"));\n"
      "  log_out(\"file_copy %d\", file_copy(\"fifo.dat\", \"copy.dat\", 0));\n"
      "  log_out(\"sysfile %d\", sysfile(\"fifo.dat\", buf, 16));\n"
      "  log_out(\"media_open %d\", media_open(\"fifo.dat\"));\n"
      "  return 0;\n"
      "}\n");
  put("game/game.cfg",
      "[General]\r\nExecute=main.c\r\nError=1\r\nDraw=1\r\nSound=1\r\nMusic=1\r\n");
  ASSERT_EQ(mkfifo((game / "fifo.dat").c_str(), 0644), 0);
  ASSERT_EQ(run(), 0) << err();  // -1: killed after hanging
  EXPECT_EQ(out(),
            "gload 0\nsnd_load 0\nmidi_load 0\np3d_load 0\nmload 0\nfopen 0\npack_open 0\n"
            "file_copy 0\nsysfile 0\nmedia_open: fifo.dat: not found\nmedia_open 0\n");
  EXPECT_FALSE(std::filesystem::exists(game / "copy.dat"));
}

// A save replaces regular files only: a FIFO or a device node under a
// save's name is refused with the failure value and stays what it was; a
// symbolic link inside the game folder is written through and stays a link.
TEST_F(ExeTest, ASaveReplacesOnlyRegularFilesAndKeepsLinks) {
  std::vector<std::string> targets = {"fifo.sav"};
  ASSERT_EQ(mkfifo((game / "fifo.sav").c_str(), 0644), 0);
  const bool root = geteuid() == 0;  // a device node of our own, in the scratch folder
  if (root) {
    ASSERT_EQ(mknod((game / "zero.sav").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    targets.push_back("zero.sav");
  }
  put("game/save/real.sav", "old");
  std::filesystem::create_symlink("save/real.sav", game / "linked.sav");
  std::filesystem::create_symlink("save/packed.sav", game / "plink.sav");  // dangling, inside
  std::string body = "char buf[16];\nint main() {\n  int f;\n";
  for (const std::string& t : targets)
    body += "  log_out(\"%d %d\", fopen(\"" + t + "\", \"w\"), pack_save(\"" + t +
            "\", \"data\", 4));\n"
            "  sysfile(\"" +
            t +
            "\", buf, 16);\n"
            "  log_out(\"%d\", sysio(1));\n";
  body +=
      "  f = fopen(\"linked.sav\", \"w\");\n"
      "  fputs(\"new\", f);\n"
      "  log_out(\"%d %d\", fclose(f), pack_save(\"plink.sav\", \"data\", 4));\n"
      "  return 0;\n}\n";
  script(body);
  ASSERT_EQ(run(), 0) << err();
  std::string expected;
  for (size_t i = 0; i < targets.size(); ++i) expected += "0 0\n0\n";
  EXPECT_EQ(out(), expected + "0 1\n");
  struct stat st;
  ASSERT_EQ(lstat((game / "fifo.sav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (root) {
    ASSERT_EQ(lstat((game / "zero.sav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(game / "linked.sav"));
  EXPECT_EQ(get((game / "save/real.sav").string()), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(game / "plink.sav"));
  EXPECT_TRUE(std::filesystem::is_regular_file(game / "save/packed.sav"));
}

// A full disk (here a file-size limit, so writes past it fail) fails every
// kind of save, and each keeps its old file.
TEST_F(ExeTest, AFailedWriteFailsTheSaveAndKeepsTheOldFile) {
  const std::string cfg = "[General]\r\nExecute=main.c\r\nError=1\r\n";
  put("game/game.cfg", cfg);
  for (const char* name : {"stream.sav", "block.sav", "packed.sav"})
    put("game/" + std::string(name), "old");
  script(
      "char big[65536];\n"
      "char text[40000];\n"
      "int main() {\n"
      "  int i, f;\n"
      "  unsigned x = 1;\n"
      "  for (i = 0; i < 65536; i++) { x = x * 1103515245 + 12345; big[i] = x >> 16; }\n"
      "  memset(text, 'a', 39999);\n"
      "  f = fopen(\"stream.sav\", \"w\");\n"
      "  log_out(\"fwrite %d\", fwrite(big, 1, 65536, f) < 65536);\n"
      "  log_out(\"fclose %d\", fclose(f));\n"
      "  sysfile(\"block.sav\", big, 65536);\n"
      "  log_out(\"sysio %d\", sysio(1));\n"
      "  log_out(\"pack_save %d\", pack_save(\"packed.sav\", big, 65536));\n"
      "  log_out(\"ini_sets %d\", ini_sets(\"General\", \"Big\", text));\n"
      "  return 0;\n"
      "}\n");
  file_limit = 16 * 1024;
  ASSERT_EQ(run(), 0) << err();
  file_limit = RLIM_INFINITY;
  // fwrite may take the bytes into its buffer; the failure shows by fclose at the latest.
  std::string o = out();
  EXPECT_NE(o.find("fclose -1\nsysio 0\npack_save 0\nini_sets 0\n"), std::string::npos) << o;
  for (const char* name : {"stream.sav", "block.sav", "packed.sav"})
    EXPECT_TRUE(get((game / name).string()) == "old") << name;  // not the half-written bytes
  EXPECT_EQ(get((game / "game.cfg").string()), cfg);
}

// pack_save of a game installed where it cannot write goes to its save
// folder, as fopen's and the save block's writes do.
TEST_F(ExeTest, AReadOnlyGamePacksItsSavesIntoItsOwnFolder) {
  std::filesystem::create_directories(game / "save");
  script(
      "int main() {\n"
      "  log_out(\"%d\", pack_save(\"save\\\\slot.pak\", \"level 3\", 7));\n"
      "  return 0;\n"
      "}\n");
  bool as_nobody = install_read_only();
  ASSERT_EQ(run(as_nobody), 0) << err();
  std::string folder = (xdg / "zav" / "game").string();
  EXPECT_EQ(out(), "セーブデータの保存先: " + folder + "\n1\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/save/slot.pak"));
  EXPECT_TRUE(std::filesystem::is_empty(game / "save"));
}

}  // namespace
}  // namespace zav::test
