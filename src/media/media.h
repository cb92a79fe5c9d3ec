// Media playback: one video or audio file at a time, decoded with FFmpeg on
// a thread of its own. Audio goes into the output beside the mixer's voices
// and is the clock; video frames are shown when the clock reaches them,
// scaled into the destination rectangle of the page (empty: the whole page)
// and handed to the video sink the host installs, which draws them over the
// page. Without audio (an audio-less file, or no output) a steady clock runs.
//
// Control side: one thread at a time (the built-in lock), never the host
// thread (closing waits for the decoding thread, which may be waiting for
// the host to show a frame). The functions give the media_ built-ins' results.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/plane.h"

namespace zav::media {

// A converted video frame: 0x00RRGGBB pixels, w x h, for page rectangle
// `dest` (same size). Valid only during the call.
struct VideoPicture {
  const uint32_t* pixels;
  int32_t w, h;
  gfx::Rect dest;
};
// Shows `pic` over the page until the next one; nullptr: the video is gone.
// Called on the decoding thread (or the control side for nullptr).
using VideoSink = void (*)(const VideoPicture* pic);
void set_video_sink(VideoSink sink);

// The output's rate (0: no output, the steady clock runs and audio is dropped).
void media_set_output(int rate);

int32_t media_open_file(const std::string& path);  // 1 opened, else 0 (reported)
int32_t media_close_file();                        // 1
int32_t media_play_file();                         // 1, 0 when nothing is open
int32_t media_stop_file();                         // 1, 0 when nothing is open
int32_t media_pause_file();                        // 1, 0 when nothing plays
int32_t media_replay_file();                       // 1, 0 when nothing plays
int32_t media_playing();                           // the playing flag
int32_t media_set_repeat(int32_t repeat);          // 1
int32_t media_set_rect(const gfx::Rect* r);        // nullptr: the whole page -> 1
int32_t media_set_volume(int32_t volume);          // 0-100 -> 1

// Closes the file: at runtime reset and teardown.
void media_close_all();

// The stored volume in hundredths of a decibel: 0 full, -10000 silent.
int32_t media_volume_mb(int32_t volume);

// ---- for tests ----
bool media_audio_only();
// Seconds played by the clock since the last start.
double media_clock_seconds();
// The length the file states, in seconds.
double media_length_seconds();
// Frames shown since the file was opened.
uint64_t media_frames_shown();
// Renders `frames` of the media's audio into `bus` as the device's pull does.
void media_render(float* bus, int frames);
// Benchmarks: every frame is due at once and none is skipped, so a played
// file decodes and shows its pictures as fast as the machine goes.
void media_set_unpaced(bool unpaced);

}  // namespace zav::media
