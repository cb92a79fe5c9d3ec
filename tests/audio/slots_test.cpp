// The sound slots as scripts see them, with the mixer pulled by the test
// (the headless clock, offline): loads and their failures, volume and pan
// on their logarithmic scales, pause nesting, positions, the margin,
// effects only on buffers of 150 ms and more, and streams through their
// two-second ring: positions, loop start, the end of a stream.
#include "audio/slots.h"

#include <cstring>

#include "audio/snd_builtins.h"
#include "audio_fixture.h"
#include "base/report.h"
#include "files/path_map.h"
#include "vm/arena.h"
#include "vm/script_memory.h"
#include "vm/settings.h"

namespace zav::test {
namespace {

namespace au = zav::audio;

// Counts reports without reading their text or level, so a test can compare the count before and
// after a call to see whether a failure was reported.
struct CountingSink final : ReportSink {
  int count = 0;
  void show_report(int, const char*) override { ++count; }
};

// Every test runs with a fresh temporary directory as the working directory, so the relative names
// written by put are the ones the slots load. Sound is shut down after each test, so each test
// starts it again with its own device rate.
class SlotsTest : public ::testing::Test {
 protected:
  ToolDir dir;
  std::filesystem::path old_cwd;
  CountingSink sink;

  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir);
    // The working directory has just changed, so path lookups cached for an earlier test's
    // directory must not be reused.
    files::clear_path_cache();
    set_report_sink(&sink);
    set_report_threshold(2);
    // The margin is global and lasts across tests; MarginAddsSilenceAfterAStaticSound sets it to
    // 100. Setting it to 0 here keeps every other buffer exactly as long as its file.
    au::set_margin(0);
  }
  void TearDown() override {
    // Sound is shut down before the working directory and the report sink are restored, so stream
    // threads and slots end while the test's state is still in place.
    au::sound_shutdown();
    set_report_sink(nullptr);
    set_report_threshold(0);
    std::filesystem::current_path(old_cwd);
  }

