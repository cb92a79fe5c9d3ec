/*
 * Plays one media file at a time: FFmpeg demuxes and decodes bytes read through the file layer, a
 * worker thread scales pictures to BGR0 pixels for the video sink, and sound is resampled to
 * interleaved stereo floats in a ring that the audio output's pull drains. The script-side control
 * functions, the worker and the pull share state only through g_shared, under its mutex, and wake
 * each other through its condition variable. Pictures are timed either by the sound frames the
 * pull has taken or, for files without sound or without an output, by a steady clock that stops
 * while paused. media_set_output sets the rate first, because open_media builds the resampler for
 * it and media_open_file sizes the ring from it.
 */
#include "media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/av_decoder.h"
#include "audio/output.h"
#include "base/report.h"
#include "files/exp_file.h"
#include "graphics/display.h"
#include "media_msg.h"
#include "platform/lazy_libs.h"
#include "vm/log.h"

namespace zav::media {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Size of the buffer FFmpeg reads the file through, by way of io_read.
constexpr int kIoBuffer = 64 * 1024;
// Once this many decoded pictures wait, the worker stops reading packets for pictures until one is
// shown.
constexpr size_t kMaxQueuedFrames = 4;
// At 48000 Hz this keeps at least 0.3 * 48000 * 2 = 28800 floats in the ring before reading stops
// for sound.
constexpr double kAudioAhead = 0.3;  // seconds of sound decoded ahead of the clock
// The ring holds rate * 2 channels * 2 seconds floats, 192000 at 48000 Hz.
constexpr int kRingSeconds = 2;
constexpr int64_t kMaxPicture = 8192;  // the widest and highest picture made

// ---- reading through the file layer, so members of pack archives play ----

int io_read(void* opaque, uint8_t* buf, int size) {
  // A failed read becomes EIO; a read of zero bytes is reported to FFmpeg as the end of the file.
  int64_t n = files::exp_read(static_cast<files::ExpFile*>(opaque), buf, uint32_t(size));
  if (n < 0) return AVERROR(EIO);
  return n == 0 ? AVERROR_EOF : int(n);
}

int64_t io_seek(void* opaque, int64_t offset, int whence) {
  auto* f = static_cast<files::ExpFile*>(opaque);
  // AVSEEK_SIZE only asks for the size; nothing moves.
  if (whence & AVSEEK_SIZE) return files::exp_size(f);
  whence &= ~AVSEEK_FORCE;
  // FFmpeg's whence is mapped to the file layer's origins 0, 1, 2; anything else is passed on as
  // -1.
  int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : -1;
  int64_t r = files::exp_seek(f, offset, origin);
  return r < 0 ? AVERROR(EIO) : r;
}

// A null ctx means the file has no usable stream of this kind; time_base is seconds per timestamp
// tick.
struct Stream {
  AVCodecContext* ctx = nullptr;
  int index = -1;
  double time_base = 0;
};

// An open file with its decoders.
struct File {
  files::ExpFile* file = nullptr;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  Stream audio, video;
  SwrContext* swr = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  // May be AV_NOPTS_VALUE, which start_seconds and rewind treat as 0.
  int64_t start_ts = 0;  // AV_TIME_BASE units
  // Stays 0 when the container gives no duration.
  double length = 0;

  // Every call here accepts a null field, so the early returns in open_media can drop a half-built
  // File. io->buffer is freed rather than the pointer first allocated, since FFmpeg may replace
  // the buffer while reading; the format is closed first because its pb points at io.
  ~File() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws_freeContext(sws);
    swr_free(&swr);
    avcodec_free_context(&audio.ctx);
    avcodec_free_context(&video.ctx);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (file) files::exp_close(file);
  }
};

