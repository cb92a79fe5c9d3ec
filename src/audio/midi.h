// MIDI music: one Standard MIDI File at a time, played by a FluidSynth
// synthesiser that renders inside the device's pull, so the song's clock is
// the output's own (also headless, on the clock device). Channel-volume
// controllers pass a volume tool on their way to the synthesiser: the last
// unscaled value of each of the 16 channels is remembered (127 at the start)
// and the synthesiser gets value x master / 100; a volume change re-sends
// every channel's scaled value.
//
// Control side: one thread at a time (the built-in lock, or the host with the
// scripts stopped). The functions below give the midi_ built-ins' results.
#pragma once

#include <cstdint>
#include <string>

namespace zav::audio {

// The soundfont to use: $ZAV_SOUNDFONT, else `configured` (the SoundFont
// key, a host path), else the General MIDI soundfonts Debian installs.
// "" when none of them is a file.
std::string find_soundfont(const std::string& configured);

// Starts music at the output's `rate` with the soundfont at `soundfont`.
// `enabled` false (Music=0) or a soundfont that does not load leaves music
// off: every load fails, and the first says why in the debug log.
void midi_init(bool enabled, int rate, const std::string& soundfont);
// Unloads and drops the synthesiser; call once the device no longer pulls.
void midi_shutdown();
bool midi_ready();

int32_t midi_load_song(const std::string& path);  // 1 loaded, else 0
int32_t midi_free_song();                         // 1
int32_t midi_play_song();                         // 1, 0 without a song
int32_t midi_stop_song();                         // 1
int32_t midi_pause_song();                        // 1
int32_t midi_replay_song();                       // 1, 0 when the song cannot play
int32_t midi_set_volume(int32_t volume);          // 1
int32_t midi_volume();                            // master volume, 0 without a song
int32_t midi_playing();                           // 1 while the song plays
int32_t midi_position();                          // ms, 0 when not playing
int32_t midi_set_repeat(int32_t repeat);          // 1

// Unloads the song: at runtime reset and teardown.
void midi_unload();

// ---- for tests and benchmarks ----

// Renders `frames` frames into `bus` as the device's pull does.
void midi_render(float* bus, int frames);
// The value of a controller as the synthesiser holds it, or -1.
int midi_synth_cc(int channel, int controller);
// The song's length in ms, 0 without a song.
int64_t midi_length_ms();

}  // namespace zav::audio
