// The real executable: options, errors and a game that cannot be loaded,
// headless; and the window itself on a virtual X server where one exists.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "png_file.h"
#include "virtual_screen.h"
#include "window_tools.h"
#include "zav_process.h"

extern char** environ;

namespace zav::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ExecutableTest, HelpAndVersion) {
  Outcome help = run_zav({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* opt : {"--config", "--headless", "--log-stdout", "--check", "--version"})
    EXPECT_TRUE(contains(help.out, opt)) << opt;
  Outcome version = run_zav({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(contains(version.out, "zav "));
}

TEST(ExecutableTest, BadArgumentsFailWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"--nonsense"}, 2, "unknown option '--nonsense'"},
      {{"--headless", "/nonexistent/game"}, 2, "no such game folder or file"},
      {{"--config"}, 2, "needs a file"},
      {{"--check", "/nonexistent/x.c"}, 1, "x.c"},
  };
  for (const Case& k : cases) {
    Outcome r = run_zav(k.args);
    EXPECT_EQ(r.code, k.code) << k.args[0];
    EXPECT_TRUE(contains(r.err, k.message)) << r.err;
  }
}

TEST(ExecutableTest, HeadlessGameEndsWithMainsResult) {
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=start.c\n");
  game.write("start.c", "int main() { return 3; }\n");
  Outcome r = run_zav({"--headless", game.path.string()});
  EXPECT_EQ(r.code, 3) << r.err;
}

TEST(ExecutableTest, TheBundledExampleRuns) {
  Outcome r = run_zav({"--headless", "--log-stdout", std::string(ZAV_EXAMPLES) + "/hello"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "hello from zav\n168 primes below 1000\n");
}

// Games whose scripts end in the ways a game can end, run headless.
TEST(ExecutableTest, ScriptsEndTheProcessAsTheyShould) {
  const std::string header = std::string("#include \"") + ZAV_HEADER + "\"\n";
  struct Case {
    const char* what;
    std::string source;
    int code;
    const char* err;  // must appear on standard error ("" for none)
  } cases[] = {
      {"exit() closes at once", header + "int main() { exit(); return 5; }\n", 0, ""},
      {"a division by zero on a thread stops every script",
       header + "int zero;\nint f(int a) { return a / zero; }\n"
                "int main() { thd_begin(f, 1, 0, 0); for (;;) sleep(1); return 0; }\n",
       1, "０で除算しました"},
      {"call returns the called program's result",
       header + "int main() { return call(\"sub.c\") + 1; }\n", 8, ""},
      {"jump replaces the program", header + "int main() { jump(\"sub.c\"); return 1; }\n", 7, ""},
  };
  for (const Case& k : cases) {
    ScratchDir game;
    game.write("game.cfg", "[General]\nExecute=main.c\nError=1\n");
    game.write("main.c", k.source);
    game.write("sub.c", "int main() { return 7; }\n");
    Outcome r = run_zav({"--headless", game.path.string()});
    EXPECT_EQ(r.code, k.code) << k.what << "\n" << r.err;
    if (*k.err) {
      EXPECT_TRUE(contains(r.err, k.err)) << k.what << "\n" << r.err;
    }
  }
}

// SIGTERM, SIGHUP and SIGINT end a running game as a normal exit does,
// without asking even where Confirmation asks (its default): headless, or
// in a window on `display` (where a question would wait for an answer).
void expect_quit_signals_end_without_asking(const std::string& display) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    ScratchDir game, io;
    game.write("game.cfg", "[General]\nExecute=main.c\nConfirmation=1\nDebugMode=1\n");
    game.write("main.c", std::string("#include \"") + ZAV_HEADER +
                             "\"\nint main() { log_out(\"up\"); for (;;) sleep(10); return 4; }\n");
    std::vector<std::string> args = {ZAV_EXE, "--log-stdout", game.path.string()};
    if (display.empty()) args.insert(args.begin() + 1, "--headless");
    pid_t pid = spawn(io, args, display);
    ASSERT_GT(pid, 0);
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      up = contains(io.read("stdout"), "up");
    }
    EXPECT_TRUE(up) << io.read("stderr");
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(wait_exit(pid, 10000), 0) << io.read("stderr");
  }
}

