// Players that render straight into the device's pull, beside the mixer's
// voices: MIDI music, CD tracks and the sound of media files. Each is a process-wide object that is
// registered once and never freed, and guards its own state with a lock it
// holds only briefly on both sides, so the pull never waits long.
#pragma once

#include <cstdint>

namespace zav::audio {

// Adds `frames` stereo float frames (full scale 32768) at the output rate
// into `bus`.
using PullMix = void (*)(float* bus, int frames);

enum PullSlot { kPullMidi, kPullCd, kPullMedia, kPullSlots };

void set_pull_source(PullSlot slot, PullMix mix);
// Runs every registered source; called by the device's pull.
void mix_pull_sources(float* bus, int frames);

// While the program is paused (the application inactive without
// GlobalFocus, a display switch) the players hold where they are: nothing
// renders and no clock of theirs moves. Any thread.
void set_players_held(bool held);
bool players_held();

// The rate the device pulls at (0 while no device runs).
void set_output_rate(int rate);
int output_rate();

}  // namespace zav::audio
