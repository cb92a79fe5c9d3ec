/*
 * Builds the windowed-sinc phase table that ResampleFilter keeps, and runs it over blocks of
 * interleaved float frames using a 32.32 fixed-point input position. span and max_span size the
 * input that each block needs. resample_s16 drives one filter over a whole 16-bit sound in
 * 4096-frame blocks. For each block it copies the filter's reach into a zero-padded float scratch,
 * so run never reads outside the sound, then rounds and clamps the results back to 16 bits.
 */
#include "resampler.h"

#include <algorithm>
#include <cmath>

namespace zav::audio {
namespace {

// Zero crossings of the kernel on each side at full bandwidth, the Kaiser
// window's beta, and where the cut-off sits below the lower Nyquist rate.
constexpr int kZeroCrossings = 16;
constexpr double kBeta = 8.5;
constexpr double kCutoff = 0.92;

// Sums the power series of the zero-order modified Bessel function: each term is the previous one
// times (x/2k)², so term k is ((x/2)^k / k!)². Forty terms are summed.
double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Widens the kernel as the rate drops so the reach stays at 16 zero crossings of the lowered
// cut-off. For example, 48000 to 22050 gives ceil(16 / 0.459375) = 35, while any upsampling gives
// 16.
int half_taps(int src_rate, int dst_rate) {
  return static_cast<int>(std::ceil(kZeroCrossings / std::min(1.0, double(dst_rate) / src_rate)));
}
// Source frames per output frame in 32.32 fixed point. For 44100 to 48000 this is 0.91875 times
// 2^32, rounded down.
uint64_t step_of(int src_rate, int dst_rate) {
  return (uint64_t(src_rate) << 32) / uint64_t(dst_rate);
}

}  // namespace

ResampleFilter::ResampleFilter(int src_rate, int dst_rate)
    : src_rate_(src_rate), dst_rate_(dst_rate) {
  double ratio = std::min(1.0, double(dst_rate) / src_rate);
  double fc = kCutoff * ratio;
  half_ = half_taps(src_rate, dst_rate);
  step_ = step_of(src_rate, dst_rate);
  const int taps = 2 * half_;
  // 513 rows rather than 512, so that run's interpolation from row 511 always has a following row,
  // the one for a whole-sample offset.
  table_.resize(size_t(kPhases + 1) * taps);
  const double i0_beta = bessel_i0(kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    double f = double(p) / kPhases;
    float* row = &table_[size_t(p) * taps];
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      double t = (k - half_ + 1) - f;  // input offset from the output position
      double x = fc * t;
      double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
      double w = t / half_;
      // The window reaches zero at distance half_, so the kernel ends inside the taps that run
      // reads.
      double window = std::abs(w) >= 1 ? 0 : bessel_i0(kBeta * std::sqrt(1 - w * w)) / i0_beta;
      double h = fc * sinc * window;
      row[k] = static_cast<float>(h);
      sum += h;
    }
    // Unity gain at DC for every phase, so no ripple rides on steady levels.
    for (int k = 0; k < taps; ++k) row[k] = static_cast<float>(row[k] / sum);
  }
}

int64_t ResampleFilter::max_span(int src_rate, int dst_rate, int n) {
  // Assumes the largest possible starting fraction, so the result covers a block that starts at
  // any fraction.
  uint64_t last = 0xFFFFFFFFu + step_of(src_rate, dst_rate) * uint64_t(n > 0 ? n - 1 : 0);
  return int64_t(last >> 32) + 2 * half_taps(src_rate, dst_rate);
}

int64_t ResampleFilter::span(uint64_t frac, int n) const {
  uint64_t last = frac + step_ * uint64_t(n > 0 ? n - 1 : 0);
  // The integer part of the last output's position, plus the filter's reach on both sides. For n =
  // 1 and frac = 0 this is 2 * half_ frames.
  return int64_t(last >> 32) + 2 * half_;
}

void ResampleFilter::run(const float* in, int ch, uint64_t& pos, float* out, int n) const {
  const int taps = 2 * half_;
  for (int i = 0; i < n; ++i) {
    const uint32_t frac = static_cast<uint32_t>(pos);
    const float* x = in + (pos >> 32) * ch;
    // Phase row and the weight of the next row.
    const uint32_t p = frac >> 23;  // 9 bits: 512 phases
    // The low 23 bits, as a fraction in [0, 1), blend row p with row p + 1. For example, frac
    // 0x80000000 selects row 256 with t = 0.
    const float t = static_cast<float>(frac & 0x7FFFFF) * (1.0f / 8388608.0f);
    const float* a = &table_[size_t(p) * taps];
    const float* b = a + taps;
    if (ch == 1) {
      float s = 0;
      for (int k = 0; k < taps; ++k) s += x[k] * (a[k] + t * (b[k] - a[k]));
      out[i] = s;
    } else {
      float l = 0, r = 0;
      for (int k = 0; k < taps; ++k) {
        float c = a[k] + t * (b[k] - a[k]);
        l += x[2 * k] * c;
        r += x[2 * k + 1] * c;
      }
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
    pos += step_;
  }
}

std::vector<int16_t> resample_s16(const int16_t* in, uint64_t frames, int ch, int src_rate,
                                  int dst_rate) {
  if (src_rate == dst_rate) return std::vector<int16_t>(in, in + frames * ch);
  ResampleFilter f(src_rate, dst_rate);
  // Rounds up, so 1000 frames from 44100 to 48000 give 1089 outputs.
  uint64_t out_frames = (frames * dst_rate + src_rate - 1) / src_rate;
  std::vector<int16_t> out(out_frames * ch);
  constexpr int kChunk = 4096;
  std::vector<float> scratch, block(size_t(kChunk) * ch);
  uint64_t pos = 0;  // 32.32 input position of the next output frame
  for (uint64_t o = 0; o < out_frames; o += kChunk) {
    int n = static_cast<int>(std::min<uint64_t>(kChunk, out_frames - o));
    // The first input frame that the block's first output reads. Frames before 0 or past the end
    // stay zero in the scratch.
    int64_t first = int64_t(pos >> 32) - f.half() + 1;
    int64_t count = f.span(pos & 0xFFFFFFFFu, n);
    scratch.assign(size_t(count) * ch, 0.0f);
    for (int64_t k = 0; k < count; ++k) {
      int64_t src = first + k;
      if (src < 0 || src >= int64_t(frames)) continue;
      for (int c = 0; c < ch; ++c) scratch[k * ch + c] = in[src * ch + c];
    }
    uint64_t local = pos & 0xFFFFFFFFu;
    f.run(scratch.data(), ch, local, block.data(), n);
    // Keeps the whole-frame count and adds the frames that run advanced in its local position,
    // which starts with a zero integer part.
    pos = (pos & ~uint64_t(0xFFFFFFFF)) + local;
    for (int k = 0; k < n * ch; ++k)
      out[(o * ch) + k] =
          static_cast<int16_t>(std::lrint(std::clamp(block[k], -32768.0f, 32767.0f)));
  }
  return out;
}

}  // namespace zav::audio
