/*
 * Tests the pack_ built-ins through the VM call path. pack_save writes a compressed file.
 * pack_open returns the lowest free handle from 1 to kPackSlots, and pack_size, pack_seek,
 * pack_read and pack_close act on that handle. Failures answer -1 (read, seek, size) or 0 (open,
 * save, bad close) without disturbing open handles. TearDown closes every slot so handles start
 * again from 1 in the next test.
 */
#include "files/pack_builtins.h"

#include "files/lzw.h"
#include "files_fixture.h"
#include "vm/arena.h"
#include "vm/builtin.h"

namespace zav::test {
namespace {

class PackBuiltinsTest : public BuiltinTest {
 protected:
  void TearDown() override {
    pack_close_all();
    BuiltinTest::TearDown();
  }
};

TEST_F(PackBuiltinsTest, SaveOpenReadSeek) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + "\n";
  Addr data = bytes(text);
  EXPECT_EQ(call(bi::pack_save, {bytes("Save.dat"), data, uint32_t(text.size())}), 1);
  // The saved file starts with the compressed-file magic.
  EXPECT_EQ(get("Save.dat").substr(0, 4), std::string("zav\0", 4));

  // The name is matched ignoring case, and the first free slot is 1.
  int32_t h = call(bi::pack_open, {bytes("SAVE.DAT")});
  ASSERT_EQ(h, 1);
  EXPECT_EQ(call(bi::pack_size, {uint32_t(h)}), int32_t(text.size()));
  Addr buf = buffer(64);
  // Whence 0 counts from the start and 2 from the end, so -3 from the end is size - 3. Each seek
  // returns the new position.
  EXPECT_EQ(call(bi::pack_seek, {uint32_t(h), 5, 0}), 5);
  EXPECT_EQ(call(bi::pack_read, {uint32_t(h), buf, 6}), 6);
  EXPECT_EQ(at(buf, 6), text.substr(5, 6));
  EXPECT_EQ(call(bi::pack_seek, {uint32_t(h), uint32_t(-3), 2}), int32_t(text.size() - 3));
  // Asking for more than is left only needs room for what is left.
  EXPECT_EQ(call(bi::pack_read, {uint32_t(h), buf, 1u << 30}), 3);
  EXPECT_EQ(at(buf, 3), text.substr(text.size() - 3));
  // At the end a read returns 0.
  EXPECT_EQ(call(bi::pack_read, {uint32_t(h), buf, 10}), 0);
  // Moving one byte forward from the end fails, as does the unknown whence 7.
  EXPECT_EQ(call(bi::pack_seek, {uint32_t(h), 1, 1}), -1);
  EXPECT_EQ(call(bi::pack_seek, {uint32_t(h), 0, 7}), -1);
  EXPECT_EQ(call(bi::pack_close, {uint32_t(h)}), 1);
  // A closed handle no longer has a size.
  EXPECT_EQ(call(bi::pack_size, {uint32_t(h)}), -1);
}

TEST_F(PackBuiltinsTest, BadArgumentsFailCleanly) {
  put("f.txt", "abcdef");
  int32_t h = call(bi::pack_open, {bytes("f.txt")});
  ASSERT_EQ(h, 1);
  Addr wild = kWild;
  // Closing an empty slot inside 1..16 answers 1, while 0 and 17 answer 0. None of these failures
  // creates o.dat.
  expect_results({
      {"read into a wild buffer", bi::pack_read, {1, wild, 4}, -1},
      {"read a negative count", bi::pack_read, {1, buffer(8), uint32_t(-1)}, -1},
      {"read handle 0", bi::pack_read, {0, buffer(8), 4}, -1},
      {"read an empty slot", bi::pack_read, {2, buffer(8), 4}, -1},
      {"read handle 17", bi::pack_read, {17, buffer(8), 4}, -1},
      {"seek handle -1", bi::pack_seek, {uint32_t(-1), 0, 0}, -1},
      {"size of an empty slot", bi::pack_size, {16}, -1},
      {"close 0", bi::pack_close, {0}, 0},
      {"close 17", bi::pack_close, {17}, 0},
      {"close an empty slot", bi::pack_close, {9}, 1},
      {"open a wild path", bi::pack_open, {wild}, 0},
      {"open path 0", bi::pack_open, {0}, 0},
      {"open a missing file", bi::pack_open, {bytes("nope.txt")}, 0},
      {"save from a wild buffer", bi::pack_save, {bytes("o.dat"), wild, 16}, 0},
      {"save a negative length", bi::pack_save, {bytes("o.dat"), buffer(8), uint32_t(-5)}, 0},
      {"save nothing", bi::pack_save, {bytes("o.dat"), buffer(8), 0}, 0},
  });
  EXPECT_FALSE(std::filesystem::exists("o.dat"));
  Addr buf = buffer(8);
  EXPECT_EQ(call(bi::pack_read, {uint32_t(h), buf, 8}), 6);  // the handle still works
  EXPECT_EQ(at(buf, 6), "abcdef");
}

TEST_F(PackBuiltinsTest, SlotsRunOutAtSixteen) {
  put("f.txt", "x");
  Addr path = bytes("f.txt");
  // Each open takes the next slot, 1 through 16.
  for (int32_t i = 1; i <= kPackSlots; ++i) EXPECT_EQ(call(bi::pack_open, {path}), i);
  sink.reports.clear();
  EXPECT_EQ(call(bi::pack_open, {bytes("missing.txt")}), 0);
  // With no free slot the open fails at once, so not even a missing-file report is made.
  EXPECT_TRUE(sink.reports.empty());  // no slot: the file is not even looked for
  EXPECT_EQ(call(bi::pack_close, {5}), 1);
  EXPECT_EQ(call(bi::pack_open, {path}), 5);  // the lowest free slot
  pack_close_all();
  EXPECT_EQ(call(bi::pack_size, {1}), -1);
  // After pack_close_all, slot 1 is free again.
  EXPECT_EQ(call(bi::pack_open, {path}), 1);
}

}  // namespace
}  // namespace zav::test
