/*
 * Checks the archive reader and planner: how member names compare, how a directory is read back
 * from an open file, and how lookups find entries. A name comparison folds ASCII case and treats
 * either slash as the separator, but leaves the second byte of a double-byte character alone. The
 * fixture writes bytes to a file and hands its descriptor and size to the directory reader.
 * Planned archives must read back sorted and scrambled, reversed directories must still be
 * searched, and damaged headers or unplannable names must be refused.
 */
#include "files/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "files_fixture.h"

namespace zav::test {
namespace {

using files::member_name_compare;

// Reduces a comparison result to -1, 0 or 1, so the cases fix only the order and not the
// magnitude.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(MemberNames, CompareFoldsAsciiAndSeparatorsOnly) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"bgm\\title.ogg", "BGM\\Title.OGG", 0},
      {"bgm/title.ogg", "bgm\\title.ogg", 0},  // either separator
      {"a", "ab", -1},                         // a prefix sorts first
      {"_x", "ax", -1},                        // '_' (0x5F) is below 'a' once folded
      {"Zz", "a", 1},                          // 'z' > 'a' after folding
      {"\x83\x41", "\x83\x61", -1},            // trail bytes 'A' and 'a' are not letters
      {"\x95\x5C", "\x95/", 1},                // a trail 0x5C is no separator
      {"\x95\x5C"
       "A",
       "\x95\x5C"
       "a",
       0},  // after the character, folding resumes
      {"\xE0\x41", "\xE0\x41", 0},
      {"x\x81", "x", 1},  // bytes compare unsigned
  };
  // Each pair is also checked swapped; the sign must flip, so the comparison stays antisymmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(sign(member_name_compare(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(member_name_compare(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
  }
}

class ArchiveTest : public FilesTest {
 protected:
  // Writes `bytes` as x.bin and reads its directory back.
  bool load(const std::string& bytes, files::ArchiveDirectory& dir) {
    put("x.bin", bytes);
    int fd = open("x.bin", O_RDONLY);
    // The reader gets the whole file size so it can bound every offset; the descriptor is closed
    // whether or not reading succeeded.
    bool ok = files::read_archive_directory(fd, bytes.size(), dir);
    close(fd);
    return ok;
  }
};

TEST_F(ArchiveTest, PlannedArchiveReadsBackSortedAndScrambled) {
  Members m = {
      {"b.txt", "bee"}, {"A\\Deep\\x.dat", "deep"}, {"\x95\x5C.txt", "kanji"}, {"a\\c.dat", ""}};
  std::string bytes = archive_bytes(m, 0xDEADBEEF);
  files::ArchiveDirectory dir;
  ASSERT_TRUE(load(bytes, dir));
  ASSERT_EQ(dir.entries.size(), 4u);
  // A strict order also means no two stored names compare equal.
  for (size_t i = 1; i < dir.entries.size(); ++i)
    EXPECT_LT(member_name_compare(dir.name(i - 1), dir.name(i)), 0);
  for (const auto& [name, data] : m) {
    int64_t i = files::find_member(dir, name);
    ASSERT_GE(i, 0) << name;
    const files::ArchiveEntry& e = dir.entries[static_cast<size_t>(i)];
    // Data offsets are counted from the start of the file, so they index `bytes` directly; the
    // empty member yields an empty substring.
    EXPECT_EQ(bytes.substr(e.data_offset, e.data_size), data);
  }
  EXPECT_EQ(files::find_member(dir, "a\\deep\\X.DAT"), files::find_member(dir, "A\\Deep\\x.dat"));
  // A directory prefix of a member is not itself a member.
  EXPECT_EQ(files::find_member(dir, "a\\deep"), -1);
  // Scrambled: the count word is not stored plain.
  uint32_t stored_count;
  // Offset 12 is header word 1, the count, matching the 8 + 4 * k layout used below.
  std::memcpy(&stored_count, bytes.data() + 12, 4);
  EXPECT_NE(stored_count, 4u);
}

TEST_F(ArchiveTest, UnsortedDirectoryIsStillSearched) {
  // Another tool's order: entries written in reverse.
  std::string names = std::string("zz") + '\0' + "mm" + '\0' + "aa" + '\0';
  std::vector<files::ArchiveEntry> entries = {{0, 0, 0}, {3, 0, 0}, {6, 0, 0}};
  std::string bytes = files::encode_archive_head(7, entries, names.size()) + names;
  files::ArchiveDirectory dir;
  ASSERT_TRUE(load(bytes, dir));
  // Results are indexes in stored order: "aa" was written third, so it is found at 2.
  EXPECT_EQ(files::find_member(dir, "AA"), 2);
  EXPECT_EQ(files::find_member(dir, "zz"), 0);
  EXPECT_EQ(files::find_member(dir, "mm"), 1);
}

TEST_F(ArchiveTest, DamagedArchivesAreRefused) {
  std::string good = archive_bytes({{"a", "1234"}, {"b", "5678"}}, 99);
  files::ArchiveDirectory dir;
  ASSERT_TRUE(load(good, dir));

  // Rewrites the plain value of header word `k` (1 count, 2 names size) or
  // directory word `k` (3...) to `v`, scrambling it with the right key.
  auto with_word = [&](int k, uint32_t v) {
    // Word k is scrambled with the key stepped k times from 99; for k = 4 the value is written at
    // offset 24.
    uint32_t key = 99;
    for (int i = 0; i < k; ++i) key = files::archive_key_step(key);
    std::string b = good;
    uint32_t stored = v ^ key;
    std::memcpy(b.data() + 8 + 4 * k, &stored, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"cut inside the header", good.substr(0, 15)},
      {"wrong magic", "OLM-ARC1" + good.substr(8)},
      {"cut inside the directory", good.substr(0, 30)},
      {"count of 4 billion", with_word(1, 0xFFFFFFFF)},
      {"names size past the end", with_word(2, 0x7FFFFFFF)},
      {"name offset past the names", with_word(3, 1000)},
      {"data offset past the end", with_word(4, 0xFFFFFF00)},
      {"data size past the end", with_word(5, 1000)},
  };
  // The same directory object is reused, so each load must fail without relying on a fresh one.
  for (const Case& c : cases) EXPECT_FALSE(load(c.bytes, dir)) << c.what;
}

TEST(ArchivePlan, RefusesNamesThatLookupCouldNotTellApart) {
  files::ArchivePlan plan;
  std::string error;
  // These differ only in case and separator, which the lookup folds together.
  EXPECT_FALSE(files::plan_archive({"Data\\A.txt", "data/a.TXT"}, {1, 1}, 0, plan, error));
  EXPECT_NE(error.find("same name"), std::string::npos);
  EXPECT_FALSE(files::plan_archive({std::string("a\0b", 3)}, {1}, 0, plan, error));
  // 0xFFFFFF00 + 0x1000 is 0x100000F00, which does not fit in 32 bits.
  EXPECT_FALSE(files::plan_archive({"a", "b"}, {0xFFFFFF00u, 0x1000}, 0, plan, error));
  EXPECT_TRUE(files::plan_archive({}, {}, 0, plan, error));
  EXPECT_EQ(plan.head.size(), files::kArchiveHeaderSize);
}

}  // namespace
}  // namespace zav::test
