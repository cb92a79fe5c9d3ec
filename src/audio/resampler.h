// Band-limited rate conversion: a windowed-sinc (Kaiser) low-pass sampled
// at 512 phases between input samples, with linear interpolation between
// neighbouring phases. The cut-off follows the lower of the two rates, so
// downsampling does not alias. Filters are built on the control side; using
// one touches no memory but the caller's.
#pragma once

#include <cstdint>
#include <vector>

namespace zav::audio {

class ResampleFilter {
 public:
  ResampleFilter(int src_rate, int dst_rate);

  int src_rate() const { return src_rate_; }
  int dst_rate() const { return dst_rate_; }
  // Taps on each side of the output position: output at input position
  // i + f reads inputs i - half() + 1 ... i + half().
  int half() const { return half_; }
  // Input frames advanced per output frame, 32.32 fixed point.
  uint64_t step() const { return step_; }

  // Produces `n` output frames of `ch` interleaved channels. `in` holds the
  // input frames from (floor(pos) - half() + 1) on, enough of them to cover
  // the block; `pos` is the position of the first output frame relative to
  // floor(pos), 32.32 fixed point with a zero integer part on entry, and is
  // advanced past the block on return (its integer part then says how many
  // input frames the block consumed).
  void run(const float* in, int ch, uint64_t& pos, float* out, int n) const;

  // Input frames a block of `n` outputs starting at fraction `frac` spans,
  // filter reach included.
  int64_t span(uint64_t frac, int n) const;
  // The most input frames any block of `n` outputs spans for these rates,
  // without building the filter.
  static int64_t max_span(int src_rate, int dst_rate, int n);

 private:
  static constexpr int kPhases = 512;
  int src_rate_, dst_rate_;
  int half_;
  uint64_t step_;
  std::vector<float> table_;  // (kPhases + 1) rows of 2 * half_ taps
};

// Converts a whole 16-bit sound (interleaved `ch` channels) to `dst_rate`;
// inputs outside the sound count as silence.
std::vector<int16_t> resample_s16(const int16_t* in, uint64_t frames, int ch, int src_rate,
                                  int dst_rate);

}  // namespace zav::audio
