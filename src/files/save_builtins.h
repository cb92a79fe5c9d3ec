// The save block (sysfile, sysio) and whole-file loading (mload).
//
// sysfile records a path and a script buffer; the buffer is written back to
// the path when the program ends. Here "ends" is the runtime's teardown, or
// the moment the memory holding the buffer is given back (the image of a
// program whose last thread ended, or a thread's stack), whichever comes
// first: after that the buffer no longer holds the game's data. Every write
// of the block replaces the file safely (atomic_file.h).
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

// Starts the runtime with no block recorded and watches for the release of
// the memory holding one (the runtime's reset).
void save_block_reset();
// Writes a recorded block back and forgets it (the runtime's teardown).
void save_block_write_back();

namespace bi {

int32_t sysfile(Addr args);  // path, buffer, byte count -> 1 when the file was read, else 0
int32_t sysio(Addr args);    // write flag -> 1, or 0 (no block, or the file failed)
int32_t mload(Addr args);  // path, offset, byte count -> a new script block holding the data, or 0

}  // namespace bi
}  // namespace zav
