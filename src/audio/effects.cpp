#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zav::audio {
namespace {

// ---- parameter blocks ----

float f32_at(const uint8_t* b, int index) {
  float v;
  std::memcpy(&v, b + 4 * index, 4);
  return v;
}
int32_t i32_at(const uint8_t* b, int index) {
  int32_t v;
  std::memcpy(&v, b + 4 * index, 4);
  return v;
}

// One field of a block: a float or a 32-bit integer, its range and default.
struct Field {
  bool integer;
  float lo, hi, def;
};

// Fields of each block, in block order.
const std::vector<Field> kFields[kEffectKinds] = {
    // chorus: wet/dry %, depth %, feedback %, frequency Hz, waveform (0 triangle, 1 sine),
    // delay ms, phase (0-4: -180, -90, 0, 90, 180 degrees)
    {{false, 0, 100, 50},
     {false, 0, 100, 10},
     {false, -99, 99, 25},
     {false, 0, 10, 1.1f},
     {true, 0, 1, 1},
     {false, 0, 20, 16},
     {true, 0, 4, 3}},
    // compressor: gain dB, attack ms, release ms, threshold dB, ratio, predelay ms
    {{false, -60, 60, 0},
     {false, 0.01f, 500, 10},
     {false, 50, 3000, 200},
     {false, -60, 0, -20},
     {false, 1, 100, 3},
     {false, 0, 4, 4}},
    // distortion: gain dB, edge %, post-EQ centre Hz, post-EQ bandwidth Hz, pre-lowpass cut-off Hz
    {{false, -60, 0, -18},
     {false, 0, 100, 15},
     {false, 100, 8000, 2400},
     {false, 100, 8000, 2400},
     {false, 100, 8000, 8000}},
    // echo: wet/dry %, feedback %, left delay ms, right delay ms, pan delay (0/1)
    {{false, 0, 100, 50},
     {false, 0, 100, 50},
     {false, 1, 2000, 500},
     {false, 1, 2000, 500},
     {true, 0, 1, 0}},
    // flanger: as chorus, with a delay of 0-4 ms
    {{false, 0, 100, 50},
     {false, 0, 100, 100},
     {false, -99, 99, -50},
     {false, 0, 10, 0.25f},
     {true, 0, 1, 1},
     {false, 0, 4, 2},
     {true, 0, 4, 2}},
    // gargle: rate Hz, wave shape (0 triangle, 1 square); both unsigned
    {{true, 1, 1000, 20}, {true, 0, 1, 0}},
    // parametric equaliser: centre Hz, bandwidth semitones, gain dB
    {{false, 80, 16000, 8000}, {false, 1, 36, 12}, {false, -15, 15, 0}},
    // reverb: input gain dB, reverb mix dB, reverb time ms, high-frequency time ratio
    {{false, -96, 0, 0},
     {false, -96, 0, 0},
     {false, 0.001f, 3000, 1000},
     {false, 0.001f, 0.999f, 0.001f}},
};

// The block's values, or the defaults (nullptr block).
std::vector<float> values_of(EffectKind kind, const uint8_t* block) {
  std::vector<float> v;
  for (size_t i = 0; i < kFields[kind].size(); ++i) {
    const Field& f = kFields[kind][i];
    if (!block)
      v.push_back(f.def);
    else
      v.push_back(f.integer ? static_cast<float>(i32_at(block, int(i))) : f32_at(block, int(i)));
  }
  return v;
}

float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// ---- building blocks ----

// A delay line long enough for `max_frames` of delay, one per channel.
// Process loops copy it into a Cursor so its state lives in registers.
class DelayLine {
 public:
  void init(int max_frames) {
    size_t n = 1;
    while (n < size_t(max_frames) + 2) n <<= 1;
    buf_.assign(n, 0.0f);
    mask_ = n - 1;
  }
  struct Cursor {
    float* buf;
    size_t mask, pos;
    void push(float x) { buf[pos++ & mask] = x; }
    // The sample pushed `d` frames ago (d >= 1).
    float tap(size_t d) const { return buf[(pos - d) & mask]; }
    // Fractional delay, linear interpolation.
    float tap(float d) const {
      size_t i = static_cast<size_t>(d);
      float t = d - float(i), a = tap(i), b = tap(i + 1);
      return a + t * (b - a);
    }
  };
  Cursor cursor() { return {buf_.data(), mask_, pos_}; }
  void store(const Cursor& c) { pos_ = c.pos; }

 private:
  std::vector<float> buf_;
  size_t mask_ = 0;
  size_t pos_ = 0;
};

// RBJ audio-cookbook biquad, direct form I, state per channel.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  struct State {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  } state[2];

