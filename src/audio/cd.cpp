#include "cd.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "audio_msg.h"
#include "av_decoder.h"
#include "cd_tracks.h"
#include "output.h"
#include "vm/log.h"

namespace zav::audio {
namespace {

constexpr int kFullLevel = 10000;
constexpr int kFadeStep = 313;
constexpr int kChunk = 512;

// Everything the pull reads is under g_lock.
std::mutex g_lock;
bool g_part = false;                  // CD non-zero in the configuration
std::atomic<bool> g_off_said{false};  // the debug log heard that CD is off
int g_rate = 0;
std::unique_ptr<Disc> g_disc = std::make_unique<Disc>();

struct Player {
  std::unique_ptr<AudioFileDecoder> decoder;
  bool playing = false;
  int track = 0;
  int pause_count = 0;
  uint64_t frames = 0;  // played of the current track
  int repeat_mode = 0;
  bool door_open = false;
  // Volume and fades.
  int level = kFullLevel;
  int user_volume = 100;
  int step = 0;  // +313 fading in, -313 fading out, 0 none
  uint64_t tick_frames = 0;
  uint64_t until_tick = 0;
  bool stop_after_fade = false;
};
Player g_player;

// `log`: say why a track does not open (never on the output's thread).
std::unique_ptr<AudioFileDecoder> open_track(int track, bool log) {
  const Disc& d = *g_disc;
  if (track < 1 || track > d.track_count || !d.audio[track] || g_rate == 0) return nullptr;
  std::string error;
  auto dec = AudioFileDecoder::open(d.file[track], g_rate, error);
  if (!dec && log) {
    char line[1024];
    std::snprintf(line, sizeof line, audio_msg::kCdBadTrack, d.file[track].c_str(), error.c_str());
    debug_line(line);
  }
  return dec;
}

// Stops the track; the decoder goes to `old` to be freed outside the lock.
void stop_locked(std::unique_ptr<AudioFileDecoder>& old) {
  old = std::move(g_player.decoder);
  g_player.playing = false;
  g_player.track = 0;
  g_player.pause_count = 0;
  g_player.frames = 0;
}

void start_locked(int track, std::unique_ptr<AudioFileDecoder> dec) {
  g_player.decoder = std::move(dec);
  g_player.playing = true;
  g_player.track = track;
  g_player.pause_count = 0;
  g_player.frames = 0;
}

void start_fade_locked(int fade_ms, int step) {
  g_player.step = step;
  // The timer's period in whole ms, as a timer of fade / 32 ms ticks.
  g_player.tick_frames = std::max<uint64_t>(1, uint64_t(fade_ms / 32) * uint64_t(g_rate) / 1000);
  g_player.until_tick = g_player.tick_frames;
}

// The fade timer's tick.
void tick_locked(std::unique_ptr<AudioFileDecoder>& old) {
  g_player.level = std::clamp(g_player.level + g_player.step, 0, kFullLevel);
  if (g_player.level != 0 && g_player.level != kFullLevel) {
    g_player.until_tick = g_player.tick_frames;
    return;
  }
  g_player.step = 0;
  if (g_player.stop_after_fade) {
    g_player.stop_after_fade = false;
    stop_locked(old);
    g_player.level = kFullLevel;
  }
}

// The next track by repeat mode when one ended; 0 to stop.
int next_track() {
  const Disc& d = *g_disc;
  int cur = g_player.track;
  switch (g_player.repeat_mode) {
    case 1: return cur;
    case 2:
      for (int t = cur + 1; t <= d.track_count; ++t)
        if (d.audio[t]) return t;
      return 0;
    case 3:
      for (int i = 1; i < d.track_count; ++i) {
        int t = (cur - 1 + i) % d.track_count + 1;
        if (d.audio[t]) return t;
      }
      return 0;  // back at the current track
    default: return 0;
  }
}

// The end of a track: the next one opens here, on the output's thread, so
// the music goes on while no script calls in.
void complete_locked(std::unique_ptr<AudioFileDecoder>& old) {
  // A track that gave nothing at all ends the play, so a broken file cannot
  // be reopened over and over.
  int next = g_player.frames > 0 ? next_track() : 0;
  std::unique_ptr<AudioFileDecoder> dec = next ? open_track(next, false) : nullptr;
  stop_locked(old);
  if (dec) start_locked(next, std::move(dec));
}

void render_locked(float* bus, int frames) {
  std::unique_ptr<AudioFileDecoder> old;
  float buf[2 * kChunk];
  for (int done = 0; done < frames && g_player.playing;) {
    int n = std::min(kChunk, frames - done);
    if (g_player.step) n = static_cast<int>(std::min<uint64_t>(n, g_player.until_tick));
    int got = n;
    if (g_player.pause_count == 0) {
      got = g_player.decoder->read(buf, n);
      const float gain = float(g_player.level) / kFullLevel * float(g_player.user_volume) / 100.0f;
      float* out = bus + 2 * done;
      for (int i = 0; i < 2 * got; ++i) out[i] += buf[i] * gain;
      g_player.frames += got;
    }
    done += got;
    if (g_player.step && (g_player.until_tick -= got) == 0) tick_locked(old);
    if (got < n && g_player.playing) complete_locked(old);
  }
  // A decoder that is done is freed here too: rare, and never while a track plays on.
  old.reset();
}

void pull(float* bus, int frames) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_player.playing) render_locked(bus, frames);
}

}  // namespace

