// Two figures of the music and media families.
//
// Media: a 1280x720 H.264 clip (made here by ffmpeg) decoded and shown as
// fast as possible headless: every picture converted to the page's pixels
// at the page's size and composed over a page copy, as the host does before
// the window shows it. Frames per second against `ffmpeg -i clip -f null -`
// (decode only) in the same run; target at least 0.8x of ffmpeg's rate.
//
// MIDI: CPU time per second of music for a dense General MIDI song (16
// channels, four-note chords on every eighth at 150 beats a minute, with
// controllers and pitch bends), rendered by the synthesiser at 48 kHz;
// target under 5% of one core.
//
// Usage: media_bench [CLIP_SECONDS [SONG_SECONDS]]   (defaults 10 and 60)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "audio/midi.h"
#include "files/path_map.h"
#include "graphics/display.h"
#include "media/media.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

// What the host does with a picture: copy it over the page.
std::vector<uint32_t> g_page;
int g_page_w = 0;
long g_shown = 0;

void compose(const zav::media::VideoPicture* pic) {
  if (!pic) return;
  for (int y = 0; y < pic->h; ++y)
    std::copy(pic->pixels + size_t(y) * pic->w, pic->pixels + size_t(y + 1) * pic->w,
              g_page.begin() + size_t(y + pic->dest.top) * g_page_w + pic->dest.left);
  ++g_shown;
}

double media_fps(const std::string& clip, int frames) {
  zav::gfx::set_page_config(1280, 720, 32);
  g_page.assign(size_t(1280) * 720, 0);
  g_page_w = 1280;
  g_shown = 0;
  zav::media::set_video_sink(compose);
  zav::media::media_set_unpaced(true);
  if (!zav::media::media_open_file(clip)) return 0;
  auto t0 = Clock::now();
  zav::media::media_play_file();
  while (zav::media::media_playing()) usleep(1000);
  double s = seconds_since(t0);
  zav::media::media_close_file();
  if (g_shown != frames) std::printf("  (zav showed %ld of %d frames)\n", g_shown, frames);
  return g_shown / s;
}

void put_varlen(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[4];
  int n = 0;
  do {
    tmp[n++] = v & 0x7F;
    v >>= 7;
  } while (v);
  while (n--) b.push_back(static_cast<uint8_t>(tmp[n] | (n ? 0x80 : 0)));
}

// The dense song: one track, `seconds` long.
std::vector<uint8_t> dense_song(int seconds) {
  const int division = 96, eighth = 48;
  std::vector<uint8_t> t;
  auto ev = [&](uint32_t delta, std::initializer_list<uint8_t> bytes) {
    put_varlen(t, delta);
    t.insert(t.end(), bytes);
  };
  ev(0, {0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80});  // 400000 us a beat: 150 a minute
  for (int ch = 0; ch < 16; ++ch) {
    ev(0, {uint8_t(0xC0 | ch), uint8_t(ch * 8)});
    ev(0, {uint8_t(0xB0 | ch), 7, 100});
  }
  const int eighths = seconds * 150 * 2 / 60;
  static const int chord[4] = {0, 4, 7, 12};
  for (int e = 0; e < eighths; ++e) {
    uint32_t delta = e == 0 ? 0 : eighth;
    for (int ch = 0; ch < 16; ++ch) {
      if (ch == 9) continue;
      int root = 36 + (e * 5 + ch * 3) % 36;
      int last = 36 + ((e - 1) * 5 + ch * 3) % 36;
      if (e > 0)
        for (int n : chord) ev(std::exchange(delta, 0), {uint8_t(0x80 | ch), uint8_t(last + n), 0});
      for (int n : chord) ev(std::exchange(delta, 0), {uint8_t(0x90 | ch), uint8_t(root + n), 90});
      ev(0, {uint8_t(0xE0 | ch), 0, uint8_t(0x40 + (e % 8))});
    }
    ev(0, {0x99, uint8_t(35 + e % 12), 100});  // drums
  }
  ev(eighth, {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, division};
  b.insert(b.end(), {'M', 'T', 'r', 'k'});
  uint32_t len = static_cast<uint32_t>(t.size());
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(len >> (8 * i)));
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

double midi_cpu_share(int seconds) {
  std::vector<uint8_t> song = dense_song(seconds);
  std::ofstream("dense.mid", std::ios::binary)
      .write(reinterpret_cast<const char*>(song.data()), song.size());
  zav::audio::midi_init(true, 48000, zav::audio::find_soundfont(""));
  if (!zav::audio::midi_load_song("dense.mid")) return -1;
  zav::audio::midi_play_song();
  std::vector<float> bus(2 * 480);
  double c0 = cpu_seconds();
  for (int block = 0; block < seconds * 100; ++block) zav::audio::midi_render(bus.data(), 480);
  double used = cpu_seconds() - c0;
  zav::audio::midi_shutdown();
  return used / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int clip_seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int song_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  char tmpl[] = "/tmp/zav-media-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::filesystem::path dir = tmpl;
  std::filesystem::current_path(dir);
  zav::files::clear_path_cache();
  std::printf("media and music benchmark\n");
  std::string make = "ffmpeg -v quiet -f lavfi -i testsrc2=size=1280x720:rate=30:duration=" +
                     std::to_string(clip_seconds) +
                     " -c:v libx264 -preset veryfast -pix_fmt yuv420p clip.mp4";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "media_bench: ffmpeg cannot make the clip (tools/install-deps.sh)\n");
    return 1;
  }
  const int frames = clip_seconds * 30;
  zav::media::media_set_output(0);
  double best_ffmpeg = 0, best_zav = 0;
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    if (std::system("ffmpeg -v quiet -i clip.mp4 -f null - ") != 0) return 1;
    best_ffmpeg = std::max(best_ffmpeg, frames / seconds_since(t0));
    best_zav = std::max(best_zav, media_fps("clip.mp4", frames));
  }
  std::printf("  1280x720 H.264, %d frames, best of 3\n", frames);
  std::printf("  ffmpeg -f null (decode only)        %7.1f frames/s\n", best_ffmpeg);
  std::printf("  zav decode, convert and compose     %7.1f frames/s\n", best_zav);
  std::printf("  ratio %.2fx (target at least 0.8x)\n", best_zav / best_ffmpeg);

  double share = midi_cpu_share(song_seconds);
  if (share >= 0)
    std::printf(
        "  MIDI, dense General MIDI song: %.2f%% of one core per second of music "
        "(target under 5%%)\n",
        share * 100);
  else
    std::fprintf(stderr, "media_bench: the song does not load (no SoundFont?)\n");
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return share >= 0 ? 0 : 1;
}
