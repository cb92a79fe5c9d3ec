/*
 * Maps the cd_ script built-ins onto the cd.h functions: each reads its 32-bit arguments from
 * `args` by index and returns that function's result unchanged.
 */
#include "cd_builtins.h"

#include "cd.h"
#include "vm/builtin.h"

namespace zav::bi {

using namespace zav::audio;

// Argument 0 is the track, argument 1 the fade-in in milliseconds.
int32_t cd_play(Addr args) { return cd_play_track(arg_i32(args, 0), arg_i32(args, 1)); }
int32_t cd_stop(Addr args) { return cd_stop_track(arg_i32(args, 0)); }
int32_t cd_pause(Addr) { return cd_pause_track(); }
int32_t cd_replay(Addr) { return cd_replay_track(); }
int32_t cd_setvol(Addr args) { return cd_set_volume(arg_i32(args, 0)); }
int32_t cd_getvol(Addr) { return cd_volume(); }
int32_t cd_isplay(Addr) { return cd_playing(); }
int32_t cd_getpos(Addr args) { return cd_position(arg_i32(args, 0)); }
int32_t cd_getlen(Addr args) { return cd_length(arg_i32(args, 0)); }
int32_t cd_repeat(Addr args) { return cd_set_repeat(arg_i32(args, 0)); }
int32_t cd_eject(Addr) { return cd_door(); }

}  // namespace zav::bi