// What the control side, the decoding thread and the output's pull share,
// under `m`.
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  bool quit = false;
  // running is false while paused, held or stopped, but playing stays true through pause and hold,
  // so a resume knows whether to run.
  bool running = false;  // playing and not paused
  bool restart = false;  // go back to the start first
  bool playing = false;  // the playing flag scripts see
  bool repeat = false;
  // Set only when the worker stopped the file for the program's pause, so that it alone restarts
  // it.
  bool held = false;           // stopped by the program's pause, to run on after it
  gfx::Rect dest{0, 0, 0, 0};  // empty: the whole page
  // Sound decoded ahead: interleaved stereo floats.
  std::vector<float> ring;
  // ring_read indexes the oldest float and ring_count counts the floats waiting; the next write
  // goes to (ring_read + ring_count) % size.
  size_t ring_read = 0, ring_count = 0;
  // Example: 96000 frames taken at 48000 Hz put the audio clock at 2.0 s.
  uint64_t consumed = 0;  // frames the pull took since the start: the audio clock
  bool starving = false;  // the pull found no sound, since starve_start
  SteadyClock::time_point starve_start;
  // Linear factor the pull multiplies each sample by.
  float gain = 1;
  // The steady clock, for files without sound or without an output.
  SteadyClock::time_point wall_start;
  // Seconds run before the current run began; wall_start marks when it began.
  double wall_before = 0;
  uint64_t frames_shown = 0;
};

// The player's state on the control side.
struct Player {
  std::unique_ptr<File> file;
  std::thread thread;
  // Pauses nest: only the first pause stops the file and only the matching last replay resumes it.
  int pause_count = 0;
  // Stored in millibels, so media_play_file can apply it again.
  int32_t volume_mb = 0;
  // True when the file has sound and there is an output; it then drives picture timing.
  bool audio_clock = false;
};

// Atomic because the worker reads the sink while the control side may change it.
std::atomic<VideoSink> g_sink{nullptr};
std::atomic<bool> g_unpaced{false};
// Written under g_shared.m by media_set_output, which the pull needs as it reads both.
int g_rate = 0;
Shared g_shared;
Player g_player;

// Caller holds g_shared.m. Example on the steady clock: 1.5 s run before a pause plus 0.5 s since
// the resume gives 2.0.
double clock_locked(bool audio_clock) {
  if (audio_clock) return double(g_shared.consumed) / g_rate;
  double t = g_shared.wall_before;
  if (g_shared.running)
    t += std::chrono::duration<double>(SteadyClock::now() - g_shared.wall_start).count();
  return t;
}

// Stopping folds the time since wall_start into wall_before, so the steady clock stands still
// while paused; the notify wakes a worker waiting for running to change.
void set_running_locked(bool run) {
  if (run == g_shared.running) return;
  if (run)
    g_shared.wall_start = SteadyClock::now();
  else
    g_shared.wall_before +=
        std::chrono::duration<double>(SteadyClock::now() - g_shared.wall_start).count();
  g_shared.running = run;
  g_shared.cv.notify_all();
}

void apply_gain_locked(int32_t mb) {
  // Example: 0 mb gives 1.0, -2000 mb gives 0.1, and -10000 or lower silences.
  g_shared.gain = mb <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, mb / 2000.0));
}

// ---- the decoding thread ----

struct Worker {
  // Lives on the decoding thread and touches the File without the lock; close_locked_out joins the
  // thread before it frees the File.
  Worker(File& file, bool audio_clock) : f(file), audio_clock(audio_clock) {}
  File& f;
  bool audio_clock;
  std::deque<AVFrame*> frames;  // decoded video waiting for its time
  std::vector<float> sound;
  // Scratch pixels reused by each show.
  std::vector<uint32_t> picture;
  bool eof = false;
  // Latest picture time shown, used for a picture without a timestamp.
  double last_pts = 0;
  // Example: a last picture at 9.96 s lasting 0.04 s sets this to 10.0; the steady clock's end
  // waits for it.
  double content_end = 0;  // where the decoded pictures and sound end, in seconds

  ~Worker() { drop_frames(); }

  void drop_frames() {
    for (AVFrame* fr : frames) av_frame_free(&fr);
    frames.clear();
  }

  double start_seconds() const {
    return f.start_ts == AV_NOPTS_VALUE ? 0 : double(f.start_ts) / AV_TIME_BASE;
  }

  // Seconds from the file's start, or -1 without a timestamp; ts 3000 with a time base of 1/1000
  // and a start of 0 gives 3.0.
  double pts_of(const AVFrame* fr) const {
    int64_t ts = fr->best_effort_timestamp;
    return ts == AV_NOPTS_VALUE ? -1 : ts * f.video.time_base - start_seconds();
  }

