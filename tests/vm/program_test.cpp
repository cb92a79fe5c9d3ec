// Images shared between contexts, the external-data area and the export table.
#include "vm/program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zav {
namespace {

// Each test starts with an initialized arena and ends with an empty export table, so exports added
// in one test never reach the next.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(arena::init()); }
  void TearDown() override { clear_exports(); }
};

TEST_F(Program, CreateLaysOutImageCountAndStack) {
  VmContext* c = create_context(100, 256);
  ASSERT_NE(c, nullptr);
  // The reference count sits right after the 100 image bytes, so the image block must hold at
  // least 100 + 4 = 104 bytes.
  EXPECT_EQ(c->image_refcount, c->image_base + 100);
  EXPECT_EQ(image_refcount(c), 1);
  EXPECT_EQ(c->pc, c->image_base);
  // r[7] starts one past the end of the 256-byte stack, at stack_base + 256.
  EXPECT_EQ(c->r[7], c->stack_base + 256);
  EXPECT_EQ(c->status, kRunning);
  EXPECT_GE(arena::size_of(c->image_base), 104u);
  EXPECT_GE(arena::size_of(c->stack_base), 256u);
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(arena::host(c->image_base)[i], 0) << i;
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(arena::host(c->stack_base)[i], 0) << i;
  free_context(c);
}

// The count rises 1, 2, 3 as two contexts share the image, and each free_context lowers it by one.
// The image block reads size 0 only after the third free, whichever context goes first.
TEST_F(Program, TheImageLivesUntilItsLastContextIsFreed) {
  VmContext* loader = create_context(64, 128);
  ASSERT_NE(loader, nullptr);
  Addr image = loader->image_base;
  VmContext* thread = share_image(loader, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->image_base, image);
  EXPECT_EQ(thread->stack_size, 128u);  // 0 takes the existing size
  EXPECT_NE(thread->stack_base, loader->stack_base);
  EXPECT_EQ(image_refcount(loader), 2);
  VmContext* other = share_image(loader, 2048);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->stack_size, 2048u);
  EXPECT_EQ(image_refcount(loader), 3);

  free_context(loader);  // the loading context goes first
  EXPECT_NE(arena::size_of(image), 0u);
  EXPECT_EQ(image_refcount(thread), 2);
  free_context(other);
  EXPECT_NE(arena::size_of(image), 0u);
  free_context(thread);
  EXPECT_EQ(arena::size_of(image), 0u);
}

TEST_F(Program, FreeingNothingIsAllowed) { free_context(nullptr); }

// With a 13-byte image the count is stored at image_base + 13, which is not 4-aligned. Sharing and
// freeing must still read and update it correctly there.
TEST_F(Program, OddImageSizesCountReferencesUnaligned) {
  VmContext* a = create_context(13, 64);  // the count sits at an odd address
  ASSERT_NE(a, nullptr);
  VmContext* b = share_image(a, 0);
  EXPECT_EQ(image_refcount(a), 2);
  free_context(a);
  EXPECT_EQ(image_refcount(b), 1);
  free_context(b);
}

TEST_F(Program, ImpossibleSizesFailCleanly) {
  arena::Stats before = arena::stats();
  // An image of 0xFFFFFFF0 bytes plus its 4-byte count cannot be allocated.
  EXPECT_EQ(create_context(0xFFFFFFF0u, 1024), nullptr);
  // Here the image fits but the stack does not. Equal block counts before and after show the
  // failed call leaves nothing allocated.
  EXPECT_EQ(create_context(16, 0xFFFF0000u), nullptr);  // the image is released again
  arena::Stats after = arena::stats();
  EXPECT_EQ(after.blocks, before.blocks);  // nothing left allocated
}

TEST_F(Program, ExternalAreaIsZeroedAndReplaced) {
  ASSERT_TRUE(create_external_area(4096));
  Addr first = external_area();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(external_area_size(), 4096u);
  std::memset(arena::host(first), 0x5A, 4096);
  ASSERT_TRUE(create_external_area(1024));
  // A replacement may reuse the old block or free it. Either way the new 1024 bytes must read zero
  // despite the 0x5A fill.
  EXPECT_EQ(arena::size_of(first) == 0 || external_area() == first, true);
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(arena::host(external_area())[i], 0);
  // A size of 0 removes the area, leaving both address and size at 0.
  ASSERT_TRUE(create_external_area(0));
  EXPECT_EQ(external_area(), 0u);
  EXPECT_EQ(external_area_size(), 0u);
}

TEST_F(Program, ExportsUpdateByExactNameAndRefuseWhenFull) {
  EXPECT_TRUE(export_function("draw", 1, 0x1000));
  EXPECT_TRUE(export_function("Draw", 2, 0x2000));  // case matters
  EXPECT_TRUE(export_function("draw", 3, 0x3000));  // replaces
  EXPECT_EQ(export_count(), 2);
  ASSERT_NE(find_export("draw"), nullptr);
  EXPECT_EQ(find_export("draw")->address, 0x3000u);
  EXPECT_EQ(find_export("draw")->type, 3u);
  EXPECT_EQ(find_export("DRAW"), nullptr);

  // A 31-character name is accepted and a 32-character one is refused, leaving no entry behind.
  std::string name31(31, 'n'), name32(32, 'n');
  EXPECT_TRUE(export_function(name31.c_str(), 0, 1));
  EXPECT_FALSE(export_function(name32.c_str(), 0, 1));
  EXPECT_EQ(find_export(name32.c_str()), nullptr);

  clear_exports();
  // Fills every slot with distinct names f0, f1 and so on, so the next new name has no room.
  for (int i = 0; i < kExportCapacity; ++i)
    ASSERT_TRUE(export_function(("f" + std::to_string(i)).c_str(), 0, i));
  EXPECT_FALSE(export_function("one_more", 0, 1));
  EXPECT_TRUE(export_function("f7", 0, 77));  // updating still works when full
  EXPECT_EQ(find_export("f7")->address, 77u);
  clear_exports();
  EXPECT_EQ(export_count(), 0);
  EXPECT_EQ(find_export("f7"), nullptr);
}

}  // namespace
}  // namespace zav
