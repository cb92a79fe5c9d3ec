/*
 * Plays Standard MIDI File songs through a FluidSynth synthesiser. midi_init builds the
 * synthesiser and registers pull as the MIDI pull source. midi_load_song parses a file into
 * g_song, and the play, pause, replay and stop calls only switch its playing state and position.
 * pull then sends the events that fall due and mixes the rendered sound into a stereo bus.
 * g_synth, g_rate and g_song are shared with pull under g_lock, while g_repeat_flag and
 * g_pause_count are used outside it.
 */
#include "midi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "audio_msg.h"
#include "base/report.h"
#include "files/exp_file.h"
#include "output.h"
#include "platform/lazy_libs.h"
#include "smf.h"
#include "vm/log.h"

namespace zav::audio {
namespace {

constexpr int kChannels = 16;
constexpr int kChunk = 512;       // frames the synthesiser renders per call
// At 44100 Hz this is 132300 frames of rendering after the song stops and the voices fall silent;
// pull then skips rendering.
constexpr int kQuietSeconds = 3;  // the longest reverb tail kept

struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
};

// Everything the pull reads is under g_lock.
std::mutex g_lock;
Synth g_synth;
int g_rate = 0;
// Used as a printf format with g_off_detail filling its %s; say_off_once prints it.
const char* g_off_reason = audio_msg::kMidiOffConfig;  // why loads fail
std::string g_off_detail;
// Cleared by each start_synth, so the reason is logged at most once per start.
bool g_off_said = false;

struct Song {
  bool loaded = false;
  MidiSong data;
  uint64_t length_frames = 0;
  size_t next = 0;   // the next event to send
  uint64_t pos = 0;  // frames into the song; kept while paused (the resume point)
  bool playing = false;
  bool repeat = false;        // taken from the flag at play and resume
  uint64_t quiet_frames = 0;  // rendered with no voice sounding and no song playing
  // The volume tool.
  int master = 100;
  // The last channel volume (controller 7) the song sent on each channel, set to 127 at load, so a
  // master volume change can rescale it.
  uint8_t unscaled[kChannels];
};
Song g_song;
// Copied into the song only at play and resume, so a change applies from the next of these.
bool g_repeat_flag = false;
// Counts nested pauses: 0 means not paused by midi_pause_song.
int g_pause_count = 0;

// Multiplies before dividing to keep precision: 1,500,000 us at 44100 Hz gives 66150 frames.
uint64_t frame_of(uint64_t us) { return us * uint64_t(g_rate) / 1000000; }

// value x master x second factor / 10000, the second factor staying 100.
int scaled(int value) { return value * g_song.master * 100 / 10000; }

// Dispatches on the status's high nibble, with the low nibble as channel; system messages (0xF0)
// fall through unsent.
void send(const MidiEvent& e) {
  fluid_synth_t* s = g_synth.synth;
  int ch = e.status & 0x0F;
  switch (e.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, e.data1); break;
    case 0x90:
      // A note-on with velocity 0 is a note-off by MIDI convention.
      if (e.data2 == 0)
        fluid_synth_noteoff(s, ch, e.data1);
      else
        fluid_synth_noteon(s, ch, e.data1, e.data2);
      break;
    case 0xA0: fluid_synth_key_pressure(s, ch, e.data1, e.data2); break;
    case 0xB0: {
      int value = e.data2;
      // Controller 7 is sent scaled by the master volume, e.g. value 100 at master 50 gives 100 *
      // 50 * 100 / 10000 = 50.
      if (e.data1 == 7) {
        g_song.unscaled[ch] = static_cast<uint8_t>(value);
        value = scaled(value);
      }
      fluid_synth_cc(s, ch, e.data1, value);
      break;
    }
    case 0xC0: fluid_synth_program_change(s, ch, e.data1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, e.data1); break;
    // The 14-bit bend value: data1 is the low 7 bits and data2 the high 7.
    case 0xE0: fluid_synth_pitch_bend(s, ch, e.data1 | e.data2 << 7); break;
  }
}

// Channel -1 stops sound on all channels.
void silence() {
  if (g_synth.synth) fluid_synth_all_sounds_off(g_synth.synth, -1);
}

// Advances the song by up to `frames`, sending what falls due; returns how
// many frames the synthesiser may render before the next event.
int advance(int frames) {
  // Sends every event due at pos. At the end it either stops and rewinds, or with repeat rewinds
  // and sends the first events again. Since every event at or before pos has been sent and pos <
  // length, the returned count is at least 1 when frames is at least 1. Example: pos 1000, next
  // event at frame 1300, frames 512 gives 300.
  Song& s = g_song;
  for (;;) {
    while (s.next < s.data.events.size() && frame_of(s.data.events[s.next].time_us) <= s.pos)
      send(s.data.events[s.next++]);
    if (s.pos < s.length_frames) break;
    // Without this, an empty song with repeat would rewind forever.
    if (!s.repeat || s.length_frames == 0) {
      s.playing = false;
      s.pos = 0;
      s.next = 0;
      // The whole chunk is rendered so releasing notes and reverb keep sounding.
      return frames;
    }
    s.pos = 0;
    s.next = 0;
  }
  uint64_t until =
      s.next < s.data.events.size() ? frame_of(s.data.events[s.next].time_us) : s.length_frames;
  int n = static_cast<int>(std::min<uint64_t>(frames, until - s.pos));
  s.pos += n;
  return n;
}