  static void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    write_bytes(name, bytes);
  }

  // Pulls `frames` through the device entry, in 480-frame pieces.
  static std::vector<float> pull(int frames) {
    // The buffer is interleaved stereo, two floats a frame. The last piece is shorter: 2048 frames
    // go as four pieces of 480 and one of 128.
    std::vector<float> out(size_t(frames) * 2);
    for (int done = 0; done < frames; done += 480)
      au::sound_pull(nullptr, out.data() + 2 * done, std::min(480, frames - done));
    return out;
  }
  // Rounding with lrint turns the mixer's float output back into the integers that were loaded, so
  // a full-volume sound can be compared bit for bit.
  static std::vector<int16_t> pull_s16(int frames) {
    std::vector<float> f = pull(frames);
    std::vector<int16_t> s(f.size());
    for (size_t i = 0; i < f.size(); ++i) s[i] = static_cast<int16_t>(std::lrint(f[i]));
    return s;
  }
  // Plays a stream for `frames`, letting its thread keep up every 100 ms.
  static std::vector<int16_t> pull_stream(int32_t slot, int frames, int rate) {
    // Pieces are rate / 10 frames, i.e. 100 ms. For 72000 frames at 48000 Hz that is 15 pieces of
    // 4800. Waiting for two polls of the stream's thread before each piece keeps the output from
    // depending on how fast that thread runs.
    std::vector<int16_t> all;
    for (int done = 0; done < frames; done += rate / 10) {
      au::wait_stream_polls(slot, 2);
      std::vector<int16_t> part = pull_s16(std::min(rate / 10, frames - done));
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

TEST_F(SlotsTest, LoadsFailWithoutSoundOrWithAnythingUnplayable) {
  put("a.wav", pcm_wave(1, 22050, 16, s16_bytes(sine(2000, 1, 22050, 440, 1000))));
  put("text.wav", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  // Sound never started: every load fails, slot calls answer as for empty slots.
  EXPECT_EQ(au::slot_load(0, "a.wav", false), 0);
  EXPECT_EQ(au::slot_play(0, 0), 0);
  // Freeing -1 (every slot) succeeds even before sound is started.
  EXPECT_EQ(au::slot_free(-1), 1);

  ASSERT_TRUE(au::sound_init(48000));
  int before = sink.count;
  EXPECT_EQ(au::slot_load(0, "", false), 0);
  EXPECT_EQ(au::slot_load(0, "text.wav", true), 0);
  EXPECT_EQ(sink.count, before) << "an unsupported file fails silently";
  // 64 is past the last slot. -1 means every slot only for the calls that accept it, and load is
  // not one of them.
  EXPECT_EQ(au::slot_load(64, "a.wav", false), 0);
  EXPECT_EQ(au::slot_load(-1, "a.wav", false), 0);
  EXPECT_EQ(au::slot_load(0, "missing.wav", false), 0);

  EXPECT_EQ(au::slot_load(0, "a.wav", false), 1);
  // A failed load into a filled slot does not keep the old sound (see the next check).
  EXPECT_EQ(au::slot_load(0, "text.wav", false), 0);
  EXPECT_EQ(au::slot_play(0, 0), 0) << "a failed load leaves the slot empty";
}

// Every call runs while the array is built, in the order listed. -1 succeeds for free, stop,
// replay and setvol. -2, 64 and 99 fail. On an empty but valid slot, free, stop and pause answer
// 1, while setters and queries answer 0.
TEST_F(SlotsTest, EmptySlotsAndSlotNumbers) {
  ASSERT_TRUE(au::sound_init(48000));
  struct Case {
    const char* what;
    int32_t got, want;
  } cases[] = {
      {"free -1", au::slot_free(-1), 1},
      {"free 64", au::slot_free(64), 0},
      {"free empty", au::slot_free(3), 1},
      {"stop -1", au::slot_stop(-1), 1},
      {"stop -2", au::slot_stop(-2), 0},
      {"pause empty", au::slot_pause(3), 1},
      {"replay -1", au::slot_replay(-1), 1},
      {"play empty", au::slot_play(3, 1), 0},
      {"setvol empty", au::slot_set_volume(3, 50), 0},
      {"setvol -1 none", au::slot_set_volume(-1, 50), 1},
      {"getvol empty", au::slot_volume(3), 0},
      {"setpan empty", au::slot_set_pan(3, 50), 0},
      {"getpan 99", au::slot_pan(99), 0},
      {"isplay empty", au::slot_playing(3), 0},
      {"setloop empty", au::slot_set_loop(3, 0), 0},
      {"setpos empty", au::slot_set_position(3, 0), 0},
      {"getpos empty", au::slot_position(3), 0},
      {"getlen empty", au::slot_length(3), 0},
      {"effect empty", au::slot_set_effect(3, 0, nullptr), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(SlotsTest, StaticSoundAtFullVolumeIsBitIdentical) {
  ASSERT_TRUE(au::sound_init(48000));
  // 4800 stereo frames is 100 ms at 48000 Hz. The extra 480 frames pulled below let the voice pass
  // its end, so it no longer plays afterwards.
  std::vector<int16_t> s = noise(2 * 4800, 32767, 21);
  put("n.wav", pcm_wave(2, 48000, 16, s16_bytes(s)));
  ASSERT_EQ(au::slot_load(7, "n.wav", false), 1);
  EXPECT_EQ(au::slot_volume(7), 100);
  EXPECT_EQ(au::slot_pan(7), 0);
  ASSERT_EQ(au::slot_play(7, 0), 1);
  EXPECT_EQ(au::slot_playing(7), 1);
  std::vector<int16_t> out = pull_s16(4800 + 480);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + s.size()), s);
  EXPECT_EQ(au::slot_playing(7), 0);
  EXPECT_EQ(au::slot_length(7), 0) << "no length for a static sound";
}

TEST_F(SlotsTest, VolumeAndPanScales) {
  struct Point {
    int32_t in, mb, back;
  };
  // The volume points fit millibels = 1000 · log2(volume / 100), rounded. For example, 50 gives
  // -1000 and 10 gives -3322. Volume 0 and below clamp to -10000, and above 100 clamps to 0.
  const Point volume[] = {{-5, -10000, 0}, {0, -10000, 0}, {1, -6644, 1}, {10, -3322, 10},
                          {50, -1000, 50}, {99, -14, 99},  {100, 0, 100}, {150, 0, 100}};
  for (const Point& p : volume) {
    EXPECT_EQ(au::volume_to_millibels(p.in), p.mb) << p.in;
    EXPECT_EQ(au::millibels_to_volume(p.mb), p.back) << p.in;
  }
  // The way back truncates: 50 comes back as 49.
  const Point pan[] = {{-150, -10000, -99}, {-100, -10000, -99}, {-50, -1000, -49},
                       {-1, -14, 0},        {0, 0, 0},           {50, 1000, 49},
                       {100, 10000, 99},    {130, 10000, 99}};
  // Pan mirrors the volume scale by sign: -50 gives -1000 and 50 gives 1000. Reading a pan back
  // truncates toward zero, so -14 comes back as 0.
  for (const Point& p : pan) {
    EXPECT_EQ(au::pan_to_millibels(p.in), p.mb) << p.in;
    EXPECT_EQ(au::millibels_to_pan(p.mb), p.back) << p.in;
  }
}

// Millibels are hundredths of a decibel, so volume 50 (-1000 mB, -10 dB) gives an amplitude of
// 10^(-0.5) ≈ 0.316. Pan -50 adds its own -10 dB to the right side: 0.316 × 0.316 = 0.1. Pan at
// ±100 (-10000 mB) silences the other side.
TEST_F(SlotsTest, VolumeAndPanAttenuateAsDecibels) {
  ASSERT_TRUE(au::sound_init(48000));
  put("c.wav", pcm_wave(1, 48000, 16, s16_bytes(std::vector<int16_t>(48000, 10000))));
  ASSERT_EQ(au::slot_load(1, "c.wav", false), 1);
  ASSERT_EQ(au::slot_load(2, "c.wav", false), 1);
  struct Case {
    int32_t volume, pan;
    double left, right;  // expected gains
  } cases[] = {
      {100, 0, 1, 1},
      {50, 0, 0.316228, 0.316228},  // -10 dB
      {50, -50, 0.316228, 0.1},     // right a further -10 dB
      {100, 50, 0.316228, 1},       // left -10 dB
      {100, 100, 0, 1},             // left silent
      {0, 0, 0, 0},                 // muted
  };
  // The second argument of slot_play is the loop flag. The one-second sound loops, so it lasts
  // through every case.
  au::slot_play(1, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(au::slot_set_volume(1, c.volume), 1);
    EXPECT_EQ(au::slot_set_pan(1, c.pan), 1);
    std::vector<float> out = pull(2048);
    // Frame 2000 lies well past the first 480-frame block, so any glide toward the newly set gains
    // is over by then.
    EXPECT_NEAR(out[2 * 2000] / 10000, c.left, 1e-4) << c.volume << " " << c.pan;
    EXPECT_NEAR(out[2 * 2000 + 1] / 10000, c.right, 1e-4) << c.volume << " " << c.pan;
  }
  // -1 reaches every loaded slot.
  EXPECT_EQ(au::slot_set_volume(-1, 10), 1);
  EXPECT_EQ(au::slot_volume(1), 10);
  EXPECT_EQ(au::slot_volume(2), 10);
  EXPECT_EQ(au::slot_set_pan(-1, -30), 1);
  EXPECT_EQ(au::slot_pan(2), -29);
}

TEST_F(SlotsTest, GlobalSoundDecidesWhetherAnInactiveWindowIsHeard) {
  ASSERT_TRUE(au::sound_init(48000));
  put("c.wav", pcm_wave(1, 48000, 16, s16_bytes(std::vector<int16_t>(4800, 5000))));
  ASSERT_EQ(au::slot_load(0, "c.wav", false), 1);
  au::slot_play(0, 1);
  // With the window inactive, global_sound decides between the sample (5000) and silence. An
  // active window is heard either way. Index 100 is the left channel of frame 50.
  for (int global : {1, 0}) {
    g_settings.global_sound.store(global);
    au::sound_set_active(false);
    EXPECT_EQ(pull(480)[100], global ? 5000 : 0) << global;
    EXPECT_EQ(au::slot_playing(0), 1) << "it plays on, heard or not";
    au::sound_set_active(true);
    EXPECT_EQ(pull(480)[100], 5000);
  }
  // g_settings is global, so the default is restored for later tests.
  g_settings.global_sound.store(1);
}

TEST_F(SlotsTest, PauseNestsAndReplayResumesWhereItStopped) {
  // At a 22050 Hz device, 2205 frames is 100 ms, and positions are read in milliseconds.
  ASSERT_TRUE(au::sound_init(22050));
  put("n.wav", pcm_wave(1, 22050, 16, s16_bytes(noise(22050, 9000, 4))));
  ASSERT_EQ(au::slot_load(0, "n.wav", false), 1);
  au::slot_play(0, 0);
  pull(2205);  // 100 ms
  EXPECT_EQ(au::slot_position(0), 100);
  EXPECT_EQ(au::slot_pause(0), 1);
  EXPECT_EQ(au::slot_pause(0), 1);
  EXPECT_EQ(au::slot_playing(0), 0);
  EXPECT_EQ(au::slot_position(0), 0) << "no position while not playing";
  EXPECT_EQ(au::slot_replay(0), 1);
  EXPECT_EQ(au::slot_playing(0), 0) << "paused twice, replayed once";
  // Not playing: the position may move.
  EXPECT_EQ(au::slot_set_position(0, 500), 1);
  EXPECT_EQ(au::slot_replay(0), 1);
  EXPECT_EQ(au::slot_playing(0), 1);
  EXPECT_EQ(au::slot_position(0), 500);
  EXPECT_EQ(au::slot_set_position(0, 0), 0) << "playing: setpos refuses";
  EXPECT_EQ(au::slot_position(0), 500);
  EXPECT_EQ(au::slot_replay(0), 1) << "nothing to replay";
  // Stop rewinds; play resets the pause count.
  au::slot_pause(0);
  // Play after a pause starts again from the start and clears the pause count, so no replay is
  // needed.
  EXPECT_EQ(au::slot_play(0, 0), 1);
  EXPECT_EQ(au::slot_position(0), 0);
  // Stop with -1 reaches slot 0 as well.
  EXPECT_EQ(au::slot_stop(-1), 1);
  EXPECT_EQ(au::slot_playing(0), 0);
}

TEST_F(SlotsTest, MarginAddsSilenceAfterAStaticSound) {
  // At the buffer's own rate: 100 ms of 22050 Hz 16-bit stereo is 8820 bytes.
  ASSERT_TRUE(au::sound_init(22050));
  // The file holds 1000 stereo frames, 4000 bytes. A margin of 100 ms at 22050 Hz adds 2205
  // frames, 8820 bytes, for 3205 frames in all.
  std::vector<int16_t> s(2 * 1000, 3000);
  put("m.wav", pcm_wave(2, 22050, 16, s16_bytes(s)));
  au::set_margin(100);
  ASSERT_EQ(au::slot_load(0, "m.wav", false), 1);
  // The buffer is counted in frames; times 4 gives bytes for 16-bit stereo.
  EXPECT_EQ(au::sound_mixer()->buffer(0)->frames * 4, 4000u + 8820u);
  au::slot_play(0, 1);
  // Frames 0 to 999 are the sound, 1000 to 3204 the margin's silence, and frame 3205 is the loop's
  // first frame again.
  std::vector<int16_t> out = pull_s16(3205 + 10);
  EXPECT_EQ(out[2 * 999], 3000);
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 2000, out.begin() + 2 * 3205),
            std::vector<int16_t>(2 * 2205, 0));
  EXPECT_EQ(out[2 * 3205], 3000) << "the loop takes the margin in";
}

TEST_F(SlotsTest, EffectsNeedBuffersOf150MsAndApplyAtPlay) {
  ASSERT_TRUE(au::sound_init(48000));
  // An impulse, then silence: 140 ms and 160 ms long.
  for (int ms : {140, 160}) {
    // 48 frames a millisecond at 48000 Hz. Only the first sample is non-zero, so the dry impulse
    // and its echo each show at one frame.
    std::vector<int16_t> s(48 * ms, 0);
    s[0] = 10000;
    put("i" + std::to_string(ms) + ".wav", pcm_wave(1, 48000, 16, s16_bytes(s)));
  }
  float echo[5] = {50, 0, 100, 100, 0};  // half wet, no feedback, 100 ms
  // The effect parameters go to slot_set_effect as a raw byte block: five 4-byte floats make 20
  // bytes.
  uint8_t block[20];
  std::memcpy(block, echo, 20);
  for (int ms : {140, 160}) {
    ASSERT_EQ(au::slot_load(0, "i" + std::to_string(ms) + ".wav", false), 1);
    EXPECT_EQ(au::slot_set_effect(0, 3, block), 1);
    au::slot_play(0, 0);
    std::vector<float> out = pull(4800 + 10);
    // A 100 ms echo at 48000 Hz lands at frame 4800. With the effect on, the half-wet mix halves
    // the impulse to 5000 at frame 0 and repeats 5000 there. The 140 ms buffer plays dry: 10000,
    // then 0.
    EXPECT_FLOAT_EQ(out[2 * 4800], ms >= 150 ? 5000 : 0) << ms;
    EXPECT_FLOAT_EQ(out[0], ms >= 150 ? 5000 : 10000) << ms;
    // Cleared: the next play is dry.
    EXPECT_EQ(au::slot_set_effect(0, 3, nullptr), 1);
    au::slot_play(0, 0);
    out = pull(4800 + 10);
    EXPECT_FLOAT_EQ(out[0], 10000);
    EXPECT_FLOAT_EQ(out[2 * 4800], 0);
  }
}

TEST_F(SlotsTest, StreamPlaysItsDataThenUpToASecondOfSilenceAndStops) {
  ASSERT_TRUE(au::sound_init(48000));
  // 60000 stereo frames at 48000 Hz is 1250 ms, the length reported. Pulling 72000 frames plays
  // all the data and 250 ms of the silence after it.
  std::vector<int16_t> s = noise(2 * 60000, 20000, 8);  // 1.25 s stereo
  put("s.wav", pcm_wave(2, 48000, 16, s16_bytes(s)));
  ASSERT_EQ(au::slot_load(5, "s.wav", true), 1);
  EXPECT_EQ(au::slot_length(5), 1250);
  EXPECT_EQ(au::slot_position(5), 0);
  ASSERT_EQ(au::slot_play(5, 0), 1);
  std::vector<int16_t> out = pull_stream(5, 72000, 48000);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + s.size()), s);
  EXPECT_EQ(au::slot_playing(5), 1);
  // In the silence after the data the position wraps to the loop start (0).
  EXPECT_EQ(au::slot_position(5), 1500 - 1250);
  // Data ends inside the second half: the next fill is all silence and
  // marks the end, the one after stops the ring.
  out = pull_stream(5, 48000 * 3, 48000);
  EXPECT_EQ(out, std::vector<int16_t>(out.size(), 0));
  EXPECT_EQ(au::slot_playing(5), 0);
}

