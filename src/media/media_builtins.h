// The media_ built-ins: one video or audio file at a time (media.h does the work).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t media_open(Addr args);    // path -> 1 opened, else 0
int32_t media_close(Addr args);   // -> 1
int32_t media_play(Addr args);    // -> 1, 0 when nothing is open
int32_t media_stop(Addr args);    // -> 1, 0 when nothing is open
int32_t media_pause(Addr args);   // -> 1, 0 when nothing plays
int32_t media_replay(Addr args);  // -> 1, 0 when nothing plays
int32_t media_isplay(Addr args);  // -> the playing flag
int32_t media_repeat(Addr args);  // flag -> 1
int32_t media_size(Addr args);    // rectangle (left, top, right, bottom) or 0 -> 1
int32_t media_setvol(Addr args);  // volume 0-100 -> 1

}  // namespace zav::bi
