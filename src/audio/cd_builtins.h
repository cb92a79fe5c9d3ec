// The cd_ built-ins: tracks of the CD stand-in folder (cd.h does the work).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t cd_play(Addr args);    // track, fade-in ms -> 1 playing, else 0
int32_t cd_stop(Addr args);    // fade-out ms -> 1, 0 without a CD part
int32_t cd_pause(Addr args);   // -> 1, 0 without a CD part
int32_t cd_replay(Addr args);  // -> 1, 0 without a CD part
int32_t cd_setvol(Addr args);  // volume 0-100 -> 1
int32_t cd_getvol(Addr args);  // -> the volume
int32_t cd_isplay(Addr args);  // -> 1 while playing and not paused
int32_t cd_getpos(Addr args);  // kind 0-3 -> seconds
int32_t cd_getlen(Addr args);  // track (0: all) -> seconds
int32_t cd_repeat(Addr args);  // mode 0-3 -> the previous mode
int32_t cd_eject(Addr args);   // -> 1 with a disc, else 0

}  // namespace zav::bi