TEST_F(SlotsTest, StreamLoopsFromItsLoopStartAndPositionsFollow) {
  ASSERT_TRUE(au::sound_init(48000));
  // 72000 mono frames is 1.5 s. The loop start of 1000 ms is frame 48000, so each repeat is 24000
  // frames long.
  std::vector<int16_t> s = noise(72000, 20000, 12);  // 1.5 s mono
  put("l.wav", pcm_wave(1, 48000, 16, s16_bytes(s)));
  ASSERT_EQ(au::slot_load(9, "l.wav", true), 1);
  EXPECT_EQ(au::slot_set_loop(9, 1000), 1);
  EXPECT_EQ(au::slot_set_loop(9, 1600), 1) << "past the end: kept";
  ASSERT_EQ(au::slot_play(9, 1), 1);
  std::vector<int16_t> out = pull_stream(9, 48000 * 3, 48000);
  // 0-1.5 s, then 1.0-1.5 s over and over.
  for (int i = 0; i < 48000 * 3; ++i) {
    // The mono file plays on both channels, so only the left channel is compared.
    int src = i < 72000 ? i : 48000 + (i - 72000) % 24000;
    ASSERT_EQ(out[2 * i], s[src]) << i;
  }
  // After 3000 ms: the first pass takes 1500 ms, then 1500 ms of 500 ms loops, so 1000 + 0.
  EXPECT_EQ(au::slot_position(9), 1000 + (3000 - 1000) % 500);
  EXPECT_EQ(au::slot_playing(9), 1);
  EXPECT_EQ(au::slot_set_position(9, 200), 0) << "playing";
}

