// Built-ins of the palette family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t pal_set(Addr args);     // (index, color)
int32_t pal_get(Addr args);     // (index)
int32_t pal_sets(Addr args);    // (start, count, src)
int32_t pal_gets(Addr args);    // (start, count, dst)
int32_t pal_load(Addr args);    // (slot, start, from, count)
int32_t pal_change(Addr args);  // ()
int32_t ggetpal(Addr args);     // (slot, index, count, dst)
int32_t gsetpal(Addr args);     // (slot, index, count, src)
int32_t pal_map(Addr args);     // (palette)
int32_t rgbtohsv(Addr args);    // (color)
int32_t hsvtorgb(Addr args);    // (hsv)

}  // namespace zav::bi
