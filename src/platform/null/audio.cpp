// The clock devices without a sound card: one pulls at real-time pace, the
// stepped one when told the time has moved on.
#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zav::platform {
namespace {

class ClockDevice final : public AudioDevice {
 public:
  ClockDevice(int rate, AudioPull pull, void* user) : rate_(rate), pull_(pull), user_(user) {
    thread_ = std::thread([this] { run(); });
  }
  ~ClockDevice() override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int rate() const override { return rate_; }
  void pause(bool paused) override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      paused_ = paused;
    }
    wake_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void run() {
    const int block = rate_ / 100;
    std::vector<float> out(size_t(block) * 2);
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || !paused_; });
      if (quit_) return;
      // Frames are due by wall time since the (re)start; never more than a
      // second's worth at once after a stall.
      Clock::time_point start = Clock::now();
      int64_t pulled = 0;
      // Pulls run under the lock, so pause() returns only once none runs,
      // as SDL's does.
      while (!quit_ && !paused_) {
        int64_t due =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count() *
            rate_ / 1000000;
        if (due - pulled > rate_) pulled = due - rate_;
        while (pulled + block <= due) {
          pull_(user_, out.data(), block);
          pulled += block;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return quit_ || paused_; });
      }
    }
  }

  const int rate_;
  const AudioPull pull_;
  void* const user_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool paused_ = true, quit_ = false;
  std::thread thread_;
};

class SteppedDevice final : public SteppedAudio {
 public:
  SteppedDevice(int rate, AudioPull pull, void* user) : rate_(rate), pull_(pull), user_(user) {}
  int rate() const override { return rate_; }
  void pause(bool paused) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (paused_ && !paused) {  // frames are due from here on
      start_us_ = last_us_;
      pulled_ = 0;
    }
    paused_ = paused;
  }
  void advance_to(uint64_t us) override {
    std::lock_guard<std::mutex> lock(lock_);
    if (us <= last_us_) return;
    last_us_ = us;
    if (paused_) return;
    const int64_t due = int64_t((us - start_us_) * uint64_t(rate_) / 1000000);
    while (pulled_ < due) {
      int n = int(std::min<int64_t>(due - pulled_, kBlock));
      pull_(user_, out_, n);
      pulled_ += n;
    }
  }

 private:
  static constexpr int kBlock = 1024;
  const int rate_;
  const AudioPull pull_;
  void* const user_;
  std::mutex lock_;
  bool paused_ = true;
  uint64_t start_us_ = 0, last_us_ = 0;
  int64_t pulled_ = 0;
  float out_[kBlock * 2];
};

}  // namespace

std::unique_ptr<SteppedAudio> open_stepped_audio(int rate, AudioPull pull, void* user) {
  return std::make_unique<SteppedDevice>(rate, pull, user);
}

std::unique_ptr<AudioDevice> open_clock_audio(int rate, AudioPull pull, void* user) {
  return std::make_unique<ClockDevice>(rate, pull, user);
}

}  // namespace zav::platform
