// malloc/free and the mem… built-ins. Every block a script allocates is
// recorded in the script block list (host memory, out of the scripts'
// reach), so that stopping or replacing a program frees whatever it left.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr uint32_t kBlockListStart = 1024;  // room of a fresh list; it doubles when full

// Frees every recorded block and makes a fresh list with room for 1024.
void memory_reset();
// Frees every recorded block and releases the list (program stopped or replaced).
void memory_teardown();
// Records a block that another family allocated for the script (mload);
// false when the list cannot grow, and the caller then frees the block.
bool record_block(Addr block);
uint32_t block_list_count();
uint32_t block_list_room();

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