  // content_end grows even when there is no output, so the steady clock's end still covers the
  // sound; 1024 samples at 48000 Hz from 10 s extend it to about 10.021.
  void push_sound(AVFrame* fr) {
    if (fr->best_effort_timestamp != AV_NOPTS_VALUE && fr->sample_rate > 0)
      content_end =
          std::max(content_end, fr->best_effort_timestamp * f.audio.time_base - start_seconds() +
                                    double(fr->nb_samples) / fr->sample_rate);
    if (!f.swr || g_rate == 0) return;  // no output: the sound is dropped
    // Upper bound of frames the conversion may give; sound holds two floats per frame.
    int max = swr_get_out_samples(f.swr, fr->nb_samples);
    if (max <= 0) return;
    sound.resize(size_t(max) * 2);
    uint8_t* dst = reinterpret_cast<uint8_t*>(sound.data());
    int got = swr_convert(f.swr, &dst, max, const_cast<const uint8_t**>(fr->extended_data),
                          fr->nb_samples);
    if (got <= 0) return;
    std::unique_lock<std::mutex> lk(g_shared.m);
    size_t n = size_t(got) * 2;
    // Room is made by the pull; a stopped player drops what does not fit.
    while (g_shared.ring.size() - g_shared.ring_count < n && g_shared.running && !g_shared.quit &&
           !g_shared.restart)
      g_shared.cv.wait_for(lk, std::chrono::milliseconds(10));
    if (g_shared.ring.size() - g_shared.ring_count < n || g_shared.restart || g_shared.quit) return;
    size_t w = (g_shared.ring_read + g_shared.ring_count) % g_shared.ring.size();
    for (size_t i = 0; i < n; ++i)
      g_shared.ring[(w + i) % g_shared.ring.size()] = sound[i] * 32768.0f;
    g_shared.ring_count += n;
  }

  // Drains every frame the decoder has ready. Sound frames go to the ring and f.frame is reused;
  // pictures are moved into new frames queued for their time, and a failed allocation drops the
  // picture.
  void receive(Stream& st) {
    while (avcodec_receive_frame(st.ctx, f.frame) == 0) {
      if (&st == &f.audio) {
        push_sound(f.frame);
        av_frame_unref(f.frame);
      } else {
        AVFrame* keep = av_frame_alloc();
        if (keep) {
          av_frame_move_ref(keep, f.frame);
          double pts = pts_of(keep);
          if (pts >= 0)
            content_end = std::max(content_end, pts + keep->pkt_duration * f.video.time_base);
          frames.push_back(keep);
        }
        av_frame_unref(f.frame);
      }
    }
  }

  // One packet; false once the file is at its end and the decoders drained.
  bool read_packet() {
    int rc = av_read_frame(f.format, f.packet);
    // A null packet puts each decoder into draining, so the receive after it takes the frames
    // still held.
    if (rc < 0) {
      // The end, or a stream that broke off: what the decoders hold is shown.
      for (Stream* st : {&f.audio, &f.video})
        if (st->ctx) {
          avcodec_send_packet(st->ctx, nullptr);
          receive(*st);
        }
      return false;
    }
    // Packets of streams without a decoder are only released.
    for (Stream* st : {&f.audio, &f.video}) {
      if (st->ctx && f.packet->stream_index == st->index) {
        // A damaged packet is skipped; decoding goes on with the next.
        if (avcodec_send_packet(st->ctx, f.packet) == 0) receive(*st);
      }
    }
    av_packet_unref(f.packet);
    return true;
  }

  // Runs without the lock. The backward seek lands on a keyframe at or before the start; flushing
  // drops frames decoded before the seek, and swr_init drops samples the resampler kept.
  void rewind() {
    av_seek_frame(f.format, -1, f.start_ts == AV_NOPTS_VALUE ? 0 : f.start_ts,
                  AVSEEK_FLAG_BACKWARD);
    for (Stream* st : {&f.audio, &f.video})
      if (st->ctx) avcodec_flush_buffers(st->ctx);
    if (f.swr) swr_init(f.swr);
    drop_frames();
    eof = false;
    last_pts = 0;
    content_end = 0;
  }

