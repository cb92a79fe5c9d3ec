// RIFF wave files: the chunk walk that finds the format and the data, for
// PCM (format tag 1) and Microsoft ADPCM (format tag 2). Everything is
// bounded by the bytes present: a chunk that claims more than the file holds
// is cut at the file's end, and a header that cannot be played is refused.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zav::audio {

constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveAdpcm = 2;

// The most coefficient pairs an ADPCM format chunk may carry that we keep.
constexpr int kMaxAdpcmCoefs = 256;

struct WaveInfo {
  uint16_t tag = 0;  // kWavePcm or kWaveAdpcm
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t avg_bytes_per_second = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  // ADPCM: samples per channel in one block, and the predictor pairs.
  uint16_t samples_per_block = 0;
  uint16_t coef_count = 0;
  int16_t coefs[kMaxAdpcmCoefs][2] = {};
  // The `data` chunk within the file's bytes.
  size_t data_offset = 0;
  size_t data_size = 0;
};

// Walks a RIFF WAVE file held in memory. False when it is no RIFF WAVE file,
// lacks a `fmt ` or `data` chunk, or its format is neither PCM nor ADPCM.
bool parse_wave(const uint8_t* bytes, size_t size, WaveInfo& info);

// Formats a sound buffer can hold: 1 or 2 channels, 8- or 16-bit PCM (ADPCM
// decodes to 16-bit), 100-200000 Hz, a block align that matches; for ADPCM a
// block layout whose header and codes fit the block.
bool wave_format_playable(const WaveInfo& info);

}  // namespace zav::audio
