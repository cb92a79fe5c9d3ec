// sysfile, sysio, the write-back at the end, and mload.
#include "files/save_builtins.h"

#include <sys/stat.h>
#include <unistd.h>

#include "files/exp_file.h"
#include "files_fixture.h"
#include "lib/mem_builtins.h"
#include "vm/script_heap.h"

namespace zav::test {
namespace {

class SaveTest : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    save_block_reset();
    memory_reset();
  }
  void TearDown() override {
    save_block_write_back();
    set_release_watcher(nullptr);
    memory_teardown();
    BuiltinTest::TearDown();
  }
  Addr filled(uint32_t n, char c) {
    Addr a = buffer(n);
    std::memset(arena::host(a), c, n);
    return a;
  }
};

TEST_F(SaveTest, SysfileReadsWhatThereIsAndRecordsTheBlock) {
  put("s.dat", "12345678");
  Addr buf = filled(16, '#');
  EXPECT_EQ(call(bi::sysfile, {bytes("S.DAT"), buf, 16}), 1);
  EXPECT_EQ(at(buf, 16), "12345678########");  // a short file fills what it can
  std::memcpy(arena::host(buf), "changed!", 8);
  EXPECT_EQ(call(bi::sysio, {1}), 1);
  EXPECT_EQ(get("s.dat"), "changed!########");
  put("s.dat", "from the disk....");
  EXPECT_EQ(call(bi::sysio, {0}), 1);
  EXPECT_EQ(at(buf, 16), "from the disk...");
}

TEST_F(SaveTest, AMissingFileIsStillWrittenAtTheEnd) {
  Addr buf = filled(8, 'a');
  EXPECT_EQ(call(bi::sysfile, {bytes("save\\slot1.dat"), buf, 8}), 0);  // no folder, no file
  EXPECT_EQ(call(bi::sysfile, {bytes("slot1.dat"), buf, 8}), 0);
  EXPECT_EQ(call(bi::sysio, {0}), 0);
  std::memcpy(arena::host(buf), "last one", 8);
  save_block_write_back();
  EXPECT_EQ(get("slot1.dat"), "last one");
  EXPECT_EQ(call(bi::sysio, {1}), 0);  // written back, then forgotten
  EXPECT_FALSE(std::filesystem::exists("save"));
}

TEST_F(SaveTest, BadBlocksAreNeverRecorded) {
  put("s.dat", "data");
  Addr buf = buffer(8);
  struct Case {
    const char* what;
    std::vector<uint32_t> args;
  } cases[] = {
      {"path 0", {0, buf, 8}},
      {"buffer 0", {bytes("s.dat"), 0, 8}},
      {"count 0", {bytes("s.dat"), buf, 0}},
      {"negative count", {bytes("s.dat"), buf, uint32_t(-8)}},
      {"wild path", {kWild, buf, 8}},
      {"wild buffer", {bytes("s.dat"), kWild, 8}},
      {"count past the buffer's memory", {bytes("s.dat"), buf, 1u << 30}},
  };
  for (const Case& k : cases) {
    Addr args = buffer(16);
    std::memcpy(arena::host(args), k.args.data(), 12);
    EXPECT_EQ(bi::sysfile(args), 0) << k.what;
    EXPECT_EQ(call(bi::sysio, {1}), 0) << k.what;  // nothing recorded
  }
  EXPECT_EQ(get("s.dat"), "data");
}

TEST_F(SaveTest, AFailedWriteAnswersZeroAndKeepsTheOldFile) {
  std::filesystem::create_directory("save");
  put("save/s.dat", "old save");
  Addr buf = filled(8, 'n');
  ASSERT_EQ(call(bi::sysfile, {bytes("save\\s.dat"), buf, 8}), 1);
  std::memset(arena::host(buf), 'n', 8);
  std::filesystem::rename("save/s.dat", "s.dat");
  std::filesystem::remove("save");
  put("save", "a file where the folder was");
  EXPECT_EQ(call(bi::sysio, {1}), 0);
  if (geteuid() != 0) {  // root writes read-only files anyway
    std::filesystem::remove("save");
    std::filesystem::create_directory("save");
    put("save/s.dat", "old save");
    chmod("save/s.dat", 0444);
    EXPECT_EQ(call(bi::sysio, {1}), 0);
    EXPECT_EQ(get("save/s.dat"), "old save");
  }
}

// The end of a program frees its image before the runtime's teardown: a
// block in it is written while it is still whole, even when the image is
// large enough that freeing gives its pages back.
TEST_F(SaveTest, ABlockInAFreedProgramIsWrittenBeforeItsMemoryGoes) {
  VmContext* program = create_context(256 * 1024, 4096);
  ASSERT_NE(program, nullptr);
  Addr buf = program->image_base + 200 * 1024;
  ASSERT_EQ(call(bi::sysfile, {bytes("img.dat"), buf, 4}), 0);
  std::memcpy(arena::host(buf), "game", 4);
  VmContext* thread = share_image(program, 0);  // a second thread on the same image
  free_context(program);
  EXPECT_FALSE(std::filesystem::exists("img.dat"));  // the image is still in use
  free_context(thread);
  EXPECT_EQ(get("img.dat"), "game");
  EXPECT_EQ(call(bi::sysio, {1}), 0);  // forgotten with its memory

  // A block elsewhere stays recorded when some other program ends.
  Addr heap = filled(4, 'h');
  ASSERT_EQ(call(bi::sysfile, {bytes("heap.dat"), heap, 4}), 0);
  free_context(create_context(4096, 4096));
  EXPECT_EQ(call(bi::sysio, {1}), 1);
  EXPECT_EQ(get("heap.dat"), "hhhh");
}

TEST_F(SaveTest, MloadLoadsThroughTheFileLayer) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char('A' + i % 26);
  put("d.bin", data);
  // The whole size even with an offset; the rest of the block as allocated.
  uint32_t before = block_list_count();
  Addr a = static_cast<Addr>(call(bi::mload, {bytes("D.BIN"), 100, 0}));
  ASSERT_NE(a, 0u);
  EXPECT_GE(arena::size_of(a), 1000u);
  EXPECT_EQ(at(a, 900), data.substr(100));
  EXPECT_EQ(block_list_count(), before + 1);  // freed with the program's blocks
  Addr b = static_cast<Addr>(call(bi::mload, {bytes("d.bin"), 5, 10}));
  EXPECT_EQ(at(b, 10), data.substr(5, 10));
  // A compressed file arrives expanded.
  ASSERT_TRUE(files::compress_to_file("c.dat", reinterpret_cast<const uint8_t*>(data.data()),
                                      static_cast<uint32_t>(data.size())));
  Addr c = static_cast<Addr>(call(bi::mload, {bytes("c.dat"), 0, 0}));
  EXPECT_EQ(at(c, 1000), data);
  // Past the end nothing is read, rather than the file's start.
  Addr d = static_cast<Addr>(call(bi::mload, {bytes("c.dat"), 2000, 4}));
  ASSERT_NE(d, 0u);
  EXPECT_NE(at(d, 4), data.substr(0, 4));
  put("empty.bin", "");
  EXPECT_NE(call(bi::mload, {bytes("empty.bin"), 0, 0}), 0);  // as malloc(0) gives a block
  EXPECT_EQ(call(bi::mload, {bytes("missing.bin"), 0, 0}), 0);
  EXPECT_EQ(call(bi::mload, {kWild, 0, 0}), 0);
  EXPECT_EQ(block_list_count(), before + 5);
}

}  // namespace
}  // namespace zav::test
