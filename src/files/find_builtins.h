// find_first, find_next, find_close: directory searches for scripts, filling
// the script's search data block (dir_search.h). A search handle is a small
// table index with a generation (handle_table.h); at most kMaxSearches are
// open at once, and all are closed when the runtime resets or ends.
#pragma once

#include <cstdint>

#include "vm/arena.h"

namespace zav {

constexpr int kMaxSearches = 64;

// Closes every open search (the runtime's reset and teardown).
void searches_close_all();

namespace bi {

int32_t find_first(Addr args);  // pattern, search data -> handle, or -1 when nothing matches
int32_t find_next(Addr args);   // handle, search data -> 1 and the next entry, or 0 at the end
int32_t find_close(Addr args);  // handle -> 1, or 0

}  // namespace bi
}  // namespace zav
