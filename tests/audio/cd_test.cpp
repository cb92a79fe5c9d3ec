// CD audio from a folder of tracks: the naming table, the disc as read from
// real Ogg, FLAC, MP3 and wave files, and the player pulled by the test:
// fades at their 32 steps, the four repeat modes across two short tracks,
// positions of every kind, pause nesting, volume, and the behaviour without
// a CD part or without tracks.
#include "audio/cd.h"

#include "audio/cd_tracks.h"
#include "audio/output.h"
#include "audio/slots.h"
#include "audio_fixture.h"
#include "vm/log.h"

namespace zav::test {
namespace {

namespace au = zav::audio;

// One rate for every fixture tone and for the player's output, so kRate rendered frames are one
// second of track time throughout these tests.
constexpr int kRate = 48000;

// The cases fix the rule: the number is the last run of digits in the stem ("disc1-track07" gives
// 7, and leading zeros drop), only 1 to 99 count, extensions match in any case, and a name with no
// digits, no extension or an unknown one gives 0.
TEST(CdNaming, TrackNumberIsTheLastRunOfDigits) {
  struct Case {
    const char* name;
    int track;
  };
  const Case cases[] = {
      {"track02.ogg", 2},  {"Track 2.flac", 2},      {"track_2.wav", 2},  {"02.mp3", 2},
      {"TRACK10.OGG", 10}, {"disc1-track07.ogg", 7}, {"track99.ogg", 99}, {"track007.flac", 7},
      {"track100.ogg", 0}, {"track00.ogg", 0},       {"track.ogg", 0},    {"track02.txt", 0},
      {"track02", 0},      {"readme.wav", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(au::track_number(c.name), c.track) << c.name;
}

// Keeps each debug line so tests can count and search the player's messages; clear() keeps nothing
// extra and drops nothing.
struct LogLines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.emplace_back(text); }
  void clear() override {}
};

// 16-bit stereo wave of `seconds` of 440 Hz at amplitude 16000, 48 kHz.
std::vector<uint8_t> tone(double seconds, double hz = 440) {
  // The frame count is truncated: tone(2.5) is 120000 frames, which the disc reports as 2 whole
  // seconds.
  return pcm_wave(2, kRate, 16, s16_bytes(sine(int(seconds * kRate), 2, kRate, hz, 16000)));
}

class CdTest : public ::testing::Test {
 protected:
  ToolDir dir;
  LogLines log;

