// The snd_ built-ins: sound slots for scripts (0-63; -1 where a built-in
// takes every slot). Their work is in slots.h; these read the arguments.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t snd_load(Addr args);       // slot, path -> 1 loaded whole, else 0
int32_t snd_loads(Addr args);      // slot, path -> 1 loaded as a stream, else 0
int32_t snd_free(Addr args);       // slot (-1 all) -> 1
int32_t snd_play(Addr args);       // slot, loop -> 1, or 0 for an empty slot
int32_t snd_stop(Addr args);       // slot (-1 all) -> 1
int32_t snd_pause(Addr args);      // slot (-1 all) -> 1
int32_t snd_replay(Addr args);     // slot (-1 all) -> 1
int32_t snd_setvol(Addr args);     // slot (-1 all), volume 0-100 -> 1 when applied
int32_t snd_getvol(Addr args);     // slot -> volume 0-100
int32_t snd_setpan(Addr args);     // slot (-1 all), pan -100..100 -> 1 when applied
int32_t snd_getpan(Addr args);     // slot -> pan -100..100
int32_t snd_isplay(Addr args);     // slot -> 1 while playing
int32_t snd_setloop(Addr args);    // slot, ms -> 1 for a loaded stream
int32_t snd_setpos(Addr args);     // slot, ms -> 1, 0 when empty or playing
int32_t snd_getpos(Addr args);     // slot -> ms, 0 when not playing
int32_t snd_getlen(Addr args);     // slot -> ms of a stream, else 0
int32_t snd_gettext(Addr args);    // slot, 256-byte buffer -> 1 for an Ogg stream
int32_t snd_setmargin(Addr args);  // ms -> 1
int32_t snd_setchorus(Addr args);  // slot, block or 0 -> 1, 0 for an empty slot
int32_t snd_setcompressor(Addr args);
int32_t snd_setdistortion(Addr args);
int32_t snd_setecho(Addr args);
int32_t snd_setflanger(Addr args);
int32_t snd_setgargle(Addr args);
int32_t snd_setparameq(Addr args);
int32_t snd_setreverb(Addr args);

}  // namespace zav::bi