  float run(float x, State& s) const {
    float y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
  }
  // Channel c of interleaved frames, in place.
  void run_channel(float* x, int frames, int ch, int c) {
    const Biquad f = *this;
    State st = state[c];
    for (int i = 0; i < frames; ++i) x[i * ch + c] = f.run(x[i * ch + c], st);
    state[c] = st;
  }
  void set(double b0_, double b1_, double b2_, double a0, double a1_, double a2_) {
    b0 = float(b0_ / a0);
    b1 = float(b1_ / a0);
    b2 = float(b2_ / a0);
    a1 = float(a1_ / a0);
    a2 = float(a2_ / a0);
  }
  void lowpass(double rate, double hz, double q) {
    double w = 2 * M_PI * std::min(hz, 0.45 * rate) / rate, alpha = std::sin(w) / (2 * q),
           c = std::cos(w);
    set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  // Band-pass of constant peak gain 0 dB, bandwidth in hertz.
  void bandpass(double rate, double hz, double bandwidth_hz) {
    hz = std::min(hz, 0.45 * rate);
    double w = 2 * M_PI * hz / rate, q = hz / bandwidth_hz;
    double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    set(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
  }
  // Peaking equaliser, bandwidth in octaves.
  void peaking(double rate, double hz, double octaves, double gain_db) {
    hz = std::min(hz, 0.45 * rate);
    double a = std::pow(10.0, gain_db / 40), w = 2 * M_PI * hz / rate;
    double alpha = std::sin(w) * std::sinh(std::log(2.0) / 2 * octaves * w / std::sin(w));
    double c = std::cos(w);
    set(1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a);
  }
};

// A low-frequency oscillator in [-1, 1]: triangle or sine, the sine read
// from a table with linear interpolation. Phase in 32-bit fixed point.
class Lfo {
 public:
  Lfo() {
    for (int i = 0; i <= kTable; ++i)
      sine_[i] = static_cast<float>(std::sin(2 * M_PI * i / kTable));
  }
  void set(double hz, int rate, bool sine) {
    step_ = static_cast<uint32_t>(std::llround(hz / rate * 4294967296.0));
    sine_shape_ = sine;
  }
  float at(uint32_t offset) const {
    uint32_t p = phase_ + offset;
    if (sine_shape_) {
      uint32_t i = p >> (32 - kBits);
      float t = static_cast<float>(p & ((1u << (32 - kBits)) - 1)) * (1.0f / (1u << (32 - kBits)));
      return sine_[i] + t * (sine_[i + 1] - sine_[i]);
    }
    float u = static_cast<float>(p) * (1.0f / 4294967296.0f);
    return u < 0.25f ? 4 * u : u < 0.75f ? 2 - 4 * u : 4 * u - 4;
  }
  void advance() { phase_ += step_; }

 private:
  static constexpr int kBits = 10;
  static constexpr int kTable = 1 << kBits;
  float sine_[kTable + 1];
  uint32_t phase_ = 0, step_ = 0;
  bool sine_shape_ = true;
};

// ---- the effects ----

// Chorus and flanger: a feedback delay line per channel whose delay an LFO
// sweeps around the base delay by `depth` of itself; the right channel's
// LFO runs `phase` ahead. Output mixes the dry and the delayed signal.
class ModulatedDelay final : public Effect {
 public:
  ModulatedDelay(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    mix_ = v[0] / 100;
    depth_ = v[1] / 100;
    feedback_ = v[2] / 100;
    lfo_.set(v[3], rate, v[4] != 0);
    base_ = v[5] * rate / 1000;
    // Phase 0-4: -180, -90, 0, 90, 180 degrees, as a fraction of the cycle.
    static const uint32_t kPhase[5] = {0x80000000u, 0xC0000000u, 0, 0x40000000u, 0x80000000u};
    phase_ = kPhase[static_cast<int>(v[6])];
    for (int c = 0; c < ch_; ++c) line_[c].init(static_cast<int>(2 * base_) + 4);
  }
  void process(float* x, int frames) override {
    DelayLine::Cursor line[2] = {line_[0].cursor(), line_[ch_ - 1].cursor()};
    const float dry = 1 - mix_, wet = mix_, fb = feedback_, base = base_, depth = depth_;
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < ch_; ++c) {
        float d = std::max(base * (1 + depth * lfo_.at(c ? phase_ : 0)), 1.0f);
        float delayed = line[c].tap(d);
        float in = x[i * ch_ + c];
        line[c].push(in + fb * delayed);
        x[i * ch_ + c] = in * dry + delayed * wet;
      }
      lfo_.advance();
    }
    for (int c = 0; c < ch_; ++c) line_[c].store(line[c]);
  }

