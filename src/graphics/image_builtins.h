// Built-ins of the image-file family.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav::bi {

int32_t gload(Addr args);  // (target, file)
int32_t gsave(Addr args);  // (file, slot, rect)

}  // namespace zav::bi
