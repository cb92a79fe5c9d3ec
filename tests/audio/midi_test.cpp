// MIDI music: the file reader (formats, tempo map, broken files), and the
// player with a real synthesiser pulled by the test: the volume tool as the
// synthesiser's controllers show it, positions, pause nesting, repeat, the
// end of a song, and music left off with one line in the debug log.
#include "audio/midi.h"

#include <cmath>

#include "audio/smf.h"
#include "audio_fixture.h"
#include "base/report.h"
#include "files/path_map.h"
#include "midi_fixture.h"
#include "vm/log.h"

namespace zav::test {
namespace {

namespace au = zav::audio;

constexpr int kRate = 48000;

// ---- the file reader ----

au::MidiSong parse(const std::vector<uint8_t>& file, bool expect_ok = true) {
  au::MidiSong song;
  std::string error;
  EXPECT_EQ(au::parse_smf(file.data(), file.size(), song, error), expect_ok) << error;
  return song;
}

TEST(SmfReader, TempoMapRunningStatusAndTracksMerged) {
  // Track 0: a tempo of 250000 us a beat from tick 480 on (the first beat at
  // the default 500000). Track 1: notes with running status.
  std::vector<uint8_t> file =
      smf_file(1, 480,
               {{{480, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}}},
                {{0, {0x90, 60, 100}}, {480, {60, 0}}, {0, {62, 90}}, {480, {0x80, 62, 0}}}});
  au::MidiSong s = parse(file);
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_EQ(s.events[0].time_us, 0u);
  EXPECT_EQ(s.events[1].time_us, 500000u);
  EXPECT_EQ(s.events[1].status, 0x90);  // running status
  EXPECT_EQ(s.events[1].data2, 0);
  EXPECT_EQ(s.events[2].time_us, 500000u);
  EXPECT_EQ(s.events[2].data1, 62);
  EXPECT_EQ(s.events[3].time_us, 750000u);  // the second beat at the new tempo
  EXPECT_EQ(s.length_us, 750000u);
}

TEST(SmfReader, LengthRunsToTheLastEndOfTrack) {
  au::MidiSong s = parse(smf_file(0, 96, {{{0, {0x90, 60, 100}}}}, 192));
  EXPECT_EQ(s.length_us, 1000000u);  // two beats of 500 ms
  // SMPTE: 25 frames a second, 40 ticks a frame = 1000 ticks a second.
  s = parse(smf_file(0, 0xE728, {{{0, {0x90, 60, 100}}}}, 500));
  EXPECT_EQ(s.length_us, 500000u);
}

TEST(SmfReader, BrokenFilesAreRefused) {
  std::vector<uint8_t> good = three_notes();
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> format2 = good;
  format2[9] = 2;
  std::vector<uint8_t> no_division = good;
  no_division[12] = no_division[13] = 0;
  std::vector<uint8_t> no_status = smf_file(0, 480, {{{0, {60, 100}}}});
  std::vector<uint8_t> no_track(good.begin(), good.begin() + 14);
  std::vector<uint8_t> long_varlen = smf_file(0, 480, {});
  long_varlen[11] = 1;  // one track...
  long_varlen.insert(long_varlen.end(),
                     {'M', 'T', 'r', 'k', 0, 0, 0, 5, 0x81, 0x81, 0x81, 0x81, 0x81});
  const Case cases[] = {
      {"empty", {}},
      {"not MThd", std::vector<uint8_t>(good.size(), 'x')},
      {"format 2", format2},
      {"division 0", no_division},
      {"data without status", no_status},
      {"no track", no_track},
  };
  for (const Case& c : cases) {
    au::MidiSong s;
    std::string error;
    EXPECT_FALSE(au::parse_smf(c.file.data(), c.file.size(), s, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // A track cut short ends where its bytes end; a delta of five bytes ends it too.
  std::vector<uint8_t> cut(good.begin(), good.end() - 8);
  au::MidiSong s = parse(cut);
  EXPECT_GT(s.events.size(), 2u);
  EXPECT_LT(s.events.size(), 8u);
  parse(long_varlen);
}

// ---- the player ----

struct Reports final : ReportSink {
  std::vector<std::string> texts;
  void show_report(int, const char* text) override { texts.emplace_back(text); }
};

struct LogLines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.emplace_back(text); }
  void clear() override {}
};

class MidiTest : public ::testing::Test {
 protected:
  ToolDir dir;
  std::filesystem::path old_cwd;
  LogLines log;

  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.dir);
    files::clear_path_cache();
    set_debug_output(&log);
    write_bytes(dir / "song.mid", three_notes());
    au::midi_set_repeat(0);
  }
  void TearDown() override {
    au::midi_shutdown();
    set_debug_output(nullptr);
    std::filesystem::current_path(old_cwd);
  }
  void start() {
    std::string sf = au::find_soundfont("");
    ASSERT_FALSE(sf.empty()) << "install timgm6mb-soundfont (tools/install-deps.sh)";
    au::midi_init(true, kRate, sf);
    ASSERT_TRUE(au::midi_ready());
  }
  // Renders `ms` of output.
  static std::vector<float> render(int ms) {
    std::vector<float> out(size_t(kRate) * ms / 1000 * 2);
    for (size_t done = 0; done < out.size() / 2; done += 480)
      au::midi_render(out.data() + 2 * done, int(std::min<size_t>(480, out.size() / 2 - done)));
    return out;
  }
};