void cd_init(bool enabled, int rate, const std::string& folder) {
  cd_shutdown();
  g_off_said.store(false);
  std::vector<std::string> problems;
  auto disc = std::make_unique<Disc>();
  if (enabled) {
    *disc = read_disc(folder, problems);
    char line[1024];
    for (const std::string& p : problems) {
      std::snprintf(line, sizeof line, audio_msg::kCdBadTrack, folder.c_str(), p.c_str());
      debug_line(line);
    }
    if (disc->audio_count == 0) {
      std::snprintf(line, sizeof line, audio_msg::kCdNoTracks,
                    folder.empty() ? "(no CD folder)" : folder.c_str());
      debug_line(line);
    }
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_part = enabled;
    g_rate = rate;
    g_disc = std::move(disc);
    g_player = Player{};
  }
  if (enabled) set_pull_source(kPullCd, pull);
}

void cd_shutdown() {
  set_pull_source(kPullCd, nullptr);
  std::unique_ptr<AudioFileDecoder> old;
  std::lock_guard<std::mutex> hold(g_lock);
  stop_locked(old);
  g_part = false;
  g_rate = 0;
  *g_disc = Disc{};
}

void cd_stop_all() {
  std::unique_ptr<AudioFileDecoder> old;
  std::lock_guard<std::mutex> hold(g_lock);
  stop_locked(old);
  g_player.step = 0;
  g_player.stop_after_fade = false;
  g_player.level = kFullLevel;
}

int32_t cd_play_track(int32_t track, int32_t fade_ms) {
  if (!g_part && !g_off_said.exchange(true)) debug_line(audio_msg::kCdOffConfig);
  if (!g_part) return 0;
  std::unique_ptr<AudioFileDecoder> old;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    stop_locked(old);
  }
  old.reset();
  std::unique_ptr<AudioFileDecoder> dec = open_track(track, true);
  std::lock_guard<std::mutex> hold(g_lock);
  const bool fading = g_player.step != 0;
  g_player.step = 0;
  g_player.stop_after_fade = false;
  if (!dec) {
    // A failed play leaves no silenced level behind for the next one.
    if (fading) g_player.level = kFullLevel;
    return 0;
  }
  if (fade_ms <= 0) {
    if (fading) g_player.level = kFullLevel;
  } else {
    g_player.level = 0;
    start_fade_locked(fade_ms, kFadeStep);
  }
  start_locked(track, std::move(dec));
  return 1;
}

int32_t cd_stop_track(int32_t fade_ms) {
  if (!g_part) return 0;
  std::unique_ptr<AudioFileDecoder> old;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_player.playing) return 1;
  const bool fading = g_player.step != 0;
  g_player.step = 0;
  g_player.stop_after_fade = false;
  if (fade_ms <= 0) {
    stop_locked(old);
    if (fading) g_player.level = kFullLevel;
  } else {
    g_player.stop_after_fade = true;
    start_fade_locked(fade_ms, -kFadeStep);
  }
  return 1;
}

int32_t cd_pause_track() {
  if (!g_part) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_player.pause_count > 0)
    ++g_player.pause_count;
  else if (g_player.playing)
    g_player.pause_count = 1;
  return 1;
}

int32_t cd_replay_track() {
  if (!g_part) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_player.pause_count > 0) --g_player.pause_count;  // at 0 the track goes on where it was
  return 1;
}

int32_t cd_set_volume(int32_t volume) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_player.user_volume = std::clamp(volume, 0, 100);
  return 1;
}

int32_t cd_volume() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_player.user_volume;
}

int32_t cd_playing() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_player.playing && g_player.pause_count == 0 ? 1 : 0;
}

int32_t cd_position(int32_t kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_player.playing || g_rate == 0) return 0;
  const Disc& d = *g_disc;
  const int cur = g_player.track;
  const int pos = static_cast<int>(g_player.frames / uint64_t(g_rate));
  int64_t r = pos;
  if (kind == 1 || kind == 3) r = d.length[cur] - pos - 2;
  if (kind == 2)
    for (int t = 1; t < cur; ++t)
      if (d.audio[t]) r += d.length[t] - 2;
  if (kind == 3)
    for (int t = cur + 1; t <= d.track_count; ++t)
      if (d.audio[t]) r += d.length[t] - 2;
  return static_cast<int32_t>(std::max<int64_t>(r, 0));
}

int32_t cd_length(int32_t track) {
  std::lock_guard<std::mutex> hold(g_lock);
  const Disc& d = *g_disc;
  if (track == 0) {
    int32_t sum = 0;
    for (int t = 1; t <= d.track_count; ++t) sum += d.length[t];
    return sum;
  }
  return track >= 1 && track <= d.track_count ? d.length[track] : 0;
}

int32_t cd_set_repeat(int32_t mode) {
  std::lock_guard<std::mutex> hold(g_lock);
  int32_t old = g_player.repeat_mode;
  g_player.repeat_mode = mode;
  return old;
}

int32_t cd_door() {
  std::lock_guard<std::mutex> hold(g_lock);
  // A folder has no door: the state is kept for scripts, the tracks stay.
  if (!g_part || g_disc->audio_count == 0) return 0;
  g_player.door_open = !g_player.door_open;
  return 1;
}

void cd_render(float* bus, int frames) { pull(bus, frames); }

int cd_current_track() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_player.track;
}

int cd_fade_level() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_player.level;
}

}  // namespace zav::audio
