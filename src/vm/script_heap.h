// The script heap's block list: every block a script gets from malloc (or
// that another family allocates for it, as mload does) is recorded here, in
// host memory out of the scripts' reach, so that stopping or replacing a
// program frees whatever it left.
#pragma once

#include <cstdint>

#include "arena.h"

namespace zav {

constexpr uint32_t kBlockListStart = 1024;  // room of a fresh list; it doubles when full

// Frees every recorded block and makes a fresh list with room for 1024.
void memory_reset();
// Frees every recorded block and releases the list (program stopped or replaced).
void memory_teardown();
// A recorded block of `size` bytes (at least one), or 0.
Addr heap_alloc(uint32_t size);
// Frees `a` when it is a recorded block; false (nothing done) otherwise.
bool heap_free(Addr a);
// Records a block that another family allocated for the script (mload);
// false when the list cannot grow, and the caller then frees the block.
bool record_block(Addr block);
uint32_t block_list_count();
uint32_t block_list_room();

}  // namespace zav