TEST_F(MidiTest, PlaysTheSongAudiblyToItsEnd) {
  start();
  EXPECT_EQ(au::midi_play_song(), 0) << "nothing loaded";
  ASSERT_EQ(au::midi_load_song("song.mid"), 1);
  EXPECT_EQ(au::midi_length_ms(), 1500);
  EXPECT_EQ(au::midi_volume(), 100);
  EXPECT_EQ(au::midi_playing(), 0);
  ASSERT_EQ(au::midi_play_song(), 1);
  EXPECT_EQ(au::midi_playing(), 1);
  std::vector<float> out = render(1000);
  EXPECT_GT(rms(out.data(), int(out.size() / 2), 2), 100.0) << "the notes are heard";
  EXPECT_NEAR(au::midi_position(), 1000, 11);
  render(600);
  EXPECT_EQ(au::midi_playing(), 0) << "the song ended";
  EXPECT_EQ(au::midi_position(), 0);
  // After its end the song plays again from the start.
  ASSERT_EQ(au::midi_play_song(), 1);
  render(200);
  EXPECT_NEAR(au::midi_position(), 200, 11);
  EXPECT_EQ(au::midi_stop_song(), 1);
  EXPECT_EQ(au::midi_playing(), 0);
  EXPECT_EQ(au::midi_position(), 0);
  EXPECT_EQ(au::midi_free_song(), 1);
  EXPECT_EQ(au::midi_volume(), 0) << "no song";
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(MidiTest, VolumeToolScalesChannelVolumeOnTheWayToTheSynthesiser) {
  start();
  ASSERT_EQ(au::midi_load_song("song.mid"), 1);
  EXPECT_EQ(au::midi_set_volume(50), 1);
  // Channels that sent nothing get 127 x 50 / 100.
  EXPECT_EQ(au::midi_synth_cc(1, 7), 63);
  EXPECT_EQ(au::midi_synth_cc(15, 7), 63);
  au::midi_play_song();
  render(20);
  EXPECT_EQ(au::midi_synth_cc(0, 7), 50) << "the song's 100 at volume 50";
  EXPECT_EQ(au::midi_set_volume(100), 1);
  EXPECT_EQ(au::midi_synth_cc(0, 7), 100) << "re-sent from the unscaled value";
  EXPECT_EQ(au::midi_synth_cc(1, 7), 127);
  EXPECT_EQ(au::midi_set_volume(150), 1);
  EXPECT_EQ(au::midi_volume(), 100);
  EXPECT_EQ(au::midi_set_volume(-5), 1);
  EXPECT_EQ(au::midi_volume(), 0);
  EXPECT_EQ(au::midi_synth_cc(0, 7), 0);
  // A new song starts at volume 100; without one nothing is stored.
  au::midi_free_song();
  EXPECT_EQ(au::midi_set_volume(30), 1);
  ASSERT_EQ(au::midi_load_song("song.mid"), 1);
  EXPECT_EQ(au::midi_volume(), 100);
}

TEST_F(MidiTest, PauseNestsAndResumesWhereItStopped) {
  start();
  ASSERT_EQ(au::midi_load_song("song.mid"), 1);
  au::midi_play_song();
  render(300);
  EXPECT_EQ(au::midi_pause_song(), 1);
  EXPECT_EQ(au::midi_pause_song(), 1);
  EXPECT_EQ(au::midi_playing(), 0);
  EXPECT_EQ(au::midi_position(), 0);
  std::vector<float> quiet = render(500);
  EXPECT_EQ(au::midi_replay_song(), 1);
  EXPECT_EQ(au::midi_playing(), 0) << "paused twice, resumed once";
  EXPECT_EQ(au::midi_replay_song(), 1);
  EXPECT_EQ(au::midi_playing(), 1);
  EXPECT_NEAR(au::midi_position(), 300, 11);
  render(200);
  EXPECT_NEAR(au::midi_position(), 500, 11);
  EXPECT_EQ(au::midi_replay_song(), 1) << "not paused: nothing to do";
  // Pausing a song that does not play leaves no count behind.
  au::midi_stop_song();
  EXPECT_EQ(au::midi_pause_song(), 1);
  EXPECT_EQ(au::midi_replay_song(), 1);
  EXPECT_EQ(au::midi_playing(), 0);
}

TEST_F(MidiTest, RepeatWrapsThePositionAndIsTakenAtPlay) {
  start();
  ASSERT_EQ(au::midi_load_song("song.mid"), 1);
  EXPECT_EQ(au::midi_set_repeat(1), 1);
  au::midi_play_song();
  au::midi_set_repeat(0);  // taken at the next play, not now
  render(1800);
  EXPECT_EQ(au::midi_playing(), 1);
  EXPECT_NEAR(au::midi_position(), 300, 11);
  std::vector<float> out = render(500);
  EXPECT_GT(rms(out.data(), int(out.size() / 2), 2), 100.0) << "the second time is heard";
  au::midi_play_song();  // now without repeat
  render(1600);
  EXPECT_EQ(au::midi_playing(), 0);
}

TEST_F(MidiTest, MusicOffOrBadFilesFailWithOneLogLine) {
  au::midi_init(false, kRate, au::find_soundfont(""));
  EXPECT_EQ(au::midi_load_song("song.mid"), 0);
  EXPECT_EQ(au::midi_load_song("song.mid"), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("Music=0"), std::string::npos);

  log.lines.clear();
  Reports reports;
  set_report_sink(&reports);
  set_report_threshold(2);
  au::midi_init(true, kRate, (dir / "song.mid").string());  // not a soundfont
  set_report_sink(nullptr);
  set_report_threshold(0);
  EXPECT_FALSE(au::midi_ready());
  EXPECT_EQ(reports.texts.size(), 1u) << "the start-up failure is reported";
  EXPECT_EQ(au::midi_load_song("song.mid"), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("not a soundfont"), std::string::npos) << log.lines[0];

  log.lines.clear();
  start();
  write_bytes(dir / "bad.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 2, 0, 1, 0, 96});
  EXPECT_EQ(au::midi_load_song("bad.mid"), 0);
  EXPECT_EQ(au::midi_load_song(""), 0);
  EXPECT_EQ(au::midi_load_song("missing.mid"), 0);
  ASSERT_GE(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("bad.mid"), std::string::npos) << log.lines[0];
  EXPECT_EQ(au::midi_volume(), 0);
}

TEST(Soundfont, EnvironmentThenConfigurationThenTheInstalledOnes) {
  unsetenv("ZAV_SOUNDFONT");
  EXPECT_EQ(au::find_soundfont("/x/my.sf2"), "/x/my.sf2");
  setenv("ZAV_SOUNDFONT", "/y/env.sf2", 1);
  EXPECT_EQ(au::find_soundfont("/x/my.sf2"), "/y/env.sf2");
  unsetenv("ZAV_SOUNDFONT");
  EXPECT_NE(au::find_soundfont("").find("/usr/share/sounds/sf2/"), std::string::npos);
}

}  // namespace
}  // namespace zav::test
