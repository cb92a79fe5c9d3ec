// The real executable, headless, recording with --audio-out: a script plays
// a MIDI song from inside a pack archive, a CD track from the game's CD
// folder and a media clip from another archive, each to its end. The recording holds all three,
// the screenshot the clip's last picture over the page. With Music=0 and
// CD=0 the loads fail and the debug log says why.
#include <cstdlib>

#include "audio/wave.h"
#include "audio_fixture.h"
#include "midi_fixture.h"
#include "png_file.h"

namespace zav::test {
namespace {

struct GameRun {
  int code = -1;
  std::vector<int16_t> samples;  // 48 kHz stereo
  std::string log;
};

GameRun run_game(const ToolDir& dir) {
  GameRun r;
  std::string cmd = "timeout 60 " + std::string(ZAV_EXE) + " --headless --log-stdout --audio-out " +
                    (dir / "out.wav").string() + " --screenshot " + (dir / "shot.png").string() +
                    " " + (dir / "game").string() + " > " + (dir / "log.txt").string() + " 2>&1";
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.samples = wave_samples(read_bytes(dir / "out.wav"));
  std::vector<uint8_t> log = read_bytes(dir / "log.txt");
  r.log.assign(log.begin(), log.end());
  return r;
}

void make_game(const ToolDir& dir, int on) {
  std::filesystem::create_directories(dir / "game" / "cd");
  std::filesystem::create_directories(dir / "bgm");
  write_bytes(dir / "bgm" / "song.mid", three_notes());
  std::string pack = std::string(ZAV_PACK) + " build " + (dir / "bgm").string() + " " +
                     (dir / "game" / "bgm.bin").string() + " > /dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  // Track 2: 1.2 s of 440 Hz, amplitude 16000.
  write_bytes(dir / "game" / "cd" / "Track 02.wav",
              pcm_wave(2, 48000, 16, s16_bytes(sine(57600, 2, 48000, 440, 16000))));
  // The clip inside a pack archive too.
  std::filesystem::create_directories(dir / "movie");
  ASSERT_TRUE(
      run_tool("ffmpeg -v quiet -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi "
               "-i sine=f=660:d=1 -c:v mpeg4 -c:a libvorbis -shortest " +
               (dir / "movie" / "clip.mkv").string()));
  pack = std::string(ZAV_PACK) + " build " + (dir / "movie").string() + " " +
         (dir / "game" / "movie.bin").string() + " > /dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  std::ofstream(dir / "game" / "game.cfg")
      << "[General]\nMusic=" << on << "\nCD=" << on << "\nWidth=160\nHeight=120\nExecute=main.c\n";
  std::ofstream(dir / "game" / "main.c")
      << "#include \"" ZAV_HEADER
         "\"\n"
         "int main() {\n"
         "  int rect[4];\n"
         "  if (!midi_load(\"bgm\\\\song.mid\")) return 2;\n"
         "  midi_play(0);\n"
         "  while (midi_isplay()) sleep(10);\n"
         "  if (cd_getlen(2) != 1) return 3;\n"
         "  if (!cd_play(2, 0)) return 4;\n"
         "  while (cd_isplay()) sleep(10);\n"
         "  if (!media_open(\"movie\\\\clip.mkv\")) return 5;\n"
         "  rect[0] = 40; rect[1] = 30; rect[2] = 120; rect[3] = 90;\n"
         "  media_size(rect);\n"
         "  media_play();\n"
         "  while (media_isplay()) sleep(10);\n"
         "  return 7;\n"
         "}\n";
}

// The share of 50 ms windows in [from, to) seconds whose peak passes `level`.
double loud_share(const std::vector<int16_t>& s, double from, double to, int level) {
  int windows = 0, loud = 0;
  for (double t = from; t + 0.05 <= to; t += 0.05) {
    size_t a = size_t(t * 48000) * 2, b = size_t((t + 0.05) * 48000) * 2;
    if (b > s.size()) break;
    int peak = 0;
    for (size_t i = a; i < b; ++i) peak = std::max(peak, std::abs(int(s[i])));
    ++windows;
    loud += peak > level;
  }
  return windows ? double(loud) / windows : 0;
}

TEST(MusicOut, SongTrackAndClipPlayInTurnHeadless) {
  ToolDir dir;
  make_game(dir, 1);
  GameRun r = run_game(dir);
  ASSERT_EQ(r.code, 7) << r.log;
  // 1.5 s of song, 1.2 s of track, 1 s of clip, and the start-up before.
  const double seconds = double(r.samples.size()) / 2 / 48000;
  EXPECT_GE(seconds, 3.7);
  EXPECT_LT(seconds, 12);
  EXPECT_GT(loud_share(r.samples, seconds - 3.7, seconds - 0.1, 500), 0.85)
      << "sound all along the three";
  // The track at its level somewhere in the recording.
  int peak = 0;
  for (int16_t v : r.samples) peak = std::max(peak, std::abs(int(v)));
  EXPECT_NEAR(peak, 16000, 2000);
  // The clip's last picture lies in its rectangle of the page.
  Picture shot;
  ASSERT_TRUE(read_png((dir / "shot.png").string(), shot));
  ASSERT_EQ(shot.width, 160);
  ASSERT_EQ(shot.height, 120);
  int inside = 0;
  for (int y = 32; y < 88; y += 4)
    for (int x = 42; x < 118; x += 4) inside += shot.at(x, y) != 0;
  EXPECT_GT(inside, 19 * 14 / 2) << "the test picture fills its rectangle";
  for (auto [x, y] : {std::pair{10, 10}, {150, 10}, {10, 110}, {150, 110}, {38, 60}, {122, 60}})
    EXPECT_EQ(shot.at(x, y), 0u) << "the page outside, at " << x << "," << y;
}

TEST(MusicOut, OffInTheConfigurationTheLoadsFailAndTheLogSaysWhy) {
  ToolDir dir;
  make_game(dir, 0);
  GameRun r = run_game(dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.log.find("Music=0"), std::string::npos) << r.log;
}

}  // namespace
}  // namespace zav::test
