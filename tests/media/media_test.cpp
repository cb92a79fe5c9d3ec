// Media playback in process: a short clip made by ffmpeg plays on its own
// thread with the test pulling its sound (the clock), pictures reaching a
// sink at the destination rectangle, repeat, pause nesting, volume on its
// decibel scale, audio-only files, and files that do not open.
#include "media/media.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/av_decoder.h"
#include "audio/output.h"
#include "audio_fixture.h"
#include "base/report.h"
#include "files/path_map.h"
#include "graphics/display.h"
#include "vm/log.h"

namespace zav::test {
namespace {

namespace md = zav::media;

constexpr int kRate = 48000;

struct Pictures {
  int count = 0;
  int hides = 0;
  gfx::Rect dest{};
  int w = 0, h = 0;
  uint32_t centre = 0;
};
Pictures g_pics;
std::mutex g_pics_m;

void sink(const md::VideoPicture* pic) {
  std::lock_guard<std::mutex> hold(g_pics_m);
  if (!pic) {
    ++g_pics.hides;
    return;
  }
  ++g_pics.count;
  g_pics.dest = pic->dest;
  g_pics.w = pic->w;
  g_pics.h = pic->h;
  g_pics.centre = pic->pixels[size_t(pic->h / 2) * pic->w + pic->w / 2];
}

struct Reports final : ReportSink {
  std::vector<std::string> texts;
  void show_report(int, const char* text) override { texts.emplace_back(text); }
};
struct LogLines final : DebugOutput {
  std::vector<std::string> lines;
  void add_line(const char* text) override { lines.emplace_back(text); }
  void clear() override {}
};

class MediaTest : public ::testing::Test {
 protected:
  static ToolDir* dir;
  std::filesystem::path old_cwd;
  Reports reports;
  LogLines log;

  // The clips are made once: 2 s of a test picture with a 440 Hz tone, and
  // the tone alone.
  static void SetUpTestSuite() {
    dir = new ToolDir;
    run_tool(
        "ffmpeg -v quiet -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
        "sine=f=440:d=2 -c:v mpeg4 -c:a libvorbis -shortest " +
        (*dir / "clip.mkv").string());
    run_tool("ffmpeg -v quiet -f lavfi -i sine=f=440:d=1 -ac 2 -c:a libvorbis " +
             (*dir / "tone.ogg").string());
    run_tool(
        "ffmpeg -v quiet -f lavfi -i testsrc=size=160x120:rate=25:duration=2 -f lavfi -i "
        "sine=f=440:d=0.5 -c:v mpeg4 -c:a libvorbis " +
        (*dir / "short_sound.mkv").string());
  }
  static void TearDownTestSuite() { delete dir; }

  void SetUp() override {
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir->dir);
    files::clear_path_cache();
    gfx::set_page_config(320, 240, 32);
    set_report_sink(&reports);
    set_report_threshold(2);
    set_debug_output(&log);
    md::set_video_sink(sink);
    md::media_set_output(kRate);
    md::media_set_repeat(0);
    md::media_set_volume(100);
    std::lock_guard<std::mutex> hold(g_pics_m);
    g_pics = {};
  }
  void TearDown() override {
    md::media_set_output(0);
    md::set_video_sink(nullptr);
    set_debug_output(nullptr);
    set_report_sink(nullptr);
    set_report_threshold(0);
    std::filesystem::current_path(old_cwd);
  }

  // Pulls the sound as a device would, until the clock reaches `seconds` or
  // `until_stopped` sees the file end; returns what was pulled.
  static std::vector<float> play_for(double seconds, bool until_stopped = false) {
    std::vector<float> all;
    std::vector<float> block(960);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      if (until_stopped ? !md::media_playing() : md::media_clock_seconds() >= seconds) break;
      std::fill(block.begin(), block.end(), 0.0f);
      md::media_render(block.data(), 480);
      all.insert(all.end(), block.begin(), block.end());
      // Five times real time: the decoder keeps up even on a busy machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return all;
  }
  static float peak(const std::vector<float>& x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::abs(v));
    return p;
  }
};
ToolDir* MediaTest::dir = nullptr;

TEST_F(MediaTest, ClipPlaysToItsEndWithPicturesAndSound) {
  EXPECT_EQ(md::media_play_file(), 0) << "nothing open";
  ASSERT_EQ(md::media_open_file("clip.mkv"), 1);
  EXPECT_FALSE(md::media_audio_only());
  EXPECT_NEAR(md::media_length_seconds(), 2.0, 0.1);
  EXPECT_EQ(md::media_playing(), 0);
  ASSERT_EQ(md::media_play_file(), 1);
  EXPECT_EQ(md::media_playing(), 1);
  std::vector<float> sound = play_for(0, true);
  EXPECT_EQ(md::media_playing(), 0) << "ended by itself";
  EXPECT_NEAR(md::media_clock_seconds(), 2.0, 0.1);
  EXPECT_GT(peak(sound), 2000) << "the tone is heard (lavfi: 1/8 of full scale, -3 dB in stereo)";
  // Of 50: a picture the clock overtook before it was shown is skipped, as
  // more are when a busy machine holds the decoder back.
  EXPECT_GE(md::media_frames_shown(), 10u);
  EXPECT_LE(md::media_frames_shown(), 50u);
  std::lock_guard<std::mutex> hold(g_pics_m);
  EXPECT_EQ(g_pics.w, 320) << "the whole page by default";
  EXPECT_EQ(g_pics.h, 240);
  EXPECT_NE(g_pics.centre, 0u) << "a picture, not black";
}