  void show(AVFrame* fr, gfx::Rect dest) {
    VideoSink sink = g_sink.load();
    // Empty, or larger than any window could show: the whole page.
    const int64_t dw = int64_t(dest.right) - dest.left, dh = int64_t(dest.bottom) - dest.top;
    // Example: dest {10, 10, 330, 250} gives a 320 by 240 picture; {0, 0, 0, 0} gives the page's
    // size.
    if (dw <= 0 || dh <= 0 || dw > kMaxPicture || dh > kMaxPicture)
      dest = {0, 0, gfx::page_width(), gfx::page_height()};
    int w = dest.right - dest.left, h = dest.bottom - dest.top;
    f.sws = sws_getCachedContext(f.sws, fr->width, fr->height, AVPixelFormat(fr->format), w, h,
                                 AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!f.sws) return;
    picture.resize(size_t(w) * h);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(picture.data())};
    // Four bytes per BGR0 pixel, rows packed without gaps.
    int strides[1] = {w * 4};
    sws_scale(f.sws, fr->data, fr->linesize, 0, fr->height, planes, strides);
    // With no sink the picture is still scaled, but nothing is shown.
    if (sink) {
      VideoPicture pic{picture.data(), w, h, dest};
      sink(&pic);
    }
  }

  // Each turn does one step in this order: restart, follow the program's pause, wait while
  // stopped, show a due picture, read a packet, detect the end, or wait briefly. The lock is
  // dropped only around rewind, read_packet and show.
  void run() {
    std::unique_lock<std::mutex> lk(g_shared.m);
    while (!g_shared.quit) {
      // Rewinding is done unlocked so control calls and the pull are not held up by seeking; the
      // ring and both clocks are reset afterwards, under the lock.
      if (g_shared.restart) {
        lk.unlock();
        rewind();
        lk.lock();
        g_shared.restart = false;
        g_shared.ring_read = g_shared.ring_count = 0;
        g_shared.consumed = 0;
        g_shared.starving = false;
        g_shared.wall_before = 0;
        g_shared.wall_start = SteadyClock::now();
        continue;
      }
      // The program's pause holds the file where it is, on either clock.
      const bool hold = audio::players_held();
      if (hold && g_shared.running) {
        set_running_locked(false);
        g_shared.held = true;
      } else if (!hold && g_shared.held) {
        g_shared.held = false;
        if (g_shared.playing) set_running_locked(true);
      }
      if (!g_shared.running) {
        if (g_shared.held)
          g_shared.cv.wait_for(lk, std::chrono::milliseconds(20));
        else
          g_shared.cv.wait(lk);
        continue;
      }
      const bool unpaced = g_unpaced.load(std::memory_order_relaxed);
      // Unpaced, every queued picture is due at once and none is skipped.
      const double now = unpaced ? 1e300 : clock_locked(audio_clock);
      if (!frames.empty()) {
        double pts = pts_of(frames.front());
        // A picture without a timestamp is due at last_pts, so at once.
        if (pts < 0) pts = last_pts;
        if (pts <= now) {
          // Frames already overtaken by a later due one are not shown.
          while (!unpaced && frames.size() >= 2 && pts_of(frames[1]) <= now) {
            av_frame_free(&frames.front());
            frames.pop_front();
          }
          AVFrame* fr = frames.front();
          frames.pop_front();
          last_pts = std::max(last_pts, pts_of(fr));
          gfx::Rect dest = g_shared.dest;
          // Counts pictures shown, not those skipped.
          ++g_shared.frames_shown;
          lk.unlock();
          show(fr, dest);
          av_frame_free(&fr);
          lk.lock();
          continue;
        }
      }
      const bool sound = f.audio.ctx && g_rate > 0;
      const bool need_sound = sound && g_shared.ring_count < size_t(kAudioAhead * g_rate * 2);
      const bool need_video = f.video.ctx && frames.size() < kMaxQueuedFrames;
      // A file without pictures keeps reading; push_sound's wait for room paces it.
      if (!eof && (need_sound || need_video || !f.video.ctx)) {
        lk.unlock();
        bool more = read_packet();
        lk.lock();
        if (!more) eof = true;
        continue;
      }
      // The end: the sound played out, or on the steady clock its time passed.
      if (eof && frames.empty() && (audio_clock ? g_shared.ring_count == 0 : now >= content_end)) {
        if (g_shared.repeat) {
          g_shared.restart = true;
        } else {
          set_running_locked(false);
          g_shared.playing = false;
        }
        continue;
      }
      double wait = 0.01;
      // Between 1 and 10 ms: a picture due in 4 ms gives 0.004.
      if (!frames.empty()) wait = std::clamp(pts_of(frames.front()) - now, 0.001, 0.01);
      if (eof && frames.empty() && !audio_clock) wait = std::clamp(content_end - now, 0.001, 0.01);
      g_shared.cv.wait_for(lk, std::chrono::duration<double>(wait));
    }
  }
};