TEST_F(SlotsTest, StreamStartsWhereSetposPutIt) {
  ASSERT_TRUE(au::sound_init(48000));
  // 750 ms is frame 36000. After 24000 more frames (500 ms), the position reads 1250, and the left
  // channel holds frames 36000 to 59999.
  std::vector<int16_t> s = noise(96000, 20000, 13);  // 2 s mono
  put("p.wav", pcm_wave(1, 48000, 16, s16_bytes(s)));
  ASSERT_EQ(au::slot_load(3, "p.wav", true), 1);
  EXPECT_EQ(au::slot_set_position(3, 750), 1);
  EXPECT_EQ(au::slot_set_position(3, 5000), 1) << "past the end: nothing changes";
  au::slot_play(3, 0);
  std::vector<int16_t> out = pull_stream(3, 24000, 48000);
  EXPECT_EQ(au::slot_position(3), 1250);
  std::vector<int16_t> left;
  for (size_t i = 0; i < out.size(); i += 2) left.push_back(out[i]);
  EXPECT_EQ(left, std::vector<int16_t>(s.begin() + 36000, s.begin() + 60000));
}

TEST_F(SlotsTest, StopAndFreeEndStreamsAndEveryCallStaysSafe) {
  ASSERT_TRUE(au::sound_init(44100));
  // 2 × 22050 bytes of 8-bit stereo is one second at 22050 Hz, played on a 44100 Hz device, so
  // each stream is resampled. 4410 frames is 100 ms of device time.
  put("a.wav", pcm_wave(2, 22050, 8, std::vector<uint8_t>(2 * 22050, 200)));
  for (int slot : {0, 1, 2}) ASSERT_EQ(au::slot_load(slot, "a.wav", true), 1);
  for (int slot : {0, 1, 2}) au::slot_play(slot, 1);
  pull(4410);
  EXPECT_EQ(au::slot_stop(1), 1);
  EXPECT_EQ(au::slot_playing(1), 0);
  EXPECT_EQ(au::slot_play(1, 1), 1) << "replaces the stream's thread";
  EXPECT_EQ(au::slot_free(-1), 1);
  for (int slot : {0, 1, 2}) EXPECT_EQ(au::slot_playing(slot), 0);
  std::vector<float> out = pull(441);
  EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
}

