// Each effect against the property that defines it: where an echo's repeats
// fall and how loud, the delay a chorus or flanger sweeps, a compressor's
// steady gain above and below its threshold, the harmonics distortion adds,
// gargle's gating, the equaliser's gain at its centre, the reverb's decay
// time; and which parameter blocks are taken.
#include "audio/effects.h"

#include <cstring>

#include "audio_fixture.h"

namespace zav::test {
namespace {

using namespace zav::audio;

constexpr int kRate = 48000;

// A parameter block from its values (floats, or integers where `ints` says).
std::vector<uint8_t> block(std::initializer_list<double> values,
                           std::initializer_list<int> ints = {}) {
  std::vector<uint8_t> b;
  int i = 0;
  for (double v : values) {
    uint8_t word[4];
    bool integer = std::find(ints.begin(), ints.end(), i) != ints.end();
    if (integer) {
      int32_t n = static_cast<int32_t>(v);
      std::memcpy(word, &n, 4);
    } else {
      float f = static_cast<float>(v);
      std::memcpy(word, &f, 4);
    }
    b.insert(b.end(), word, word + 4);
    ++i;
  }
  return b;
}

std::vector<float> run(EffectKind kind, const std::vector<uint8_t>& b, std::vector<float> x,
                       int ch = 1) {
  auto e = make_effect(kind, b.empty() ? nullptr : b.data(), kRate, ch);
  // In uneven blocks, as the mixer calls it.
  int frames = static_cast<int>(x.size()) / ch;
  for (int done = 0, k = 0; done < frames; ++k) {
    int n = std::min(frames - done, 100 + 77 * (k % 5));
    e->process(x.data() + done * ch, n);
    done += n;
  }
  return x;
}

std::vector<float> impulse(int frames, int ch = 1, int at_channel = 0) {
  std::vector<float> x(size_t(frames) * ch, 0.0f);
  x[at_channel] = 10000;
  return x;
}

std::vector<float> tone(int frames, double hz, double amp, int ch = 1) {
  std::vector<float> x(size_t(frames) * ch);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < ch; ++c)
      x[size_t(i) * ch + c] = static_cast<float>(amp * std::sin(2 * M_PI * hz * i / kRate));
  return x;
}

// Amplitude of the `hz` component of channel 0 over [from, to).
double level(const std::vector<float>& x, double hz, int from, int to, int ch = 1) {
  double re = 0, im = 0;
  for (int i = from; i < to; ++i) {
    re += x[size_t(i) * ch] * std::cos(2 * M_PI * hz * i / kRate);
    im += x[size_t(i) * ch] * std::sin(2 * M_PI * hz * i / kRate);
  }
  return 2 * std::sqrt(re * re + im * im) / (to - from);
}

double db(double ratio) { return 20 * std::log10(ratio); }

TEST(Effects, EchoRepeatsAtItsDelayScaledByFeedback) {
  // 40% wet, 50% feedback, 10 ms.
  std::vector<float> y = run(kEcho, block({40, 50, 10, 10, 0}, {4}), impulse(2000));
  EXPECT_FLOAT_EQ(y[0], 6000);
  EXPECT_FLOAT_EQ(y[480], 4000);
  EXPECT_FLOAT_EQ(y[960], 2000);
  EXPECT_FLOAT_EQ(y[1440], 1000);
  EXPECT_FLOAT_EQ(y[479] + y[481] + y[700], 0);

  // Stereo with pan delay: the repeats cross to the other side.
  std::vector<float> s = run(kEcho, block({100, 50, 5, 15, 1}, {4}), impulse(3000, 2, 0), 2);
  EXPECT_FLOAT_EQ(s[2 * 240], 10000);             // left after 5 ms
  EXPECT_FLOAT_EQ(s[2 * (240 + 720) + 1], 5000);  // then right 15 ms later
  EXPECT_FLOAT_EQ(s[2 * 480], 0);
}

TEST(Effects, ChorusAndFlangerDelayAndSweep) {
  // Depth 0: a fixed 10 ms delay with 25% feedback.
  std::vector<float> y = run(kChorus, block({50, 0, 25, 0, 1, 10, 2}, {4, 6}), impulse(2000));
  EXPECT_NEAR(y[0], 5000, 1e-3);
  EXPECT_NEAR(y[480], 5000, 1e-3);
  EXPECT_NEAR(y[960], 1250, 1e-3);

  // Flanger, 2 ms, depth 50%, 10 Hz, all wet: an impulse every 1000 frames
  // comes out between 1 and 3 ms later, across the whole range.
  std::vector<float> x(48000, 0.0f);
  for (size_t i = 0; i < x.size(); i += 1000) x[i] = 10000;
  std::vector<float> f = run(kFlanger, block({100, 50, 0, 10, 0, 2, 2}, {4, 6}), x);
  double lo = 1e9, hi = 0;
  for (size_t i = 0; i + 1000 <= f.size(); i += 1000) {
    // The delay is where the energy's centre falls.
    double sum = 0, moment = 0;
    for (int k = 0; k < 200; ++k) {
      sum += f[i + k];
      moment += f[i + k] * k;
    }
    double d = moment / sum;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_NEAR(lo, 48, 3);
  EXPECT_NEAR(hi, 144, 3);
}

TEST(Effects, CompressorSteadyGainFollowsThresholdAndRatio) {
  struct Case {
    double in_db, gain, threshold, ratio, out_db;
  } cases[] = {
      {-6, 0, -20, 4, -20 + 14 / 4.0},  // above the threshold: 14 dB over become 3.5
      {-6, 0, -20, 1, -6},              // ratio 1 changes nothing
      {-30, 0, -20, 4, -30},            // below the threshold: untouched
      {-30, 6, -20, 4, -24},            // makeup gain
      {0, 0, -40, 100, -40 + 40 / 100.0},
  };
  for (const Case& c : cases) {
    double amp = 32768 * std::pow(10, c.in_db / 20);
    std::vector<float> y =
        run(kCompressor, block({c.gain, 1, 50, c.threshold, c.ratio, 0}), tone(48000, 1000, amp));
    double out = db(level(y, 1000, 24000, 48000) / 32768);
    EXPECT_NEAR(out, c.out_db, 0.5)
        << c.in_db << " dB in, threshold " << c.threshold << ", ratio " << c.ratio;
  }
}

TEST(Effects, DistortionAddsOddHarmonicsWithTheEdge) {
  // Post EQ wide around 2 kHz so the third harmonic of 700 Hz passes.
  auto third_vs_first = [](double edge) {
    std::vector<float> y =
        run(kDistortion, block({0, edge, 2100, 8000, 8000}), tone(24000, 700, 30000));
    return level(y, 2100, 4800, 24000) / level(y, 700, 4800, 24000);
  };
  EXPECT_LT(third_vs_first(0), 0.01);
  EXPECT_GT(third_vs_first(80), 0.2);
  // The gain sets the level: -20 dB below the 0 dB run.
  std::vector<float> a =
      run(kDistortion, block({0, 50, 2400, 8000, 8000}), tone(24000, 1000, 10000));
  std::vector<float> b =
      run(kDistortion, block({-20, 50, 2400, 8000, 8000}), tone(24000, 1000, 10000));
  EXPECT_NEAR(db(level(b, 1000, 4800, 24000) / level(a, 1000, 4800, 24000)), -20, 0.01);
}

TEST(Effects, GargleGatesAtItsRate) {
  // Square at 100 Hz: 240 frames through, 240 silent.
  std::vector<float> dc(4800, 1000.0f);
  std::vector<uint8_t> square(8), triangle(8);
  uint32_t sq[2] = {100, 1}, tri[2] = {100, 0};
  std::memcpy(square.data(), sq, 8);
  std::memcpy(triangle.data(), tri, 8);
  std::vector<float> y = run(kGargle, square, dc);
  for (int i = 0; i < 4800; ++i) ASSERT_FLOAT_EQ(y[i], (i % 480) < 240 ? 1000 : 0) << i;
  // Triangle: rises to full at half the period, falls back to 0.
  std::vector<float> t = run(kGargle, triangle, dc);
  EXPECT_FLOAT_EQ(t[0], 0);
  EXPECT_FLOAT_EQ(t[120], 500);
  EXPECT_FLOAT_EQ(t[240], 1000);
  EXPECT_FLOAT_EQ(t[360], 500);
}

TEST(Effects, EqualiserGainAtItsCentre) {
  struct Case {
    double centre, semitones, gain, probe, expect_db;
  } cases[] = {
      {1000, 12, 12, 1000, 12}, {1000, 12, -15, 1000, -15}, {4000, 3, 9, 4000, 9},
      {1000, 1, 15, 100, 0},    {8000, 12, 0, 8000, 0},
  };
  for (const Case& c : cases) {
    std::vector<float> y =
        run(kParamEq, block({c.centre, c.semitones, c.gain}), tone(48000, c.probe, 1000));
    EXPECT_NEAR(db(level(y, c.probe, 24000, 48000) / 1000), c.expect_db, 0.1)
        << c.centre << " " << c.gain;
  }
}

TEST(Effects, ReverbDecaysSixtyDecibelsInItsTime) {
  for (double t60 : {300.0, 1200.0}) {
    std::vector<float> y =
        run(kReverb, block({0, 0, t60, 0.5}), impulse(int(kRate * t60 / 1000 * 1.5)));
    // Energy of 20 ms windows from 100 ms on; the fitted slope gives the time.
    const int w = kRate / 50;
    std::vector<double> t, e;
    for (int start = kRate / 10; start + w <= int(y.size()) * 2 / 3; start += w) {
      double sum = 0;
      for (int i = start; i < start + w; ++i) sum += double(y[i]) * y[i];
      t.push_back(double(start) / kRate);
      e.push_back(10 * std::log10(sum));
    }
    double mt = 0, me = 0, stt = 0, ste = 0;
    for (size_t i = 0; i < t.size(); ++i) mt += t[i], me += e[i];
    mt /= t.size(), me /= t.size();
    for (size_t i = 0; i < t.size(); ++i)
      stt += (t[i] - mt) * (t[i] - mt), ste += (t[i] - mt) * (e[i] - me);
    double slope = ste / stt;  // dB per second
    EXPECT_NEAR(-60 / slope * 1000, t60, t60 * 0.15) << t60;
  }
  // The mix: -96 dB leaves (nearly) the dry signal alone.
  std::vector<float> dry = run(kReverb, block({0, -96, 1000, 0.5}), impulse(9600));
  EXPECT_FLOAT_EQ(dry[0], 10000);
  double tail = 0;
  for (int i = 1; i < 9600; ++i) tail = std::max<double>(tail, std::abs(dry[i]));
  EXPECT_LT(tail, 1);
}

TEST(Effects, BlocksOutOfRangeLeaveDefaultsFromThereOn) {
  struct Case {
    EffectKind kind;
    std::vector<uint8_t> b;
    bool valid;
  } cases[] = {
      {kEcho, block({50, 50, 500, 500, 0}, {4}), true},
      {kEcho, block({50, 50, 0.5, 500, 0}, {4}), false},  // delay below 1 ms
      {kEcho, block({50, 50, 500, 500, 2}, {4}), false},
      {kChorus, block({50, 10, 25, 1.1, 1, 16, 5}, {4, 6}), false},  // phase 5
      {kParamEq, block({70, 12, 0}), false},
      {kParamEq, block({std::nan(""), 12, 0}), false},
      {kReverb, block({0, 0, 1000, 1.0}), false},
      {kCompressor, block({0, 10, 200, -20, 0.5, 4}), false},
      {kDistortion, block({-18, 15, 2400, 2400, 8000}), true},
  };
  for (const Case& c : cases) EXPECT_EQ(effect_block_valid(c.kind, c.b.data()), c.valid) << c.kind;

  // Echo's block is bad: it and the equaliser after it run on defaults
  // (the equaliser's default gain is 0 dB, the echo's delay 500 ms).
  EffectBlocks blocks;
  std::vector<uint8_t> echo = block({100, 0, 0.5, 0.5, 0}, {4}), eq = block({1000, 12, 12});
  std::memcpy(blocks.bytes[kEcho], echo.data(), echo.size());
  std::memcpy(blocks.bytes[kParamEq], eq.data(), eq.size());
  auto chain = make_effect_chain((1u << kEcho) | (1u << kParamEq), blocks, kRate, 1);
  ASSERT_EQ(chain->effects.size(), 2u);
  std::vector<float> x = impulse(30000);
  for (auto& e : chain->effects) e->process(x.data(), 30000);
  EXPECT_NEAR(x[24000], 5000, 1);
}

}  // namespace
}  // namespace zav::test