// Needs g_lock held and a live synthesiser. Each piece ends at the next event so events land on
// their frame. FluidSynth's output in [-1, 1] is scaled to the 16-bit range and added to the
// interleaved bus. A failed write leaves those frames untouched but still counts them.
void render_locked(float* bus, int frames) {
  float left[kChunk], right[kChunk];
  for (int done = 0; done < frames;) {
    int n = std::min(kChunk, frames - done);
    if (g_song.playing) n = advance(n);
    if (fluid_synth_write_float(g_synth.synth, n, left, 0, 1, right, 0, 1) == FLUID_OK) {
      float* out = bus + 2 * done;
      for (int i = 0; i < n; ++i) {
        out[2 * i] += left[i] * 32768.0f;
        out[2 * i + 1] += right[i] * 32768.0f;
      }
    }
    done += n;
  }
}

void pull(float* bus, int frames) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_synth.synth || !g_song.loaded) return;
  // A song that ended or stopped costs nothing once its last notes and the
  // reverb after them died away.
  if (!g_song.playing && fluid_synth_get_active_voice_count(g_synth.synth) == 0) {
    // Quiet frames are counted only while stopped and voiceless; any sounding voice or playing
    // resets the count.
    if (g_song.quiet_frames >= uint64_t(kQuietSeconds) * g_rate) return;
    g_song.quiet_frames += frames;
  } else {
    g_song.quiet_frames = 0;
  }
  render_locked(bus, frames);
}

void say_off_once() {
  if (g_off_said) return;
  g_off_said = true;
  char line[1024];
  std::snprintf(line, sizeof line, g_off_reason, g_off_detail.c_str());
  debug_line(line);
}

void quiet_log(int, const char*, void*) {}

// Each failure leaves g_synth empty with g_off_reason and g_off_detail saying why. Only a complete
// synthesiser is published under the lock and registered as the pull source.
void start_synth(bool enabled, int rate, const std::string& soundfont) {
  g_off_said = false;
  g_off_detail.clear();
  if (!enabled) {
    g_off_reason = audio_msg::kMidiOffConfig;
    return;
  }
  g_off_reason = audio_msg::kMidiOffSoundFont;
  if (rate <= 0) {
    g_off_detail = "no audio output";
    return;
  }
  if (soundfont.empty()) {
    g_off_detail =
        "no soundfont found (install timgm6mb-soundfont, or set SoundFont or ZAV_SOUNDFONT)";
    return;
  }
  if (!platform::load_fluidsynth(g_off_detail)) return;
  if (!fluid_is_soundfont(soundfont.c_str())) {
    g_off_detail = soundfont + " is not a soundfont";
    return;
  }
  // Silences FluidSynth's own log output at every level.
  for (int level = 0; level < LAST_LOG_LEVEL; ++level)
    fluid_set_log_function(level, quiet_log, nullptr);
  Synth fs;
  fs.settings = new_fluid_settings();
  if (fs.settings) {
    fluid_settings_setnum(fs.settings, "synth.sample-rate", rate);
    fluid_settings_setint(fs.settings, "synth.threadsafe-api", 0);  // g_lock serialises
    // FluidSynth's default of 0.2 leaves a General MIDI song some 30 dB
    // below full scale, far under the sound effects beside it.
    fluid_settings_setnum(fs.settings, "synth.gain", 0.6);
    // 64 voices, as the software synthesisers of the day had: a dense song
    // drops its oldest releasing notes instead of costing a core.
    fluid_settings_setint(fs.settings, "synth.polyphony", 64);
    fs.synth = new_fluid_synth(fs.settings);
  }
  // The final argument 1 resets the presets to the new soundfont.
  if (!fs.synth || fluid_synth_sfload(fs.synth, soundfont.c_str(), 1) == FLUID_FAILED) {
    g_off_detail = fs.synth ? "the soundfont " + soundfont + " does not load"
                            : std::string("the synthesiser cannot be created");
    if (fs.synth) delete_fluid_synth(fs.synth);
    if (fs.settings) delete_fluid_settings(fs.settings);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_synth = fs;
    g_rate = rate;
  }
  set_pull_source(kPullMidi, pull);
}

// Needs g_lock held.
void free_synth() {
  if (g_synth.synth) delete_fluid_synth(g_synth.synth);
  if (g_synth.settings) delete_fluid_settings(g_synth.settings);
  g_synth = Synth{};
}

}  // namespace

// The environment variable wins over the configured path. The configured path is returned without
// checking that it exists, and the fixed paths only when they are regular files. Filesystem errors
// count as no file.
std::string find_soundfont(const std::string& configured) {
  std::error_code ec;
  auto is_file = [&](const std::string& p) {
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
  };
  if (const char* env = std::getenv("ZAV_SOUNDFONT"); env && *env) return env;
  if (!configured.empty()) return configured;
  for (const char* p :
       {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
        "/usr/share/sounds/sf2/default-GM.sf2"})
    if (is_file(p)) return p;
  return "";
}

