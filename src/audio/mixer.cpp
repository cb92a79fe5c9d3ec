/*
 * Implements the 64-voice mixer. The control side changes each voice only through atomics, and
 * pull renders every voice block by block into the bus on the device thread. A voice's cursor,
 * flags and a 24-bit sequence number share one word, and every control change bumps the sequence.
 * That makes render reset its phase and gain ramp, and it makes render's own cursor write fail.
 * Replaced buffers and chains are freed only after quiesce sees no pull still running.
 */
#include "mixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace zav::audio {
namespace {

// The flags sit in bits 32-39 of the state word and the sequence starts at bit 40; seq_of keeps 24
// bits of it.
constexpr uint64_t kPlaying = uint64_t(1) << 32;
constexpr uint64_t kLooping = uint64_t(2) << 32;
constexpr uint64_t kFlagMask = uint64_t(0xFF) << 32;
constexpr int kSeqShift = 40;

uint32_t cursor_of(uint64_t s) { return static_cast<uint32_t>(s); }
uint32_t seq_of(uint64_t s) { return static_cast<uint32_t>(s >> kSeqShift); }

// The highest source rate a buffer may have, for sizing the pull's scratch.
constexpr int kMaxSourceRate = 200000;

// Converts one sample to the 16-bit scale: 8-bit samples are unsigned around 128, so 0 gives
// -32768 and 255 gives 32512.
float sample(const uint8_t* p, int bits) {
  if (bits == 8) return static_cast<float>((int(*p) - 128) * 256);
  int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

// Adds n frames of `ch` channels at `x` into the stereo bus with gains
// moving linearly from (l0, r0) to (l1, r1) over the block.
void mix_into(float* bus, const float* x, int ch, int n, float l0, float r0, float l1, float r1) {
  if (l0 == l1 && r0 == r1) {
    if (ch == 1) {
      for (int i = 0; i < n; ++i) {
        bus[2 * i] += x[i] * l1;
        bus[2 * i + 1] += x[i] * r1;
      }
    } else {
      for (int i = 0; i < n; ++i) {
        bus[2 * i] += x[2 * i] * l1;
        bus[2 * i + 1] += x[2 * i + 1] * r1;
      }
    }
    return;
  }
  // The ramp reaches the target on the last frame: with n = 256, l0 = 0 and l1 = 1, frame 0 gets
  // 1/256 and frame 255 gets 1. For mono, a and b read the same sample.
  const float dl = (l1 - l0) / n, dr = (r1 - r0) / n;
  for (int i = 0; i < n; ++i) {
    float l = l0 + dl * (i + 1), r = r0 + dr * (i + 1);
    float a = x[i * ch], b = x[i * ch + ch - 1];
    bus[2 * i] += a * l;
    bus[2 * i + 1] += b * r;
  }
}

// The same straight from 16-bit samples at constant gains: the common case
// of a static sound at the mixer's rate without effects.
void mix_s16(float* bus, const int16_t* s, int ch, int n, float l, float r) {
  if (ch == 1) {
    for (int i = 0; i < n; ++i) {
      float x = s[i];
      bus[2 * i] += x * l;
      bus[2 * i + 1] += x * r;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      bus[2 * i] += float(s[2 * i]) * l;
      bus[2 * i + 1] += float(s[2 * i + 1]) * r;
    }
  }
}

}  // namespace

std::unique_ptr<VoiceBuffer> VoiceBuffer::make(int channels, int bits, int rate, uint32_t frames) {
  auto b = std::make_unique<VoiceBuffer>();
  b->channels = channels;
  b->bits = bits;
  b->rate = rate;
  b->frames = frames;
  size_t size = size_t(frames) * b->frame_bytes();
  // An empty buffer still gets one byte, so a null pointer means only a failed allocation; 8-bit
  // silence is 128.
  b->bytes.reset(new (std::nothrow) uint8_t[size ? size : 1]);
  if (!b->bytes) return nullptr;
  std::memset(b->bytes.get(), bits == 8 ? 128 : 0, size);
  return b;
}

Mixer::Mixer(int rate) : rate_(rate) {
  work_.resize(2 * kBlock);
  // The widest span a block can read: the fastest step plus the longest filter.
  int64_t span = ResampleFilter::max_span(kMaxSourceRate, rate, kBlock) + 2;
  scratch_.resize(size_t(std::max<int64_t>(span, kBlock)) * 2);
}

Mixer::~Mixer() = default;

// ---- device side ----

void Mixer::pull(float* out, int frames) {
  // The counter stays odd from here until the last increment, which quiesce watches; the fence
  // orders this before any load of a voice's pointers.
  epoch_.fetch_add(1, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
#if defined(__SSE__)
  // Flush denormals to zero: decaying feedback lines (reverb, echo) would
  // otherwise crawl through them at a hundred times the cost.
  const unsigned csr = _mm_getcsr();
  _mm_setcsr(csr | 0x8040);
#elif defined(__aarch64__)
  // The same on ARM64 (FPCR.FZ), so both mix the same samples.
  uint64_t fpcr;
  asm volatile("mrs %0, fpcr" : "=r"(fpcr));
  asm volatile("msr fpcr, %0" : : "r"(fpcr | (uint64_t{1} << 24)));
#endif
  std::memset(out, 0, sizeof(float) * 2 * frames);
  // Blocks of at most kBlock frames, the size work_ is made for: 600 frames mix as 256, 256 and
  // 88.
  for (int done = 0; done < frames; done += kBlock) {
    int n = std::min(kBlock, frames - done);
    for (Voice& v : voices_) render(v, out + 2 * done, n);
  }
  // Muted voices still advance their cursors; only the output is silenced.
  if (muted_.load(std::memory_order_relaxed)) std::memset(out, 0, sizeof(float) * 2 * frames);
  mixed_.fetch_add(frames, std::memory_order_relaxed);
#if defined(__SSE__)
  _mm_setcsr(csr);
#elif defined(__aarch64__)
  asm volatile("msr fpcr, %0" : : "r"(fpcr));
#endif
  epoch_.fetch_add(1, std::memory_order_seq_cst);
}

void Mixer::render(Voice& v, float* bus, int n) {
  uint64_t s = v.state.load(std::memory_order_acquire);
  if (!(s & kPlaying)) return;
  VoiceBuffer* b = v.buffer.load(std::memory_order_acquire);
  if (!b || b->frames == 0) return;
  v.published.load(std::memory_order_acquire);  // the ring's latest writes
  float gl = v.gain_l.load(std::memory_order_relaxed);
  float gr = v.gain_r.load(std::memory_order_relaxed);
  if (seq_of(s) != v.seen_seq) {  // (re)started: no ramp, no old phase
    // seen_seq starts at ~0u, which no 24-bit sequence equals, so the first render of a voice
    // always takes this branch.
    v.seen_seq = seq_of(s);
    v.frac = 0;
    v.cur_l = gl;
    v.cur_r = gr;
  }
  const bool loop = s & kLooping;
  uint32_t cursor = cursor_of(s);
  EffectChain* chain = v.chain.load(std::memory_order_acquire);
  bool more = true;
  // The direct path needs no resampling, no effects, 16-bit samples and a settled gain ramp;
  // otherwise a gain change would jump instead of ramp.
  if (!b->filter && !chain && b->bits == 16 && v.cur_l == gl && v.cur_r == gr) {
    // Straight from the buffer, in runs up to its end.
    const int16_t* base = reinterpret_cast<const int16_t*>(b->bytes.get());
    int done = 0;
    while (done < n) {
      if (cursor >= b->frames) {
        if (!loop) {
          more = false;
          break;
        }
        cursor = 0;
      }
      // Each run stops at the buffer's end: with 300 frames, cursor 200 and n = 256, it mixes 100,
      // wraps to 0 when looping, then mixes 156.
      int run = static_cast<int>(std::min<uint64_t>(n - done, b->frames - cursor));
      mix_s16(bus + 2 * done, base + size_t(cursor) * b->channels, b->channels, run, gl, gr);
      cursor += run;
      done += run;
    }
    // A looping cursor is always inside the buffer, also between mixes.
    if (loop && cursor >= b->frames) cursor = 0;
  } else {
    // fetch advances cursor and v.frac itself, and fills the rest of work_ with silence after a
    // non-looping end.
    more = fetch(v, *b, cursor, loop, n);
    if (chain)
      for (auto& e : chain->effects) e->process(work_.data(), n);
    mix_into(bus, work_.data(), b->channels, n, v.cur_l, v.cur_r, gl, gr);
    v.cur_l = gl;
    v.cur_r = gr;
  }
  uint64_t next = (s & ~uint64_t(0xFFFFFFFF)) | cursor;
  // The sequence is kept, so a later render does not treat the stop as a restart.
  if (!more) next = (s & ~(kFlagMask | 0xFFFFFFFFu));  // ended: stopped, cursor 0
  // Fails when the control side changed the voice meanwhile; its word wins.
  v.state.compare_exchange_strong(s, next, std::memory_order_acq_rel);
}

bool Mixer::fetch(Voice& v, const VoiceBuffer& b, uint32_t& cursor, bool loop, int n) {
  const int ch = b.channels, fb = b.frame_bytes();
  const uint8_t* bytes = b.bytes.get();
  float* w = work_.data();
  if (!b.filter) {
    for (int i = 0; i < n; ++i) {
      if (cursor >= b.frames) {
        if (!loop) {
          std::fill(w + i * ch, w + n * ch, 0.0f);
          return false;
        }
        cursor = 0;
      }
      for (int c = 0; c < ch; ++c)
        w[i * ch + c] = sample(bytes + size_t(cursor) * fb + c * b.bits / 8, b.bits);
      if (++cursor >= b.frames && loop) cursor = 0;
    }
    return true;
  }
  const ResampleFilter& f = *b.filter;
  const int64_t frames = b.frames;
  // The window starts half a filter before the cursor: with half() = 8 and cursor 0, it starts at
  // -7.
  const int64_t first = int64_t(cursor) - f.half() + 1;
  const int64_t count = f.span(v.frac, n);
  float* sc = scratch_.data();
  for (int64_t k = 0; k < count; ++k) {
    int64_t src = first + k;
    if (loop) {
      // Looping wraps both ways: with frames = 1000, -7 becomes 993 and 1003 becomes 3.
      src %= frames;
      if (src < 0) src += frames;
    } else if (src < 0 || src >= frames) {
      for (int c = 0; c < ch; ++c) sc[k * ch + c] = 0;
      continue;
    }
    const uint8_t* p = bytes + size_t(src) * fb;
    for (int c = 0; c < ch; ++c) sc[k * ch + c] = sample(p + c * b.bits / 8, b.bits);
  }
  uint64_t pos = v.frac;
  f.run(sc, ch, pos, w, n);
  v.frac = static_cast<uint32_t>(pos);
  // pos comes back with the whole source frames moved in its upper 32 bits and the phase in its
  // lower 32 bits, which stays in v.frac for the next block.
  int64_t next = int64_t(cursor) + int64_t(pos >> 32);
  if (next >= frames) {
    if (!loop) return false;
    next %= frames;
  }
  cursor = static_cast<uint32_t>(next);
  return true;
}

// ---- control side ----

void Mixer::quiesce() const {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  uint64_t e = epoch_.load(std::memory_order_seq_cst);
  // Even means no pull is running, and one that starts later already sees the pointers stored
  // before this call.
  if (!(e & 1)) return;
  // Waits for the running pull's closing increment; a new pull in between also changes the value,
  // so the loop ends either way.
  while (epoch_.load(std::memory_order_seq_cst) == e)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void Mixer::update(int v, uint64_t set_flags, uint64_t clear_flags, const uint32_t* new_cursor) {
  std::atomic<uint64_t>& state = voices_[v].state;
  uint64_t s = state.load(std::memory_order_acquire);
  uint64_t next;
  do {
    // Every change takes a new sequence, wrapping within 24 bits, so render treats it as a restart
    // and its own pending cursor update fails.
    uint64_t seq = (uint64_t(seq_of(s) + 1) & 0xFFFFFF) << kSeqShift;
    uint64_t flags = ((s & kFlagMask) | set_flags) & ~clear_flags;
    uint64_t cur = new_cursor ? *new_cursor : cursor_of(s);
    next = seq | flags | cur;
  } while (!state.compare_exchange_weak(s, next, std::memory_order_acq_rel));
}

// Detaching first stops the voice and frees the old buffer only after quiesce.
void Mixer::attach(int v, std::unique_ptr<VoiceBuffer> buffer) {
  detach(v);
  if (buffer && buffer->rate != rate_)
    buffer->filter = std::make_unique<ResampleFilter>(buffer->rate, rate_);
  voices_[v].gain_l.store(1);
  voices_[v].gain_r.store(1);
  voices_[v].buffer.store(buffer.get(), std::memory_order_release);
  owned_[v] = std::move(buffer);
}

void Mixer::detach(int v) {
  uint32_t zero = 0;
  update(v, 0, kFlagMask, &zero);
  voices_[v].buffer.store(nullptr, std::memory_order_release);
  voices_[v].chain.store(nullptr, std::memory_order_release);
  // No pull can still hold the old pointers once this returns, so they can be freed.
  quiesce();
  owned_[v].reset();
  owned_chain_[v].reset();
}

VoiceBuffer* Mixer::buffer(int v) const { return owned_[v].get(); }

// The release pairs with render's acquire load of published, so ring bytes written before this
// call become visible to the pull.
void Mixer::publish(int v) { voices_[v].published.fetch_add(1, std::memory_order_release); }

void Mixer::play(int v, bool loop) {
  update(v, kPlaying | (loop ? kLooping : 0), loop ? 0 : kLooping, nullptr);
}

// This also takes a new sequence, so a later play restarts the phase and gains without a ramp.
void Mixer::stop(int v) { update(v, 0, kPlaying, nullptr); }

bool Mixer::playing(int v) const {
  return voices_[v].state.load(std::memory_order_acquire) & kPlaying;
}

uint32_t Mixer::cursor(int v) const {
  return cursor_of(voices_[v].state.load(std::memory_order_acquire));
}

void Mixer::set_cursor(int v, uint32_t frame) {
  const VoiceBuffer* b = owned_[v].get();
  uint32_t limit = b ? b->frames : 0;
  uint32_t c = frame < limit ? frame : 0;
  update(v, 0, 0, &c);
}

void Mixer::set_gain(int v, float left, float right) {
  voices_[v].gain_l.store(left, std::memory_order_relaxed);
  voices_[v].gain_r.store(right, std::memory_order_relaxed);
}

void Mixer::set_effects(int v, std::unique_ptr<EffectChain> chain) {
  if (chain && chain->effects.empty()) chain.reset();
  voices_[v].chain.store(chain.get(), std::memory_order_release);
  // The assignment below frees the old chain only after no pull can still be running it.
  quiesce();
  owned_chain_[v] = std::move(chain);
}

}  // namespace zav::audio
