/*
 * Decodes one audio file into interleaved stereo float frames at a chosen rate, with FFmpeg
 * reading only through this file's own descriptor callbacks. open builds the whole chain inside
 * Ff: a custom AVIO context over the descriptor, a demuxer fenced by fence_ffmpeg, a decoder for
 * the best audio stream, and a resampler to stereo float. Ff's destructor frees that chain, so any
 * early return from open releases everything allocated so far. read hands out frames from pending_
 * and calls refill whenever pending_ runs dry. refill moves packets through the decoder and
 * resampler and records the end and any breakage.
 */
#include "av_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/lazy_libs.h"

namespace zav::audio {
namespace {

// Turns a negative FFmpeg return code into readable text for `error`.
std::string av_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// Installed as io_open, so any nested open a demuxer attempts fails with EPERM.
int refuse_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

constexpr int kIoBuffer = 1 << 16;

// Retries reads interrupted by a signal and maps failure to EIO; a zero-byte read becomes
// AVERROR_EOF because FFmpeg expects end of file as that code, not 0.
int fd_read(void* opaque, uint8_t* buf, int size) {
  ssize_t n;
  do n = ::read(*static_cast<int*>(opaque), buf, size_t(size));
  while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(EIO);
  return n == 0 ? AVERROR_EOF : int(n);
}

// AVSEEK_SIZE asks only for the file size, answered by fstat without moving; otherwise
// AVSEEK_FORCE is masked off so lseek gets a plain whence.
int64_t fd_seek(void* opaque, int64_t offset, int whence) {
  int fd = *static_cast<int*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st;
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(EIO);
  }
  off_t r = lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(EIO) : int64_t(r);
}

}  // namespace

void fence_ffmpeg(AVFormatContext* format, AVDictionary** options) {
  format->io_open = refuse_open;
  // No protocol name is "-": every protocol is refused.
  av_dict_set(options, "protocol_whitelist", "-", 0);
}

// The context was opened with AVFMT_FLAG_CUSTOM_IO, so closing the input leaves io alone; io and
// its current buffer are freed separately, after the format.
struct AudioFileDecoder::Ff {
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  ~Ff() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    if (fd >= 0) ::close(fd);
  }
};

AudioFileDecoder::~AudioFileDecoder() = default;