void midi_init(bool enabled, int rate, const std::string& soundfont) {
  // Makes a repeated init replace the previous synthesiser.
  midi_shutdown();
  start_synth(enabled, rate, soundfont);
  // A start-up failure is reported; the first load then says why in the log.
  if (enabled && !g_synth.synth) report(1, "%s", audio_msg::kMidiInitFailed);
}

// The song is freed while the synthesiser still exists, and pull is unregistered before the
// synthesiser is deleted.
void midi_shutdown() {
  midi_unload();
  set_pull_source(kPullMidi, nullptr);
  std::lock_guard<std::mutex> hold(g_lock);
  free_synth();
  g_rate = 0;
}

// Reads g_synth without the lock.
bool midi_ready() { return g_synth.synth != nullptr; }

void midi_unload() { midi_free_song(); }

int32_t midi_load_song(const std::string& path) {
  if (path.empty()) return 0;
  if (!g_synth.synth) {
    say_off_once();
    return 0;
  }
  // The old song goes first, so a failed read or parse leaves no song loaded.
  midi_free_song();
  std::string bytes;
  if (!files::load_exp_file(path, bytes)) return 0;
  MidiSong song;
  std::string error;
  if (!parse_smf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), song, error)) {
    char line[1024];
    std::snprintf(line, sizeof line, audio_msg::kMidiBadFile, path.c_str(), error.c_str());
    debug_line(line);
    return 0;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Song& s = g_song;
  // Resets master to 100 and the position to the start.
  s = Song{};
  s.data = std::move(song);
  s.length_frames = frame_of(s.data.length_us);
  std::memset(s.unscaled, 127, sizeof s.unscaled);
  s.loaded = true;
  return 1;
}

int32_t midi_free_song() {
  MidiSong old;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // Returns 1 even with nothing loaded.
    if (!g_song.loaded) return 1;
    silence();
    // The event data is destroyed when old goes out of scope, after the lock is released.
    old = std::move(g_song.data);  // freed outside the lock
    g_song = Song{};
  }
  return 1;
}

int32_t midi_stop_song() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_song.loaded) return 1;
  if (g_song.playing) silence();
  g_song.playing = false;
  g_song.pos = 0;
  g_song.next = 0;
  return 1;
}

// Always restarts from the beginning and clears any pause nesting.
int32_t midi_play_song() {
  g_pause_count = 0;
  midi_stop_song();
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_song.loaded) return 0;
  g_song.repeat = g_repeat_flag;
  g_song.playing = true;
  return 1;
}

// Example: pause, pause gives a count of 2; the first replay leaves it paused, the second resumes
// at pos. Pausing a song that is not playing leaves the count at 0, so replay then does nothing.
int32_t midi_pause_song() {
  if (g_pause_count > 0) ++g_pause_count;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_song.loaded || !g_song.playing) return 1;
  g_pause_count = 1;
  g_song.playing = false;  // pos stays: the resume point
  silence();
  return 1;
}

int32_t midi_replay_song() {
  if (g_pause_count == 0) return 1;
  if (--g_pause_count > 0) return 1;
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_song.loaded) return 0;
  g_song.repeat = g_repeat_flag;
  g_song.playing = true;
  return 1;
}

// The master is per song: it is ignored with no song loaded and reset to 100 by the next load.
int32_t midi_set_volume(int32_t volume) {
  volume = std::clamp(volume, 0, 100);
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_song.loaded) return 1;
  g_song.master = volume;
  for (int ch = 0; ch < kChannels; ++ch)
    fluid_synth_cc(g_synth.synth, ch, 7, scaled(g_song.unscaled[ch]));
  return 1;
}

int32_t midi_volume() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_song.loaded ? g_song.master : 0;
}

int32_t midi_playing() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_song.loaded && g_song.playing ? 1 : 0;
}

int32_t midi_position() {
  std::lock_guard<std::mutex> hold(g_lock);
  // Milliseconds, and 0 whenever the song is paused or stopped.
  if (!g_song.loaded || !g_song.playing || g_rate == 0) return 0;
  return static_cast<int32_t>(g_song.pos * 1000 / uint64_t(g_rate));
}

int32_t midi_set_repeat(int32_t repeat) {
  g_repeat_flag = repeat != 0;
  return 1;
}

void midi_render(float* bus, int frames) { pull(bus, frames); }

// Returns -1 with no synthesiser or when FluidSynth cannot report the value.
int midi_synth_cc(int channel, int controller) {
  std::lock_guard<std::mutex> hold(g_lock);
  int value = -1;
  if (!g_synth.synth || fluid_synth_get_cc(g_synth.synth, channel, controller, &value) != FLUID_OK)
    return -1;
  return value;
}

int64_t midi_length_ms() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_song.loaded ? int64_t(g_song.data.length_us / 1000) : 0;
}

}  // namespace zav::audio
