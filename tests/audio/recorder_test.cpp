// The --audio-out file writer: a lossless recording (the fixed clock's
// device mixes far faster than real time) keeps every frame, in order,
// however far ahead of the disk the pushes run.
#include "audio/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zav::test {
namespace {

float sample(int64_t frame, int channel) {
  return static_cast<float>((frame * 7 + channel * 3) % 20000 - 10000);
}

TEST(WavRecorder, ALosslessRecordingKeepsEveryFrameOfAPushFarAheadOfTheDisk) {
  std::string path = "/tmp/zav-recorder-" + std::to_string(getpid()) + ".wav";
  constexpr int64_t kFrames = 48000 * 10;  // several rings' worth
  constexpr int kBlock = 1024;
  {
    std::string error;
    auto recorder = audio::WavRecorder::create(path, error, true);
    ASSERT_NE(recorder, nullptr) << error;
    std::vector<float> block(kBlock * 2);
    for (int64_t at = 0; at < kFrames; at += kBlock) {
      int n = static_cast<int>(std::min<int64_t>(kBlock, kFrames - at));
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 2; ++c) block[2 * i + c] = sample(at + i, c);
      recorder->push(block.data(), n);
    }
    EXPECT_EQ(recorder->frames_dropped(), 0u);
  }
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), {});
  unlink(path.c_str());
  ASSERT_EQ(file.size(), 44 + size_t(kFrames) * 4);
  uint32_t data;
  std::memcpy(&data, file.data() + 40, 4);
  EXPECT_EQ(data, uint32_t(kFrames) * 4);
  int wrong = 0;
  for (int64_t f = 0; f < kFrames; ++f)
    for (int c = 0; c < 2; ++c) {
      int16_t v;
      std::memcpy(&v, file.data() + 44 + f * 4 + c * 2, 2);
      wrong += v != static_cast<int16_t>(sample(f, c));
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zav::test