TEST_F(SlotsTest, CommentOfAnOggStream) {
  ASSERT_TRUE(au::sound_init(48000));
  write_bytes("in.wav", pcm_wave(1, 22050, 16, s16_bytes(sine(4000, 1, 22050, 440, 5000))));
  // oggenc writes the same tone as Ogg Vorbis: one file with a COMMENT tag and one with only a
  // TITLE tag.
  ASSERT_TRUE(run_tool("oggenc -Q -c COMMENT=opening -o a.ogg in.wav"));
  ASSERT_TRUE(run_tool("oggenc -Q -c TITLE=none -o b.ogg in.wav"));
  // The text starts non-empty, so the check on b.ogg shows that a stream without a COMMENT tag
  // clears it and still answers true.
  std::string text = "x";
  ASSERT_EQ(au::slot_load(0, "a.ogg", true), 1);
  EXPECT_TRUE(au::slot_comment(0, text));
  EXPECT_EQ(text, "opening");
  ASSERT_EQ(au::slot_load(1, "b.ogg", true), 1);
  EXPECT_TRUE(au::slot_comment(1, text));
  EXPECT_EQ(text, "");
  ASSERT_EQ(au::slot_load(2, "a.ogg", false), 1);
  EXPECT_FALSE(au::slot_comment(2, text)) << "static sounds have none";
  // The length is in whole milliseconds: 4000 frames at 22050 Hz gives 181.
  EXPECT_EQ(au::slot_length(0), 4000 * 1000 / 22050);
}

