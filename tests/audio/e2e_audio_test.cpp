// The real executable, headless, recording with --audio-out: a script plays
// a sound from inside a pack archive; the recording holds it at its level,
// at real-time length. Without Sound the load fails and silence is recorded.
#include <cstdlib>

#include "audio/wave.h"
#include "audio_fixture.h"

namespace zav::test {
namespace {

struct Recorded {
  int code = -1;
  std::vector<int16_t> samples;  // 48 kHz stereo
};

Recorded run_game(const ToolDir& dir, int sound) {
  std::filesystem::create_directories(dir / "game");
  std::filesystem::create_directories(dir / "se");
  // 0.5 s of 440 Hz at 22050 Hz mono, amplitude 16000.
  write_bytes(dir / "se" / "beep.wav",
              pcm_wave(1, 22050, 16, s16_bytes(sine(11025, 1, 22050, 440, 16000))));
  std::string pack = std::string(ZAV_PACK) + " build " + (dir / "se").string() + " " +
                     (dir / "game" / "se.bin").string() + " > /dev/null";
  EXPECT_EQ(std::system(pack.c_str()), 0);
  std::ofstream(dir / "game" / "game.cfg") << "[General]\nSound=" << sound << "\nExecute=main.c\n";
  std::ofstream(dir / "game" / "main.c") << "#include \"" ZAV_HEADER
                                            "\"\n"
                                            "int main() {\n"
                                            "  if (!snd_load(0, \"se\\\\beep.wav\")) return 2;\n"
                                            "  snd_play(0, 0);\n"
                                            "  while (snd_isplay(0)) sleep(10);\n"
                                            "  return 7;\n"
                                            "}\n";
  Recorded r;
  std::string cmd = "timeout 30 " + std::string(ZAV_EXE) + " --headless --audio-out " +
                    (dir / "out.wav").string() + " " + (dir / "game").string() + " 2>/dev/null";
  int status = std::system(cmd.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> file = read_bytes(dir / "out.wav");
  audio::WaveInfo w;
  EXPECT_TRUE(audio::parse_wave(file.data(), file.size(), w));
  EXPECT_EQ(w.rate, 48000u);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.data_offset + w.data_size, file.size()) << "the header counts every frame written";
  r.samples = wave_samples(file);
  return r;
}

TEST(AudioOut, HeadlessRecordingOfASoundFromAnArchive) {
  ToolDir dir;
  Recorded r = run_game(dir, 1);
  EXPECT_EQ(r.code, 7);
  // At least the sound's half second, and not much more than the run.
  size_t frames = r.samples.size() / 2;
  EXPECT_GE(frames, 24000u);
  EXPECT_LT(frames, 48000u * 5);
  int peak = 0;
  size_t loud = 0;
  for (int16_t s : r.samples) {
    peak = std::max(peak, std::abs(int(s)));
    if (std::abs(int(s)) > 8000) ++loud;
  }
  EXPECT_NEAR(peak, 16000, 200);
  // Both channels, for about the sound's length (a sine is above half its
  // peak two thirds of the time).
  EXPECT_NEAR(double(loud) / 2, 24000 * 2 / 3.0, 24000 * 0.1);
}

TEST(AudioOut, WithoutSoundLoadsFailAndSilenceIsRecorded) {
  ToolDir dir;
  Recorded r = run_game(dir, 0);
  EXPECT_EQ(r.code, 2);
  for (int16_t s : r.samples) ASSERT_EQ(s, 0);
}

}  // namespace
}  // namespace zav::test
