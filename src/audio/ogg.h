// Ogg Vorbis through libvorbisfile, reading from bytes in memory (a file
// read whole through the file layer, so members of pack archives and
// compressed files decode like plain files). Knows nothing of devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zav::audio {

class OggDecoder {
 public:
  ~OggDecoder();
  // Opens the stream in `data` (kept by the caller for the decoder's life);
  // nullptr when vorbisfile refuses it.
  static std::unique_ptr<OggDecoder> open(const uint8_t* data, size_t size);

  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // PCM frames of the whole stream (0 when unknown or negative).
  uint64_t total_frames() const { return total_; }

  // Up to `bytes` of 16-bit little-endian interleaved samples; 0 at the end.
  // A gap in the stream is skipped; a stream that keeps failing, or that
  // makes the library fault, ends.
  size_t read(uint8_t* out, size_t bytes);
  bool seek_frame(uint64_t frame);

  // The value of the first user comment that begins with "COMMENT=".
  std::string comment() const;

  // The memory the callbacks read: position within [0, size].
  struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
  };

 private:
  OggDecoder() = default;
  struct Vorbis;
  std::unique_ptr<Vorbis> vf_;
  Memory mem_{};
  int channels_ = 0;
  int rate_ = 0;
  uint64_t total_ = 0;
  bool broken_ = false;  // the library faulted: nothing more decodes
};

// True when the bytes start like an Ogg stream ("OggS").
bool looks_like_ogg(const uint8_t* data, size_t size);

}  // namespace zav::audio