  // The sink goes in before any cd_init so messages from init are caught; the player itself is
  // only started by each test.
  void SetUp() override {
    set_debug_output(&log);
    std::filesystem::create_directories(dir / "cd");
  }
  // The repeat mode is reset here so one test's mode does not carry into the next.
  void TearDown() override {
    au::cd_shutdown();
    au::cd_set_repeat(0);
    set_debug_output(nullptr);
  }
  // Track 1 is data (no file); tracks 2 and 3 last 2.5 s and 1.5 s.
  void two_tracks() {
    // The second name has a capital and a space, so the naming rule is exercised by every test
    // that uses these tracks.
    write_bytes(dir / "cd" / "track02.wav", tone(2.5));
    write_bytes(dir / "cd" / "Track 3.wav", tone(1.5, 880));
    au::cd_init(true, kRate, (dir / "cd").string());
  }
  // Pulls in chunks of 480 frames, 10 ms at kRate and the fade's step; the last chunk may be
  // short, so render(kRate + 100) is 100 full chunks and one of 100 frames. The output is
  // interleaved stereo.
  static std::vector<float> render(int frames) {
    std::vector<float> out(size_t(frames) * 2);
    for (int done = 0; done < frames; done += 480)
      au::cd_render(out.data() + 2 * done, std::min(480, frames - done));
    return out;
  }
  // The indices count interleaved samples, not frames, so one 480-frame step spans 960 of them;
  // `to` is clamped to the vector's end.
  static float peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    float p = 0;
    for (size_t i = from; i < std::min(to, x.size()); ++i) p = std::max(p, std::abs(x[i]));
    return p;
  }
};

TEST_F(CdTest, DiscReadFromFilesOfEveryFormat) {
  const std::string cd = (dir / "cd").string();
  // A sine of 3.4 s, which the disc lists as 3 seconds.
  ASSERT_TRUE(run_tool("ffmpeg -v quiet -f lavfi -i sine=f=440:d=3.4 -ac 2 -c:a libvorbis " + cd +
                       "/track02.ogg"));
  ASSERT_TRUE(
      run_tool("ffmpeg -v quiet -f lavfi -i sine=f=440:d=2.5 -ac 2 '" + cd + "/Track 3.flac'"));
  ASSERT_TRUE(run_tool("ffmpeg -v quiet -f lavfi -i sine=f=440:d=4.5 -ac 1 " + cd + "/05.mp3"));
  write_bytes(dir / "cd" / "track_6.wav", tone(1.2));
  // A track named as 7 that holds no Ogg data; it is left off the disc and reported in problems,
  // while notes.txt is passed over without a report.
  write_bytes(dir / "cd" / "track07.ogg", {'n', 'o', 't', ' ', 'o', 'g', 'g'});
  write_bytes(dir / "cd" / "notes.txt", {'x'});
  std::vector<std::string> problems;
  au::Disc d = au::read_disc(cd, problems);
  // track_count is the highest readable track number, 6, while only 4 files hold audio; tracks 1
  // and 4 are gaps. Index 0 of the tables is unused.
  EXPECT_EQ(d.track_count, 6);
  EXPECT_EQ(d.audio_count, 4);
  const int lengths[] = {0, 0, 3, 2, 0, 4, 1};
  const bool audio[] = {false, false, true, true, false, true, true};
  for (int t = 1; t <= 6; ++t) {
    EXPECT_EQ(d.length[t], lengths[t]) << "track " << t;
    EXPECT_EQ(d.audio[t], audio[t]) << "track " << t;
  }
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("track07.ogg"), std::string::npos);

  // Every format plays, and is heard.
  au::cd_init(true, kRate, cd);
  // Length 0 sums the audio tracks: 3 + 2 + 4 + 1 = 10.
  EXPECT_EQ(au::cd_length(0), 10);
  for (int t : {2, 3, 5, 6}) {
    ASSERT_EQ(au::cd_play_track(t, 0), 1) << t;
    std::vector<float> out = render(kRate / 2);
    // Peaks are in 16-bit sample units; an eighth of full scale is about 4096, well above 2000.
    EXPECT_GT(peak(out), 2000) << "track " << t;  // lavfi sine: amplitude 1/8
  }
}

TEST_F(CdTest, PlayAndStopResultsAndPositions) {
  two_tracks();
  // Play refuses the data track, track 0 and a track past the last with 0.
  EXPECT_EQ(au::cd_play_track(1, 0), 0) << "data track";
  EXPECT_EQ(au::cd_play_track(0, 0), 0);
  EXPECT_EQ(au::cd_play_track(4, 0), 0);
  EXPECT_EQ(au::cd_length(0), 3);
  EXPECT_EQ(au::cd_length(2), 2);
  EXPECT_EQ(au::cd_length(4), 0);
  // While CD audio is on, stop answers 1 even when nothing plays; with CD audio off it answers 0.
  EXPECT_EQ(au::cd_stop_track(0), 1) << "nothing plays";
  EXPECT_EQ(au::cd_position(0), 0);

  ASSERT_EQ(au::cd_play_track(3, 0), 1);
  EXPECT_EQ(au::cd_playing(), 1);
  render(kRate + 100);
  // Kind 0 is whole seconds into the current track: 48100 frames give 1.
  EXPECT_EQ(au::cd_position(0), 1);
  EXPECT_EQ(au::cd_position(2), 1 + (2 - 2)) << "plus the audio tracks before";
  // A negative result is clamped to 0.
  EXPECT_EQ(au::cd_position(1), 0) << "1 - 1 - 2 is below 0";
  EXPECT_EQ(au::cd_stop_track(0), 1);
  EXPECT_EQ(au::cd_playing(), 0);
  EXPECT_EQ(au::cd_current_track(), 0);
  std::vector<float> out = render(4800);
  // A stopped player renders exact zeros.
  EXPECT_EQ(peak(out), 0) << "stopped is silent";
}