TEST(ExecutableTest, QuitSignalsEndTheGameWithoutAsking) {
  expect_quit_signals_end_without_asking("");
}

// A run with no configuration file shows errors, file messages and debug
// output, and a family it leaves off says so once; a configuration, even
// one without those keys, keeps the quiet defaults.
TEST(ExecutableTest, ARunWithoutAConfigurationShowsWhatGoesWrong) {
  const std::string source = std::string("#include \"") + ZAV_HEADER +
                             "\"\nint main() { log_out(\"hi\"); gload(0, \"nothere.bmp\");\n"
                             "  snd_load(0, \"a.wav\"); snd_load(1, \"b.wav\");\n"
                             "  cd_play(2, 0); net_open(0, 0); net_open(0, 0); return 4; }\n";
  const std::string said =
      "hi\nsound: sound is off (Sound=0 in the configuration); snd_load fails\n"
      "CD: CD audio is off (CD=0 in the configuration); cd_play fails\n"
      "net: the network is off (Net=0 in the configuration); net_open fails\n";
  const std::string file_message =
      "zav: error (level 2): ファイルのオープンに失敗しました。FILE - nothere.bmp\n";
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;
    const char* target;  // in the game's folder; "" for the folder
    std::string out;
    bool file_message;
  } cases[] = {
      {"one source file named",
       {{"x.c", source}, {"other.c", "int main() { return 1; }"}},
       "x.c",
       said,
       true},
      {"a folder whose main source is main.c",
       {{"main.c", source}, {"util.c", ""}},
       "",
       said,
       true},
      {"a folder with one source", {{"only.c", source}}, "", said, true},
      {"a configuration without those keys",
       {{"game.cfg", "[General]\nExecute=main.c\n"}, {"main.c", source}},
       "",
       "",
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir game;
    for (const auto& [name, text] : k.files) game.write(name, text);
    Outcome r = run_zav({"--headless", (game.path / k.target).string()});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.out, k.out);
    EXPECT_EQ(r.err.rfind(file_message, 0) == 0, k.file_message) << r.err;
  }
}

TEST(ExecutableTest, NoGameGetsTheUsageAndOpensNoWindow) {
  ScratchDir empty;
  empty.write("notes.txt", "not a game");
  Outcome none = run_zav({});
  EXPECT_EQ(none.code, 2);
  EXPECT_TRUE(contains(none.err, "usage: zav [options]")) << none.err;
  // No --headless: a window would need a display, and none is opened.
  Outcome folder = run_zav({empty.path.string()});
  EXPECT_EQ(folder.code, 2);
  EXPECT_EQ(folder.err, "zav: no game in " + empty.path.string() + "\n");
}

