/*
 * Runs a fixed array of sound slots over one Mixer. A slot either holds a whole sound, decoded,
 * padded with trailing silence and resampled to the mixer rate, or it streams through a two-second
 * ring. The stream's own thread refills the ring half by half; on a stepped device, sound_pull
 * refills it after each pull instead. The slot_ functions work on the control side and change Slot
 * fields and mixer voices. sound_pull is the device callback: it mixes, adds the other players,
 * applies muting, feeds the recorder and refills stepped streams. sound_init must precede loading,
 * and sound_shutdown frees every slot before it drops the mixer.
 */
#include "slots.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_msg.h"
#include "base/report.h"
#include "effects.h"
#include "files/exp_file.h"
#include "output.h"
#include "recorder.h"
#include "source.h"
#include "vm/log.h"
#include "vm/settings.h"

namespace zav::audio {
namespace {

// DirectSound's floor: -100 dB is silence.
constexpr int32_t kSilentMb = -10000;
// A static sound above this many bytes of decoded PCM is refused (30 minutes
// of 48 kHz stereo), whatever its header claims.
constexpr uint64_t kMaxStaticBytes = uint64_t(48000) * 4 * 60 * 30;
// The longest trailing silence that set_margin accepts, one minute.
constexpr int32_t kMaxMarginMs = 60000;
// Static buffers of at least this many milliseconds take effects.
constexpr int64_t kEffectsMinMs = 150;
// Period of each stream thread's check of the play cursor. A half of the ring holds a second of
// sound, so a refill is found well before the cursor reaches it.
constexpr auto kStreamPoll = std::chrono::milliseconds(10);

// A stream's decoding side, shared by the control side and its thread.
struct Stream {
  std::unique_ptr<Source> source;
  std::mutex source_lock;  // the decoder and its position: fills against setpos/setloop
  std::thread thread;
  std::mutex wake_lock;
  std::condition_variable wake;
  bool stop_request = false;  // under wake_lock
  // Set when a non-looping decode gives nothing. The following fill_half then stops the voice.
  std::atomic<bool> end_reached{false};
  bool stream_loop = false;
  // Counts a whole half per fill, even when decode returned less, so that slot_position can map
  // the cursor back to a stream offset.
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> loop_start{0};
  // Byte offset that every slot_play seeks to, set by slot_set_position.
  uint64_t start_offset = 0;
  // Completed polls, counted under wake_lock, for wait_stream_polls.
  std::atomic<uint32_t> polls{0};
  bool first_filled_last = true;  // which half the next refill writes
  bool polled = false;            // refilled after each pull (a stepped device): no thread
};

// One slot's state. It is reset to defaults whenever the slot is freed or a load fails, which
// gives volume and pan 0 mB, that is, unity gain.
struct Slot {
  bool loaded = false;
  bool streamed = false;
  std::string name;
  bool play_loop = false;
  int pause_count = 0;
  bool effects_allowed = false;
  PcmFormat format;  // the buffer's own format (source rate)
  // Streams only: two seconds of the source format.
  uint32_t ring_bytes = 0;
  int32_t volume_mb = 0;
  int32_t pan_mb = 0;
  // One bit per effect kind whose block in `effects` applies at the next play.
  uint32_t effect_bits = 0;
  EffectBlocks effects;
  std::unique_ptr<Stream> stream;
};

// Null while sound is off; every slot function other than slot_load and the pure scales relies on
// it existing.
std::unique_ptr<Mixer> g_mixer;
// The debug log heard that sound is off (once a run).
std::atomic<bool> g_off_said{false};
Slot g_slots[kSoundSlots];
int32_t g_margin_ms = 0;
std::atomic<bool> g_active{true};
std::unique_ptr<WavRecorder> g_recorder;
// Published to the device thread. sound_stop_recording clears it before destroying the recorder.
std::atomic<WavRecorder*> g_recording{nullptr};
// The device pulls under the built-in lock on the scripts' threads, faster
// than real time: streams refill after each pull instead of on a thread.
std::atomic<bool> g_stepped{false};

bool valid(int32_t slot) { return slot >= 0 && slot < kSoundSlots; }

// Hundredths of a decibel to amplitude: -600 gives 10^-0.3, about 0.501. Anything at or below
// -10000 gives exactly 0.
float db_gain(int32_t mb) { return mb <= kSilentMb ? 0.0f : std::pow(10.0f, mb / 2000.0f); }

void apply_gain(int32_t slot) {
  const Slot& s = g_slots[slot];
  // Positive pan attenuates only the left side and negative pan only the right. Volume -300 with
  // pan 500 gives left -800 (about 0.398) and right -300 (about 0.708).
  int32_t left = s.volume_mb - std::max(0, s.pan_mb);
  int32_t right = s.volume_mb - std::max(0, -s.pan_mb);
  g_mixer->set_gain(slot, db_gain(left), db_gain(right));
}

// ---- streams ----

// Decodes one half of the ring (the first when `second` is false).
void fill_half(int32_t slot, Stream& st, bool second) {
  Slot& s = g_slots[slot];
  // Acting on the end one fill later lets the voice run through the half that was already queued.
  if (st.end_reached.load()) g_mixer->stop(slot);
  VoiceBuffer* ring = g_mixer->buffer(slot);
  const uint32_t half = s.ring_bytes / 2;
  uint8_t* dst = ring->bytes.get() + (second ? half : 0);
  {
    std::lock_guard<std::mutex> lock(st.source_lock);
    // Held only while decoding, so that slot_set_position and slot_comment wait for a fill in
    // progress and do not interleave with it.
    size_t got = st.source->decode(dst, half);
    if (got < half) {
      if (!st.stream_loop) {
        if (got == 0) st.end_reached.store(true);
      } else {
        // Round the loop until the half is full; a loop that gives nothing ends.
        while (got < half) {
          st.source->seek(st.loop_start.load());
          size_t more = st.source->decode(dst + got, half - got);
          if (more == 0) break;
          got += more;
        }
      }
    }
  }
  // Publishing comes last, after the half is fully written.
  st.delivered.fetch_add(half);
  g_mixer->publish(slot);
}

// Refills the half of the ring the cursor has left.
void poll_stream(int32_t slot, Stream& st) {
  const uint32_t half = g_slots[slot].ring_bytes / 2;
  const int frame = g_slots[slot].format.frame_bytes();
  // The cursor counts frames of the ring, so it is converted to bytes to compare with half.
  uint64_t cursor = uint64_t(g_mixer->cursor(slot)) * frame;
  // first_filled_last means the first half was written most recently, so the second is due. It is
  // refilled once the cursor is back in the first half, and vice versa. Right after slot_play
  // fills the first half, the first poll fills the second half.
  if (cursor < half && st.first_filled_last) {
    fill_half(slot, st, true);
    st.first_filled_last = false;
  } else if (cursor >= half && !st.first_filled_last) {
    fill_half(slot, st, false);
    st.first_filled_last = true;
  }
}

void stream_thread(int32_t slot, Stream* st) {
  std::unique_lock<std::mutex> lock(st->wake_lock);
  while (!st->stop_request) {
    // Decoding runs without wake_lock held, so a stop request or a waiter is not held up by a slow
    // decode.
    lock.unlock();
    poll_stream(slot, *st);
    lock.lock();
    st->polls.fetch_add(1);
    st->wake.notify_all();
    st->wake.wait_for(lock, kStreamPoll, [st] { return st->stop_request; });
  }
}

void end_stream_thread(Stream& st) {
  // Cleared first, so a stepped pull stops refilling this stream.
  st.polled = false;
  if (!st.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(st.wake_lock);
    // Set under the lock, so the thread's wait predicate cannot miss it between its check and its
    // sleep.
    st.stop_request = true;
  }
  st.wake.notify_all();
  st.thread.join();
  // Reset after the join, so the next slot_play can start a new thread.
  st.stop_request = false;
}

// ---- loading ----

std::unique_ptr<Source> read_source(const std::string& path) {
  std::string bytes;
  if (!files::load_exp_file(path, bytes)) return nullptr;
  return Source::open(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The whole source as 16-bit samples at its own rate: PCM and ADPCM as the
// header sizes them, Ogg as far as it decodes (up to its stated length).
bool decode_whole(Source& src, uint64_t margin_frames, std::vector<int16_t>& out) {
  const PcmFormat& f = src.format();
  uint64_t data = src.decoded_bytes();
  if (src.kind() == SourceKind::Ogg) {
    // A stated length larger than what decodes is not believed.
    std::vector<uint8_t> pcm;
    const size_t chunk = 1 << 16;
    while (pcm.size() < data && pcm.size() < kMaxStaticBytes) {
      size_t at = pcm.size();
      size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, data - at));
      pcm.resize(at + want);
      size_t got = src.decode(pcm.data() + at, want);
      pcm.resize(at + got);
      if (got < want) break;
    }
    // Trimmed to whole frames. The bytes are then copied as 16-bit samples.
    data = pcm.size() - pcm.size() % f.frame_bytes();
    if (data == 0 && margin_frames == 0) return false;
    out.assign((data / 2) + margin_frames * f.channels, 0);
    std::memcpy(out.data(), pcm.data(), data);
    return true;
  }
  // Refused before anything is allocated or decoded.
  if (data > kMaxStaticBytes) return false;
  uint64_t frames = data / f.frame_bytes();
  if (frames + margin_frames == 0) return false;
  std::vector<uint8_t> pcm(frames * f.frame_bytes());
  src.decode(pcm.data(), pcm.size());
  if (src.damaged()) return false;
  out.assign((frames + margin_frames) * f.channels, 0);
  if (f.bits == 8) {
    for (size_t i = 0; i < pcm.size(); ++i)
      out[i] = static_cast<int16_t>((int(pcm[i]) - 128) * 256);
  } else {
    std::memcpy(out.data(), pcm.data(), pcm.size());
  }
  return true;
}

bool load_static(int32_t slot, Source& src) {
  Slot& s = g_slots[slot];
  const PcmFormat f = src.format();
  // Margin counted at the source rate: 500 ms at 22050 Hz adds 11025 frames.
  uint64_t margin_frames = uint64_t(g_margin_ms) * f.rate / 1000;
  std::vector<int16_t> pcm;
  if (!decode_whole(src, margin_frames, pcm)) {
    report(1, audio_msg::kCreateBufferFailed);
    return false;
  }
  uint64_t frames = pcm.size() / f.channels;
  std::vector<int16_t> played =
      resample_s16(pcm.data(), frames, f.channels, f.rate, g_mixer->rate());
  uint64_t played_frames = played.size() / f.channels;
  // The mixer buffer counts frames in 32 bits, so a longer result is refused like a failed
  // allocation.
  auto b = played_frames <= UINT32_MAX ? VoiceBuffer::make(f.channels, 16, g_mixer->rate(),
                                                           static_cast<uint32_t>(played_frames))
                                       : nullptr;
  if (!b) {
    report(1, audio_msg::kCreateBufferFailed);
    return false;
  }
  std::memcpy(b->bytes.get(), played.data(), played.size() * 2);
  g_mixer->attach(slot, std::move(b));
  // Buffer bytes in the source's format decide whether it takes effects.
  uint64_t bytes = frames * f.frame_bytes();
  // Judged in the source format with the margin included. 3000 mono 16-bit frames at 22050 Hz are
  // 6000 bytes, 6000 * 1000 / 44100 = 136 ms, which is below 150, so the slot takes no effects.
  s.effects_allowed = int64_t(bytes * 1000 / f.bytes_per_second()) >= kEffectsMinMs;
  return true;
}

bool load_stream(int32_t slot, std::unique_ptr<Source> src) {
  Slot& s = g_slots[slot];
  const PcmFormat f = src->format();
  s.ring_bytes = 2 * f.bytes_per_second();
  // Unlike a static sound, the ring keeps the source's rate and sample size. No thread starts
  // until slot_play.
  auto ring = VoiceBuffer::make(f.channels, f.bits, f.rate, s.ring_bytes / f.frame_bytes());
  if (!ring) {
    report(1, audio_msg::kCreateBufferFailed);
    return false;
  }
  g_mixer->attach(slot, std::move(ring));
  s.effects_allowed = true;
  s.stream = std::make_unique<Stream>();
  s.stream->source = std::move(src);
  return true;
}

// ---- per-slot operations ----

bool free_one(int32_t slot) {
  Slot& s = g_slots[slot];
  if (!s.loaded) return true;
  // The thread writes into the ring, so it must end before the ring is detached.
  if (s.stream) end_stream_thread(*s.stream);
  g_mixer->detach(slot);
  s = Slot{};
  return true;
}

bool stop_one(int32_t slot) {
  // A paused slot is already stopped, so stop leaves its cursor and pause count alone, and replay
  // can still resume it.
  if (g_slots[slot].loaded && g_mixer->playing(slot)) {
    g_mixer->stop(slot);
    g_mixer->set_cursor(slot, 0);
  }
  return true;
}

bool pause_one(int32_t slot) {
  Slot& s = g_slots[slot];
  if (!s.loaded) return true;
  // Pauses nest: a slot that is neither playing nor paused is left unpaused, and one that is
  // already paused counts another level.
  if (s.pause_count > 0) {
    ++s.pause_count;
  } else if (g_mixer->playing(slot)) {
    s.pause_count = 1;
    g_mixer->stop(slot);
  }
  return true;
}

bool replay_one(int32_t slot) {
  Slot& s = g_slots[slot];
  if (!s.loaded || s.pause_count == 0) return true;
  // Only the last replay of a nested pause restarts the voice, with the loop flag of the last
  // play. Pause twice then replay twice, and the second replay plays.
  if (--s.pause_count == 0) g_mixer->play(slot, s.play_loop);
  return true;
}

// Slot -1 runs `op` over every slot in order, ending at the first failure.
int32_t each_or_one(int32_t slot, bool (*op)(int32_t)) {
  // Returns 1 or 0. A slot that is neither -1 nor valid gives 0.
  if (slot == -1) {
    for (int32_t i = 0; i < kSoundSlots; ++i)
      if (!op(i)) return 0;
    return 1;
  }
  return valid(slot) && op(slot) ? 1 : 0;
}

void apply_effects(int32_t slot) {
  const Slot& s = g_slots[slot];
  std::unique_ptr<EffectChain> chain;
  if (s.effects_allowed && s.effect_bits)
    chain = make_effect_chain(s.effect_bits, s.effects, g_mixer->rate(), s.format.channels);
  g_mixer->set_effects(slot, std::move(chain));
}

// Volume or pan, in hundredths of a decibel; slot -1 sets every loaded slot.
int32_t set_level(int32_t slot, int32_t Slot::*level, int32_t mb) {
  if (slot == -1) {
    for (int32_t i = 0; i < kSoundSlots; ++i)
      if (g_slots[i].loaded) set_level(i, level, mb);
    return 1;
  }
  if (!valid(slot) || !g_slots[slot].loaded) return 0;
  g_slots[slot].*level = mb;
  apply_gain(slot);
  return 1;
}

// Frame-aligned decoded bytes of `ms` in the slot's format.
int64_t frame_bytes_of_ms(const Slot& s, int32_t ms) {
  int64_t frame = s.format.frame_bytes();
  // Masking with -frame rounds down to whole frames when the frame size is a power of two. For
  // 22050 Hz mono 16-bit, 1 ms gives 44.1, which becomes 44. A negative ms gives a negative
  // result, which callers reject.
  return (frame * s.format.rate * int64_t(ms) / 1000) & -frame;
}

}  // namespace

// ---- the sound system ----

bool sound_init(int rate) {
  if (rate < 8000 || rate > 384000) return false;
  g_mixer = std::make_unique<Mixer>(rate);
  // Applies the active state to the new mixer's mute.
  sound_set_active(g_active.load());
  return true;
}

void sound_shutdown() {
  // Re-armed, so a later run that has no mixer logs the sound-off line again.
  g_off_said.store(false);
  if (!g_mixer) return;
  // Slots are freed while the mixer still exists, because free_one detaches voices from it.
  free_all_sounds();
  g_mixer.reset();
}

bool sound_ready() { return g_mixer != nullptr; }
Mixer* sound_mixer() { return g_mixer.get(); }

void sound_pull(void*, float* out, int frames) {
  if (Mixer* m = g_mixer.get()) {
    m->pull(out, frames);
  } else {
    std::memset(out, 0, sizeof(float) * 2 * frames);
  }
  // Added after the mixer's output and before muting, so the muting below covers them too.
  mix_pull_sources(out, frames);  // music, CD tracks and media, with or without Sound
  // Inactive without GlobalSound nothing is heard, the players included.
  if (!g_active.load(std::memory_order_relaxed) &&
      g_settings.global_sound.load(std::memory_order_relaxed) == 0)
    std::memset(out, 0, sizeof(float) * 2 * frames);
  // Pushed after muting, so the recording holds exactly what is heard.
  if (WavRecorder* r = g_recording.load(std::memory_order_acquire)) r->push(out, frames);
  // Stepped streams refill after the pull that consumed their ring.
  if (g_stepped.load(std::memory_order_relaxed) && g_mixer)
    for (int32_t slot = 0; slot < kSoundSlots; ++slot)
      if (g_slots[slot].stream && g_slots[slot].stream->polled)
        poll_stream(slot, *g_slots[slot].stream);
}

void sound_set_stepped(bool stepped) { g_stepped.store(stepped); }

bool sound_start_recording(const std::string& host_path, std::string& error, bool lossless) {
  // Any earlier recording is closed first, so only one file is written at a time.
  sound_stop_recording();
  g_recorder = WavRecorder::create(host_path, error, lossless);
  g_recording.store(g_recorder.get(), std::memory_order_release);
  return g_recorder != nullptr;
}

void sound_stop_recording() {
  g_recording.store(nullptr, std::memory_order_release);
  g_recorder.reset();
}

void sound_set_active(bool active) {
  g_active.store(active);
  // The mixer mutes only while inactive with GlobalSound at 0, the same rule sound_pull uses for
  // the other players.
  if (g_mixer) g_mixer->set_muted(!active && g_settings.global_sound.load() == 0);
}

void free_all_sounds() {
  if (g_mixer) slot_free(-1);
}

// ---- slot operations ----

int32_t slot_load(int32_t slot, const std::string& path, bool stream) {
  if (!valid(slot)) return 0;
  // The slot's previous sound is freed even when the new load then fails, and an empty path only
  // frees the slot.
  if (g_mixer) free_one(slot);
  if (!g_mixer && !g_off_said.exchange(true)) debug_line(audio_msg::kSoundOffConfig);
  if (!g_mixer || path.empty()) return 0;
  std::unique_ptr<Source> src = read_source(path);
  if (!src) return 0;
  Slot& s = g_slots[slot];
  // Stored before loading, because load_static reads it back as the source-rate format for later
  // scale and effect calls.
  s.format = src->format();
  bool ok = stream ? load_stream(slot, std::move(src)) : load_static(slot, *src);
  if (!ok) {
    s = Slot{};
    return 0;
  }
  s.loaded = true;
  s.streamed = stream;
  s.name = path;
  apply_gain(slot);
  return 1;
}

int32_t slot_free(int32_t slot) {
  // With no mixer, a valid slot or -1 still reports success.
  return g_mixer ? each_or_one(slot, free_one) : valid(slot) || slot == -1;
}
int32_t slot_stop(int32_t slot) {
  return g_mixer ? each_or_one(slot, stop_one) : valid(slot) || slot == -1;
}
int32_t slot_pause(int32_t slot) {
  return g_mixer ? each_or_one(slot, pause_one) : valid(slot) || slot == -1;
}
int32_t slot_replay(int32_t slot) {
  return g_mixer ? each_or_one(slot, replay_one) : valid(slot) || slot == -1;
}

int32_t slot_play(int32_t slot, int32_t loop) {
  if (!valid(slot) || !g_slots[slot].loaded) return 0;
  Slot& s = g_slots[slot];
  s.pause_count = 0;
  s.play_loop = loop != 0;
  // Every play restarts from the top, even from a pause, because the pause count was cleared
  // above.
  g_mixer->stop(slot);
  if (!s.streamed) {
    g_mixer->set_cursor(slot, 0);
    apply_effects(slot);
    g_mixer->play(slot, loop != 0);
    return 1;
  }
  Stream& st = *s.stream;
  // The old thread must end before the source is seeked and the ring refilled.
  end_stream_thread(st);
  g_mixer->set_cursor(slot, 0);
  apply_effects(slot);
  // The ring always loops in the mixer. Whether the sound itself loops is stream_loop, applied in
  // fill_half.
  s.play_loop = true;
  st.end_reached.store(false);
  st.stream_loop = loop != 0;
  st.delivered.store(0);
  {
    // Every play starts where snd_setpos put the stream (the start by default).
    std::lock_guard<std::mutex> lock(st.source_lock);
    st.source->seek(st.start_offset);
  }
  // Fills the first half and marks it as written last, so the first poll fills the second half.
  fill_half(slot, st, false);
  st.first_filled_last = true;
  g_mixer->play(slot, true);
  if (g_stepped.load())
    st.polled = true;
  else
    st.thread = std::thread(stream_thread, slot, &st);
  return 1;
}

int32_t slot_set_volume(int32_t slot, int32_t volume) {
  return set_level(slot, &Slot::volume_mb, volume_to_millibels(volume));
}

int32_t slot_volume(int32_t slot) {
  return valid(slot) && g_slots[slot].loaded ? millibels_to_volume(g_slots[slot].volume_mb) : 0;
}

int32_t slot_set_pan(int32_t slot, int32_t pan) {
  return set_level(slot, &Slot::pan_mb, pan_to_millibels(pan));
}

int32_t slot_pan(int32_t slot) {
  return valid(slot) && g_slots[slot].loaded ? millibels_to_pan(g_slots[slot].pan_mb) : 0;
}

int32_t slot_playing(int32_t slot) {
  return valid(slot) && g_slots[slot].loaded && g_mixer->playing(slot) ? 1 : 0;
}

int32_t slot_set_loop(int32_t slot, int32_t ms) {
  if (!valid(slot) || !g_slots[slot].loaded || !g_slots[slot].streamed) return 0;
  Slot& s = g_slots[slot];
  int64_t bytes = frame_bytes_of_ms(s, ms);
  // Offsets outside the decoded length are ignored, yet the call still returns 1. The new start is
  // used at the next wrap in fill_half.
  if (bytes >= 0 && uint64_t(bytes) < s.stream->source->decoded_bytes())
    s.stream->loop_start.store(bytes);
  return 1;
}

int32_t slot_set_position(int32_t slot, int32_t ms) {
  // Positions can be set only while the slot is stopped or paused.
  if (!valid(slot) || !g_slots[slot].loaded || g_mixer->playing(slot)) return 0;
  Slot& s = g_slots[slot];
  if (!s.streamed) {
    // The cursor in the buffer's frames; past the end it stays where it is.
    uint64_t frame = uint64_t(std::max(ms, 0)) * s.format.rate / 1000;
    // Milliseconds to source frames, then to mixer frames: 1500 ms at 22050 Hz with a 48000 Hz
    // mixer gives 33075 frames, then 72000.
    uint64_t at = frame * g_mixer->rate() / s.format.rate;
    if (at < g_mixer->buffer(slot)->frames) g_mixer->set_cursor(slot, static_cast<uint32_t>(at));
    return 1;
  }
  Stream& st = *s.stream;
  std::lock_guard<std::mutex> lock(st.source_lock);
  Source& src = *st.source;
  if (src.kind() == SourceKind::Ogg) {
    int64_t frame = int64_t(s.format.rate) * ms / 1000;
    if (frame >= 0 && uint64_t(frame) < src.ogg_total_frames()) {
      // An Ogg offset is measured in 16-bit samples of the decoded output and checked against the
      // frame count rather than the byte length.
      st.start_offset = uint64_t(frame) * s.format.channels * 2;
      src.seek(st.start_offset);
    }
  } else {
    int64_t bytes = frame_bytes_of_ms(s, ms);
    if (bytes >= 0 && uint64_t(bytes) < src.decoded_bytes()) {
      st.start_offset = uint64_t(bytes);
      src.seek(st.start_offset);
    }
  }
  return 1;
}

int32_t slot_position(int32_t slot) {
  // Paused slots report 0 as well, because they are stopped in the mixer.
  if (!valid(slot) || !g_slots[slot].loaded || !g_mixer->playing(slot)) return 0;
  const Slot& s = g_slots[slot];
  const double bytes_per_ms = s.format.bytes_per_second() / 1000.0;
  if (!s.streamed) {
    uint64_t frame = uint64_t(g_mixer->cursor(slot)) * s.format.rate / g_mixer->rate();
    return static_cast<int32_t>(double(frame * s.format.frame_bytes()) / bytes_per_ms);
  }
  const Stream& st = *s.stream;
  int64_t ring = s.ring_bytes;
  int64_t cursor = int64_t(g_mixer->cursor(slot)) * s.format.frame_bytes();
  int64_t delivered = static_cast<int64_t>(st.delivered.load());
  // delivered % ring is where the next half will be written, so `ahead` is the queued bytes that
  // have not played yet. A cursor at the write point counts as a full ring ahead.
  int64_t ahead = delivered % ring - cursor;
  if (ahead <= 0) ahead += ring;
  // For example, with ring 352800, delivered 529200 and the cursor at byte 200000: ahead is 176400
  // - 200000 + 352800 = 329200, so pos is 200000.
  int64_t pos = int64_t(st.start_offset) + delivered - ahead;
  int64_t length = static_cast<int64_t>(st.source->decoded_bytes());
  int64_t loop = static_cast<int64_t>(st.loop_start.load());
  // Positions past the end fold into the loop region: length 1000000, loop 200000 and pos 1100000
  // give 200000 + 900000 % 800000 = 300000.
  if (pos >= length && length > loop) pos = loop + (pos - loop) % (length - loop);
  return static_cast<int32_t>(double(std::max<int64_t>(pos, 0)) / bytes_per_ms);
}

int32_t slot_length(int32_t slot) {
  if (!valid(slot) || !g_slots[slot].loaded || !g_slots[slot].streamed) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(g_slots[slot].stream->source->length_ms(), INT32_MAX));
}