TEST_F(MediaTest, PicturesGoOnAfterTheSoundEnds) {
  ASSERT_EQ(md::media_open_file("short_sound.mkv"), 1);
  md::media_play_file();
  play_for(0, true);
  EXPECT_EQ(md::media_playing(), 0) << "ended, though the sound stopped at 0.5 s";
  // More pictures than the first 0.5 s holds (13 of 50): they went on after
  // the sound, though a busy machine may skip some.
  EXPECT_GE(md::media_frames_shown(), 20u);
}

TEST_F(MediaTest, DestinationRectangleAndCloseHidesTheVideo) {
  ASSERT_EQ(md::media_open_file("clip.mkv"), 1);
  gfx::Rect r{10, 20, 90, 80};
  EXPECT_EQ(md::media_set_rect(&r), 1);
  md::media_play_file();
  play_for(0.5);
  {
    std::lock_guard<std::mutex> hold(g_pics_m);
    EXPECT_GT(g_pics.count, 5);
    EXPECT_EQ(g_pics.w, 80);
    EXPECT_EQ(g_pics.h, 60);
    EXPECT_EQ(g_pics.dest.left, 10);
    EXPECT_EQ(g_pics.dest.top, 20);
  }
  // A rectangle no window could show is taken as the whole page.
  gfx::Rect huge{-2000000000, 0, 2000000000, 100000};
  EXPECT_EQ(md::media_set_rect(&huge), 1);
  play_for(0.8);
  {
    std::lock_guard<std::mutex> hold(g_pics_m);
    EXPECT_EQ(g_pics.w, 320);
  }
  EXPECT_EQ(md::media_set_rect(nullptr), 1);
  play_for(1.0);
  {
    std::lock_guard<std::mutex> hold(g_pics_m);
    EXPECT_EQ(g_pics.w, 320);
  }
  EXPECT_EQ(md::media_close_file(), 1);
  EXPECT_EQ(md::media_playing(), 0);
  std::lock_guard<std::mutex> hold(g_pics_m);
  EXPECT_EQ(g_pics.hides, 1);
}