// zav --new writes a game that runs as it is: headless with a recording,
// Space beeps (the recorded sound is loud somewhere), Right moves the
// square, Escape ends it. A folder that is not empty is refused.
TEST(ExecutableTest, ANewGameRunsAtOnce) {
  ScratchDir top, io;
  const std::string dir = top / "my game";
  Outcome made = run_zav({"--new", dir});
  ASSERT_EQ(made.code, 0) << made.err;
  for (const char* file :
       {"my game.cfg", "main.c", "zav.h", "beep.wav", "README.md", "my game.zav"})
    EXPECT_TRUE(std::filesystem::is_regular_file(top.path / "my game" / file)) << file;
  // Scan codes: Space 44, Right 79, Escape 41. The game reads key states
  // once a frame, so each key is held long enough for a slow build's frames
  // to see it, and Escape stays down until the game has ended.
  io.write("keys.txt",
           "zav-input 1 us\n300 keydown 44\n700 keyup 44\n800 keydown 79\n1200 keyup 79\n"
           "1300 keydown 41\n");
  // Started by its launcher, as a file manager starts it.
  Outcome ran = run_zav({"--headless", "--log-stdout", "--replay", io / "keys.txt", "--screenshot",
                         io / "end.png", "--audio-out", io / "end.wav", dir + "/my game.zav"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, "arrows move, Space beeps, Escape quits\n");
  EXPECT_EQ(ran.err, "");
  Picture end;
  ASSERT_TRUE(read_png(io / "end.png", end));
  // The square starts at x = 300; how far it went depends on how many
  // frames saw Right held (fewer in a slow sanitizer build).
  EXPECT_EQ(end.at(302, 222), 0x102040u) << "the square left its start";
  int square_at = -1;
  for (int x = 0; x < 640 && square_at < 0; ++x)
    if (end.at(x, 240) == 0xFFC020u) square_at = x;
  EXPECT_GT(square_at, 300) << "the square moved right";
  std::string wav = io.read("end.wav");
  int loudest = 0;
  for (size_t i = 44; i + 1 < wav.size(); i += 2)
    loudest = std::max(loudest, std::abs(int(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8))));
  EXPECT_GT(loudest, 4000) << "the beep played";

  Outcome again = run_zav({"--new", dir});
  EXPECT_EQ(again.code, 2);
  EXPECT_TRUE(contains(again.err, "is not empty")) << again.err;
  Outcome file = run_zav({"--new", dir + "/main.c"});
  EXPECT_EQ(file.code, 2);
  EXPECT_TRUE(contains(file.err, "is a file")) << file.err;
}

TEST(ExecutableTest, TheMainProgramCanLiveInAnArchive) {
  ScratchDir game, packed;
  packed.write("main.c", "int main() { return 11; }\n");
  game.write("game.cfg", "[General]\nExecute=data\\main.c\n");
  std::string cmd = std::string(ZAV_PACK) + " build " + packed.path.string() + " " +
                    (game.path / "data.bin").string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Outcome r = run_zav({"--headless", game.path.string()});
  EXPECT_EQ(r.code, 11) << r.err;
}

