// Key-frame tracks: arrays of {time, value, coefficient, work} floats in
// script memory, ordered by time. A null track, or one not wholly in
// committed memory, is treated as no track: 0 (or 0.0) and nothing done.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t kf_setkey(Addr args);  // p key, f time, f value -> 1 (0 for a bad key)
int32_t kf_calc(Addr args);  // p keys, count -> 1 after the divided differences (0 for a bad track)
int32_t kf_getindex(Addr args);  // p keys, count, f t -> interval index, or -1
int32_t kf_getkey(Addr args);    // p keys, count, f t, type -> f value at t

}  // namespace zav::bi