// The output asks for `frames` stereo frames and the ring's samples are added to the bus; while
// stopped nothing is taken, so the audio clock stands still.
void pull(float* bus, int frames) {
  std::lock_guard<std::mutex> hold(g_shared.m);
  if (!g_shared.running || g_shared.ring.empty()) return;
  // Example: 512 frames asked with 600 floats waiting takes 600 floats, 300 frames, leaving 212
  // frames missing.
  size_t n = std::min(size_t(frames) * 2, g_shared.ring_count);
  const size_t size = g_shared.ring.size();
  for (size_t i = 0; i < n; ++i)
    bus[i] += g_shared.ring[(g_shared.ring_read + i) % size] * g_shared.gain;
  g_shared.ring_read = (g_shared.ring_read + n) % size;
  g_shared.ring_count -= n;
  g_shared.consumed += n / 2;
  // A sound that stays away (its stream ended before the pictures, or broke
  // off) must not stop the clock: after a tenth of a second without any,
  // the clock runs on as if silence played.
  const uint64_t missing = frames - n / 2;
  if (n > 0) g_shared.starving = false;
  if (missing > 0) {
    const auto now = SteadyClock::now();
    if (!g_shared.starving) {
      g_shared.starving = true;
      g_shared.starve_start = now;
    } else if (now - g_shared.starve_start > std::chrono::milliseconds(100)) {
      g_shared.consumed += missing;
    }
  }
  // Wakes a push_sound waiting for room.
  g_shared.cv.notify_all();
}