// Images come through the file layer: a BMP inside a pack archive loads,
// and --screenshot writes what update showed.
TEST(ExecutableTest, AnImageInAnArchiveLoadsAndShows) {
  ScratchDir game, packed, io;
  // A 2 x 1 24-bit BMP: blue, then red.
  std::string bmp = "BM";
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  bmp += le32(62) + le32(0) + le32(54) + le32(40) + le32(2) + le32(1) +
         std::string("\x01\0\x18\0", 4) + le32(0) + le32(8) + le32(0) + le32(0) + le32(0) + le32(0);
  bmp += std::string("\xFF\0\0\0\0\xFF\0\0", 8);
  packed.write("tile.bmp", bmp);
  std::string cmd = std::string(ZAV_PACK) + " build " + packed.path.string() + " " +
                    (game.path / "img.bin").string() + " > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  game.write("game.cfg", "[General]\nExecute=main.c\nWidth=4\nHeight=2\nError=2\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" +
                           "int main() { int r[4]; r[0] = 0; r[1] = 0; r[2] = 2; r[3] = 1;\n"
                           "  if (!gload(5, \"img\\\\tile.bmp\")) return 1;\n"
                           "  gcopy(0, 1, 1, 5, r, 0); update(0); return 0; }\n");
  std::string shot = io / "shot.png";
  Outcome r = run_zav({"--headless", "--screenshot", shot, game.path.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  Picture p;
  ASSERT_TRUE(read_png(shot, p));
  EXPECT_EQ(p.at(1, 1), 0x0000FFu);
  EXPECT_EQ(p.at(2, 1), 0xFF0000u);
  EXPECT_EQ(p.at(0, 0), 0u);
}

TEST(ExecutableTest, HeadlessGameWhoseMainCannotBeLoaded) {
  ScratchDir game;
  game.write("game.cfg", "[General]\nExecute=start.c\nError=1\n");
  game.write("start.c", "int main() { return undefined_thing; }\n");
  Outcome r = run_zav({"--headless", game.path.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "cannot load the main program start.c")) << r.err;
  EXPECT_TRUE(contains(r.err, "start.c(1)")) << r.err;  // the compiler said where
}

TEST(ExecutableTest, CheckCompilesWithoutRunning) {
  ScratchDir dir;
  dir.write("good.c", "int main() { return 1; }\n");
  dir.write("bad.c", "int main() { return nothing_here; }\n");
  Outcome good = run_zav({"--check", (dir.path / "good.c").string()});
  EXPECT_EQ(good.code, 0) << good.err;
  Outcome bad = run_zav({"--check", (dir.path / "bad.c").string()});
  EXPECT_NE(bad.code, 0);
  EXPECT_TRUE(contains(bad.err, "bad.c(1)")) << bad.err;
}

TEST(ExecutableTest, HeadlessGameWithoutItsDiscEnds) {
  ScratchDir game;
  game.write("game.cfg", "[General]\nCD-ROM=NO DISC HERE\n");
  Outcome r = run_zav({"--headless", game.path.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(contains(r.err, "CD-ROM ドライブに game のＣＤをセットして下さい。")) << r.err;
}

// The window backend is a module the executable loads when a window opens:
// a headless run and a check never load it or SDL (the loader's trace says
// what was loaded), a windowed run finds it beside the executable, and an
// executable without it says so. FFmpeg and FluidSynth load only when a file
// plays.
TEST(ExecutableTest, OnlyAWindowedRunLoadsTheWindowBackend) {
  ScratchDir game, alone, io;
  game.write("game.cfg", "[General]\nExecute=start.c\nConfirmation=0\n");
  std::string source = game.write("start.c", "int main() { return 0; }\n");
  std::string lone_exe = alone / "zav";
  std::filesystem::copy_file(ZAV_EXE, lone_exe);
  struct Case {
    std::string exe;
    std::vector<std::string> args;
    const char* display;  // "" for none
    int code;
    const char* message;
    bool loads_window;
  } cases[] = {
      {ZAV_EXE, {"--headless", game.path.string()}, "", 0, "", false},
      {ZAV_EXE, {"--check", source}, "", 0, "", false},
      // No X server there: the module loads, then SDL finds no display.
      {ZAV_EXE, {game.path.string()}, ":9999", 1, "cannot open the display", true},
      {lone_exe, {game.path.string()}, ":9999", 1, "cannot load the window backend: ", false},
  };
  // The loader's trace has a "generating link map" line for each object it
  // mapped; a failed open leaves none.
  auto mapped = [](const std::string& trace, const std::string& name) {
    size_t line = 0;
    for (size_t end; (end = trace.find('\n', line)) != std::string::npos; line = end + 1) {
      std::string_view l(trace.data() + line, end - line);
      if (l.find(name) != l.npos && l.find("generating link map") != l.npos) return true;
    }
    return false;
  };
  setenv("LD_DEBUG", "files", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  for (Case& k : cases) {
    k.args.insert(k.args.begin(), k.exe);
    pid_t pid = spawn(io, k.args, k.display);
    ASSERT_GT(pid, 0);
    int code = wait_exit(pid);
    std::string err = io.read("stderr");
    SCOPED_TRACE(k.args[1]);
    EXPECT_EQ(code, k.code) << err;
    EXPECT_TRUE(contains(err, k.message)) << err;
    EXPECT_TRUE(mapped(err, "libc.so")) << "no trace of the loader";
    EXPECT_EQ(mapped(err, "zav-window.so"), k.loads_window) << err;
    EXPECT_EQ(mapped(err, "libSDL2"), k.loads_window) << err;
    // Fonts come with the window's menu bar, or with a script's first text.
    EXPECT_EQ(mapped(err, "libfontconfig"), k.loads_window) << err;
    // Media, music and Ogg libraries wait for a file to play.
    EXPECT_FALSE(mapped(err, "libavformat")) << err;
    EXPECT_FALSE(mapped(err, "libfluidsynth")) << err;
    EXPECT_FALSE(mapped(err, "libvorbisfile")) << err;
  }
  unsetenv("LD_DEBUG");
  unsetenv("SDL_VIDEODRIVER");
}

// ---- the window, on a virtual X server ----

TEST(WindowTest, QuitSignalsCloseTheWindowWithoutAsking) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  expect_quit_signals_end_without_asking(screen.display);
}

// No sound device (a driver that cannot open, or ALSA on a machine without
// a card): no box stalls the start, one line in the log says so, the mixer
// runs on its clock and --audio-out still records. ALSA's own probing
// errors (eight lines on stderr unless silenced) never reach the terminal.
TEST(WindowTest, WithoutASoundDeviceTheGameRunsAndRecords) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  const bool card = std::filesystem::exists("/dev/snd");
  for (const char* driver : {"no-such-driver", "alsa"}) {
    SCOPED_TRACE(driver);
    if (std::string(driver) == "alsa" && card) continue;  // a real card would open
    ScratchDir game, io;
    game.write("game.cfg", "[General]\nExecute=main.c\nConfirmation=0\nSound=1\nError=1\n");
    game.write("main.c", std::string("#include \"") + ZAV_HEADER +
                             "\"\nint main() { sleep(500); exit(); return 0; }\n");
    setenv("SDL_AUDIODRIVER", driver, 1);
    pid_t pid =
        spawn(io, {ZAV_EXE, "--log-stdout", "--audio-out", io / "out.wav", game.path.string()},
              screen.display);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid, 15000), 0) << io.read("stderr");
    std::string out = io.read("stdout");
    size_t at = out.find("audio: no device");
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("audio: no device", at + 1), std::string::npos) << out;
    EXPECT_FALSE(contains(io.read("stderr"), "ALSA")) << io.read("stderr");
    EXPECT_FALSE(contains(io.read("stderr"), "DirectSound"));  // another system's message
    std::string wav = io.read("out.wav");
    ASSERT_GT(wav.size(), 44u + 4 * 4800) << "at least 0.1 s recorded";
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
  }
}

