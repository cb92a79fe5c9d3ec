// The mixer pulled offline: samples pass unchanged at its own rate, loops
// join without a seam, non-looping voices stop at their end, gains scale,
// and rate conversion keeps what lies below the lower Nyquist rate and
// removes what lies above it. Last, the control side racing a pulling
// device (run under the thread sanitizer too).
#include "audio/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio_fixture.h"

namespace zav::test {
namespace {

using audio::Mixer;
using audio::VoiceBuffer;

std::unique_ptr<VoiceBuffer> buffer_of(const std::vector<int16_t>& s, int channels, int rate) {
  auto b = VoiceBuffer::make(channels, 16, rate, static_cast<uint32_t>(s.size() / channels));
  std::memcpy(b->bytes.get(), s.data(), s.size() * 2);
  return b;
}

// Pulls `frames` in uneven pieces, as a device would.
std::vector<float> pull(Mixer& m, int frames) {
  std::vector<float> out(size_t(frames) * 2);
  static const int kPieces[] = {1, 511, 256, 37, 1024, 300};
  int done = 0;
  for (int k = 0; done < frames; ++k) {
    int n = std::min(kPieces[k % 6], frames - done);
    m.pull(out.data() + 2 * done, n);
    done += n;
  }
  return out;
}

std::vector<int16_t> as_s16(const std::vector<float>& x) {
  std::vector<int16_t> s(x.size());
  for (size_t i = 0; i < x.size(); ++i) s[i] = static_cast<int16_t>(std::lrint(x[i]));
  return s;
}

// Channel c of interleaved stereo.
std::vector<int16_t> channel(const std::vector<int16_t>& s, int c) {
  std::vector<int16_t> out;
  for (size_t i = c; i < s.size(); i += 2) out.push_back(s[i]);
  return out;
}

TEST(Mixer, PassesSamplesUnchangedAtItsOwnRate) {
  Mixer m(48000);
  std::vector<int16_t> stereo = noise(2 * 3000, 32767, 7);
  std::vector<int16_t> mono = noise(2000, 32767, 9);
  m.attach(0, buffer_of(stereo, 2, 48000));
  m.attach(5, buffer_of(mono, 1, 48000));
  m.play(0, false);
  std::vector<int16_t> out = as_s16(pull(m, 3000));
  EXPECT_EQ(out, stereo);

  m.stop(0);
  m.play(5, false);
  out = as_s16(pull(m, 2000));
  EXPECT_EQ(channel(out, 0), mono);
  EXPECT_EQ(channel(out, 1), mono);
}

TEST(Mixer, LoopsWithoutSeamAndStopsAtTheEnd) {
  Mixer m(44100);
  std::vector<int16_t> s = noise(2 * 700, 20000, 3);
  m.attach(1, buffer_of(s, 2, 44100));
  m.play(1, true);
  std::vector<int16_t> out = as_s16(pull(m, 2000));
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(out[2 * i], s[2 * (i % 700)]) << i;
    ASSERT_EQ(out[2 * i + 1], s[2 * (i % 700) + 1]) << i;
  }
  EXPECT_TRUE(m.playing(1));
  EXPECT_EQ(m.cursor(1), 2000u % 700);

  // Once: the rest after the end is silence and the voice stops.
  m.set_cursor(1, 600);
  m.play(1, false);
  out = as_s16(pull(m, 300));
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 200),
            std::vector<int16_t>(s.begin() + 1200, s.end()));
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 200, out.end()), std::vector<int16_t>(400, 0));
  EXPECT_FALSE(m.playing(1));
  EXPECT_EQ(m.cursor(1), 0u);
}

TEST(Mixer, GainsScaleEachSideAndVoicesAdd) {
  Mixer m(48000);
  std::vector<int16_t> a(2000, 1000), b(1000, -400);
  m.attach(0, buffer_of(a, 2, 48000));
  m.attach(63, buffer_of(b, 1, 48000));
  m.set_gain(0, 0.5f, 0.25f);
  m.play(0, true);
  m.play(63, true);
  std::vector<float> out = pull(m, 1000);
  EXPECT_FLOAT_EQ(out[2 * 999], 500 - 400);
  EXPECT_FLOAT_EQ(out[2 * 999 + 1], 250 - 400);
  // A change of gain while playing glides over one block, then holds.
  m.set_gain(63, 0, 0);
  out = pull(m, 1000);
  EXPECT_GT(out[2 * 10], 500 - 400);
  EXPECT_FLOAT_EQ(out[2 * 999], 500);
  // Muted: everything goes on, silently.
  m.set_muted(true);
  uint32_t before = m.cursor(0);
  out = pull(m, 100);
  EXPECT_EQ(out, std::vector<float>(200, 0.0f));
  EXPECT_EQ(m.cursor(0), (before + 100) % 1000);
}

