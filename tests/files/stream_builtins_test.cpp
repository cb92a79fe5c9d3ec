// fopen ... fputs against a scratch folder.
#include "files/stream_builtins.h"

#include <sys/stat.h>
#include <unistd.h>

#include "files_fixture.h"

namespace zav::test {
namespace {

// Fixture for the stream builtins, whose open, close, write, read and gets helpers pass a
// script-side path or buffer and a handle through `call`. An open that fails gives handle 0, and
// the tests use `<= 0` or `== 0` to spot it.
class StreamTest : public BuiltinTest {
 protected:
  void TearDown() override {
    // Runs before the base teardown, so any stream a failed assertion left open is finished and
    // released first.
    streams_close_all();
    BuiltinTest::TearDown();
  }
  int32_t open(const std::string& path, const std::string& mode) {
    return call(bi::fopen_, {bytes(path), bytes(mode)});
  }
  int32_t close(int32_t h) { return call(bi::fclose_, {uint32_t(h)}); }
  int32_t write(int32_t h, const std::string& data) {
    return call(bi::fwrite_, {bytes(data), 1, uint32_t(data.size()), uint32_t(h)});
  }
  // With item size 1 the count returned is a byte count. The extra byte gives `at` room, and a
  // negative count shows as "<error>".
  std::string read(int32_t h, uint32_t n) {
    Addr buf = buffer(n + 1);
    int32_t got = call(bi::fread_, {buf, 1, n, uint32_t(h)});
    return got < 0 ? "<error>" : at(buf, static_cast<size_t>(got));
  }
  // fgets into a fresh buffer of `size` bytes filled with '#'; the result's
  // text, or "<0>" for a null result.
  std::string gets(int32_t h, int32_t size) {
    // The buffer gets at least one byte plus eight spare even for a size of zero or less, so fgets
    // always has a valid address. The '#' fill means the text ends only where fgets wrote its
    // zero; for example, size 5 gives a 13-byte buffer.
    Addr buf = buffer(static_cast<uint32_t>(size > 0 ? size : 1) + 8);
    std::memset(arena::host(buf), '#', static_cast<size_t>(size > 0 ? size : 1) + 8);
    int32_t r = call(bi::fgets_, {buf, uint32_t(size), uint32_t(h)});
    if (r == 0) return "<0>";
    // On success fgets hands back the buffer's own address, not a copy.
    EXPECT_EQ(Addr(r), buf);
    return cstring(buf);
  }
};

TEST_F(StreamTest, WriteThenReadBackWithSeeksAndLines) {
  std::filesystem::create_directory("save");
  // "Save\\DATA01.SAV" reaches the existing "save" folder despite the backslash and the capital S,
  // while the file keeps its name as written.
  int32_t w = open("Save\\DATA01.SAV", "wb");
  ASSERT_GT(w, 0);
  EXPECT_TRUE(std::filesystem::exists("save/DATA01.SAV"));  // made at once, named as written
  // 22 is 10 + 1 + 6 + 1 + 4, for "first line", newline, "second", newline and "last".
  EXPECT_EQ(write(w, "first line\nsecond\nlast"), 22);
  EXPECT_EQ(call(bi::fputs_, {bytes("!\n"), uint32_t(w)}), 0);
  // A "wb" stream replaces the file only when closed, so until then the file made at open stays
  // empty.
  EXPECT_EQ(get("save/DATA01.SAV"), "");  // a replacing stream shows its data when closed
  EXPECT_EQ(close(w), 0);
  EXPECT_EQ(get("save/DATA01.SAV"), "first line\nsecond\nlast!\n");

  int32_t r = open("save/data01.sav", "r");
  ASSERT_GT(r, 0);
  EXPECT_NE(r, w);
  EXPECT_EQ(gets(r, 64), "first line\n");
  // 11 is the length of "first line\n", which gets just consumed.
  EXPECT_EQ(call(bi::ftell_, {uint32_t(r)}), 11);
  EXPECT_EQ(read(r, 6), "second");
  // The file is 24 bytes, so -6 from the end (whence 2) lands on offset 18, the start of
  // "last!\n".
  EXPECT_EQ(call(bi::fseek_, {uint32_t(r), uint32_t(-6), 2}), 0);
  EXPECT_EQ(read(r, 100), "last!\n");  // only what arrives must fit
  // Offset 6 from the start (whence 0) skips "first " and lands on "line".
  EXPECT_EQ(call(bi::fseek_, {uint32_t(r), 6, 0}), 0);
  EXPECT_EQ(read(r, 4), "line");
  // After "line" the position is 10; +1 from the current spot (whence 1) skips the newline and
  // lands on "second".
  EXPECT_EQ(call(bi::fseek_, {uint32_t(r), 1, 1}), 0);
  EXPECT_EQ(read(r, 3), "sec");
  // An unknown whence of 3 and a position before the start are both refused with a nonzero result.
  EXPECT_NE(call(bi::fseek_, {uint32_t(r), 0, 3}), 0);
  EXPECT_NE(call(bi::fseek_, {uint32_t(r), uint32_t(-100), 0}), 0);
  EXPECT_EQ(close(r), 0);
}

TEST_F(StreamTest, ItemsCountWholeItems) {
  put("n.dat", "abcdefghij");
  int32_t r = open("n.dat", "rb");
  Addr buf = buffer(16);
  // Ten bytes hold two whole 4-byte items, so fread counts 2 but still stores all 10 bytes, as the
  // next check shows.
  EXPECT_EQ(call(bi::fread_, {buf, 4, 3, uint32_t(r)}), 2);  // 10 bytes: two whole items
  EXPECT_EQ(at(buf, 10), "abcdefghij");
  EXPECT_EQ(call(bi::fread_, {buf, 4, 3, uint32_t(r)}), 0);
  EXPECT_EQ(call(bi::fread_, {buf, 0, 3, uint32_t(r)}), 0);
  int32_t w = open("m.dat", "wb");
  // Two 4-byte items give a count of 2; a count of 0 writes nothing and returns 0.
  EXPECT_EQ(call(bi::fwrite_, {bytes("abcdefgh"), 4, 2, uint32_t(w)}), 2);
  EXPECT_EQ(call(bi::fwrite_, {bytes("x"), 1, 0, uint32_t(w)}), 0);
  close(w);
  EXPECT_EQ(get("m.dat"), "abcdefgh");
}

TEST_F(StreamTest, ModesBehaveAsTheirLettersSay) {
  struct Case {
    const char* mode;
    const char* before;  // nullptr: no file
    const char* write;   // written at the start of the stream
    const char* after;   // the file once closed; nullptr: fopen fails
  } cases[] = {
      {"r", nullptr, "", nullptr},       {"r", "abc", "", "abc"},
      {"rt", "abc", "", "abc"},          {"r+", "abcdef", "XY", "XYcdef"},
      {"r+b", "abcdef", "XY", "XYcdef"}, {"rb+", nullptr, "XY", nullptr},
      {"w", "old", "new", "new"},        {"wb", nullptr, "new", "new"},
      {"w+", "old", "n", "n"},           {"wt", "old", "", ""},
      {"a", "abc", "de", "abcde"},       {"ab", nullptr, "de", "de"},
      {"a+", "abc", "de", "abcde"},      {"x", "abc", "", nullptr},
      {"", "abc", "", nullptr},          {"rq", "abc", "", nullptr},
      {"r,ccs=UTF-8", "abc", "", "abc"},
  };
  // Each case starts with m.txt removed. A null `after` means fopen must refuse and return 0, so
  // nothing is written.
  for (const Case& k : cases) {
    std::filesystem::remove("m.txt");
    if (k.before) put("m.txt", k.before);
    int32_t h = open("m.txt", k.mode);
    if (!k.after) {
      EXPECT_EQ(h, 0) << k.mode;
      continue;
    }
    ASSERT_GT(h, 0) << k.mode;
    // Writing happens at the stream's start, so "r+" overwrites the first bytes while "a" and "a+"
    // still add at the end.
    EXPECT_EQ(write(h, k.write), int32_t(std::strlen(k.write))) << k.mode;
    EXPECT_EQ(close(h), 0) << k.mode;
    EXPECT_EQ(get("m.txt"), k.after) << k.mode;
  }
  // "w+" reads back what it wrote before closing.
  int32_t h = open("u.txt", "w+");
  write(h, "hello");
  // A "w+" stream rewound before closing reads its own unflushed data back.
  call(bi::fseek_, {uint32_t(h), 0, 0});
  EXPECT_EQ(read(h, 5), "hello");
  close(h);
  // A folder is no stream; nor is a missing folder's file.
  std::filesystem::create_directory("dir");
  // A folder opens in neither mode, and a file in a missing folder is not made.
  EXPECT_EQ(open("dir", "r"), 0);
  EXPECT_EQ(open("dir", "w"), 0);
  EXPECT_EQ(open("nowhere\\f.txt", "w"), 0);
  if (geteuid() != 0) {  // root writes read-only files anyway
    put("ro.txt", "keep");
    chmod("ro.txt", 0444);
    EXPECT_EQ(open("ro.txt", "w"), 0);
    EXPECT_EQ(open("ro.txt", "a"), 0);
    EXPECT_EQ(get("ro.txt"), "keep");
  }
}

TEST_F(StreamTest, LinesFollowTheLibrarysRules) {
  put("l.txt", "one\ntwo words\n\nlast");
  int32_t h = open("l.txt", "r");
  EXPECT_EQ(gets(h, 64), "one\n");
  // Size 5 gives at most 4 bytes plus the zero, so the line is split mid-word.
  EXPECT_EQ(gets(h, 5), "two ");  // size - 1 bytes and the zero
  EXPECT_EQ(gets(h, 1), "");      // room for the zero alone: nothing read
  EXPECT_EQ(gets(h, 64), "words\n");
  EXPECT_EQ(gets(h, 64), "\n");
  EXPECT_EQ(gets(h, 5), "last");  // the end ends the line
  EXPECT_EQ(gets(h, 64), "<0>");
  // A size of zero or less returns null, the same as reading past the end.
  EXPECT_EQ(gets(h, 0), "<0>");
  EXPECT_EQ(gets(h, -4), "<0>");
  // At the end the buffer is left as it was.
  Addr buf = bytes("untouched");
  EXPECT_EQ(call(bi::fgets_, {buf, 10, uint32_t(h)}), 0);
  EXPECT_EQ(cstring(buf), "untouched");
  close(h);
  // A line longer than the copy buffer arrives whole.
  std::string long_line(200000, 'x');
  put("long.txt", long_line + "\nend");
  h = open("long.txt", "r");
  EXPECT_EQ(gets(h, 300000), long_line + "\n");
  EXPECT_EQ(gets(h, 300000), "end");
  close(h);
}

// Each case is a handle that must be refused by every stream call. b + 256 and b & 0xFF keep b's
// low byte but differ above it, which the case names call its slot and its generation.
TEST_F(StreamTest, HandlesNeverReachAnotherStream) {
  put("a.txt", "aaaa");
  put("b.txt", "bbbb");
  int32_t a = open("a.txt", "r");
  ASSERT_GT(a, 0);
  EXPECT_EQ(close(a), 0);
  int32_t b = open("b.txt", "r");  // takes the slot `a` had
  ASSERT_GT(b, 0);
  EXPECT_NE(a, b);
  Addr buf = buffer(8);
  struct Case {
    const char* what;
    int32_t handle;
  } handles[] = {{"closed", a},
                 {"zero", 0},
                 {"minus one", -1},
                 {"never given", 12345},
                 {"next generation", b + 256},
                 {"slot bits only", b & 0xFF}};
  for (const Case& k : handles) {
    uint32_t h = uint32_t(k.handle);
    EXPECT_EQ(call(bi::fread_, {buf, 1, 4, h}), 0) << k.what;
    EXPECT_EQ(call(bi::fwrite_, {buf, 1, 4, h}), 0) << k.what;
    // The failure values differ by call: 0 for fread, fwrite and fgets, and -1 for fseek, ftell,
    // fputs and fclose.
    EXPECT_EQ(call(bi::fseek_, {h, 0, 0}), -1) << k.what;
    EXPECT_EQ(call(bi::ftell_, {h}), -1) << k.what;
    EXPECT_EQ(call(bi::fgets_, {buf, 8, h}), 0) << k.what;
    EXPECT_EQ(call(bi::fputs_, {bytes("x"), h}), -1) << k.what;
    EXPECT_EQ(call(bi::fclose_, {h}), -1) << k.what;
  }
  EXPECT_EQ(read(b, 4), "bbbb");  // still open after all that
  EXPECT_EQ(close(b), 0);
}

TEST_F(StreamTest, StreamsRunOutAtTheMaximumAndComeBackWhenClosed) {
  put("f.txt", "x");
  std::vector<int32_t> open_ones;
  // Exactly kMaxStreams opens succeed. The next open fails, and for "w" it creates no file.
  for (int i = 0; i < kMaxStreams; ++i) {
    open_ones.push_back(open("f.txt", "r"));
    ASSERT_GT(open_ones.back(), 0) << i;
  }
  EXPECT_EQ(open("f.txt", "r"), 0);
  EXPECT_EQ(open("new.txt", "w"), 0);
  EXPECT_FALSE(std::filesystem::exists("new.txt"));  // nothing made in vain
  // Closing any one stream, here the eighth, frees a slot for the next open.
  EXPECT_EQ(close(open_ones[7]), 0);
  EXPECT_GT(open("f.txt", "r"), 0);
}

TEST_F(StreamTest, ResetFinishesWhatWasWritten) {
  put("keep.txt", "old");
  int32_t w = open("keep.txt", "w");
  write(w, "new contents");
  int32_t a = open("log.txt", "a");
  write(a, "appended");
  // streams_close_all completes the pending replace and append. Afterwards the old handle is dead,
  // and only the two files remain, with no temporaries.
  streams_close_all();  // the program ended without closing them
  EXPECT_EQ(get("keep.txt"), "new contents");
  EXPECT_EQ(get("log.txt"), "appended");
  EXPECT_EQ(close(w), -1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2);  // no temporaries
}

TEST_F(StreamTest, WildPointersFailCleanly) {
  put("f.txt", "0123456789");
  int32_t r = open("f.txt", "r");
  int32_t w = open("o.txt", "w");
  Addr small = buffer(4);
  // Each entry passes a wild or zero address, or asks fwrite for 1 MiB from a 4-byte buffer, and
  // expects the call's failure value rather than a crash.
  expect_results({
      {"fopen a wild path", bi::fopen_, {kWild, bytes("r")}, 0},
      {"fopen path 0", bi::fopen_, {0, bytes("r")}, 0},
      {"fopen a wild mode", bi::fopen_, {bytes("f.txt"), kWild}, 0},
      {"fread into a wild buffer", bi::fread_, {kWild, 1, 4, uint32_t(r)}, 0},
      {"fread past the end of the address space", bi::fread_, {0xFFFFFFF0u, 1, 4, uint32_t(r)}, 0},
      {"fwrite from a wild buffer", bi::fwrite_, {kWild, 1, 4, uint32_t(w)}, 0},
      {"fwrite more than the buffer holds", bi::fwrite_, {small, 1, 1u << 20, uint32_t(w)}, 0},
      {"fgets into a wild buffer", bi::fgets_, {kWild, 8, uint32_t(r)}, 0},
      {"fputs a wild string", bi::fputs_, {kWild, uint32_t(w)}, -1},
  });
  // A buffer smaller than asked for is fine while the bytes that arrive fit.
  call(bi::fseek_, {uint32_t(r), 8, 0});
  // Only 2 bytes remain past offset 8, so the 1000-byte request fits the 4-byte buffer.
  EXPECT_EQ(call(bi::fread_, {small, 1, 1000, uint32_t(r)}), 2);
  EXPECT_EQ(at(small, 2), "89");
}

}  // namespace
}  // namespace zav::test