// The cumulative kinds count each other track as its length less 2 s, and the remaining kinds
// subtract 2 s from what is left of the current track.
TEST_F(CdTest, KindsOfPositionOnALongerDisc) {
  // Lengths 6, 5 and 4 s on tracks 2, 3, 4.
  write_bytes(dir / "cd" / "track02.wav", tone(6.2));
  write_bytes(dir / "cd" / "track03.wav", tone(5.2));
  write_bytes(dir / "cd" / "track04.wav", tone(4.2));
  au::cd_init(true, kRate, (dir / "cd").string());
  ASSERT_EQ(au::cd_play_track(3, 0), 1);
  render(kRate + 10);
  EXPECT_EQ(au::cd_position(0), 1);
  EXPECT_EQ(au::cd_position(1), 5 - 1 - 2);
  EXPECT_EQ(au::cd_position(2), 1 + (6 - 2));
  EXPECT_EQ(au::cd_position(3), 5 - 1 - 2 + (4 - 2));
  // An unknown kind answers as kind 0.
  EXPECT_EQ(au::cd_position(9), 1);
}

TEST_F(CdTest, FadeInStepsThirtyTwoTimesAndFadeOutStops) {
  two_tracks();
  // 320 ms: a step every 10 ms (480 frames).
  ASSERT_EQ(au::cd_play_track(2, 320), 1);
  EXPECT_EQ(au::cd_fade_level(), 0);
  std::vector<float> out = render(32 * 480);
  // 313 x 32 = 10016, which caps at the full level of 10000.
  EXPECT_EQ(au::cd_fade_level(), 10000);
  float last = 0;
  for (int step = 0; step < 32; ++step) {
    float p = peak(out, size_t(step) * 960, size_t(step + 1) * 960);
    EXPECT_GE(p, last - 1) << "step " << step;
    // Each 10 ms holds one level: step k plays at level 313 x k.
    EXPECT_NEAR(p, 16000.0 * std::min(313 * step, 10000) / 10000, 16000 * 0.02 + 2) << step;
    last = p;
  }
  EXPECT_NEAR(peak(render(4800)), 16000, 50);

  // Stop with a fade answers at once, but the track keeps playing until the fade is done.
  EXPECT_EQ(au::cd_stop_track(320), 1);
  EXPECT_EQ(au::cd_playing(), 1) << "plays on while it fades";
  out = render(31 * 480);
  EXPECT_EQ(au::cd_playing(), 1);
  // The last step played at 10000 - 30 x 313.
  EXPECT_NEAR(peak(out, out.size() - 960), 16000.0 * 610 / 10000, 30);
  // One more step ends the fade, which stops the track and restores the level.
  render(480);
  EXPECT_EQ(au::cd_playing(), 0);
  EXPECT_EQ(au::cd_fade_level(), 10000) << "full again for the next play";

  // Stopping at once during a fade-in restores full volume.
  ASSERT_EQ(au::cd_play_track(2, 1000), 1);
  // Three steps into a 1000 ms fade, the level is still below full.
  render(480 * 3);
  EXPECT_LT(au::cd_fade_level(), 10000);
  EXPECT_EQ(au::cd_stop_track(0), 1);
  EXPECT_EQ(au::cd_fade_level(), 10000);
  // A failed play after a fade leaves full volume too.
  ASSERT_EQ(au::cd_play_track(2, 1000), 1);
  EXPECT_EQ(au::cd_play_track(9, 0), 0);
  EXPECT_EQ(au::cd_fade_level(), 10000);
}