bool slot_comment(int32_t slot, std::string& text) {
  if (!valid(slot) || !g_slots[slot].loaded || !g_slots[slot].streamed) return false;
  Stream& st = *g_slots[slot].stream;
  if (st.source->kind() != SourceKind::Ogg) return false;
  // The decoder's current link moves while the stream's thread decodes.
  std::lock_guard<std::mutex> lock(st.source_lock);
  text = st.source->comment();
  return true;
}

// Affects only sounds loaded afterwards.
void set_margin(int32_t ms) { g_margin_ms = std::clamp(ms, 0, kMaxMarginMs); }

int32_t slot_set_effect(int32_t slot, int kind, const uint8_t* block) {
  if (!valid(slot) || !g_slots[slot].loaded || kind < 0 || kind >= kEffectKinds) return 0;
  Slot& s = g_slots[slot];
  if (block) {
    // The block is copied, so the caller may reuse its buffer. A null block only clears the kind's
    // bit.
    std::memcpy(s.effects.bytes[kind], block, kEffectBlockBytes[kind]);
    s.effect_bits |= 1u << kind;
  } else {
    s.effect_bits &= ~(1u << kind);
  }
  return 1;
}

// ---- scales ----

int32_t volume_to_millibels(int32_t volume) {
  float x = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f;
  // In single precision throughout, so 10 gives -3322 exactly.
  return x <= 0.002f ? kSilentMb : static_cast<int32_t>(3322.0f * std::log10(x));
}