std::unique_ptr<AudioFileDecoder> AudioFileDecoder::open(const std::string& host_path, int rate,
                                                         std::string& error) {
  if (!platform::load_ffmpeg(error)) return nullptr;
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<AudioFileDecoder> d(new AudioFileDecoder);
  d->ff_ = std::make_unique<Ff>();
  d->rate_ = rate;
  Ff& f = *d->ff_;
  // Our own reading of a regular file: FFmpeg opens nothing itself.
  f.fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (f.fd < 0 || fstat(f.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = f.fd < 0 ? std::strerror(errno) : "not a regular file";
    return nullptr;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
  if (buffer) f.io = avio_alloc_context(buffer, kIoBuffer, 0, &f.fd, fd_read, nullptr, fd_seek);
  f.format = f.io ? avformat_alloc_context() : nullptr;
  if (!f.format) {
    // Until avio_alloc_context succeeds the buffer belongs to no one and is freed here; after
    // that, Ff frees it through io.
    if (!f.io) av_free(buffer);
    error = "out of memory";
    return nullptr;
  }
  f.format->pb = f.io;
  f.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  fence_ffmpeg(f.format, &options);
  // The name helps the probe.
  int rc = avformat_open_input(&f.format, host_path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    error = av_text(rc);
    return nullptr;
  }
  if ((rc = avformat_find_stream_info(f.format, nullptr)) < 0) {
    error = av_text(rc);
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  f.stream = av_find_best_stream(f.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (f.stream < 0 || !codec) {
    error = "no audio stream";
    return nullptr;
  }
  AVStream* st = f.format->streams[f.stream];
  f.codec = avcodec_alloc_context3(codec);
  if (!f.codec || avcodec_parameters_to_context(f.codec, st->codecpar) < 0 ||
      (rc = avcodec_open2(f.codec, codec, nullptr)) < 0) {
    error = "the decoder does not open";
    return nullptr;
  }
  // An unspecified order gets the default layout for its channel count, so the resampler has a
  // layout to mix from.
  if (f.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&f.codec->ch_layout, f.codec->ch_layout.nb_channels);
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&f.swr, &stereo, AV_SAMPLE_FMT_FLT, rate, &f.codec->ch_layout,
                          f.codec->sample_fmt, f.codec->sample_rate, 0, nullptr) < 0 ||
      swr_init(f.swr) < 0) {
    error = "no conversion to stereo";
    return nullptr;
  }
  f.packet = av_packet_alloc();
  f.frame = av_frame_alloc();
  if (!f.packet || !f.frame) {
    error = "out of memory";
    return nullptr;
  }
  // The container's duration is in AV_TIME_BASE units, the stream's in its time base: 441000 at
  // 1/44100 gives 10 s; neither leaves 0.
  if (f.format->duration > 0)
    d->duration_ = double(f.format->duration) / AV_TIME_BASE;
  else if (st->duration > 0)
    d->duration_ = double(st->duration) * av_q2d(st->time_base);
  return d;
}

// EAGAIN from receive means the decoder wants input, so a packet is read and sent. A failed read
// sends a null packet to drain, so receive later returns EOF and the resampler is flushed. Returns
// true as soon as pending_ holds a frame.
bool AudioFileDecoder::refill() {
  Ff& f = *ff_;
  pending_.clear();
  pending_at_ = 0;
  while (!ended_) {
    int rc = avcodec_receive_frame(f.codec, f.frame);
    if (rc == 0) {
      // An upper bound of output frames for this input; pending_ holds two floats per frame.
      int out_max = swr_get_out_samples(f.swr, f.frame->nb_samples);
      if (out_max <= 0) continue;
      pending_.resize(size_t(out_max) * 2);
      uint8_t* dst = reinterpret_cast<uint8_t*>(pending_.data());
      int got =
          swr_convert(f.swr, &dst, out_max, const_cast<const uint8_t**>(f.frame->extended_data),
                      f.frame->nb_samples);
      av_frame_unref(f.frame);
      if (got < 0) {
        failed_ = ended_ = true;
        return false;
      }
      pending_.resize(size_t(got) * 2);
      if (got > 0) return true;
      continue;
    }
    if (rc == AVERROR_EOF) {
      // What the resampler still holds.
      pending_.resize(4096 * 2);
      uint8_t* dst = reinterpret_cast<uint8_t*>(pending_.data());
      int got = swr_convert(f.swr, &dst, 4096, nullptr, 0);
      pending_.resize(size_t(std::max(got, 0)) * 2);
      ended_ = true;
      return got > 0;
    }
    if (rc != AVERROR(EAGAIN)) {
      failed_ = ended_ = true;
      return false;
    }
    rc = av_read_frame(f.format, f.packet);
    if (rc < 0) {
      // Any read error still drains the decoder, so already decoded audio plays out; only errors
      // other than EOF count as failure.
      if (rc != AVERROR_EOF) failed_ = true;
      avcodec_send_packet(f.codec, nullptr);  // drain
      continue;
    }
    if (f.packet->stream_index == f.stream) {
      int sent = avcodec_send_packet(f.codec, f.packet);
      // A damaged packet is skipped; the stream goes on.
      if (sent < 0 && sent != AVERROR(EAGAIN)) failed_ = true;
    }
    av_packet_unref(f.packet);
  }
  return false;
}

// pending_at_ counts floats, avail counts frames. Samples in ±1.0 are scaled to ±32768: with 1000
// frames pending and 4096 asked, 1000 are copied and refill runs.
int AudioFileDecoder::read(float* out, int frames) {
  int done = 0;
  while (done < frames) {
    if (pending_at_ >= pending_.size() && !refill()) break;
    size_t avail = (pending_.size() - pending_at_) / 2;
    int n = static_cast<int>(std::min<size_t>(avail, size_t(frames - done)));
    for (int i = 0; i < 2 * n; ++i) out[2 * done + i] = pending_[pending_at_ + i] * 32768.0f;
    pending_at_ += size_t(n) * 2;
    done += n;
  }
  return done;
}

// The 48000 rate serves only to count frames: 480000 decoded frames give 10 seconds.
double probe_audio_seconds(const std::string& host_path, std::string& error) {
  std::unique_ptr<AudioFileDecoder> d = AudioFileDecoder::open(host_path, 48000, error);
  if (!d) return -1;
  if (d->duration() > 0) return d->duration();
  // No stated length: count what decodes.
  float buf[4096 * 2];
  uint64_t frames = 0;
  for (int n; (n = d->read(buf, 4096)) > 0;) frames += n;
  return double(frames) / 48000;
}

}  // namespace zav::audio
