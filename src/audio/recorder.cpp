/*
 * Records the device's stereo output to a 16-bit WAV file. push, on the pulling thread, converts
 * float frames into a ring whose head and tail counters only grow. A writer thread drains the ring
 * every kWritePeriod or on request, then rewrites the header so the file states the length written
 * so far. Without lossless_, frames that find no room are dropped and counted; with it, push waits
 * for the writer. The destructor stops the thread and writes what is left.
 */
#include "recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "files/atomic_file.h"

namespace zav::audio {
namespace {

constexpr int kHeaderBytes = 44;
constexpr auto kWritePeriod = std::chrono::milliseconds(100);

void put16(uint8_t* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

}  // namespace

std::unique_ptr<WavRecorder> WavRecorder::create(const std::string& host_path, std::string& error,
                                                 bool lossless) {
  std::unique_ptr<WavRecorder> r(new WavRecorder);
  r->lossless_ = lossless;
  r->fd_ = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (r->fd_ < 0) {
    error = "cannot create " + host_path + ": " + std::strerror(errno);
    return nullptr;
  }
  r->ring_.resize(size_t(kRingFrames) * 2);
  r->write_header();
  ::lseek(r->fd_, kHeaderBytes, SEEK_SET);
  r->thread_ = std::thread([p = r.get()] { p->run(); });
  return r;
}

WavRecorder::~WavRecorder() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  if (fd_ >= 0) {
    drain();
    write_header();
    ::close(fd_);
  }
}

void WavRecorder::push(const float* stereo, int frames) {
  uint64_t head = head_.load(std::memory_order_relaxed);
  // Capacity minus the frames not yet drained; the 64-bit counters are reduced modulo kRingFrames
  // only to index the ring.
  uint64_t room = kRingFrames - (head - tail_.load(std::memory_order_acquire));
  // The writer frees room even after a failed write (it drops what it cannot write).
  while (lossless_ && room < uint64_t(frames)) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      flush_ = true;
    }
    wake_.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    room = kRingFrames - (head - tail_.load(std::memory_order_acquire));
  }
  uint64_t n = std::min<uint64_t>(frames, room);
  for (uint64_t i = 0; i < n; ++i) {
    size_t at = size_t((head + i) % kRingFrames) * 2;
    // Rounded and clamped to 16 bits: 40000.0 becomes 32767.
    for (int c = 0; c < 2; ++c)
      ring_[at + c] =
          static_cast<int16_t>(std::lrint(std::clamp(stereo[2 * i + c], -32768.0f, 32767.0f)));
  }
  head_.store(head + n, std::memory_order_release);
  if (n < uint64_t(frames)) dropped_.fetch_add(frames - n, std::memory_order_relaxed);
}

void WavRecorder::run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!quit_) {
    wake_.wait_for(lock, kWritePeriod, [this] { return quit_ || flush_; });
    // The lock is released while writing, so push can still set flush_.
    flush_ = false;
    lock.unlock();
    drain();
    write_header();
    lock.lock();
  }
}

// Writes every queued frame (little-endian, as the ring holds them on x86).
void WavRecorder::drain() {
  uint64_t tail = tail_.load(std::memory_order_relaxed);
  uint64_t head = head_.load(std::memory_order_acquire);
  while (tail < head) {
    size_t at = size_t(tail % kRingFrames);
    // One piece up to the ring's end, then the wrapped rest on the next pass.
    size_t n = static_cast<size_t>(std::min<uint64_t>(head - tail, kRingFrames - at));
    // After a failed write the frames are still consumed, so push keeps finding room; written_
    // counts only what reached the file.
    if (!failed_ && !files::write_all(fd_, &ring_[at * 2], n * 4)) failed_ = true;
    if (!failed_) written_.fetch_add(n);
    tail += n;
    tail_.store(tail, std::memory_order_release);
  }
}

void WavRecorder::write_header() {
  // Capped so that 36 plus the data size fits in 32 bits; each frame is 4 bytes, two 16-bit
  // channels.
  uint64_t frames = std::min<uint64_t>(written_.load(), (0xFFFFFFFFu - kHeaderBytes) / 4);
  uint32_t data = static_cast<uint32_t>(frames * 4);
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);
  put32(h + 24, kRate);
  put32(h + 28, kRate * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
  if (::pwrite(fd_, h, kHeaderBytes, 0) != kHeaderBytes) failed_ = true;
}

}  // namespace zav::audio
