// A clip played by the real executable in a window on a virtual X server,
// the window made twice the page's size: the clip's last picture lands on
// the part of the screen that its rectangle of the page is scaled to.
//
// The automatically hidden menu bar lies over the client area without
// moving the page (the overlay draws over the presented frame), so the video
// rectangle, which is part of the page, keeps its place whether or not the
// bar shows.
#include <chrono>
#include <thread>

#include "virtual_screen.h"
#include "window_tools.h"
#include "zav_process.h"

namespace zav::test {
namespace {

int run_tool(const ScratchDir& dir, std::vector<std::string> args) {
  return wait_exit(spawn(dir, std::move(args)), 20000);
}

// Plays the clip in page rectangle (40, 30)-(72, 54) once the test says go,
// and notes when it has ended; the window stays until the test ends it.
const char* const kGame = R"(
int exists(char *name) {
  int f;
  f = fopen(name, "r");
  if (f) fclose(f);
  return f != 0;
}
int main() {
  int r[4];
  int n;
  note("ready.txt");
  for (n = 0; n < 1000 && !exists("go.txt"); n = n + 1) sleep(10);
  if (!media_open("clip.mkv")) { note("failed.txt"); return 1; }
  r[0] = 40;
  r[1] = 30;
  r[2] = 72;
  r[3] = 54;
  media_size(r);
  media_play();
  while (media_isplay()) sleep(10);
  note("done.txt");
  for (n = 0; n < 3000; n = n + 1) sleep(10);
  return 0;
}
)";

TEST(MediaWindowTest, TheLastPictureLandsOnTheScaledRectangle) {
  if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
  if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  VirtualScreen screen;
  if (!screen.start()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  ScratchDir game, io;
  // Half a second of pure red.
  ASSERT_EQ(run_tool(io, {"/usr/bin/ffmpeg", "-v", "quiet", "-f", "lavfi", "-i",
                          "color=c=red:size=32x24:rate=25:duration=0.5", "-c:v", "mpeg4", "-q:v",
                          "2", game / "clip.mkv"}),
            0);
  game.write("game.cfg",
             "[General]\nTitle=Clip\nConfirmation=0\nWidth=160\nHeight=120\nExecute=main.c\n");
  game.write("main.c", std::string("#include \"") + ZAV_HEADER + "\"\n" + kNoteScript + kGame);
  pid_t pid = spawn(io, {ZAV_EXE, game.path.string()}, screen.display);
  ASSERT_GT(pid, 0);
  Reaper reaper{pid};
  ASSERT_TRUE(wait_for_file(game, "ready.txt")) << io.read("stderr");
  // The window is centred on the 1024 x 768 screen: its client's top left
  // is at (432, 324), and stays there when the window grows.
  ASSERT_EQ(
      xdotool(screen.display, {"search", "--sync", "--name", "Clip", "windowsize", "320", "240"}),
      0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the resize is through
  game.write("go.txt", "1");
  ASSERT_TRUE(wait_for_file(game, "done.txt")) << io.read("stderr");
  EXPECT_FALSE(std::filesystem::exists(game.path / "failed.txt"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last picture is shown
  VirtualScreen::Shot shot = screen.shot();
  auto red = [&](int page_x, int page_y) {
    int64_t p = shot.pixel(432 + 2 * page_x, 324 + 2 * page_y);
    return p >= 0 && (p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80;
  };
  struct Point {
    int x, y;
    bool inside;
  } points[] = {
      {41, 31, true},  {56, 42, true},  {70, 52, true},    {41, 52, true},
      {70, 31, true},  {38, 42, false}, {74, 42, false},   {56, 28, false},
      {56, 56, false}, {10, 10, false}, {150, 110, false}, {80, 60, false},
  };
  for (const Point& p : points)
    EXPECT_EQ(red(p.x, p.y), p.inside) << "page point " << p.x << "," << p.y;
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_exit(pid), 0);
  pid = -1;
}

}  // namespace
}  // namespace zav::test
