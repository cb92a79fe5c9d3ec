// The script address space: reservation, allocation and commitment.
#include "vm/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "vm_fixture.h"

namespace zav {
namespace {

// Each test starts from a successful arena::init; the first test below shows that calling it again
// keeps the same base, so the fixture does not depend on test order.
class Arena : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena::init()); }
};

TEST_F(Arena, InitIsIdempotent) {
  uint8_t* base = arena::g_base;
  EXPECT_TRUE(arena::init());
  EXPECT_EQ(arena::g_base, base);
  // The reservation spans the whole 32-bit script space: base + 0xFFFFFFFF is inside it, while the
  // byte one below base is not.
  EXPECT_TRUE(arena::contains(base + 0xFFFFFFFFu));
  EXPECT_FALSE(arena::contains(base - 1));
}

TEST_F(Arena, TheFirst64KiBAreNeverHandedOutOrCommitted) {
  Addr a = arena::alloc(16);
  ASSERT_NE(a, 0u);
  EXPECT_GE(a, arena::kFirst);
  // The first word below kFirst is checked as well as address 0, so the whole range below kFirst
  // stays uncommitted, not just its start.
  EXPECT_FALSE(arena::is_committed(0, 1));
  EXPECT_FALSE(arena::is_committed(arena::kFirst - 4, 4));
  arena::free(a);
}

TEST_F(Arena, BlocksAreAlignedCommittedAndDisjoint) {
  struct Case {
    uint32_t size, align;
  } cases[] = {{1, 16},     {15, 16},    {16, 16}, {17, 16}, {100, 64},         {4096, 4096},
               {5000, 256}, {70000, 16}, {3, 1},   {3, 8},   {1 << 20, 1 << 16}};
  std::vector<std::pair<Addr, uint32_t>> live;
  for (const Case& c : cases) {
    Addr a = arena::alloc(c.size, c.align);
    ASSERT_NE(a, 0u) << c.size;
    // Alignment is at least 16 even when less is asked for: {3, 1} and {3, 8} must still land on a
    // multiple of 16.
    EXPECT_EQ(a % std::max(c.align, 16u), 0u) << c.size << "/" << c.align;
    EXPECT_GE(arena::size_of(a), c.size);
    EXPECT_TRUE(arena::is_committed(a, c.size));
    std::memset(arena::host(a), 0xCD, c.size);  // must not fault
    live.emplace_back(a, c.size);
  }
  // Sorted by address, each block's end must not pass the next block's start, which proves no two
  // blocks overlap.
  std::sort(live.begin(), live.end());
  for (size_t i = 1; i < live.size(); ++i)
    EXPECT_LE(live[i - 1].first + live[i - 1].second, live[i].first);
  for (auto& [a, size] : live) EXPECT_TRUE(arena::free(a));
}

TEST_F(Arena, BadRequestsFail) {
  EXPECT_EQ(arena::alloc(0), 0u);
  // A request the size of the whole space cannot be met and must give 0 rather than wrap around.
  EXPECT_EQ(arena::alloc(0xFFFFFFFFu), 0u);
  EXPECT_EQ(arena::alloc(16, 24), 0u);  // not a power of two
  // An address never handed out is refused by realloc instead of being treated as a block.
  EXPECT_EQ(arena::realloc(0x12345, 16), 0u);
}

TEST_F(Arena, FreeAcceptsOnlyLiveBlocks) {
  Addr a = arena::alloc(64);
  ASSERT_NE(a, 0u);
  // Only a block's exact start is accepted; an address inside a live block, a second free and 0
  // all return false.
  EXPECT_FALSE(arena::free(a + 16));  // inside a block
  EXPECT_TRUE(arena::free(a));
  EXPECT_FALSE(arena::free(a));  // twice
  EXPECT_FALSE(arena::free(0));
  EXPECT_EQ(arena::size_of(a), 0u);
}