 private:
  int ch_;
  float mix_, depth_, feedback_, base_;
  uint32_t phase_;
  Lfo lfo_;
  DelayLine line_[2];
};

// Echo: a feedback delay line per channel, the left and right delays apart;
// with pan delay the feedback crosses over to the other channel.
class Echo final : public Effect {
 public:
  Echo(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    mix_ = v[0] / 100;
    feedback_ = v[1] / 100;
    delay_[0] = std::max<size_t>(1, std::lround(v[2] * rate / 1000));
    delay_[1] = std::max<size_t>(1, std::lround(v[3] * rate / 1000));
    cross_ = v[4] != 0 && channels == 2;
    for (int c = 0; c < ch_; ++c) line_[c].init(static_cast<int>(delay_[c]));
  }
  void process(float* x, int frames) override {
    DelayLine::Cursor line[2] = {line_[0].cursor(), line_[ch_ - 1].cursor()};
    const float dry = 1 - mix_, wet = mix_, fb = feedback_;
    for (int i = 0; i < frames; ++i) {
      float d[2];
      for (int c = 0; c < ch_; ++c) d[c] = line[c].tap(delay_[c]);
      for (int c = 0; c < ch_; ++c) {
        float in = x[i * ch_ + c];
        line[c].push(in + fb * d[cross_ ? 1 - c : c]);
        x[i * ch_ + c] = in * dry + d[c] * wet;
      }
    }
    for (int c = 0; c < ch_; ++c) line_[c].store(line[c]);
  }

 private:
  int ch_;
  float mix_, feedback_;
  size_t delay_[2];
  bool cross_;
  DelayLine line_[2];
};

// Compressor: a feed-forward design. The detector takes the signal's mean
// square over about 10 ms; above the threshold the level is reduced by the
// ratio, the reduction moving in with the attack time and out with the
// release time; the signal itself runs the predelay behind the detector so
// the gain can act before a peak arrives.
class Compressor final : public Effect {
 public:
  Compressor(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    makeup_ = v[0];
    // Coefficients per step of the gain computer, which runs every kStep frames.
    attack_ = 1 - std::exp(-float(kStep) / (v[1] / 1000 * rate));
    release_ = 1 - std::exp(-float(kStep) / (v[2] / 1000 * rate));
    threshold_ = v[3];
    slope_ = 1 - 1 / v[4];
    average_ = 1 - std::exp(-1.0f / (0.010f * rate));
    delay_ = static_cast<size_t>(std::lround(v[5] * rate / 1000));
    for (int c = 0; c < ch_; ++c) line_[c].init(static_cast<int>(delay_) + 1);
    target_ = gain_ = db_to_gain(makeup_);
  }
  void process(float* x, int frames) override {
    constexpr float kScale = 1.0f / (32768.0f * 32768.0f);
    DelayLine::Cursor line[2] = {line_[0].cursor(), line_[ch_ - 1].cursor()};
    float power = power_, gain = gain_, target = target_;
    int count = count_;
    for (int i = 0; i < frames; ++i) {
      float square = 0;
      for (int c = 0; c < ch_; ++c) square = std::max(square, x[i * ch_ + c] * x[i * ch_ + c]);
      power += average_ * (square * kScale - power);
      if (++count == kStep) {
        count = 0;
        // Twice the mean square: a full-scale sine reads 0 dB.
        float level = 10 * std::log10(std::max(2 * power, 1e-12f));
        float want = level > threshold_ ? (level - threshold_) * slope_ : 0;
        reduce_ += (want > reduce_ ? attack_ : release_) * (want - reduce_);
        target = db_to_gain(makeup_ - reduce_);
      }
      gain += (target - gain) * (1.0f / kStep);
      for (int c = 0; c < ch_; ++c) {
        float in = x[i * ch_ + c];
        float out = in;
        if (delay_) {
          out = line[c].tap(delay_);
          line[c].push(in);
        }
        x[i * ch_ + c] = out * gain;
      }
    }
    for (int c = 0; c < ch_; ++c) line_[c].store(line[c]);
    power_ = power;
    gain_ = gain;
    target_ = target;
    count_ = count;
  }

 private:
  static constexpr int kStep = 16;
  int ch_;
  float makeup_, attack_, release_, threshold_, slope_, average_;
  size_t delay_;
  float power_ = 0, reduce_ = 0, gain_ = 1, target_ = 1;
  int count_ = 0;
  DelayLine line_[2];
};

