// The arena's reservation and its allocator: a two-level segregated fit
// (TLSF) over one free block that starts out spanning the whole arena.
// Bookkeeping is in host memory; only the blocks' bytes are in the arena.
// Pages are committed when a block is handed out and large freed ranges are
// returned to the system, so stale pointers into them fault.
#include "arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "fault.h"

namespace zav::arena {
namespace {

constexpr uint32_t kGranule = 16;
constexpr int kSlLog2 = 5;
constexpr int kSlCount = 1 << kSlLog2;
constexpr int kFlShift = kSlLog2 + 4;         // sizes below 512 bytes map linearly
constexpr int kFlCount = 32 - kFlShift + 1;   // first levels 0..23
constexpr uint32_t kDecommitMin = 64 * 1024;  // freed blocks this large give pages back

struct Block {
  Addr addr;
  uint32_t size;
  int32_t prev_phys, next_phys;  // neighbours in address order, -1 at the ends
  int32_t prev_free, next_free;  // links in the free list of its size class
  bool free;
};

struct Heap {
  std::mutex lock;
  std::vector<Block> blocks;
  std::vector<int32_t> spare;              // recycled indices into `blocks`
  std::unordered_map<Addr, int32_t> live;  // allocated blocks by address
  uint32_t fl_map = 0;
  uint32_t sl_map[kFlCount] = {};
  int32_t heads[kFlCount][kSlCount];
  uint64_t committed = 0;
  uint64_t in_use = 0;
};

Heap* g_heap = nullptr;
std::atomic<uint64_t> g_lent[kPageWords];  // one bit per scratch page lent out

// Guards every change of a page's mapping together with its bits, so that
// the fault handler (which cannot take a mutex) lends only pages that are
// really uncommitted and the allocator never commits a lent one. Held only
// around system calls and bit updates, never while touching arena memory.
std::atomic_flag g_map_lock = ATOMIC_FLAG_INIT;

struct MapLock {
  MapLock() {
    while (g_map_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~MapLock() { g_map_lock.clear(std::memory_order_release); }
};
std::once_flag g_init_once;
bool g_init_ok = false;

// ---- size classes ----

void mapping(uint32_t size, int& fl, int& sl) {
  if (size < (1u << kFlShift)) {
    fl = 0;
    sl = static_cast<int>(size >> 4);
  } else {
    int msb = 31 - __builtin_clz(size);
    sl = static_cast<int>((size >> (msb - kSlLog2)) ^ kSlCount);
    fl = msb - kFlShift + 1;
  }
}

// The class whose every block is at least `size` bytes; false if none can be.
bool mapping_search(uint32_t size, int& fl, int& sl) {
  uint64_t s = size;
  if (s >= (1u << kFlShift)) s += (1ull << (63 - __builtin_clzll(s) - kSlLog2)) - 1;
  if (s > 0xFFFFFFFFull) return false;
  mapping(static_cast<uint32_t>(s), fl, sl);
  return true;
}

// ---- block records ----

int32_t new_block(Heap& h, Addr addr, uint32_t size) {
  int32_t i;
  if (!h.spare.empty()) {
    i = h.spare.back();
    h.spare.pop_back();
  } else {
    i = static_cast<int32_t>(h.blocks.size());
    h.blocks.push_back({});
  }
  h.blocks[i] = {addr, size, -1, -1, -1, -1, false};
  return i;
}

void insert_free(Heap& h, int32_t i) {
  Block& b = h.blocks[i];
  int fl, sl;
  mapping(b.size, fl, sl);
  b.free = true;
  b.prev_free = -1;
  b.next_free = h.heads[fl][sl];
  if (b.next_free >= 0) h.blocks[b.next_free].prev_free = i;
  h.heads[fl][sl] = i;
  h.fl_map |= 1u << fl;
  h.sl_map[fl] |= 1u << sl;
}

void remove_free(Heap& h, int32_t i) {
  Block& b = h.blocks[i];
  int fl, sl;
  mapping(b.size, fl, sl);
  if (b.prev_free >= 0)
    h.blocks[b.prev_free].next_free = b.next_free;
  else
    h.heads[fl][sl] = b.next_free;
  if (b.next_free >= 0) h.blocks[b.next_free].prev_free = b.prev_free;
  if (h.heads[fl][sl] < 0) {
    h.sl_map[fl] &= ~(1u << sl);
    if (h.sl_map[fl] == 0) h.fl_map &= ~(1u << fl);
  }
  b.free = false;
}

int32_t find_free(Heap& h, uint32_t size) {
  int fl, sl;
  if (!mapping_search(size, fl, sl)) return -1;
  if (fl >= kFlCount) return -1;
  uint32_t sl_bits = h.sl_map[fl] & (~0u << sl);
  if (!sl_bits) {
    uint32_t fl_bits = fl + 1 < 32 ? h.fl_map & (~0u << (fl + 1)) : 0;
    if (!fl_bits) return -1;
    fl = __builtin_ctz(fl_bits);
    sl_bits = h.sl_map[fl];
  }
  return h.heads[fl][__builtin_ctz(sl_bits)];
}

// Cuts block i after `size` bytes; the tail becomes a free block.
void split(Heap& h, int32_t i, uint32_t size) {
  Block& b = h.blocks[i];
  if (b.size - size < kGranule) return;
  int32_t t = new_block(h, b.addr + size, b.size - size);
  Block& bb = h.blocks[i];  // new_block may have moved the vector
  Block& tb = h.blocks[t];
  tb.prev_phys = i;
  tb.next_phys = bb.next_phys;
  if (bb.next_phys >= 0) h.blocks[bb.next_phys].prev_phys = t;
  bb.next_phys = t;
  bb.size = size;
  insert_free(h, t);
}

// Joins block `b` into its physical predecessor `a`; b's record is recycled.
void absorb(Heap& h, int32_t a, int32_t b) {
  Block& ba = h.blocks[a];
  Block& bb = h.blocks[b];
  ba.size += bb.size;
  ba.next_phys = bb.next_phys;
  if (bb.next_phys >= 0) h.blocks[bb.next_phys].prev_phys = a;
  h.spare.push_back(b);
}

// Puts block i back as free, merged with its free physical neighbours;
// returns the merged block.
int32_t release_block(Heap& h, int32_t i) {
  int32_t n = h.blocks[i].next_phys;
  if (n >= 0 && h.blocks[n].free) {
    remove_free(h, n);
    absorb(h, i, n);
  }
  int32_t p = h.blocks[i].prev_phys;
  if (p >= 0 && h.blocks[p].free) {
    remove_free(h, p);
    absorb(h, p, i);
    i = p;
  }
  insert_free(h, i);
  return i;
}

// ---- pages ----

bool test_bit(const std::atomic<uint64_t>* bits, uint64_t page) {
  return bits[page >> 6].load(std::memory_order_relaxed) & (1ull << (page & 63));
}

void set_bits(std::atomic<uint64_t>* bits, uint64_t first, uint64_t end, bool on) {
  for (uint64_t p = first; p < end; ++p) {
    uint64_t bit = 1ull << (p & 63);
    if (on)
      bits[p >> 6].fetch_or(bit, std::memory_order_relaxed);
    else
      bits[p >> 6].fetch_and(~bit, std::memory_order_relaxed);
  }
}

void set_pages(uint64_t first, uint64_t end, bool on) { set_bits(g_committed, first, end, on); }

// Maps [first, end) afresh: inaccessible and unbacked, as the reservation
// is, or readable and writable (zero pages).
bool map_fresh(uint64_t first, uint64_t end, bool accessible) {
  int prot = accessible ? PROT_READ | PROT_WRITE : PROT_NONE;
  void* p = mmap(g_base + first * kPageSize, (end - first) * kPageSize, prot,
                 MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p != MAP_FAILED;
}

// Makes the uncommitted pages [p, q) readable and writable; false when one
// of them is lent out or the system refuses.
bool commit_pages(Heap& h, uint64_t p, uint64_t q) {
  MapLock lock;
  for (uint64_t i = p; i < q; ++i)
    if (test_bit(g_lent, i)) return false;
  if (mprotect(g_base + p * kPageSize, (q - p) * kPageSize, PROT_READ | PROT_WRITE) != 0)
    return false;
  set_pages(p, q, true);
  h.committed += (q - p) * kPageSize;
  return true;
}

// Commits every page of [a, a + len) that is not committed yet. With `zero`
// the range also reads as zero afterwards: fresh pages already do, so only
// the part on pages committed before is cleared, and a huge block costs
// nothing until it is used.
bool commit(Heap& h, Addr a, uint32_t len, bool zero) {
  uint64_t p = a / kPageSize, end = (uint64_t{a} + len + kPageSize - 1) / kPageSize;
  while (p < end) {
    if (page_committed(p)) {
      uint64_t q = p;
      while (q < end && page_committed(q)) ++q;
      if (zero) {
        uint64_t from = std::max<uint64_t>(p * kPageSize, a);
        uint64_t to = std::min<uint64_t>(q * kPageSize, uint64_t{a} + len);
        std::memset(g_base + from, 0, to - from);
      }
      p = q;
      continue;
    }
    uint64_t q = p;
    while (q < end && !page_committed(q)) ++q;
    if (!commit_pages(h, p, q)) return false;
    p = q;
  }
  return true;
}

// Gives the pages of [first, end) back to the system; they read as zero when
// committed again.
void decommit_pages(Heap& h, uint64_t first, uint64_t end) {
  uint64_t p = first;
  while (p < end) {
    if (!page_committed(p)) {
      ++p;
      continue;
    }
    uint64_t q = p;
    while (q < end && page_committed(q)) ++q;
    {
      MapLock lock;
      map_fresh(p, q, false);
      set_pages(p, q, false);
    }
    h.committed -= (q - p) * kPageSize;
    p = q;
  }
}

// After [a, a + size) joined the free block `i`: a large range gives back
// the pages wholly inside the merged block, looking only around the range.
void decommit_freed(Heap& h, int32_t i, Addr a, uint32_t size) {
  if (size < kDecommitMin) return;
  const Block& b = h.blocks[i];
  uint64_t first = (uint64_t{b.addr} + kPageSize - 1) / kPageSize;
  uint64_t end = (uint64_t{b.addr} + b.size) / kPageSize;
  uint64_t lo = a / kPageSize, hi = (uint64_t{a} + size) / kPageSize + 1;
  if (first < lo) first = lo;
  if (end > hi) end = hi;
  if (first < end) decommit_pages(h, first, end);
}

// ---- allocation under the lock ----

Addr alloc_locked(Heap& h, uint32_t size, uint32_t align, bool zero) {
  if (size == 0 || size > kLimit - kFirst) return 0;
  if (align < kGranule) align = kGranule;
  if (align & (align - 1)) return 0;
  uint32_t need = (size + kGranule - 1) & ~(kGranule - 1);
  uint64_t search = uint64_t{need} + (align > kGranule ? align - kGranule : 0);
  if (search > 0xFFFFFFFFull) return 0;
  int32_t i = find_free(h, static_cast<uint32_t>(search));
  if (i < 0) return 0;
  remove_free(h, i);
  uint32_t gap = ((h.blocks[i].addr + align - 1) & ~(align - 1)) - h.blocks[i].addr;
  if (gap) {  // leave the misaligned front as a free block of its own
    split(h, i, gap);
    int32_t front = i;
    i = h.blocks[front].next_phys;
    remove_free(h, i);
    insert_free(h, front);
  }
  split(h, i, need);
  Block& b = h.blocks[i];
  if (!commit(h, b.addr, b.size, zero)) {
    // Out of memory: put the block back, merging with its free neighbours.
    release_block(h, i);
    return 0;
  }
  h.live[b.addr] = i;
  h.in_use += b.size;
  return b.addr;
}

bool free_locked(Heap& h, Addr a) {
  auto it = h.live.find(a);
  if (it == h.live.end()) return false;
  int32_t i = it->second;
  h.live.erase(it);
  uint32_t freed_size = h.blocks[i].size;
  h.in_use -= freed_size;
  i = release_block(h, i);
  decommit_freed(h, i, a, freed_size);
  return true;
}

}  // namespace

bool init() {
  std::call_once(g_init_once, [] {
    // Our pages must be whole kernel pages, and the base one of ours apart:
    // the reservation takes one page more and starts at the first boundary.
    const long kernel_page = sysconf(_SC_PAGESIZE);
    if (kernel_page <= 0 || kPageSize % kernel_page != 0) return;
    // The guards on either side come with it, never committed.
    const size_t room = kGuardBelow + kReserved + kGuardAbove + kPageSize;
    void* p = mmap(nullptr, room, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t lo = (at + kPageSize - 1) & ~uintptr_t{kPageSize - 1};
    const uintptr_t base = lo + kGuardBelow, hi = base + kReserved + kGuardAbove;
    if (lo > at) munmap(p, lo - at);
    if (hi < at + room) munmap(reinterpret_cast<void*>(hi), at + room - hi);
    g_base = reinterpret_cast<uint8_t*>(base);
    g_heap = new Heap;
    for (auto& row : g_heap->heads)
      for (int32_t& head : row) head = -1;
    int32_t all = new_block(*g_heap, kFirst, kLimit - kFirst);
    insert_free(*g_heap, all);
    fault::install_handler();
    g_init_ok = true;
  });
  return g_init_ok;
}

Addr alloc(uint32_t size, uint32_t align) {
  if (!g_heap) return 0;
  std::lock_guard lock(g_heap->lock);
  return alloc_locked(*g_heap, size, align, false);
}

Addr alloc_zeroed(uint32_t size, uint32_t align) {
  if (!g_heap) return 0;
  std::lock_guard lock(g_heap->lock);
  return alloc_locked(*g_heap, size, align, true);
}

bool free(Addr a) {
  if (!g_heap) return false;
  std::lock_guard lock(g_heap->lock);
  return free_locked(*g_heap, a);
}

uint32_t size_of(Addr a) {
  if (!g_heap) return 0;
  std::lock_guard lock(g_heap->lock);
  auto it = g_heap->live.find(a);
  return it == g_heap->live.end() ? 0 : g_heap->blocks[it->second].size;
}

Addr realloc(Addr a, uint32_t size) {
  if (a == 0) return alloc(size);
  if (!g_heap) return 0;
  if (size == 0) {
    free(a);
    return 0;
  }
  Heap& h = *g_heap;
  std::lock_guard lock(h.lock);
  auto it = h.live.find(a);
  if (it == h.live.end() || size > kLimit - kFirst) return 0;
  int32_t i = it->second;
  uint32_t need = (size + kGranule - 1) & ~(kGranule - 1);
  uint32_t old = h.blocks[i].size;
  if (need <= old) {  // shrink in place; the tail joins a free neighbour
    split(h, i, need);
    int32_t t = h.blocks[i].next_phys;
    if (t >= 0 && h.blocks[t].free && h.blocks[t].addr == a + need) {
      int32_t n = h.blocks[t].next_phys;
      if (n >= 0 && h.blocks[n].free) {
        remove_free(h, t);
        remove_free(h, n);
        absorb(h, t, n);
        insert_free(h, t);
      }
      // A large tail is given back as a freed block's pages are.
      decommit_freed(h, t, a + need, old - need);
    }
    h.in_use -= old - h.blocks[i].size;
    return a;
  }
  int32_t n = h.blocks[i].next_phys;
  if (n >= 0 && h.blocks[n].free && uint64_t{old} + h.blocks[n].size >= need &&
      commit(h, a + old, need - old, false)) {  // grow into the free neighbour
    remove_free(h, n);
    absorb(h, i, n);
    split(h, i, need);
    h.in_use += h.blocks[i].size - old;
    return a;
  }
  Addr b = alloc_locked(h, size, kGranule, false);
  if (!b) return 0;
  std::memcpy(host(b), host(a), old);
  free_locked(h, a);
  return b;
}

Lend lend_scratch_page(uint32_t page) {
  if (!g_base || page >= kReserved / kPageSize) return Lend::kFailed;
  MapLock lock;
  if (page_committed(page)) return Lend::kCommitted;
  if (test_bit(g_lent, page)) return Lend::kAlreadyLent;
  if (!map_fresh(page, page + 1, true)) return Lend::kFailed;
  set_bits(g_lent, page, page + 1, true);
  return Lend::kLent;
}

void return_scratch_page(uint32_t page) {
  if (!g_base || page >= kReserved / kPageSize) return;
  MapLock lock;
  if (!test_bit(g_lent, page)) return;
  // If the system refuses, the page stays lent: never committed, never reused.
  if (map_fresh(page, page + 1, false)) set_bits(g_lent, page, page + 1, false);
}

bool is_lent(uint32_t page) { return page < kReserved / kPageSize && test_bit(g_lent, page); }

Stats stats() {
  if (!g_heap) return {};
  std::lock_guard lock(g_heap->lock);
  return {g_heap->committed, g_heap->in_use, static_cast<uint32_t>(g_heap->live.size())};
}

}  // namespace zav::arena