// The window destroyed from outside while scripts run is a close request:
// the game ends normally, not by Xlib's error exit.
TEST(WindowTest, AWindowDestroyedFromOutsideClosesTheGame) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  if (std::system("command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  ScratchDir game, io;
  game.write("game.cfg", "[General]\nTitle=Gone\nExecute=main.c\nConfirmation=0\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER +
                           "\"\nint main() { for (;;) sleep(10); return 0; }\n");
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  const std::string xdo = "DISPLAY=" + screen.display + " xdotool ";
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    found = std::system((xdo + "search --name Gone >/dev/null 2>&1").c_str()) == 0;
  }
  ASSERT_TRUE(found) << io.read("stderr");
  ASSERT_EQ(std::system((xdo + "search --name Gone windowclose >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(wait_exit(pid, 10000), 0) << io.read("stderr");
  EXPECT_FALSE(contains(io.read("stderr"), "X Error")) << io.read("stderr");
  EXPECT_FALSE(contains(io.read("stderr"), "terminate called")) << io.read("stderr");
}

TEST(WindowTest, WindowComesUpCentredAndASecondStartLeavesIt) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  ScratchDir game, io, io2;
  game.write("game.cfg", "[General]\nTitle=Test\nConfirmation=0\nWidth=320\nHeight=200\n");
  pid_t first = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(first, 0);
  // The root is white; the client area is black while no page is shown.
  bool up = false;
  for (int i = 0; i < 400 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    up = screen.pixel(512, 384) == 0 && screen.pixel(512 - 150, 384 - 90) == 0;
  }
  EXPECT_TRUE(up) << io.read("stderr");
  EXPECT_EQ(screen.pixel(10, 10), 0xFFFFFF);
  EXPECT_EQ(screen.pixel(512 - 170, 384), 0xFFFFFF);  // outside the 320-pixel client area

  // The same game again: the second copy ends at once, the first runs on.
  pid_t second = spawn(io2, {ZAV_EXE, game.path.string()}, screen.display);
  EXPECT_EQ(wait_exit(second), 0);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);

  kill(first, SIGTERM);  // arrives as a close; Confirmation 0 closes at once
  EXPECT_EQ(wait_exit(first), 0);
  EXPECT_TRUE(contains(io.read("stderr"), "cannot load the main program game.c"));
}

// Where the desktop cannot show the error box (no dialog helper on the
// path, no fonts of its own on this server), the report is drawn in the
// game's window; standard error has it as headless runs print it, and a key
// ends the game.
TEST(WindowTest, AnErrorTheDesktopCannotShowIsDrawnInTheWindow) {
  VirtualScreen screen;
  if (!screen.start() || !have_xdotool())
    GTEST_SKIP() << "Xvfb or xdotool is not installed: window test skipped";
  ScratchDir game, io, bin;
  game.write("game.cfg",
             "[General]\nTitle=crash\nExecute=main.c\nError=1\nWidth=320\nHeight=240\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER +
                           "\"\nint main() { int *p = 0; *p = 1; return 0; }\n");
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", bin.path.c_str(), 1);  // an empty folder: no dialog helper
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  setenv("PATH", path.c_str(), 1);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  // The 320 x 240 client is centred on the 1024 x 768 screen.
  const int left = 512 - 160, top = 384 - 120;
  bool drawn = false;
  for (int i = 0; i < 500 && !drawn; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drawn = screen.pixel(left + 319, top + 239) == 0x200808;
  }
  std::string shown_box;
  xdotool(screen.display, {"search", "--name", "ZAV ERROR"}, &shown_box);
  if (!drawn && !shown_box.empty()) GTEST_SKIP() << "this X server shows the box itself";
  ASSERT_TRUE(drawn) << io.read("stderr");
  VirtualScreen::Shot shot = screen.shot();
  EXPECT_EQ(shot.pixel(left + 1, top + 1), 0xa01818);  // the caption's band
  // The report's two lines (a 10-pixel face in 12-pixel lines below a
  // 17-row band: the message, then where it happened) have ink; the rows
  // under them, down to the hint, have none.
  auto ink = [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = left; x < left + 320; ++x)
        if (shot.pixel(x, y) == 0xFFFFFF) return true;
    return false;
  };
  EXPECT_TRUE(ink(top + 22, top + 34));
  EXPECT_TRUE(ink(top + 34, top + 46));
  EXPECT_FALSE(ink(top + 48, top + 220));
  EXPECT_TRUE(ink(top + 225, top + 235));  // press a key to quit
  // Once, in the headless form (a sound library may add lines of its own).
  const std::string
      err = io.read("stderr"),
      line = "zav: error (level 1): 不正なメモリアクセスが発生しました\n  場所 main.c(2)";
  EXPECT_NE(err.find(line), std::string::npos) << err;
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_EQ(xdotool(screen.display, {"search", "--name", "^crash$", "windowfocus", "--sync"}), 0);
  EXPECT_EQ(xdotool(screen.display, {"key", "space"}), 0);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

// Rows of column x, from y on, whose pixel satisfies `keep`.
int run_down(const VirtualScreen::Shot& screen, int x, int y, bool (*keep)(int64_t)) {
  int n = 0;
  while (y + n < 768 && keep(screen.pixel(x, y + n))) ++n;
  return n;
}

TEST(WindowTest, MenuBarSitsAboveAClientOfTheConfiguredSize) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  ScratchDir game, io;
  game.write("game.cfg", "[General]\nTitle=Test\nConfirmation=0\nMenu=1\nWidth=320\nHeight=200\n");
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  // Centred on the 1024 x 768 screen, 320 wide: the bar's right end at x 660
  // has no text on it; the client's middle column is black.
  const int left = (1024 - 320) / 2, mid = 512;
  auto white = [](int64_t p) { return p == 0xFFFFFF; };
  auto black = [](int64_t p) { return p == 0; };
  auto bar = [](int64_t p) { return p != 0 && p != 0xFFFFFF && p >= 0; };
  int top = 0, bar_rows = 0, client_rows = 0;
  VirtualScreen::Shot shot;
  // The same measures on two shots in a row: a slow run (the thread
  // sanitizer) can catch the window while it is still being placed or drawn.
  int last_top = -1, last_bar = -1;
  for (int i = 0; i < 800; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shot = screen.shot();
    top = run_down(shot, left + 308, 0, white);
    bar_rows = run_down(shot, left + 308, top, bar);
    client_rows = run_down(shot, mid, top + bar_rows, black);
    bool settled = top == last_top && bar_rows == last_bar;
    last_top = top;
    last_bar = bar_rows;
    if (bar_rows > 0 && client_rows == 200 && settled) break;
  }
  EXPECT_GE(bar_rows, 12) << io.read("stderr");
  EXPECT_LE(bar_rows, 40);
  EXPECT_EQ(client_rows, 200);
  EXPECT_EQ(top, (768 - 200 - bar_rows) / 2);  // the whole window is centred
  EXPECT_EQ(shot.pixel(mid, top + bar_rows + 200), 0xFFFFFF);
  // The client row under the bar is black from edge to edge, and no wider.
  int y = top + bar_rows + 100;
  EXPECT_EQ(shot.pixel(left - 1, y), 0xFFFFFF);
  EXPECT_EQ(shot.pixel(left, y), 0);
  EXPECT_EQ(shot.pixel(left + 319, y), 0);
  EXPECT_EQ(shot.pixel(left + 320, y), 0xFFFFFF);
  // The bar spans the window's width.
  EXPECT_TRUE(bar(shot.pixel(left, top + 1)));
  EXPECT_TRUE(bar(shot.pixel(left + 319, top + 1)));
  EXPECT_EQ(shot.pixel(left + 320, top + 1), 0xFFFFFF);

  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
}