// Peak amplitude of a sine fitted at `hz` (quadrature correlation).
double tone_level(const std::vector<int16_t>& s, int ch, int c, int rate, double hz, size_t from) {
  double re = 0, im = 0;
  size_t n = s.size() / ch - from;
  for (size_t i = 0; i < n; ++i) {
    double x = s[(from + i) * ch + c];
    re += x * std::cos(2 * M_PI * hz * i / rate);
    im += x * std::sin(2 * M_PI * hz * i / rate);
  }
  return 2 * std::sqrt(re * re + im * im) / n;
}

TEST(Resampler, KeepsThePassbandAndRemovesWhatWouldAlias) {
  // Up: a 1 kHz tone at 22050 Hz comes out at 48 kHz at its level, with
  // little else.
  std::vector<int16_t> up_in = sine(22050, 1, 22050, 1000, 20000);
  std::vector<int16_t> up = audio::resample_s16(up_in.data(), 22050, 1, 22050, 48000);
  ASSERT_EQ(up.size(), 48000u);
  EXPECT_NEAR(tone_level(up, 1, 0, 48000, 1000, 1000), 20000, 20000 * 0.01);
  double err = 0;
  for (int i = 1000; i < 47000; ++i) {
    double phase = 2 * M_PI * 1000 * i / 48000.0;
    double ideal = 20000 * std::sin(phase);
    err += (up[i] - ideal) * (up[i] - ideal);
  }
  EXPECT_LT(std::sqrt(err / 46000), 20000 * 1e-3);  // below -60 dB

  // Down: 15 kHz cannot exist at 22050 Hz; 5 kHz passes.
  std::vector<int16_t> high = sine(48000, 2, 48000, 15000, 20000);
  std::vector<int16_t> low = sine(48000, 2, 48000, 5000, 20000);
  std::vector<int16_t> high_out = audio::resample_s16(high.data(), 48000, 2, 48000, 22050);
  std::vector<int16_t> low_out = audio::resample_s16(low.data(), 48000, 2, 48000, 22050);
  std::vector<float> hf(high_out.begin(), high_out.end());
  EXPECT_LT(rms(hf.data() + 2000, 18000, 2, 1), 20000 * 1e-3);
  EXPECT_NEAR(tone_level(low_out, 2, 1, 22050, 5000, 1000), 20000, 20000 * 0.02);
}

TEST(Resampler, VoicesAtOtherRatesMatchTheOfflineConversion) {
  // A looping-free voice at 22050 Hz resampled in the pull gives what the
  // whole-sound conversion gives, block boundaries notwithstanding.
  Mixer m(48000);
  std::vector<int16_t> s = noise(2 * 5000, 16000, 11);
  m.attach(2, buffer_of(s, 2, 22050));
  m.play(2, false);
  std::vector<int16_t> out = as_s16(pull(m, 11000));
  std::vector<int16_t> offline = audio::resample_s16(s.data(), 5000, 2, 22050, 48000);
  ASSERT_LE(offline.size(), out.size());
  for (size_t i = 0; i + 200 < offline.size(); ++i) ASSERT_NEAR(out[i], offline[i], 1) << i;
  EXPECT_FALSE(m.playing(2));
}

// Mostly for the thread sanitizer; what a pull hands out meanwhile must
// still be sound: finite, no louder than every voice at once, and silence
// once every voice is gone.
TEST(Mixer, ControlSideRacesAPullingDevice) {
  Mixer m(48000);
  std::atomic<bool> done{false};
  bool finite = true;
  float peak = 0;
  std::thread device([&] {
    std::vector<float> out(2 * 128);
    do {
      m.pull(out.data(), 128);
      for (float x : out) {
        finite = finite && std::isfinite(x);
        peak = std::max(peak, std::fabs(x));
      }
    } while (!done.load());
  });
  std::vector<int16_t> s = noise(2 * 4000, 8000, 5);
  for (int round = 0; round < 200; ++round) {
    int v = round % audio::kVoices;
    m.attach(v, buffer_of(s, 2, round % 2 ? 48000 : 44100));
    m.set_gain(v, 0.5f, 0.5f);
    m.play(v, round % 3 == 0);
    m.set_cursor(v, 100);
    if (round % 4 == 0) m.detach(v);
    if (round % 5 == 0) m.set_effects(v, std::make_unique<audio::EffectChain>());
    m.stop((v + 7) % audio::kVoices);
  }
  done.store(true);
  device.join();
  EXPECT_TRUE(finite);
  // Each voice is at most 8000 at half gain; a resampled one may overshoot
  // that a little.
  EXPECT_LE(peak, audio::kVoices * 4000 * 1.5f);
  EXPECT_GT(m.frames_mixed(), 0u);
  for (int v = 0; v < audio::kVoices; ++v) m.detach(v);
  for (int v = 0; v < audio::kVoices; ++v) EXPECT_FALSE(m.playing(v)) << v;
  for (float x : pull(m, 1000)) ASSERT_EQ(x, 0.0f);
}

}  // namespace
}  // namespace zav::test
