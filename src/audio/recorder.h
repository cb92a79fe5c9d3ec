// --audio-out: the mixer's output written to a wave file (48 kHz stereo
// 16-bit) while the program runs. The device thread only copies frames into
// a ring; a thread of the recorder's own writes them out and keeps the
// header's sizes current, so the file is whole even if the process dies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "slots.h"

namespace zav::audio {

class WavRecorder {
 public:
  static constexpr int kRate = kRecordRate;

  // Creates `host_path`; nullptr with a message in `error` when it cannot.
  // `lossless`: a full ring makes push wait for the writer instead of
  // dropping frames (for a device that mixes faster than real time).
  static std::unique_ptr<WavRecorder> create(const std::string& host_path, std::string& error,
                                             bool lossless = false);
  // Writes what is queued and completes the header.
  ~WavRecorder();

  // Device thread: queues stereo float frames; never blocks unless lossless.
  // Otherwise frames that find the ring full (the disk two seconds behind)
  // are dropped.
  void push(const float* stereo, int frames);

  uint64_t frames_written() const { return written_.load(); }
  uint64_t frames_dropped() const { return dropped_.load(); }

 private:
  static constexpr uint32_t kRingFrames = 1 << 17;  // 2.7 s

  WavRecorder() = default;
  void run();
  void drain();
  void write_header();

  int fd_ = -1;
  std::vector<int16_t> ring_;
  std::atomic<uint64_t> head_{0}, tail_{0};  // frames pushed, frames taken
  std::atomic<uint64_t> written_{0}, dropped_{0};
  bool failed_ = false;
  bool lossless_ = false;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool flush_ = false;  // a lossless push waits for room
  std::thread thread_;
};

}  // namespace zav::audio