// A 320 x 200 page with a magenta corner pixel and a white block in the middle.
void write_page_game(ScratchDir& game, const std::string& cfg_extra) {
  game.write("game.cfg",
             "[General]\nTitle=Test\nConfirmation=0\nWidth=320\nHeight=200\n" + cfg_extra);
  game.write("game.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + R"(
int main() {
  int x, r[4];
  for (x = 0; x < 320; x += 4) {
    r[0] = x; r[1] = 0; r[2] = x + 4; r[3] = 200;
    gfill(0, r, (x * 255 / 320) << 16 | 0x3000 | (x & 0x7F));
  }
  r[0] = 100; r[1] = 50; r[2] = 220; r[3] = 150;
  gfill(0, r, 0xFFFFFF);
  r[0] = 0; r[1] = 0; r[2] = 1; r[3] = 1;
  gfill(0, r, 0xFF00FF);
  update(0);
  for (;;) sleep(50);
  return 0;
}
)");
}

// The page in the window: what the X server shows in the client area is,
// pixel for pixel, the frame --screenshot writes at the end.
TEST(WindowTest, ThePageShowsAsTheScreenshotSays) {
  VirtualScreen screen;
  if (!screen.start())
    GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): window test skipped";
  ScratchDir game, io;
  write_page_game(game, "");
  std::string shot_path = io / "shot.png";
  pid_t pid = spawn(io, {ZAV_EXE, "--screenshot", shot_path, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  const int left = (1024 - 320) / 2, top = (768 - 200) / 2;  // centred, no window manager
  VirtualScreen::Shot shown;
  bool up = false;
  for (int i = 0; i < 500 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = screen.shot();
    up = shown.pixel(left, top) == 0xFF00FF && shown.pixel(left + 160, top + 100) == 0xFFFFFF;
  }
  EXPECT_TRUE(up) << io.read("stderr");
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  Picture shot;
  ASSERT_TRUE(read_png(shot_path, shot)) << io.read("stderr");
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 200);
  int differ = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      differ += shown.pixel(left + x, top + y) != int64_t(shot.at(x, y));
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(shot.at(0, 0), 0xFF00FFu);
  EXPECT_EQ(shown.pixel(left - 1, top), 0xFFFFFF) << "outside the window: the root";
}

}  // namespace
}  // namespace zav::test