// Opens the decoder of the best stream of `type`; false when there is none.
bool open_stream(File& f, AVMediaType type, Stream& st) {
  const AVCodec* codec = nullptr;
  int index = av_find_best_stream(f.format, type, -1, -1, &codec, 0);
  if (index < 0 || !codec) return false;
  AVStream* s = f.format->streams[index];
  // A cover picture counts as no video.
  if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;  // a cover picture
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  // Zero lets FFmpeg pick the thread count.
  ctx->thread_count = 0;  // as many as the machine has
  if (avcodec_parameters_to_context(ctx, s->codecpar) < 0 ||
      avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  st.ctx = ctx;
  st.index = index;
  st.time_base = av_q2d(s->time_base);
  return true;
}

// On failure `why` names the reason and the half-built File is dropped, its destructor freeing
// what was made.
std::unique_ptr<File> open_media(const std::string& path, std::string& why) {
  if (!platform::load_ffmpeg(why)) return nullptr;
  av_log_set_level(AV_LOG_QUIET);  // failures are ours to report
  auto f = std::make_unique<File>();
  f->file = files::OpenExpFile(path);
  if (!f->file) {
    why = "not found";  // the file layer reported it
    return nullptr;
  }
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
  if (buffer) f->io = avio_alloc_context(buffer, kIoBuffer, 0, f->file, io_read, nullptr, io_seek);
  if (!f->io) {
    // Frees the buffer when avio_alloc_context failed; the File does not own it then.
    av_free(buffer);
    why = "out of memory";
    return nullptr;
  }
  f->format = avformat_alloc_context();
  if (!f->format) {
    why = "out of memory";
    return nullptr;
  }
  f->format->pb = f->io;
  // With custom IO, avformat_close_input leaves pb alone; the File destructor frees it.
  f->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  audio::fence_ffmpeg(f->format, &options);
  // The name helps the probe; the bytes come from the file layer.
  int rc = avformat_open_input(&f->format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    why = "not a media file FFmpeg reads";
    return nullptr;
  }
  if (avformat_find_stream_info(f->format, nullptr) < 0) {
    why = "no stream information";
    return nullptr;
  }
  bool audio = open_stream(*f, AVMEDIA_TYPE_AUDIO, f->audio);
  bool video = open_stream(*f, AVMEDIA_TYPE_VIDEO, f->video);
  if (!audio && !video) {
    why = "no stream that decodes";
    return nullptr;
  }
  if (audio && g_rate > 0) {
    AVCodecContext* a = f->audio.ctx;
    // An unspecified layout gets the default one for its channel count, so the resampler can map
    // it.
    if (a->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&a->ch_layout, a->ch_layout.nb_channels);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Any layout and sample format becomes packed stereo float at the output's rate.
    if (swr_alloc_set_opts2(&f->swr, &stereo, AV_SAMPLE_FMT_FLT, g_rate, &a->ch_layout,
                            a->sample_fmt, a->sample_rate, 0, nullptr) < 0 ||
        swr_init(f->swr) < 0) {
      why = "no conversion of its sound";
      return nullptr;
    }
  }
  f->packet = av_packet_alloc();
  f->frame = av_frame_alloc();
  if (!f->packet || !f->frame) {
    why = "out of memory";
    return nullptr;
  }
  f->start_ts = f->format->start_time;
  if (f->format->duration > 0) f->length = double(f->format->duration) / AV_TIME_BASE;
  return f;
}

// Sets quit and notifies so waits in run and push_sound end, joins the worker, then frees the File
// it pointed at. quit stays set until the next open clears it. sink(nullptr) is sent only when the
// file had pictures.
void close_locked_out() {
  if (!g_player.file) return;
  {
    std::lock_guard<std::mutex> hold(g_shared.m);
    g_shared.quit = true;
    g_shared.cv.notify_all();
  }
  if (g_player.thread.joinable()) g_player.thread.join();
  const bool had_video = g_player.file->video.ctx != nullptr;
  {
    std::lock_guard<std::mutex> hold(g_shared.m);
    g_shared.running = g_shared.playing = false;
    g_shared.ring_count = g_shared.ring_read = 0;
  }
  g_player.file.reset();
  if (VideoSink sink = g_sink.load(); sink && had_video) sink(nullptr);
}

}  // namespace

void set_video_sink(VideoSink sink) { g_sink.store(sink); }

// Any open file is closed first, since its resampler and ring were made for the old rate; the pull
// is registered only for a positive rate.
void media_set_output(int rate) {
  media_close_all();
  {
    std::lock_guard<std::mutex> hold(g_shared.m);  // the pull reads both
    g_rate = rate;
    g_shared.ring.clear();  // sized when a file opens: most games never play one
  }
  audio::set_pull_source(audio::kPullMedia, rate > 0 ? pull : nullptr);
}

// Example: 100 gives 0, 50 gives 5000 * log10(0.5) = -1505 (a gain near 0.18), 10 gives -5000;
// above 100 counts as 100, and 0 or less as -10000.
int32_t media_volume_mb(int32_t volume) {
  if (volume <= 0) return -10000;
  return std::max(-10000, static_cast<int32_t>(5000 * std::log10(std::min(volume, 100) / 100.0)));
}

