// A sound file held in memory and decoded on demand into the PCM a sound
// buffer plays: wave PCM in its own format, ADPCM and Ogg Vorbis as 16-bit
// samples with the source's channels and rate. Positions are byte offsets
// in that decoded PCM. Static loads decode a source once; streams keep one
// and decode a half-ring at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ogg.h"
#include "wave.h"

namespace zav::audio {

enum class SourceKind { Pcm, Adpcm, Ogg };

// The PCM layout decoded bytes have.
struct PcmFormat {
  int channels = 0;
  int rate = 0;
  int bits = 0;  // 8 or 16
  int frame_bytes() const { return channels * bits / 8; }
  int bytes_per_second() const { return rate * frame_bytes(); }
};

class Source {
 public:
  // Recognises the bytes (Ogg by "OggS", else RIFF wave PCM or ADPCM);
  // nullptr for anything else, or for a format no buffer can hold.
  static std::unique_ptr<Source> open(std::vector<uint8_t> bytes);
  ~Source();

  SourceKind kind() const { return kind_; }
  const PcmFormat& format() const { return format_; }
  // Length in decoded bytes: PCM the data size, ADPCM whole blocks, Ogg the
  // stream's total frames.
  uint64_t decoded_bytes() const;
  // Length in milliseconds as snd_getlen gives it.
  int64_t length_ms() const;
  const WaveInfo& wave() const { return wave_; }
  uint64_t ogg_total_frames() const { return ogg_ ? ogg_->total_frames() : 0; }

  // Fills `n` bytes at `out` from the current position; returns how many
  // came from the source, the rest being silence (128 for 8-bit samples).
  size_t decode(uint8_t* out, size_t n);

  // Moves the decoding position to decoded byte `pos` (a frame boundary).
  // Wave: the data position; Ogg: the decoder seeks to that frame.
  void seek(uint64_t pos);
  // Whether the last ADPCM block decoded was damaged (its samples are silence).
  bool damaged() const { return damaged_; }

  // The Ogg stream's "COMMENT=" text; empty for wave sources.
  std::string comment() const;

 private:
  Source() = default;
  size_t decode_pcm(uint8_t* out, size_t n);
  size_t decode_adpcm(uint8_t* out, size_t n);

  SourceKind kind_ = SourceKind::Pcm;
  PcmFormat format_;
  std::vector<uint8_t> bytes_;
  WaveInfo wave_;
  std::unique_ptr<OggDecoder> ogg_;
  uint64_t data_pos_ = 0;  // wave: decoded byte position
  // ADPCM: decoded bytes per block, one decoded block and what is left of it.
  size_t block_bytes_ = 0;
  std::vector<int16_t> block_;
  size_t block_remaining_ = 0;
  bool damaged_ = false;
};

}  // namespace zav::audio
