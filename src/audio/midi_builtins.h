// The midi_ built-ins: one Standard MIDI File at a time (midi.h does the work).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t midi_load(Addr args);    // path -> 1 loaded, else 0
int32_t midi_free(Addr args);    // -> 1
int32_t midi_play(Addr args);    // (unused) -> 1, 0 without a song
int32_t midi_stop(Addr args);    // -> 1
int32_t midi_pause(Addr args);   // -> 1
int32_t midi_replay(Addr args);  // -> 1, 0 when the song cannot play
int32_t midi_setvol(Addr args);  // volume 0-100 -> 1
int32_t midi_getvol(Addr args);  // -> master volume, 0 without a song
int32_t midi_isplay(Addr args);  // -> 1 while playing
int32_t midi_getpos(Addr args);  // -> ms, 0 when not playing
int32_t midi_repeat(Addr args);  // flag -> 1

}  // namespace zav::bi
