// Built-ins of the text family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t font_list(Addr args);  // (names, max)
int32_t font_use(Addr args);   // (font)
int32_t font_set(Addr args);   // (font, record)
int32_t font_get(Addr args);   // (font, record)
int32_t gtext(Addr args);      // (slot, x, y, color, text)
int32_t gtextf(Addr args);     // (slot, x, y, color, format, ...)

}  // namespace zav::bi
