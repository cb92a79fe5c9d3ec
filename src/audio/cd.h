// CD audio from a folder of ripped tracks (cd_tracks.h), decoded inside the
// device's pull so the player runs on the output's clock, headless too. One
// track at a time, fades of 32 steps of 313 on a level of 10000, pause
// nesting, continuation by repeat mode when a track ends, positions and
// lengths in whole seconds; the volume is the track's gain in the output.
//
// Control side: one thread at a time (the built-in lock, or the host with the
// scripts stopped). The functions below give the cd_ built-ins' results.
#pragma once

#include <cstdint>
#include <string>

namespace zav::audio {

struct Disc;

// Starts the CD part (CD non-zero) with the tracks in `folder` at the
// output's `rate`. Without tracks the built-ins behave as without a drive.
void cd_init(bool enabled, int rate, const std::string& folder);
// Stops and drops the part; call once the device no longer pulls.
void cd_shutdown();

int32_t cd_play_track(int32_t track, int32_t fade_ms);
int32_t cd_stop_track(int32_t fade_ms);
int32_t cd_pause_track();
int32_t cd_replay_track();
int32_t cd_set_volume(int32_t volume);
int32_t cd_volume();
int32_t cd_playing();
int32_t cd_position(int32_t kind);
int32_t cd_length(int32_t track);
int32_t cd_set_repeat(int32_t mode);
int32_t cd_door();

// Stops the track: at runtime reset and teardown.
void cd_stop_all();

// ---- for tests ----

// Renders `frames` frames into `bus` as the device's pull does.
void cd_render(float* bus, int frames);
// The current track (0 when none) and the fade level 0-10000.
int cd_current_track();
int cd_fade_level();

}  // namespace zav::audio