TEST_F(CdTest, RepeatModesAtTheEndOfATrack) {
  two_tracks();
  struct Case {
    int mode;
    int start;
    int after_end;  // the track playing just after the first one ended, 0 = stopped
  };
  // Mode 0 stops, mode 1 repeats the same track, mode 2 goes on to the next and stops after the
  // last, and mode 3 wraps from the last back to track 2, skipping data track 1.
  const Case cases[] = {{0, 2, 0}, {1, 2, 2}, {1, 3, 3}, {2, 2, 3},
                        {2, 3, 0}, {3, 2, 3}, {3, 3, 2}};
  for (const Case& c : cases) {
    au::cd_set_repeat(c.mode);
    ASSERT_EQ(au::cd_play_track(c.start, 0), 1);
    double seconds = c.start == 2 ? 2.5 : 1.5;
    // The extra 2400 frames (50 ms) carry the render past the track's end and into whatever plays
    // next.
    render(int(seconds * kRate) + 2400);
    EXPECT_EQ(au::cd_current_track(), c.after_end) << "mode " << c.mode << " from " << c.start;
    EXPECT_EQ(au::cd_playing(), c.after_end != 0);
    if (c.after_end) {
      EXPECT_EQ(au::cd_position(0), 0) << "the next track starts at its beginning";
      std::vector<float> out = render(2400);
      // The next track starts at full volume with no fade, so it peaks near its amplitude of
      // 16000.
      EXPECT_GT(peak(out), 15000) << "and is heard";
    }
    au::cd_stop_track(0);
  }
  // cd_set_repeat answers the mode it replaces; stopping between cases left mode 3 in place.
  EXPECT_EQ(au::cd_set_repeat(2), 3) << "the last case's mode";
  EXPECT_EQ(au::cd_set_repeat(1), 2);
}

TEST_F(CdTest, CycleWithASingleAudioTrackStops) {
  write_bytes(dir / "cd" / "track02.wav", tone(0.5));
  au::cd_init(true, kRate, (dir / "cd").string());
  au::cd_set_repeat(3);
  ASSERT_EQ(au::cd_play_track(2, 0), 1);
  // One second is twice the lone 0.5 s track, so a loop would still be playing.
  render(kRate);
  EXPECT_EQ(au::cd_playing(), 0);
}

TEST_F(CdTest, PauseNestsAndHoldsThePosition) {
  two_tracks();
  ASSERT_EQ(au::cd_play_track(2, 0), 1);
  render(kRate + 100);
  // Each pause counts, and it takes as many replays as pauses to resume; a replay while not paused
  // still answers 1.
  EXPECT_EQ(au::cd_pause_track(), 1);
  EXPECT_EQ(au::cd_pause_track(), 1);
  EXPECT_EQ(au::cd_playing(), 0);
  EXPECT_EQ(peak(render(kRate)), 0) << "silent while paused";
  EXPECT_EQ(au::cd_position(0), 1) << "position held";
  EXPECT_EQ(au::cd_replay_track(), 1);
  EXPECT_EQ(au::cd_playing(), 0) << "paused twice, resumed once";
  EXPECT_EQ(au::cd_replay_track(), 1);
  EXPECT_EQ(au::cd_playing(), 1);
  render(kRate);
  // One second before the pause plus one after; the second of paused render added nothing.
  EXPECT_EQ(au::cd_position(0), 2);
  EXPECT_EQ(au::cd_replay_track(), 1) << "not paused";
}

TEST_F(CdTest, VolumeScalesTheTrack) {
  two_tracks();
  EXPECT_EQ(au::cd_volume(), 100);
  // Volume 50 halves the 16000 peak. Out-of-range values are clamped to 0 to 100, and the call
  // still answers 1.
  EXPECT_EQ(au::cd_set_volume(50), 1);
  ASSERT_EQ(au::cd_play_track(2, 0), 1);
  EXPECT_NEAR(peak(render(4800)), 8000, 50);
  EXPECT_EQ(au::cd_set_volume(130), 1);
  EXPECT_EQ(au::cd_volume(), 100);
  EXPECT_EQ(au::cd_set_volume(-3), 1);
  EXPECT_EQ(au::cd_volume(), 0);
  // A volume change applies to the track that is already playing.
  EXPECT_EQ(peak(render(4800)), 0);
}

