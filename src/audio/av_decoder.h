// An audio file decoded with FFmpeg (Ogg, FLAC, WAV, MP3 and whatever else
// its demuxers know) into stereo float frames at a chosen rate: the tracks
// of the CD stand-in folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVDictionary;

namespace zav::audio {

// Keeps an FFmpeg demuxer on the I/O it was given: no nested opens (playlist
// segments, concat entries, external references) and no protocol at all, so
// a data file never reaches the network or other files. Called on a fresh
// context before avformat_open_input, with the options passed to it.
void fence_ffmpeg(AVFormatContext* format, AVDictionary** options);

class AudioFileDecoder {
 public:
  // nullptr with the reason in `error` when the file has no decodable audio.
  static std::unique_ptr<AudioFileDecoder> open(const std::string& host_path, int rate,
                                                std::string& error);
  ~AudioFileDecoder();
  AudioFileDecoder(const AudioFileDecoder&) = delete;
  AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

  // The length the container states, in seconds (0 when unknown).
  double duration() const { return duration_; }
  // Up to `frames` interleaved stereo frames (full scale 32768) into `out`;
  // fewer only at the end of the file or where its data breaks off.
  int read(float* out, int frames);
  // Whether the file broke off (a damaged or truncated stream) rather than ended.
  bool failed() const { return failed_; }

 private:
  AudioFileDecoder() = default;
  // Decodes the next packet's frames into pending_; false at the end.
  bool refill();

  struct Ff;
  std::unique_ptr<Ff> ff_;
  int rate_ = 0;
  double duration_ = 0;
  std::vector<float> pending_;  // converted frames not yet read
  size_t pending_at_ = 0;       // in floats
  bool ended_ = false;
  bool failed_ = false;
};

// The stated length in seconds of the audio in a file; -1 with the reason
// in `error` when it has none that decodes.
double probe_audio_seconds(const std::string& host_path, std::string& error);

}  // namespace zav::audio