int32_t millibels_to_volume(int32_t mb) {
  if (mb <= kSilentMb) return 0;
  // The inverse scale, truncated toward zero.
  return static_cast<int32_t>(100.0 * std::pow(10.0, mb / 3322.0));
}

int32_t pan_to_millibels(int32_t pan) {
  pan = std::clamp(pan, -100, 100);
  float x = 1.0f - static_cast<float>(std::abs(pan)) / 100.0f;
  // The pan's magnitude sets the attenuation of the far side. A positive pan comes back positive,
  // which apply_gain takes from the left side. ±100 silences one side with ±10000.
  int32_t mb = x <= 0.002f ? kSilentMb : static_cast<int32_t>(3322.0f * std::log10(x));
  return pan > 0 ? -mb : mb;
}

int32_t millibels_to_pan(int32_t mb) {
  int32_t p = static_cast<int32_t>((1.0 - std::pow(10.0, -std::abs(mb) / 3322.0)) * 100.0);
  return mb < 0 ? -p : p;
}

bool wait_stream_polls(int32_t slot, int polls) {
  // Only threaded streams count polls, so stepped, stopped or static slots return false at once.
  if (!valid(slot) || !g_slots[slot].stream || !g_slots[slot].stream->thread.joinable())
    return false;
  Stream& st = *g_slots[slot].stream;
  std::unique_lock<std::mutex> lock(st.wake_lock);
  // Read under wake_lock, which the thread holds when it counts and notifies, so no poll is missed
  // between this read and the wait. Returns false after five seconds without the polls.
  uint32_t target = st.polls.load() + polls;
  return st.wake.wait_for(lock, std::chrono::seconds(5), [&] { return st.polls.load() >= target; });
}

}  // namespace zav::audio
