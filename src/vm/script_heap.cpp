#include "script_heap.h"

#include <cstdlib>
#include <cstring>

namespace zav {
namespace {

// The block list: allocation order, closed up on removal.
struct BlockList {
  Addr* entries = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
};
BlockList g_blocks;

// Makes room for one more entry; false (nothing changed) when it cannot.
bool reserve_one() {
  if (g_blocks.count < g_blocks.room) return true;
  uint64_t room = g_blocks.room ? uint64_t{g_blocks.room} * 2 : kBlockListStart;
  if (room > 0x10000000) return false;
  void* p = std::realloc(g_blocks.entries, room * sizeof(Addr));
  if (!p) return false;
  g_blocks.entries = static_cast<Addr*>(p);
  g_blocks.room = static_cast<uint32_t>(room);
  return true;
}

}  // namespace

void memory_teardown() {
  for (uint32_t i = 0; i < g_blocks.count; ++i) arena::free(g_blocks.entries[i]);
  std::free(g_blocks.entries);
  g_blocks = {};
}

void memory_reset() {
  memory_teardown();
  reserve_one();
}

// A failed allocation is not recorded: a null entry could only be freed by
// the teardown, and would hold a place in the list for nothing.
Addr heap_alloc(uint32_t size) {
  if (!reserve_one()) return 0;
  Addr a = arena::alloc(size ? size : 1);  // the platform heap gave a block for 0 bytes too
  if (a == 0) return 0;
  g_blocks.entries[g_blocks.count++] = a;
  return a;
}

bool heap_free(Addr a) {
  for (uint32_t i = 0; i < g_blocks.count; ++i) {
    if (g_blocks.entries[i] != a) continue;
    arena::free(a);
    std::memmove(g_blocks.entries + i, g_blocks.entries + i + 1,
                 (g_blocks.count - i - 1) * sizeof(Addr));
    --g_blocks.count;
    return true;
  }
  return false;
}

bool record_block(Addr block) {
  if (!reserve_one()) return false;
  g_blocks.entries[g_blocks.count++] = block;
  return true;
}

uint32_t block_list_count() { return g_blocks.count; }
uint32_t block_list_room() { return g_blocks.room; }

}  // namespace zav