// Distortion: a low-pass before the shaper keeps aliasing down; the shaper
// y = (1 + k) x / (1 + k |x|) hardens with the edge; a band-pass after it
// shapes the tone; the gain sets the level.
class Distortion final : public Effect {
 public:
  Distortion(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    gain_ = db_to_gain(v[0]);
    float e = std::min(std::sin(v[1] / 100 * float(M_PI) / 2), 0.99f);
    k_ = 2 * e / (1 - e);
    post_.bandpass(rate, v[2], v[3]);
    pre_.lowpass(rate, v[4], M_SQRT1_2);
  }
  void process(float* x, int frames) override {
    constexpr float kFull = 32768.0f;
    const Biquad pre = pre_, post = post_;
    const float k = k_, out_gain = gain_ * kFull;
    for (int c = 0; c < ch_; ++c) {
      Biquad::State a = pre_.state[c], b = post_.state[c];
      for (int i = 0; i < frames; ++i) {
        float s = pre.run(x[i * ch_ + c], a) * (1.0f / kFull);
        s = (1 + k) * s / (1 + k * std::abs(s));
        x[i * ch_ + c] = post.run(s, b) * out_gain;
      }
      pre_.state[c] = a;
      post_.state[c] = b;
    }
  }

 private:
  int ch_;
  float gain_, k_;
  Biquad pre_, post_;
};

// Gargle: amplitude modulation by a unipolar triangle or square wave.
class Gargle final : public Effect {
 public:
  Gargle(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    period_ = std::max(2, static_cast<int>(std::lround(rate / v[0])));
    square_ = v[1] != 0;
  }
  void process(float* x, int frames) override {
    const float half = period_ / 2.0f, inv = 1 / half;
    int pos = pos_;
    for (int i = 0; i < frames; ++i) {
      float m =
          square_ ? (pos < half ? 1.0f : 0.0f) : (pos < half ? pos * inv : (period_ - pos) * inv);
      for (int c = 0; c < ch_; ++c) x[i * ch_ + c] *= m;
      if (++pos >= period_) pos = 0;
    }
    pos_ = pos;
  }

 private:
  int ch_;
  int period_;
  int pos_ = 0;
  bool square_;
};

// Parametric equaliser: one RBJ peaking biquad.
class ParamEq final : public Effect {
 public:
  ParamEq(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    eq_.peaking(rate, v[0], v[1] / 12, v[2]);
  }
  void process(float* x, int frames) override {
    for (int c = 0; c < ch_; ++c) eq_.run_channel(x, frames, ch_, c);
  }

 private:
  int ch_;
  Biquad eq_;
};

// Reverb: a feedback delay network (Jot) of eight lines mixed through a
// Hadamard matrix. Each line's gain makes the tail fall 60 dB in the reverb
// time; a one-pole low-pass in each line makes the high frequencies fall in
// that time times the high-frequency ratio. Input and output taps alternate
// signs per channel so the two outputs decorrelate.
class Reverb final : public Effect {
 public:
  Reverb(const std::vector<float>& v, int rate, int channels) : ch_(channels) {
    in_gain_ = db_to_gain(v[0]);
    wet_ = db_to_gain(v[1]);
    const double t60 = std::max(v[2] / 1000.0, 1e-5);
    const double ratio = v[3];
    // Mutually prime lengths around 30-80 ms at 48 kHz, scaled to the rate.
    static const int kLengths[kLines] = {1433, 1601, 1867, 2053, 2251, 2399, 2617, 2797};
    for (int k = 0; k < kLines; ++k) {
      len_[k] = std::max(1, static_cast<int>(kLengths[k] * double(rate) / 48000));
      line_[k].init(len_[k]);
      // Gains per pass at low and at high frequencies (Nyquist).
      double g_low = std::pow(10.0, -3.0 * len_[k] / (t60 * rate));
      double g_high = std::pow(10.0, -3.0 * len_[k] / (t60 * ratio * rate));
      gain_[k] = static_cast<float>(g_low);
      // One-pole y = (1 - p) x + p y1 has gain 1 at DC and (1 - p)/(1 + p) at Nyquist.
      double r = g_high / g_low;
      pole_[k] = static_cast<float>((1 - r) / (1 + r));
    }
  }
  void process(float* x, int frames) override {
    DelayLine::Cursor line[kLines];
    float lp[kLines], gain[kLines], pole[kLines];
    size_t len[kLines];
    for (int k = 0; k < kLines; ++k) {
      line[k] = line_[k].cursor();
      lp[k] = lp_[k];
      gain[k] = gain_[k];
      pole[k] = pole_[k];
      len[k] = size_t(len_[k]);
    }
    const float in_scale = in_gain_ / ch_;
    for (int i = 0; i < frames; ++i) {
      float in = 0;
      for (int c = 0; c < ch_; ++c) in += x[i * ch_ + c];
      in *= in_scale;
      float out[kLines];
#pragma GCC unroll 8
      for (int k = 0; k < kLines; ++k) {
        float d = line[k].tap(len[k]) * gain[k];
        lp[k] = d + pole[k] * (lp[k] - d);
        out[k] = lp[k];
      }
      float mixed[kLines];
      hadamard(out, mixed);
#pragma GCC unroll 8
      for (int k = 0; k < kLines; ++k) line[k].push(mixed[k] + in);
      float l = out[0] + out[2] + out[4] + out[6] - out[1] - out[3];
      float r = out[1] + out[3] + out[5] + out[7] - out[0] - out[2];
      for (int c = 0; c < ch_; ++c) {
        float wet = ch_ == 1 ? (l + r) * 0.5f : (c == 0 ? l : r);
        x[i * ch_ + c] = x[i * ch_ + c] * in_gain_ + wet * wet_ * kOutScale;
      }
    }
    for (int k = 0; k < kLines; ++k) {
      line_[k].store(line[k]);
      lp_[k] = lp[k];
    }
  }

