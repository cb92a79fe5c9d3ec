// The clock device pulls at the pace of the wall clock, in whole blocks,
// and not at all while paused; the stepped one pulls the frames of the time
// it is told has passed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/audio.h"

namespace zav::test {
namespace {

std::atomic<int64_t> g_frames{0};

void count(void*, float* out, int frames) {
  out[0] = 0;
  g_frames.fetch_add(frames);
}

TEST(ClockDevice, PullsInRealTimeAndStopsWhilePaused) {
  using Clock = std::chrono::steady_clock;
  g_frames.store(0);
  auto device = platform::open_clock_audio(48000, count, nullptr);
  EXPECT_EQ(device->rate(), 48000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g_frames.load(), 0) << "opens paused";

  // It keeps pulling until 0.3 s are due (a busy machine only delays that),
  // and never runs ahead of the wall clock.
  Clock::time_point start = Clock::now();
  device->pause(false);
  Clock::time_point give_up = start + std::chrono::seconds(20);
  while (g_frames.load() < 14400 && Clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  device->pause(true);
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  int64_t frames = g_frames.load();
  EXPECT_GE(frames, 14400);
  EXPECT_EQ(frames % 480, 0) << "10 ms blocks";
  EXPECT_LE(frames, elapsed * 48000 + 480) << "due frames by wall time, give or take a block";

  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g_frames.load(), frames);
  device.reset();
  EXPECT_EQ(g_frames.load(), frames);
}

// Each step: pause or resume, then the time it is told; the frames pulled
// so far afterwards (48 a millisecond at 48 kHz, counted from the resume).
TEST(SteppedDevice, PullsTheFramesOfTheTimeGivenAndNoneWhilePaused) {
  struct Step {
    int pause;  // 1 pause, 0 resume, -1 neither
    uint64_t us;
    int64_t frames;
  } steps[] = {
      {-1, 5000, 0},         // opens paused
      {0, 5000, 0},          // resumed at 5 ms
      {-1, 6000, 48},        //
      {-1, 6000, 48},        // the same time again
      {-1, 5500, 48},        // never backwards
      {-1, 6010, 48},        // 48.48 frames due: whole frames only
      {-1, 6021, 49},        //
      {-1, 1006000, 48048},  // a long step, in blocks
      {1, 2000000, 48048},   // paused
      {0, 2001000, 48096},   // resumed at 2 s: a millisecond since
  };
  g_frames.store(0);
  auto device = platform::open_stepped_audio(48000, count, nullptr);
  EXPECT_EQ(device->rate(), 48000);
  for (const Step& s : steps) {
    if (s.pause >= 0) device->pause(s.pause == 1);
    device->advance_to(s.us);
    EXPECT_EQ(g_frames.load(), s.frames) << s.us;
  }
}

// The SDL device on SDL's dummy driver (no sound card needed): it opens at
// the rate asked for, pulls through the callback, and stops when closed.
TEST(SdlDevice, OpensAtTheRateAskedAndPulls) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  g_frames.store(0);
  std::string error;
  auto device = platform::open_sdl_audio(44100, count, nullptr, error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_EQ(device->rate(), 44100);
  device->pause(false);
  for (int i = 0; i < 200 && g_frames.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(g_frames.load(), 0);
  device.reset();
  int64_t frames = g_frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g_frames.load(), frames);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace zav::test