// A looping static sound's position wraps with its cursor: after every
// mixing block it is the time played modulo the length, never the length
// itself. Straight 16-bit, 8-bit and resampled buffers take different
// paths through the mixer.
TEST_F(SlotsTest, ALoopingStaticSoundIsAlwaysBeforeItsEnd) {
  ASSERT_TRUE(arena::init());
  ASSERT_TRUE(au::sound_init(48000));
  struct Case {
    const char* what;
    int rate, bits, ms;
  } cases[] = {{"16-bit", 48000, 16, 300},
               {"16-bit, 2 s", 48000, 16, 2000},
               {"8-bit", 48000, 8, 300},
               {"resampled", 24000, 16, 300}};
  // Builtins take the address of an argument block in script memory. call writes the words at mem
  // and passes that address. The file name sits at mem + 128, with its terminating zero (9 bytes).
  Addr mem = arena::alloc(256);
  ASSERT_NE(mem, 0u);
  auto call = [&](int32_t (*f)(Addr), std::vector<uint32_t> words) {
    script_write(mem, words.data(), static_cast<uint32_t>(words.size() * 4));
    return f(mem);
  };
  script_write(mem + 128, "loop.wav", 9);
  for (const Case& k : cases) {
    int frames = k.rate * k.ms / 1000;
    std::vector<uint8_t> data = s16_bytes(noise(frames, 3000, 5));
    // For the 8-bit case, one constant byte per frame replaces the noise, since the mono 8-bit
    // file needs frames bytes.
    if (k.bits == 8) data.assign(size_t(frames), 0x90);
    put("loop.wav", pcm_wave(1, k.rate, k.bits, data));
    ASSERT_EQ(call(bi::snd_load, {1, mem + 128}), 1) << k.what;
    ASSERT_EQ(call(bi::snd_play, {1, 1}), 1) << k.what;
    int wrong = 0;
    // ms / 4 blocks of 10 ms play each sound two and a half times: 75 blocks for 300 ms, 500 for
    // 2000 ms.
    for (int block = 1; block <= 5 * k.ms / 10 / 2; ++block) {
      pull(480);  // 10 ms
      int32_t pos = call(bi::snd_getpos, {1});
      int32_t want = 10 * block % k.ms;
      // The offset is taken modulo the length, so one millisecond either side of the loop point
      // still passes. For 300 ms after block 30, want is 0, and a position of 299 gives an offset
      // of 299 = ms - 1, which is accepted.
      int32_t off = (pos - want + k.ms) % k.ms;  // across the loop point too
      if (pos < 0 || pos >= k.ms || (off > 1 && off < k.ms - 1)) {
        // Only the first three misses are reported, so one broken case does not flood the output.
        if (++wrong <= 3)
          ADD_FAILURE() << k.what << ": " << pos << " after " << 10 * block << " ms";
      }
    }
    EXPECT_EQ(wrong, 0) << k.what;
    EXPECT_EQ(call(bi::snd_isplay, {1}), 1) << k.what << " still loops";
  }
  arena::free(mem);
}