 private:
  static constexpr int kLines = 8;
  static constexpr float kOutScale = 0.35f;

  // An 8-point Hadamard transform scaled to keep energy (1/sqrt(8)),
  // written out: three stages of butterflies.
  static void hadamard(const float* a, float* out) {
    float b0 = a[0] + a[1], b1 = a[0] - a[1], b2 = a[2] + a[3], b3 = a[2] - a[3];
    float b4 = a[4] + a[5], b5 = a[4] - a[5], b6 = a[6] + a[7], b7 = a[6] - a[7];
    float c0 = b0 + b2, c1 = b1 + b3, c2 = b0 - b2, c3 = b1 - b3;
    float c4 = b4 + b6, c5 = b5 + b7, c6 = b4 - b6, c7 = b5 - b7;
    constexpr float k = 0.35355339f;
    out[0] = (c0 + c4) * k;
    out[1] = (c1 + c5) * k;
    out[2] = (c2 + c6) * k;
    out[3] = (c3 + c7) * k;
    out[4] = (c0 - c4) * k;
    out[5] = (c1 - c5) * k;
    out[6] = (c2 - c6) * k;
    out[7] = (c3 - c7) * k;
  }

  int ch_;
  float in_gain_, wet_;
  int len_[kLines];
  float gain_[kLines], pole_[kLines], lp_[kLines] = {};
  DelayLine line_[kLines];
};

}  // namespace

bool effect_block_valid(EffectKind kind, const uint8_t* block) {
  for (size_t i = 0; i < kFields[kind].size(); ++i) {
    const Field& f = kFields[kind][i];
    if (f.integer) {
      int32_t v = i32_at(block, int(i));
      if (v < f.lo || v > f.hi) return false;
    } else {
      float v = f32_at(block, int(i));
      if (!(v >= f.lo && v <= f.hi)) return false;  // NaN fails too
    }
  }
  return true;
}

std::unique_ptr<Effect> make_effect(EffectKind kind, const uint8_t* block, int rate, int channels) {
  std::vector<float> v = values_of(kind, block);
  switch (kind) {
    case kChorus:
    case kFlanger: return std::make_unique<ModulatedDelay>(v, rate, channels);
    case kCompressor: return std::make_unique<Compressor>(v, rate, channels);
    case kDistortion: return std::make_unique<Distortion>(v, rate, channels);
    case kEcho: return std::make_unique<Echo>(v, rate, channels);
    case kGargle: return std::make_unique<Gargle>(v, rate, channels);
    case kParamEq: return std::make_unique<ParamEq>(v, rate, channels);
    case kReverb: return std::make_unique<Reverb>(v, rate, channels);
    case kEffectKinds: break;
  }
  return nullptr;
}

std::unique_ptr<EffectChain> make_effect_chain(uint32_t bits, const EffectBlocks& blocks, int rate,
                                               int channels) {
  auto chain = std::make_unique<EffectChain>();
  bool failed = false;
  for (int k = 0; k < kEffectKinds; ++k) {
    if (!(bits & (1u << k))) continue;
    EffectKind kind = static_cast<EffectKind>(k);
    const uint8_t* block = blocks.bytes[k];
    if (!failed && !effect_block_valid(kind, block)) failed = true;
    chain->effects.push_back(make_effect(kind, failed ? nullptr : block, rate, channels));
  }
  return chain;
}

}  // namespace zav::audio