int32_t media_open_file(const std::string& path) {
  g_player.pause_count = 0;
  close_locked_out();
  std::string why = "no file name";
  std::unique_ptr<File> f = path.empty() ? nullptr : open_media(path, why);
  if (!f) {
    // A missing file was already reported by the file layer.
    if (why != "not found") report(1, "%s", media_msg::kRenderFailed);
    char line[1024];
    std::snprintf(line, sizeof line, media_msg::kOpenWhy, path.c_str(), why.c_str());
    debug_line(line);
    return 0;
  }
  g_player.audio_clock = f->audio.ctx && g_rate > 0;
  {
    std::lock_guard<std::mutex> hold(g_shared.m);
    g_shared.quit = g_shared.running = g_shared.playing = false;
    // The worker starts stopped; its first step is the rewind, and it runs only after
    // media_play_file.
    g_shared.restart = true;  // cue the start
    const size_t ring = g_rate > 0 ? size_t(g_rate) * 2 * kRingSeconds : 0;
    // Reallocated only when the rate changed the size.
    if (g_shared.ring.size() != ring) g_shared.ring.assign(ring, 0.0f);
    g_shared.ring_count = g_shared.ring_read = 0;
    g_shared.consumed = 0;
    g_shared.wall_before = 0;
    g_shared.frames_shown = 0;
    apply_gain_locked(g_player.volume_mb);
  }
  g_player.file = std::move(f);
  File* file = g_player.file.get();
  const bool audio_clock = g_player.audio_clock;
  // The thread gets a raw pointer; g_player.file keeps ownership until close_locked_out has
  // joined.
  g_player.thread = std::thread([file, audio_clock] {
    Worker w(*file, audio_clock);
    w.run();
  });
  return 1;
}

int32_t media_close_file() {
  close_locked_out();
  g_player.pause_count = 0;
  return 1;
}

void media_close_all() { media_close_file(); }

// Every play starts from the beginning. running is cleared first so set_running_locked(true)
// always restarts wall_start.
int32_t media_play_file() {
  if (!g_player.file) return 0;
  std::lock_guard<std::mutex> hold(g_shared.m);
  g_shared.restart = true;
  g_shared.playing = true;
  g_shared.running = false;
  set_running_locked(true);
  g_shared.held = false;
  // Our choice: a play after a stop is heard at the stored volume again.
  apply_gain_locked(g_player.volume_mb);
  g_player.pause_count = 0;
  return 1;
}

// The file stays open; a later play starts over.
int32_t media_stop_file() {
  if (!g_player.file) return 0;
  std::lock_guard<std::mutex> hold(g_shared.m);
  set_running_locked(false);
  g_shared.held = false;
  g_shared.playing = false;
  return 1;
}

// Example: pause, pause, replay leaves it paused, and a second replay resumes it. The count rises
// before the file is checked.
int32_t media_pause_file() {
  if (g_player.pause_count++ != 0) return 1;
  std::lock_guard<std::mutex> hold(g_shared.m);
  if (!g_player.file || !g_shared.playing) return 0;
  set_running_locked(false);
  g_shared.held = false;
  return 1;
}

// Resumes only if still playing, so a stop during the pause keeps it stopped.
int32_t media_replay_file() {
  if (g_player.pause_count == 0) return 1;
  if (--g_player.pause_count != 0) return 1;
  std::lock_guard<std::mutex> hold(g_shared.m);
  if (!g_player.file || !g_shared.playing) return 0;
  set_running_locked(true);
  return 1;
}

int32_t media_playing() {
  std::lock_guard<std::mutex> hold(g_shared.m);
  return g_shared.playing ? 1 : 0;
}

int32_t media_set_repeat(int32_t repeat) {
  std::lock_guard<std::mutex> hold(g_shared.m);
  g_shared.repeat = repeat != 0;
  return 1;
}

int32_t media_set_rect(const gfx::Rect* r) {
  std::lock_guard<std::mutex> hold(g_shared.m);
  // Null gives an empty rect, which show treats as the whole page.
  g_shared.dest = r ? *r : gfx::Rect{0, 0, 0, 0};
  return 1;
}

int32_t media_set_volume(int32_t volume) {
  g_player.volume_mb = media_volume_mb(volume);
  std::lock_guard<std::mutex> hold(g_shared.m);
  apply_gain_locked(g_player.volume_mb);
  return 1;
}

bool media_audio_only() { return g_player.file && !g_player.file->video.ctx; }

// The same clock the worker times pictures by.
double media_clock_seconds() {
  std::lock_guard<std::mutex> hold(g_shared.m);
  return clock_locked(g_player.audio_clock);
}

double media_length_seconds() { return g_player.file ? g_player.file->length : 0; }

uint64_t media_frames_shown() {
  std::lock_guard<std::mutex> hold(g_shared.m);
  return g_shared.frames_shown;
}

void media_render(float* bus, int frames) { pull(bus, frames); }

void media_set_unpaced(bool unpaced) { g_unpaced.store(unpaced); }

}  // namespace zav::media