TEST_F(CdTest, WithoutACdPartOrWithoutTracks) {
  write_bytes(dir / "cd" / "track02.wav", tone(0.5));
  // With the CD part off, every transport call answers 0, yet the volume is still stored and read
  // back.
  au::cd_init(false, kRate, (dir / "cd").string());
  EXPECT_EQ(au::cd_play_track(2, 0), 0);
  EXPECT_EQ(au::cd_stop_track(0), 0);
  EXPECT_EQ(au::cd_pause_track(), 0);
  EXPECT_EQ(au::cd_replay_track(), 0);
  EXPECT_EQ(au::cd_door(), 0);
  EXPECT_EQ(au::cd_set_volume(40), 1);
  EXPECT_EQ(au::cd_volume(), 40);
  EXPECT_EQ(au::cd_length(0), 0);
  EXPECT_EQ(au::cd_play_track(2, 0), 0);
  // The debug log hears once that the configuration left CD audio off.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("CD=0"), std::string::npos) << log.lines[0];
  log.lines.clear();

  // This folder is never created: play fails, stop and pause answer 1, the door answers 0, and a
  // single "no audio tracks" line is logged.
  au::cd_init(true, kRate, (dir / "empty").string());
  EXPECT_EQ(au::cd_play_track(2, 0), 0);
  EXPECT_EQ(au::cd_stop_track(0), 1);
  EXPECT_EQ(au::cd_pause_track(), 1);
  EXPECT_EQ(au::cd_door(), 0);
  EXPECT_EQ(au::cd_length(0), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("no audio tracks"), std::string::npos);

  // With tracks the door toggles; the tracks stay.
  au::cd_init(true, kRate, (dir / "cd").string());
  EXPECT_EQ(au::cd_door(), 1);
  EXPECT_EQ(au::cd_door(), 1);
  EXPECT_EQ(au::cd_play_track(2, 0), 1);
}

TEST_F(CdTest, TruncatedTrackEndsEarlyAndContinues) {
  // A quarter of the bytes keeps the header and about 0.5 s of samples, while the header still
  // claims 2 s; 0.75 s of render must reach track 3.
  std::vector<uint8_t> whole = tone(2.0);
  write_bytes(dir / "cd" / "track02.wav",
              std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 4));
  write_bytes(dir / "cd" / "track03.wav", tone(1.0, 880));
  au::cd_init(true, kRate, (dir / "cd").string());
  au::cd_set_repeat(2);
  ASSERT_EQ(au::cd_play_track(2, 0), 1);
  render(kRate * 3 / 4);
  EXPECT_EQ(au::cd_current_track(), 3) << "the cut track ended where its data did";
}

TEST_F(CdTest, HeldWhileTheProgramIsPausedThroughTheDevicePull) {
  two_tracks();
  ASSERT_EQ(au::cd_play_track(2, 0), 1);
  std::vector<float> out(2 * 4800);
  // 4800 frames is 0.1 s. Each pull overwrites `out`, so the peak checks see only the last pull.
  au::sound_pull(nullptr, out.data(), 4800);
  EXPECT_NEAR(peak(out), 16000, 50) << "the device's pull plays the track";
  au::set_players_held(true);
  // Twenty pulls, 2 s, while held; then ten pulls, 1 s, move the position to 1.
  for (int i = 0; i < 20; ++i) au::sound_pull(nullptr, out.data(), 4800);
  au::set_players_held(false);
  EXPECT_EQ(peak(out), 0) << "silent while held";
  EXPECT_EQ(au::cd_position(0), 0) << "and the track did not move on";
  for (int i = 0; i < 10; ++i) au::sound_pull(nullptr, out.data(), 4800);
  EXPECT_EQ(au::cd_position(0), 1);
}

TEST(CdFolder, StandInRootWithTracksElseACdFolderInTheGame) {
  ToolDir dir;
  std::filesystem::create_directories(dir / "disc");
  std::filesystem::create_directories(dir / "game" / "Cd");
  EXPECT_EQ(au::find_disc_folder((dir / "disc").string(), (dir / "game").string()),
            (dir / "game" / "Cd").string());
  write_bytes(dir / "disc" / "track02.wav", tone(0.1));
  EXPECT_EQ(au::find_disc_folder((dir / "disc").string(), (dir / "game").string()),
            (dir / "disc").string());
  EXPECT_EQ(au::find_disc_folder("", (dir / "disc").string()), "");
}

}  // namespace
}  // namespace zav::test
