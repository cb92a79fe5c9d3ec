// Helpers of the sound tests: wave files made in memory, a scratch folder
// for the command-line tools that make and check fixtures (sox, oggenc,
// oggdec), and signal measurements.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wave.h"

namespace zav::test {

inline void put_u16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
inline void put_u32(std::vector<uint8_t>& b, uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
inline void put_id(std::vector<uint8_t>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// A PCM wave file around `data`.
inline std::vector<uint8_t> pcm_wave(int channels, int rate, int bits,
                                     const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b;
  put_id(b, "RIFF");
  put_u32(b, 36 + static_cast<uint32_t>(data.size()));
  put_id(b, "WAVE");
  put_id(b, "fmt ");
  put_u32(b, 16);
  put_u16(b, 1);
  put_u16(b, channels);
  put_u32(b, rate);
  put_u32(b, rate * channels * bits / 8);
  put_u16(b, channels * bits / 8);
  put_u16(b, bits);
  put_id(b, "data");
  put_u32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline std::vector<uint8_t> s16_bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  for (size_t i = 0; i < s.size(); ++i) {
    b[2 * i] = s[i] & 0xFF;
    b[2 * i + 1] = (s[i] >> 8) & 0xFF;
  }
  return b;
}

// `frames` frames of a sine of `hz` at `amp` (all channels alike).
inline std::vector<int16_t> sine(int frames, int channels, int rate, double hz, double amp) {
  std::vector<int16_t> s(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      s[size_t(i) * channels + c] =
          static_cast<int16_t>(std::lrint(amp * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// Deterministic noise in [-amp, amp].
inline std::vector<int16_t> noise(int count, int amp, uint32_t seed = 1) {
  std::vector<int16_t> s(count);
  for (int16_t& v : s) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(int(seed >> 16) % (2 * amp + 1) - amp);
  }
  return s;
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// The 16-bit samples of a PCM wave file written by a tool (its data chunk).
inline std::vector<int16_t> wave_samples(const std::vector<uint8_t>& file) {
  audio::WaveInfo w;
  if (!audio::parse_wave(file.data(), file.size(), w) || w.bits != 16) return {};
  std::vector<int16_t> s(w.data_size / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(file[w.data_offset + 2 * i] | file[w.data_offset + 2 * i + 1] << 8);
  return s;
}

// A folder of its own for tool output, removed at the end.
struct ToolDir {
  std::filesystem::path dir;
  ToolDir() {
    char tmpl[] = "/tmp/zav-audio-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  }
  ~ToolDir() { std::filesystem::remove_all(dir); }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

// Runs a shell command; false (with the command in the failure) on a
// non-zero exit.
inline bool run_tool(const std::string& command) {
  int rc = std::system((command + " 2>/dev/null").c_str());
  EXPECT_EQ(rc, 0) << command << " (install sox and vorbis-tools: tools/install-deps.sh)";
  return rc == 0;
}

// Root mean square of a channel of interleaved floats.
inline double rms(const float* x, int frames, int stride, int channel = 0) {
  double sum = 0;
  for (int i = 0; i < frames; ++i) sum += double(x[i * stride + channel]) * x[i * stride + channel];
  return std::sqrt(sum / std::max(frames, 1));
}

}  // namespace zav::test
