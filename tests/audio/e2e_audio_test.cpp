// The real executable, headless, recording with --audio-out: a script plays
// a sound from inside a pack archive; the recording holds it at its level,
// at real-time length. Without Sound the load fails and silence is recorded.
// A stream from a compressed Ogg file, with its comment, length, position
// and an equaliser the script sets from a block in its own memory. With the
// fixed clock, a stream longer than its ring, sample for sample.
#include <cstdlib>

#include "audio/wave.h"
#include "audio_fixture.h"

namespace zav::test {
namespace {

struct Recorded {
  int code = -1;
  std::vector<int16_t> samples;  // 48 kHz stereo
};

// Runs the game in dir/game headless, recording to dir/out.wav.
Recorded record(const ToolDir& dir, const std::string& options = "") {
  Recorded r;
  std::string cmd = "timeout 30 " + std::string(ZAV_EXE) + " --headless " + options +
                    " --audio-out " + (dir / "out.wav").string() + " " + (dir / "game").string() +
                    " 2>/dev/null";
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
  return record(dir);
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

TEST(AudioOut, StreamFromACompressedOggFileThroughAnEqualiser) {
  ToolDir dir;
  std::filesystem::create_directories(dir / "game");
  // One second of 1 kHz at 44.1 kHz stereo, amplitude 16000.
  write_bytes(dir / "tone.wav",
              pcm_wave(2, 44100, 16, s16_bytes(sine(44100, 2, 44100, 1000, 16000))));
  ASSERT_TRUE(run_tool("oggenc -Q -c COMMENT=theme -o " + (dir / "tone.ogg").string() + " " +
                       (dir / "tone.wav").string()));
  ASSERT_TRUE(run_tool(std::string(ZAV_PACK) + " compress " + (dir / "tone.ogg").string() + " " +
                       (dir / "game" / "bgm.ogg").string() + " > /dev/null"));
  std::ofstream(dir / "game" / "game.cfg") << "[General]\nSound=1\nExecute=main.c\n";
  std::ofstream(dir / "game" / "main.c")
      << "#include \"" ZAV_HEADER
         "\"\n"
         "int main() {\n"
         "  char text[256];\n"
         "  int len, pos;\n"
         "  float eq[3];\n"
         "  if (!snd_loads(1, \"bgm.ogg\")) return 2;\n"
         "  len = snd_getlen(1);\n"
         "  if (len != 1000) return 3;\n"
         "  if (!snd_gettext(1, text) || strcmp(text, \"theme\")) return 4;\n"
         "  eq[0] = 1000.0; eq[1] = 12.0; eq[2] = -15.0;\n"
         "  if (!snd_setparameq(1, (int *)eq)) return 5;\n"
         "  snd_play(1, 1);\n"
         "  sleep(500);\n"
         "  pos = snd_getpos(1);\n"
         "  if (pos < 300 || pos > 900) return 6;\n"
         "  snd_free(-1);\n"
         "  return 7;\n"
         "}\n";
  Recorded r = record(dir);
  ASSERT_EQ(r.code, 7);
  // From 100 ms after the sound begins, the tone at -15 dB.
  size_t start = 0;
  while (start < r.samples.size() && std::abs(int(r.samples[start])) < 50) ++start;
  size_t from = start + 2 * 4800, to = from + 2 * 9600;
  ASSERT_LE(to, r.samples.size());
  int peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(r.samples[i])));
  EXPECT_NEAR(peak, 16000 * std::pow(10, -15 / 20.0), 300);
}

// The fixed clock mixes far faster than real time: a streamed sound must
// still refill its ring (two seconds) in time. Three seconds at the output's
// rate, every sample different from silence, come out unchanged, starting
// at the first pull, and the recording ends with the script's 3.5 s.
TEST(AudioOut, AStreamOnTheFixedClockComesOutSampleForSample) {
  ToolDir dir;
  std::filesystem::create_directories(dir / "game");
  constexpr int kFrames = 48000 * 3;
  std::vector<int16_t> ramp(size_t(kFrames) * 2);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(1000 + (i * 37) % 20000);
  write_bytes(dir / "game" / "long.wav", pcm_wave(2, 48000, 16, s16_bytes(ramp)));
  std::ofstream(dir / "game" / "game.cfg") << "[General]\nSound=1\nExecute=main.c\n";
  std::ofstream(dir / "game" / "main.c") << "#include \"" ZAV_HEADER
                                            "\"\n"
                                            "int main() {\n"
                                            "  if (!snd_loads(1, \"long.wav\")) return 2;\n"
                                            "  snd_play(1, 0);\n"
                                            "  sleep(3500);\n"
                                            "  return 7;\n"
                                            "}\n";
  Recorded r = record(dir, "--fixed-clock");
  ASSERT_EQ(r.code, 7);
  EXPECT_EQ(r.samples.size() / 2, 3500u * 48);
  size_t start = 0;
  while (start < r.samples.size() && r.samples[start] == 0) ++start;
  EXPECT_LT(start, 2u * 48) << "within a millisecond of the start";
  ASSERT_GE(r.samples.size(), start + ramp.size());
  size_t wrong = 0, first_wrong = 0;
  for (size_t i = 0; i < ramp.size(); ++i)
    if (r.samples[start + i] != ramp[i] && wrong++ == 0) first_wrong = i / 2;
  EXPECT_EQ(wrong, 0u) << "from frame " << first_wrong;
  for (size_t i = start + ramp.size(); i < r.samples.size(); ++i) ASSERT_EQ(r.samples[i], 0) << i;
}

}  // namespace
}  // namespace zav::test
