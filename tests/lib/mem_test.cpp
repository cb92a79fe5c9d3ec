/*
 * Tests the script-side malloc and free built-ins and the copy, fill, swap and compare built-ins,
 * calling each handler through the LibTest fixture with script addresses. The fixture resets the
 * list of blocks that malloc hands out before each test and tears it down after, so every test
 * starts with an empty list at its starting room. The tests read that list through
 * block_list_count and block_list_room, and check the arena blocks themselves with arena::size_of
 * and arena::is_committed.
 */
#include "lib/mem_builtins.h"
#include "lib_fixture.h"
#include "vm/script_heap.h"

namespace zav::test {
namespace {

class Memory : public LibTest {
 protected:
  void SetUp() override {
    LibTest::SetUp();
    // Runs after the base SetUp, so each test starts with an empty list at kBlockListStart room.
    memory_reset();
  }
  void TearDown() override {
    // Runs before the base TearDown; as the teardown test shows, it frees every recorded block and
    // leaves the room at 0.
    memory_teardown();
    LibTest::TearDown();
  }
};

TEST_F(Memory, FreeTwiceAndFreeOfUnknownAddresses) {
  Addr a = call(bi::malloc_, {100});
  ASSERT_NE(a, 0u);
  EXPECT_TRUE(arena::is_committed(a, 100));
  Addr other = block(16);  // an arena block that malloc did not hand out
  // free returns 1 only for an address malloc handed out and still holds; a block from elsewhere
  // gets 0 and stays allocated.
  EXPECT_EQ(call(bi::free_, {other}), 0);
  EXPECT_NE(arena::size_of(other), 0u);
  // An address inside a malloc block is refused, and so are a second free of the same block and
  // address 0.
  EXPECT_EQ(call(bi::free_, {a + 4}), 0);
  EXPECT_EQ(call(bi::free_, {a}), 1);
  EXPECT_EQ(call(bi::free_, {a}), 0);
  EXPECT_EQ(call(bi::free_, {0}), 0);
  EXPECT_EQ(block_list_count(), 0u);
}

TEST_F(Memory, ListKeepsOrderWhenClosingUp) {
  Addr b[4];
  for (Addr& x : b) x = call(bi::malloc_, {8});
  // Removing a middle entry closes up the list, and each later free still finds its block.
  EXPECT_EQ(call(bi::free_, {b[1]}), 1);
  EXPECT_EQ(block_list_count(), 3u);
  for (Addr x : {b[0], b[2], b[3]}) EXPECT_EQ(call(bi::free_, {x}), 1);
  EXPECT_EQ(block_list_count(), 0u);
}

TEST_F(Memory, The1025thBlockGrowsTheListToTwiceItsRoom) {
  EXPECT_EQ(block_list_room(), kBlockListStart);
  // Filling the starting room exactly does not grow it; the next malloc doubles 1024 to 2048.
  for (uint32_t i = 0; i < kBlockListStart; ++i) ASSERT_NE(call(bi::malloc_, {4}), 0);
  EXPECT_EQ(block_list_room(), 1024u);
  Addr last = call(bi::malloc_, {4});
  EXPECT_NE(last, 0u);
  EXPECT_EQ(block_list_room(), 2048u);
  EXPECT_EQ(block_list_count(), 1025u);
  EXPECT_EQ(call(bi::free_, {last}), 1);
}

TEST_F(Memory, TeardownFreesEveryBlockAndFailedAllocationsAreNotRecorded) {
  Addr a = call(bi::malloc_, {64}), z = call(bi::malloc_, {0});
  EXPECT_NE(z, 0u);  // a block for zero bytes, as the platform heap gave
  // A request this large fails, and the count of 2 shows the failure was not recorded.
  EXPECT_EQ(call(bi::malloc_, {0xFFFFFFF0}), 0);
  EXPECT_EQ(block_list_count(), 2u);
  memory_teardown();
  EXPECT_EQ(arena::size_of(a), 0u);
  EXPECT_EQ(arena::size_of(z), 0u);
  EXPECT_EQ(block_list_room(), 0u);
  // A program that allocates before any reset still gets a list.
  EXPECT_NE(call(bi::malloc_, {4}), 0);
  EXPECT_EQ(block_list_room(), kBlockListStart);
}

TEST_F(Memory, CopiesFillsAndSwaps) {
  Addr a = str("abcdefgh"), b = str("12345678");
  EXPECT_EQ(call(bi::memcpy_, {a, b, 3}), 1);
  EXPECT_EQ(text(a), "123defgh");
  // Copies "123d" from offset 0 to offset 2, so "123defgh" becomes "12123dgh" as if through a
  // temporary buffer.
  EXPECT_EQ(call(bi::memmove_, {a + 2, a, 4}), 1);  // overlapping
  EXPECT_EQ(text(a), "12123dgh");
  EXPECT_EQ(call(bi::memset_, {a, 0x178, 2}), 1);  // low byte only
  EXPECT_EQ(text(a), "xx123dgh");
  // Swaps "xx1" with "123": a becomes "12323dgh" and b becomes "xx145678".
  EXPECT_EQ(call(bi::memswap, {a, b, 3}), 1);
  EXPECT_EQ(text(a), "12323dgh");
  EXPECT_EQ(text(b), "xx145678");
  // Overlapping swap goes byte by byte from the start.
  Addr c = str("abcd");
  // Byte by byte on "abcd": swapping bytes 0 and 1 gives "bacd", then bytes 1 and 2 give "bcad".
  EXPECT_EQ(call(bi::memswap, {c, c + 1, 2}), 1);
  EXPECT_EQ(text(c), "bcad");
  // Nothing happens for a count of zero, even at address 0.
  EXPECT_EQ(call(bi::memcpy_, {0, 0, 0}), 1);
  EXPECT_TRUE(clean());
}

TEST_F(Memory, CompareIsUnsignedAndExactlyMinusOneZeroOne) {
  struct Case {
    std::string a, b;
    uint32_t n;
    int32_t result;
  } cases[] = {
      {"ab\x80", "ab\x01", 3, 1},     {"ab\x01", "ab\x80", 3, -1}, {"abcdefgh", "abcdefgz", 8, -1},
      {"abcdefgh", "abcdefgz", 7, 0}, {"zzzzq", "zzzza", 5, 1},    {"x", "y", 0, 0},
  };
  // Bytes compare unsigned, so 0x80 beats 0x01; a count of 7 never reaches the differing eighth
  // byte, and a count of 0 gives 0.
  for (const Case& c : cases)
    EXPECT_EQ(call(bi::memcmp_, {str(c.a), str(c.b), c.n}), c.result) << c.a << " " << c.b;
}

TEST_F(Memory, RangesOutsideCommittedMemoryStopTheScript) {
  Addr a = block(32);
  BuiltinHandler two_ranges[] = {bi::memcpy_, bi::memmove_, bi::memcmp_, bi::memswap};
  for (BuiltinHandler h : two_ranges) {
    // Source or destination at 0x20 lies outside committed memory: the call returns 0 and raises
    // an access error.
    EXPECT_EQ(call(h, {a, 0x20, 4}), 0);
    EXPECT_TRUE(took_access_error());
    call(h, {a, a, 0x80000000});  // a count past the end of committed memory
    EXPECT_TRUE(took_access_error());
  }
  // This 32-byte range would run past the top of the 32-bit address space.
  EXPECT_EQ(call(bi::memset_, {0xFFFFFFF0, 0, 32}), 0);
  EXPECT_TRUE(took_access_error());
}

}  // namespace
}  // namespace zav::test