TEST_F(SlotsTest, BuiltinsReadScriptMemoryThroughChecks) {
  ASSERT_TRUE(arena::init());
  ASSERT_TRUE(au::sound_init(48000));
  put("a.wav", pcm_wave(1, 48000, 16, s16_bytes(noise(9600, 1000, 2))));
  Addr mem = arena::alloc(4096);
  ASSERT_NE(mem, 0u);
  auto args = [&](std::vector<uint32_t> words) {
    script_write(mem, words.data(), static_cast<uint32_t>(words.size() * 4));
    return mem;
  };
  script_write(mem + 1024, "a.wav", 6);
  // Each argument block is the slot (4) and the address of the path. Addresses 0 and 0x10 point
  // outside the arena's allocation and make the load fail.
  EXPECT_EQ(bi::snd_load(args({4, mem + 1024})), 1);
  EXPECT_EQ(bi::snd_load(args({4, 0})), 0);
  EXPECT_EQ(bi::snd_load(args({4, 0x10})), 0) << "a wild path";
  EXPECT_EQ(bi::snd_load(args({4, mem + 1024})), 1);
  // Two words at mem + 2048 form the gargle block. Its address is passed the same way, and 0x20 is
  // refused like a wild path.
  uint32_t gargle[2] = {50, 1};
  script_write(mem + 2048, gargle, 8);
  EXPECT_EQ(bi::snd_setgargle(args({4, mem + 2048})), 1);
  EXPECT_EQ(bi::snd_setgargle(args({4, 0x20})), 0) << "a wild block";
  EXPECT_EQ(bi::snd_gettext(args({4, mem + 3072})), 0) << "no text of a static sound";
  // The margin set here does not reach the next test: SetUp resets it to 0.
  EXPECT_EQ(bi::snd_setmargin(args({100})), 1);
  arena::free(mem);
}

}  // namespace
}  // namespace zav::test
