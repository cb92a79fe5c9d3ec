// The pack_ built-ins: compressed files and archive members for scripts.
// Scripts see the 16 slots of the pack table as handles 1-16; 0 is failure.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr int kPackSlots = 16;

// Closes every slot of the pack table; the runtime calls it on reset and
// teardown, so nothing a script left open survives its program.
void pack_close_all();

namespace bi {

int32_t pack_save(Addr args);   // path, data, length -> 1 when the file was written whole, else 0
int32_t pack_open(Addr args);   // path -> handle 1-16, or 0
int32_t pack_close(Addr args);  // handle -> 1 for 1-16 (an empty slot too), else 0
int32_t pack_read(Addr args);   // handle, buffer, count -> bytes delivered, or -1
int32_t pack_seek(Addr args);   // handle, offset, origin -> new position, or -1
int32_t pack_size(Addr args);   // handle -> size in bytes, or -1

}  // namespace bi
}  // namespace zav