// The 0xFF bytes may come back in the reused block, so alloc_zeroed must clear it and cannot rely
// on fresh pages.
TEST_F(Arena, ZeroedBlocksAreZeroEvenWhenReused) {
  Addr a = arena::alloc(256);
  std::memset(arena::host(a), 0xFF, 256);
  arena::free(a);
  Addr b = arena::alloc_zeroed(256);
  ASSERT_NE(b, 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(arena::host(b)[i], 0);
  arena::free(b);
}

TEST_F(Arena, ReallocKeepsContents) {
  Addr a = arena::alloc(32);
  for (int i = 0; i < 32; ++i) arena::host(a)[i] = static_cast<uint8_t>(i);
  // grow a lot (moves or extends), shrink, grow a little
  Addr b = arena::realloc(a, 100000);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(arena::is_committed(b, 100000));
  for (int i = 0; i < 32; ++i) ASSERT_EQ(arena::host(b)[i], i);
  // Shrinking stays in place and the recorded size drops below the grown size.
  Addr c = arena::realloc(b, 20);
  EXPECT_EQ(c, b);
  EXPECT_LT(arena::size_of(c), 100000u);
  Addr d = arena::realloc(c, 40);
  ASSERT_NE(d, 0u);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(arena::host(d)[i], i);
  // A realloc to size 0 frees the block: it returns 0 and size_of then reports 0.
  EXPECT_EQ(arena::realloc(d, 0), 0u);
  EXPECT_EQ(arena::size_of(d), 0u);
  Addr e = arena::realloc(0, 8);  // address 0 allocates
  EXPECT_NE(e, 0u);
  arena::free(e);
}

TEST_F(Arena, LargeFreedBlocksAreGivenBack) {
  Addr a = arena::alloc(8 << 20);
  ASSERT_NE(a, 0u);
  std::memset(arena::host(a), 1, 8 << 20);
  uint64_t in_use = arena::stats().committed;
  EXPECT_GE(in_use, uint64_t{8} << 20);
  arena::free(a);
  // A page in the middle of the freed 8 MiB is no longer committed.
  EXPECT_FALSE(arena::is_committed(a + (4 << 20), 4));
  // All but the pages shared with neighbours went back.
  EXPECT_LE(arena::stats().committed, in_use - (8 << 20) + 2 * arena::kPageSize);
  // Handed out again, the memory is committed and reads as zero.
  Addr b = arena::alloc(8 << 20);
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(arena::is_committed(b, 8 << 20));
  // The byte reads 0 although 1 was written there earlier, because the pages went back to the
  // system between the two allocations.
  EXPECT_EQ(arena::host(b)[4 << 20], 0);
  arena::free(b);
}

// A block cut down in place gives back the pages of a large tail as a freed
// block does, and keeps what it still holds.
TEST_F(Arena, ALargeTailCutOffIsGivenBack) {
  Addr a = arena::alloc(8 << 20);
  ASSERT_NE(a, 0u);
  std::memset(arena::host(a), 7, 8 << 20);
  uint64_t before = arena::stats().committed;
  ASSERT_EQ(arena::realloc(a, 100000), a);
  EXPECT_TRUE(arena::is_committed(a, 100000));
  EXPECT_EQ(arena::host(a)[99999], 7);
  EXPECT_FALSE(arena::is_committed(a + (4 << 20), 4));
  // The bound allows the 100000 bytes still held plus two boundary pages, after the 8 MiB held
  // before.
  EXPECT_LE(arena::stats().committed, before - (8 << 20) + 100000 + 2 * arena::kPageSize);
  // A small cut keeps its pages: the tail is not worth the system call.
  ASSERT_EQ(arena::realloc(a, 100000 - 32768), a);
  EXPECT_TRUE(arena::is_committed(a, 100000));
  arena::free(a);
}

TEST_F(Arena, RandomWorkKeepsBlocksIntact) {
  // Every live block holds its own pattern; any overlap or lost block shows.
  std::mt19937 rng(7);
  std::vector<std::pair<Addr, uint32_t>> live;
  // The fill byte comes from the block's own address, so data written through another block with a
  // different address shows up; check samples every seventh byte.
  auto fill = [](Addr a, uint32_t n) { std::memset(arena::host(a), static_cast<int>(a >> 4), n); };
  auto check = [](Addr a, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 7)
      if (arena::host(a)[i] != static_cast<uint8_t>(a >> 4)) return false;
    return true;
  };
  arena::Stats start = arena::stats();
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 3) {
      // Sizes are mostly 1 to 2000 bytes, but about one draw in eight allows up to 300000, so
      // large blocks are mixed in.
      uint32_t n = 1 + rng() % (rng() % 8 == 0 ? 300000 : 2000);
      // The alignment is 16, 32, 64 or 128.
      Addr a = arena::alloc(n, 16u << (rng() % 4));
      ASSERT_NE(a, 0u);
      fill(a, n);
      live.emplace_back(a, n);
    } else {
      size_t k = rng() % live.size();
      auto [a, n] = live[k];
      ASSERT_TRUE(check(a, n)) << "block " << a << " was overwritten";
      if (rng() % 4 == 0) {
        uint32_t m = 1 + rng() % 5000;
        Addr b = arena::realloc(a, m);
        ASSERT_NE(b, 0u);
        // Only the first min(n, m) bytes must survive the realloc, and they still hold the old
        // address's pattern before being refilled with the new one.
        for (uint32_t i = 0; i < std::min(n, m); i += 7)
          ASSERT_EQ(arena::host(b)[i], uint8_t(a >> 4));
        fill(b, m);
        live[k] = {b, m};
      } else {
        ASSERT_TRUE(arena::free(a));
        // The freed entry is replaced by the last one, so removal does not keep the order.
        live[k] = live.back();
        live.pop_back();
      }
    }
  }
  for (auto [a, n] : live) {
    ASSERT_TRUE(check(a, n));
    arena::free(a);
  }
  // Block count and bytes in use return to their starting values, so nothing the loop allocated
  // was lost.
  EXPECT_EQ(arena::stats().blocks, start.blocks);
  EXPECT_EQ(arena::stats().in_use, start.in_use);
}

