#include "vm/script_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zav {
namespace {

TEST(ScriptMemory, StringsStopAtTheEndOfCommittedMemory) {
  ASSERT_TRUE(arena::init());
  // A block whose last page is followed by uncommitted memory: allocate a
  // large block so it starts a fresh run of pages, then fill it with 'x'.
  const uint32_t size = 1 << 20;
  Addr a = arena::alloc(size, arena::kPageSize);
  ASSERT_NE(a, 0u);
  std::memset(arena::host(a), 'x', size);
  std::strcpy(reinterpret_cast<char*>(arena::host(a + 5000)), "hello");
  std::string s;
  EXPECT_TRUE(script_read_cstring(a + 5000, s));
  EXPECT_EQ(s, "hello");
  EXPECT_EQ(script_strlen(a + 5000), 5);
  EXPECT_FALSE(script_read_cstring(a + 5000, s, 4));  // longer than allowed
  EXPECT_EQ(script_strlen(0x100), -1);
  EXPECT_FALSE(script_read_cstring(0, s));

  // Unterminated up to the block's end: the walk must stop, not fault.
  Addr tail = a + size - 16;
  Addr after = a + size;
  if (!arena::is_committed(after, 1)) {
    EXPECT_EQ(script_strlen(tail), -1);
  }

  uint32_t w = 0;
  EXPECT_TRUE(script_read(a, &w, 4));
  EXPECT_EQ(w, 0x78787878u);
  EXPECT_FALSE(script_read(0xFFFFFFF0u, &w, 4));
  EXPECT_FALSE(script_write(0x20, &w, 4));
  EXPECT_TRUE(script_write(a, "\0\0\0\0", 4));
  arena::free(a);
}

}  // namespace
}  // namespace zav
