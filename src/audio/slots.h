// The 64 sound slots behind the snd_ built-ins: static sounds decoded whole
// at load, streams decoded by a thread of their own into a two-second ring
// while they play, with volume and pan in hundredths of a decibel, play
// positions in milliseconds and effects applied at every play.
//
// Control side: one thread at a time (the built-in lock, or the host while
// no script runs). Without sound_init every load fails.
#pragma once

#include <cstdint>
#include <string>

#include "mixer.h"

namespace zav::audio {

constexpr int kSoundSlots = 64;

// ---- the sound system ----

// Starts sound with a mixer at the device's rate; false for a rate no mixer
// takes. Loads work from now on.
bool sound_init(int rate);
// Frees every slot and drops the mixer (after the device stopped pulling).
void sound_shutdown();
bool sound_ready();
Mixer* sound_mixer();
// The device's pull: stereo float frames (silence before sound_init), also
// queued for the recording when one runs.
void sound_pull(void* user, float* out, int frames);
// The device pulls on the scripts' threads, holding the built-in lock, as
// fast as the scripts' time goes (the fixed clock): streamed sounds refill
// in the pull rather than on threads that follow real time. Before sounds play.
void sound_set_stepped(bool stepped);
// The rate recordings are made at: the device must run at it while recording.
constexpr int kRecordRate = 48000;
// Records what the device pulls into a 48 kHz stereo 16-bit wave file at
// `host_path` (the device must run at 48 kHz); false with a message in
// `error` when the file cannot be created. Sound need not be started.
// `lossless`: the pull waits for the disk rather than drop frames.
bool sound_start_recording(const std::string& host_path, std::string& error, bool lossless = false);
// Completes the file; call once the device no longer pulls.
void sound_stop_recording();
// The application gained or lost activation: without GlobalSound nothing is
// heard while it is inactive.
void sound_set_active(bool active);

// ---- slot operations, with the built-ins' results ----

int32_t slot_load(int32_t slot, const std::string& path, bool stream);
// The next four take slot -1 for every slot, in order, stopping at a failure.
int32_t slot_free(int32_t slot);
int32_t slot_stop(int32_t slot);
int32_t slot_pause(int32_t slot);
int32_t slot_replay(int32_t slot);
int32_t slot_play(int32_t slot, int32_t loop);
int32_t slot_set_volume(int32_t slot, int32_t volume);  // -1: every loaded slot
int32_t slot_volume(int32_t slot);
int32_t slot_set_pan(int32_t slot, int32_t pan);  // -1: every loaded slot
int32_t slot_pan(int32_t slot);
int32_t slot_playing(int32_t slot);
int32_t slot_set_loop(int32_t slot, int32_t ms);
int32_t slot_set_position(int32_t slot, int32_t ms);
int32_t slot_position(int32_t slot);
int32_t slot_length(int32_t slot);
// The Ogg stream's comment; false for anything but a loaded Ogg stream.
bool slot_comment(int32_t slot, std::string& text);
void set_margin(int32_t ms);
// Stores the block (nullptr: clears the effect); 0 for an empty slot.
int32_t slot_set_effect(int32_t slot, int kind, const uint8_t* block);

// Frees every slot: at runtime reset and teardown.
void free_all_sounds();

// The volume and pan scales, in hundredths of a decibel.
int32_t volume_to_millibels(int32_t volume);
int32_t millibels_to_volume(int32_t mb);
int32_t pan_to_millibels(int32_t pan);
int32_t millibels_to_pan(int32_t mb);

// For tests: waits until slot's streaming thread has looked at the play
// cursor `polls` more times; false when no thread runs.
bool wait_stream_polls(int32_t slot, int polls);

}  // namespace zav::audio
