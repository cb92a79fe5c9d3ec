// malloc/free and the mem… built-ins. malloc's blocks are recorded in the
// script heap's block list (vm/script_heap.h).
#pragma once

#include <cstdint>

#include "vm/arena.h"
#include "vm/script_heap.h"

namespace zav {

namespace bi {

int32_t malloc_(Addr args);   // size -> address of a recorded block, or 0
int32_t free_(Addr args);     // p -> 1 when p was a recorded block, else 0
int32_t memcpy_(Addr args);   // p dst, p src, n -> 1
int32_t memmove_(Addr args);  // p dst, p src, n -> 1
int32_t memset_(Addr args);   // p dst, c, n -> 1
int32_t memcmp_(Addr args);   // p a, p b, n -> -1, 0 or 1 (unsigned bytes)
int32_t memswap(Addr args);   // p a, p b, n -> 1

}  // namespace bi
}  // namespace zav