TEST_F(Arena, ThreadsAllocateConcurrently) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      std::vector<Addr> mine;
      for (int i = 0; i < 5000; ++i) {
        Addr a = arena::alloc(16 + (i % 200));
        if (!a) {
          ++failures;
          continue;
        }
        *arena::host_as<uint32_t>(a) = t * 100000 + i;
        mine.push_back(a);
        if (i % 3 == 0) {
          // Every third iteration frees the middle block, so frees and allocations interleave
          // across threads.
          Addr f = mine[mine.size() / 2];
          mine.erase(mine.begin() + mine.size() / 2);
          arena::free(f);
        }
      }
      for (Addr a : mine) {
        uint32_t v = *arena::host_as<uint32_t>(a);
        if (v / 100000 != static_cast<uint32_t>(t)) ++failures;
        arena::free(a);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

// guarded_read returns the faulting address, so equality with a means the read at a faulted.
bool read_faults(Addr a) { return test::guarded_read(a) == a; }

// A block of kBig bytes whose next page is free and not committed.
struct BlockAtAnEdge {
  static constexpr uint32_t kBig = 1 << 20;
  Addr block = 0;
  std::vector<Addr> held;
  // Up to eight tries: two page-aligned 1 MiB blocks are allocated, and if the second follows the
  // first directly it is freed and its first page checked. Blocks that do not fit are held, so the
  // next try gets other addresses.
  BlockAtAnEdge() {
    for (int attempt = 0; attempt < 8 && block == 0; ++attempt) {
      Addr a = arena::alloc(kBig, arena::kPageSize), b = arena::alloc(kBig, arena::kPageSize);
      if (b == a + kBig) {
        arena::free(b);  // large: its pages go back
        if (!arena::is_committed(a + kBig, 1)) {
          block = a;
          continue;
        }
      } else {
        held.push_back(b);
      }
      held.push_back(a);
    }
  }
  ~BlockAtAnEdge() {
    for (Addr a : held) arena::free(a);
    // block may still be 0 when no try succeeded; the destructor frees it anyway.
    arena::free(block);
  }
};

TEST_F(Arena, ScratchPagesAreLentOnlyWhereNothingIsCommittedAndNeverCommitted) {
  BlockAtAnEdge edge;
  if (!edge.block) GTEST_SKIP() << "no uncommitted page after a block";
  // This is the index of the first page after the block, the page freed earlier and found
  // uncommitted.
  const uint32_t page = (edge.block + edge.kBig) / arena::kPageSize;
  const Addr at = page * arena::kPageSize;
  const uint64_t committed = arena::stats().committed;

  // A page inside a committed block is refused with kCommitted.
  EXPECT_EQ(arena::lend_scratch_page(edge.block / arena::kPageSize), arena::Lend::kCommitted);
  EXPECT_TRUE(read_faults(at));
  ASSERT_EQ(arena::lend_scratch_page(page), arena::Lend::kLent);
  EXPECT_EQ(arena::lend_scratch_page(page), arena::Lend::kAlreadyLent);
  EXPECT_TRUE(arena::is_lent(page));
  // The lent page now reads without a fault, yet it is not committed and the committed total is
  // unchanged.
  EXPECT_FALSE(read_faults(at));
  std::memset(arena::host(at), 0xAA, arena::kPageSize);  // readable and writable
  EXPECT_FALSE(arena::is_committed(at, 1));
  EXPECT_EQ(arena::stats().committed, committed);

  // Growing the block in place would commit the lent page: it moves instead.
  Addr moved = arena::realloc(edge.block, edge.kBig + arena::kPageSize);
  // Growing by one page would take the lent page, so realloc returns a different address.
  EXPECT_NE(moved, edge.block);
  EXPECT_TRUE(arena::is_lent(page));
  EXPECT_FALSE(arena::is_committed(at, 1));
  // realloc freed the old block, so the destructor must free the moved one instead.
  if (moved) edge.block = moved;  // the old one was freed

  arena::return_scratch_page(page);
  EXPECT_FALSE(arena::is_lent(page));
  // Once returned, the page faults again on read.
  EXPECT_TRUE(read_faults(at));
  EXPECT_FALSE(arena::is_committed(at, 1));
  // Lent again, the page is a fresh zero page: nothing written before shows.
  ASSERT_EQ(arena::lend_scratch_page(page), arena::Lend::kLent);
  EXPECT_EQ(*arena::host(at), 0);
  arena::return_scratch_page(page);
  // Page index 0xFFFFFFFF lies past the reservation, so lending fails.
  EXPECT_EQ(arena::lend_scratch_page(0xFFFFFFFFu), arena::Lend::kFailed);  // past the reservation
}

}  // namespace
}  // namespace zav
