// The mixer: 64 voices pulled by one audio device. A voice plays a buffer
// the way a hardware-mixed secondary buffer did: a block of PCM with a play
// cursor, played once or looping, with gains and an effect chain. Static
// sounds are buffers converted to the mixer's rate at load; a stream's
// buffer is its two-second ring in the source's own format, resampled here.
//
// Two sides. The device side (pull) runs on the device's thread: it takes
// no lock and allocates nothing. The control side (everything else) is used
// by one thread at a time (the built-in lock, or the host with the scripts
// stopped); it talks to the pull through atomics only. What it replaces
// (buffers, effect chains) is freed once no pull can still be reading it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "resampler.h"

namespace zav::audio {

constexpr int kVoices = 64;

// What a voice plays.
struct VoiceBuffer {
  int channels = 1;  // 1 or 2
  int bits = 16;     // 8 (unsigned) or 16 (signed)
  int rate = 0;
  uint32_t frames = 0;
  std::unique_ptr<uint8_t[]> bytes;        // frames * frame_bytes(), zeroed
  std::unique_ptr<ResampleFilter> filter;  // set by the mixer when rate differs from its own

  int frame_bytes() const { return channels * bits / 8; }
  // A buffer of `frames` frames of silence; nullptr when it cannot be had.
  static std::unique_ptr<VoiceBuffer> make(int channels, int bits, int rate, uint32_t frames);
};

// One effect of a voice: processes interleaved frames in place.
class Effect {
 public:
  virtual ~Effect() = default;
  virtual void process(float* x, int frames) = 0;
};

struct EffectChain {
  std::vector<std::unique_ptr<Effect>> effects;  // in the order they run
};

class Mixer {
 public:
  explicit Mixer(int rate);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  int rate() const { return rate_; }

  // ---- device side ----

  // Mixes `frames` stereo frames (interleaved float, full scale 32768).
  void pull(float* out, int frames);

  // ---- control side ----

  // Voice v plays `buffer` from now on: stopped, cursor 0, no effects. The
  // old buffer is freed.
  void attach(int v, std::unique_ptr<VoiceBuffer> buffer);
  void detach(int v);
  // The buffer's bytes may be written (a stream's ring) outside the part the
  // pull is reading; publish() afterwards makes the writes visible to it.
  VoiceBuffer* buffer(int v) const;
  void publish(int v);

  // play, stop and set_cursor change one atomic word and may also come from
  // a stream's own thread (which stops its ring at the end of the data).
  void play(int v, bool loop);
  void stop(int v);  // the cursor stays
  bool playing(int v) const;
  // The play cursor in frames of the buffer.
  uint32_t cursor(int v) const;
  void set_cursor(int v, uint32_t frame);
  // Linear gains of the left and right outputs.
  void set_gain(int v, float left, float right);
  // Replaces the voice's effects (nullptr: none); their state starts afresh.
  void set_effects(int v, std::unique_ptr<EffectChain> chain);
  // Everything keeps playing, but nothing is heard.
  void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }

  // Frames mixed since the mixer started.
  uint64_t frames_mixed() const { return mixed_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kBlock = 256;

  struct Voice {
    std::atomic<VoiceBuffer*> buffer{nullptr};
    std::atomic<EffectChain*> chain{nullptr};
    // cursor (bits 0-31) | flags (32-39) | sequence number (40-63): one
    // word, so the pull's update of the cursor fails when the control side
    // changed anything meanwhile.
    std::atomic<uint64_t> state{0};
    std::atomic<float> gain_l{1}, gain_r{1};
    std::atomic<uint32_t> published{0};
    // Pull-private.
    uint32_t seen_seq = ~0u;
    uint32_t frac = 0;
    float cur_l = 1, cur_r = 1;
  };

  void render(Voice& v, float* bus, int n);
  // Reads n frames at the mixer's rate into work_; false once a
  // non-looping buffer ran out (the rest is silence).
  bool fetch(Voice& v, const VoiceBuffer& b, uint32_t& cursor, bool loop, int n);
  void update(int v, uint64_t set_flags, uint64_t clear_flags, const uint32_t* new_cursor);
  // Returns once no pull that began before the call is still running.
  void quiesce() const;

  const int rate_;
  Voice voices_[kVoices];
  std::atomic<uint64_t> epoch_{0};  // odd while a pull runs
  std::atomic<bool> muted_{false};
  std::atomic<uint64_t> mixed_{0};
  // Pull-private scratch, sized at construction.
  std::vector<float> work_;
  std::vector<float> scratch_;
  // Owned on the control side.
  std::unique_ptr<VoiceBuffer> owned_[kVoices];
  std::unique_ptr<EffectChain> owned_chain_[kVoices];
};

}  // namespace zav::audio