TEST_F(MediaTest, RepeatGoesBackToTheStartAndKeepsPlaying) {
  ASSERT_EQ(md::media_open_file("clip.mkv"), 1);
  EXPECT_EQ(md::media_set_repeat(1), 1);
  md::media_play_file();
  play_for(1.9);
  // Across the end: the clock starts again from 0.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<float> block(960);
  double last = md::media_clock_seconds();
  bool wrapped = false;
  while (!wrapped && std::chrono::steady_clock::now() < give_up) {
    md::media_render(block.data(), 480);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    double now = md::media_clock_seconds();
    wrapped = now < last - 1;
    last = now;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(md::media_playing(), 1);
}

TEST_F(MediaTest, PauseNestsAndStopsTheClock) {
  ASSERT_EQ(md::media_open_file("clip.mkv"), 1);
  // Pausing a file that does not play: 0, and one replay to undo it.
  EXPECT_EQ(md::media_pause_file(), 0);
  EXPECT_EQ(md::media_replay_file(), 0);
  md::media_play_file();
  play_for(0.5);
  EXPECT_EQ(md::media_pause_file(), 1);
  EXPECT_EQ(md::media_pause_file(), 1);
  double at = md::media_clock_seconds();
  std::vector<float> block(960);
  for (int i = 0; i < 20; ++i) md::media_render(block.data(), 480);
  EXPECT_EQ(peak(block), 0) << "silent while paused";
  EXPECT_EQ(md::media_clock_seconds(), at);
  EXPECT_EQ(md::media_playing(), 1) << "paused is still playing";
  EXPECT_EQ(md::media_replay_file(), 1);
  EXPECT_EQ(md::media_replay_file(), 1);
  play_for(at + 0.2);
  EXPECT_GT(md::media_clock_seconds(), at);
  EXPECT_EQ(md::media_stop_file(), 1);
  EXPECT_EQ(md::media_playing(), 0);
}

TEST_F(MediaTest, VolumeOnTheDecibelScale) {
  struct Case {
    int volume, mb;
  };
  for (Case c : {Case{0, -10000}, {-5, -10000}, {1, -10000}, {50, -1505}, {100, 0}, {150, 0}})
    EXPECT_EQ(md::media_volume_mb(c.volume), c.mb) << c.volume;

  ASSERT_EQ(md::media_open_file("tone.ogg"), 1);
  md::media_play_file();
  float full = peak(play_for(0.3));
  md::media_set_volume(50);
  play_for(0.4);  // what was decoded before is played at the new gain too
  float half = peak(play_for(0.7));
  EXPECT_NEAR(half / full, 0.177, 0.02);  // -15.05 dB
  md::media_set_volume(0);
  play_for(0.75);
  EXPECT_EQ(peak(play_for(0.9)), 0);
}

TEST_F(MediaTest, AudioOnlyFileShowsNothing) {
  ASSERT_EQ(md::media_open_file("tone.ogg"), 1);
  EXPECT_TRUE(md::media_audio_only());
  gfx::Rect r{0, 0, 10, 10};
  md::media_set_rect(&r);
  md::media_play_file();
  EXPECT_GT(peak(play_for(0, true)), 2000);
  EXPECT_EQ(md::media_playing(), 0);
  md::media_close_file();
  std::lock_guard<std::mutex> hold(g_pics_m);
  EXPECT_EQ(g_pics.count, 0);
  EXPECT_EQ(g_pics.hides, 0);
}

TEST_F(MediaTest, WithoutOutputTheSteadyClockRuns) {
  md::media_set_output(0);
  ASSERT_EQ(md::media_open_file("tone.ogg"), 1);
  md::media_play_file();
  auto t0 = std::chrono::steady_clock::now();
  while (md::media_playing() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(md::media_playing(), 0);
  // In real time: never sooner; later only as far as a busy machine delays
  // the test's polling.
  EXPECT_GE(took, 0.95);

  // Held by the program's pause for half a second: it ends that much later.
  md::media_play_file();
  t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  audio::set_players_held(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(md::media_playing(), 1);
  audio::set_players_held(false);
  while (md::media_playing() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(md::media_playing(), 0);
  EXPECT_GE(held, 1.45) << "the half second held is added";
}

TEST_F(MediaTest, FilesThatDoNotOpenAreReported) {
  write_bytes(dir->dir / "text.mkv", std::vector<uint8_t>(3000, 'x'));
  std::vector<uint8_t> clip = read_bytes(dir->dir / "clip.mkv");
  write_bytes(dir->dir / "cut.mkv", std::vector<uint8_t>(clip.begin(), clip.begin() + 200));
  for (const char* name : {"text.mkv", "missing.mkv", "", "cut.mkv"}) {
    reports.texts.clear();
    EXPECT_EQ(md::media_open_file(name), 0) << name;
    EXPECT_EQ(reports.texts.size(), 1u)
        << name << ": one report, the file layer's when it is not found";
    EXPECT_EQ(md::media_play_file(), 0);
  }
  EXPECT_GE(log.lines.size(), 4u);
  // A clip cut in the middle plays what it has and ends.
  write_bytes(dir->dir / "half.mkv",
              std::vector<uint8_t>(clip.begin(), clip.begin() + clip.size() / 2));
  ASSERT_EQ(md::media_open_file("half.mkv"), 1);
  md::media_play_file();
  play_for(0, true);
  EXPECT_EQ(md::media_playing(), 0);
  EXPECT_LT(md::media_clock_seconds(), 1.9);
}

// A listening socket on the loopback that counts who connects.
struct Listener {
  int fd = -1;
  int port = 0;
  std::atomic<int> connections{0};
  std::atomic<bool> stop{false};
  std::thread thread;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    // Whoever connects is counted and cut off at once, so nothing waits on it.
    thread = std::thread([this] {
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) {
          int c = accept(fd, nullptr, nullptr);
          if (c >= 0) ++connections, close(c);
        }
      }
    });
  }
  ~Listener() {
    stop = true;
    if (thread.joinable()) thread.join();
    close(fd);
  }
};

TEST_F(MediaTest, PlaylistsAndListsNeverReachOutside) {
  Listener server;
  ASSERT_NE(server.port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port);
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  write_bytes(dir->dir / "remote.m3u8",
              text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
                   "#EXTINF:2.0,\n" +
                   url + "/seg0.ts\n#EXTINF:2.0,\n" + url + "/seg1.ts\n#EXT-X-ENDLIST\n"));
  // A nested open of a local file is refused as well.
  write_bytes(dir->dir / "local.ffconcat",
              text("ffconcat version 1.0\nfile clip.mkv\nfile " + url + "/a.mkv\n"));
  for (const char* name : {"remote.m3u8", "local.ffconcat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(md::media_open_file(name), 0);
    std::string error;
    EXPECT_EQ(audio::AudioFileDecoder::open((dir->dir / name).string(), kRate, error), nullptr);
    EXPECT_FALSE(error.empty());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.connections.load(), 0);
}

}  // namespace
}  // namespace zav::test
