// Directory entries as scripts see them: wildcards, attributes, times, the
// search data block and the order of a search.
#include "files/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "files_fixture.h"

namespace zav::test {
namespace {

using files::DirEntry;

// The cases show ASCII letters matching regardless of case, and "*.*" matching names with no dot.
// A "?" just before a dot or at the end of the name may match nothing.
TEST(WildcardTest, MatchesAsThePlatformDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "abc", true},
      {"*", ".hidden", true},
      {"*.*", "abc", true},  // a name without a dot too
      {"*.*", "a.b.c", true},
      {"*.sav", "DATA01.SAV", true},
      {"*.SAV", "data01.sav", true},
      {"*.sav", "x.sav.bak", false},
      {"*.sav", ".sav", true},
      {"*.", "README", true},  // names without an extension
      {"*.", "readme.txt", false},
      {"data??.sav", "data01.sav", true},
      {"data??.sav", "data1.sav", true},  // ? before a dot may match nothing
      {"data??.sav", "data123.sav", false},
      {"a?", "a", true},  // and at the end of the name
      {"a?", "ab", true},
      {"a?", "abc", false},
      {"a?c", "abc", true},
      {"a?c", "a.c", false},  // ? never matches the dot itself
      {"file.*", "file", true},
      {"file.*", "file.x", true},
      {"file.*", "filex", false},
      {"*.tx?", "a.tx", true},
      {"*.tx?", "a.txt", true},
      {"*.tx?", "a.text", false},
      {"*a*", "bab", true},
      {"*a*", "bbb", false},
      {"**", "x", true},
      {"*.c", "a.b.c", true},
      {"save*", "save.dat", true},
      {"save*", ".save.dat.zav-tmp-1-2", false},
      {"data01.sav", "DATA01.SAV", true},
      {"data01.sav", "data01.sa", false},
      {"\x95\x5c*", "\x95\x5c\x8e\xa6.txt", true},  // 表示.txt: a trail byte 0x5C is no separator
      {"\x83\x41", "\x83\x61", false},              // trail bytes are never folded like letters
      {"\x83\x41?", "\x83\x41x", true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(files::wildcard_match(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

// Traced through the cases, a regular file gives 0x20 and a directory 0x10. No write bits add
// 0x01, and a leading dot adds 0x02, except for "." and "..". For example, ".git" with 0555 gives
// 0x10 | 0x01 | 0x02 = 0x13, and a pipe gives 0x80.
TEST(DirEntryTest, AttributesFromPosix) {
  struct Case {
    mode_t mode;
    const char* name;
    uint32_t attributes;
  } cases[] = {
      {S_IFREG | 0644, "a.txt", 0x20}, {S_IFREG | 0444, "a.txt", 0x21},
      {S_IFREG | 0644, ".rc", 0x22},   {S_IFDIR | 0755, "d", 0x10},
      {S_IFDIR | 0555, ".git", 0x13},  {S_IFDIR | 0755, ".", 0x10},
      {S_IFDIR | 0755, "..", 0x10},    {S_IFIFO | 0644, "pipe", 0x80},
  };
  for (const Case& k : cases) {
    struct stat st {};
    st.st_mode = k.mode;
    EXPECT_EQ(files::attributes_of(st, k.name), k.attributes) << k.name << " " << k.mode;
  }
}

// Counts are in 100 ns units from 1601, so the Unix epoch is 11644473600 s × 10^7. 123456789 ns
// becomes 1234567 units, with the 89 dropped, and converts back as 123456700 ns. Times before 1601
// clamp to 0.
TEST(DirEntryTest, FileTimesCountFrom1601) {
  EXPECT_EQ(files::file_time({0, 0}), 116444736000000000ull);
  EXPECT_EQ(files::file_time({0, 123456789}), 116444736001234567ull);
  EXPECT_EQ(files::file_time({-11644473600, 0}), 0u);
  EXPECT_EQ(files::file_time({-11644473601, 0}), 0u);
  timespec t = files::timespec_of(116444736001234567ull);
  EXPECT_EQ(t.tv_sec, 0);
  EXPECT_EQ(t.tv_nsec, 123456700);
}

// Time records are in local time.
class TimeRecordTest : public ::testing::Test {
 protected:
  std::string old_tz;
  bool had_tz = false;
  // Remembers TZ so TearDown can put it back, or remove it if it was unset.
  void SetUp() override {
    if (const char* tz = getenv("TZ")) {
      had_tz = true;
      old_tz = tz;
    }
  }
  void TearDown() override {
    if (had_tz) {
      setenv("TZ", old_tz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset makes the C library read the restored TZ at once.
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  // Splits the 16 bytes into eight little-endian 16-bit fields.
  static std::vector<uint16_t> record(uint64_t ft) {
    uint8_t bytes[files::kTimeRecordSize];
    files::time_record_of(ft, bytes);
    std::vector<uint16_t> out;
    for (int i = 0; i < 8; ++i) out.push_back(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
    return out;
  }
};

TEST_F(TimeRecordTest, RecordsRoundTripInLocalTime) {
  // 2000-01-02 03:04:05.678 UTC, a Sunday.
  const uint64_t ft = (946782245ull + 11644473600ull) * 10000000 + 6780000;
  zone("UTC0");
  EXPECT_EQ(record(ft), (std::vector<uint16_t>{2000, 1, 0, 2, 3, 4, 5, 678}));
  // "JST-9" is nine hours ahead of UTC, so the hour becomes 3 + 9 = 12.
  zone("JST-9");
  std::vector<uint16_t> tokyo = record(ft);
  EXPECT_EQ(tokyo, (std::vector<uint16_t>{2000, 1, 0, 2, 12, 4, 5, 678}));
  uint8_t bytes[files::kTimeRecordSize];
  // Re-encodes the Tokyo fields and reads them back in the same zone. The result must be the
  // original UTC count.
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = uint8_t(tokyo[i]);
    bytes[2 * i + 1] = uint8_t(tokyo[i] >> 8);
  }
  uint64_t back = 0;
  ASSERT_TRUE(files::file_time_of(bytes, back));
  EXPECT_EQ(back, ft);
}

// The cases check leap years (2000 yes, 1900 and 2001 no), months 1 to 12, days per month, the
// hour, minute and millisecond ranges, and the 1601 lower bound.
TEST_F(TimeRecordTest, RecordsThatNameNoTimeAreRefused) {
  zone("UTC0");
  struct Case {
    uint16_t year, month, day, hour, minute, second, ms;
    bool valid;
  } cases[] = {
      {2000, 2, 29, 0, 0, 0, 0, true},   {2001, 2, 29, 0, 0, 0, 0, false},
      {1900, 2, 29, 0, 0, 0, 0, false},  {2000, 13, 1, 0, 0, 0, 0, false},
      {2000, 0, 1, 0, 0, 0, 0, false},   {2000, 4, 31, 0, 0, 0, 0, false},
      {2000, 1, 1, 24, 0, 0, 0, false},  {2000, 1, 1, 23, 59, 59, 999, true},
      {2000, 1, 1, 0, 60, 0, 0, false},  {2000, 1, 1, 0, 0, 0, 1000, false},
      {1600, 12, 31, 0, 0, 0, 0, false}, {1601, 1, 1, 0, 0, 0, 0, true},
  };
  for (const Case& k : cases) {
    // The weekday slot holds 3 in every case, even where the date falls on another day, and valid
    // dates are still accepted.
    const uint16_t fields[8] = {k.year, k.month, 3, k.day, k.hour, k.minute, k.second, k.ms};
    uint8_t bytes[files::kTimeRecordSize];
    for (int i = 0; i < 8; ++i) {
      bytes[2 * i] = uint8_t(fields[i]);
      bytes[2 * i + 1] = uint8_t(fields[i] >> 8);
    }
    uint64_t ft;
    EXPECT_EQ(files::file_time_of(bytes, ft), k.valid) << k.year << "-" << k.month << "-" << k.day;
  }
}

// Traced from the expected bytes, attributes take 4 bytes at offset 0. Three 64-bit times follow
// at 4, 12 and 20, then the size high at 28 and low at 32. The long name is at 44 and the short
// name at 304.
TEST(FindDataTest, BlockLayoutByteByByte) {
  DirEntry e;
  e.name = "DATA01.SAV";
  e.attributes = 0x21;
  e.created = 0x0102030405060708ull;
  e.accessed = 0x1112131415161718ull;
  e.written = 0x2122232425262728ull;
  e.size = 0x0000000500000010ull;
  uint8_t block[files::kFindDataSize];
  // The 0xEE fill makes the check prove that fill_find_data also zeroes every byte it does not
  // use.
  std::memset(block, 0xEE, sizeof block);
  files::fill_find_data(e, block);
  std::vector<uint8_t> want(files::kFindDataSize, 0);
  const uint8_t head[] = {0x21, 0,    0,    0,                             // attributes
                          0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // creation
                          0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  // last access
                          0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,  // last write
                          0x05, 0,    0,    0,    0x10, 0,    0,    0};    // size high, low
  std::memcpy(want.data(), head, sizeof head);
  std::memcpy(want.data() + 44, "DATA01.SAV", 10);
  std::memcpy(want.data() + 304, "DATA01.SAV", 10);  // fits 8.3: the short name too
  EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof block), want);

  // The cases refuse a short name for a space, "+", more than one dot, a leading or trailing dot,
  // a base over 8 characters or an extension over 3.
  struct Case {
    const char* name;
    bool short_name;
  } names[] = {
      {"longer name.txt", false}, {"README", true}, {"a.b.c", false}, {"toolongname.x", false},
      {"x.text", false},          {".rc", false},   {"..", false},    {"name.", false},
      {"ab+c.txt", false}};
  for (const Case& k : names) {
    e.name = k.name;
    files::fill_find_data(e, block);
    // The long-name field always holds the whole name.
    EXPECT_STREQ(reinterpret_cast<char*>(block + 44), k.name);
    EXPECT_STREQ(reinterpret_cast<char*>(block + 304), k.short_name ? k.name : "") << k.name;
  }
}

using SearchTest = FilesTest;

std::vector<std::string> names_of(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const DirEntry& e : entries) out.push_back(e.name);
  return out;
}

// The temporary left by an unfinished write is not listed. A non-root folder lists "." and ".."
// first.
TEST_F(SearchTest, EntriesComeInThePlatformsOrder) {
  put("b.sav", "bb");
  put("A.SAV", "aaaa");
  put("c.txt", "ccccc");
  put(".hidden.sav", "");
  put(".x.sav.zav-tmp-12-3", "an unfinished write");
  std::filesystem::create_directory("sub");
  using V = std::vector<std::string>;
  EXPECT_EQ(names_of(files::search("*.sav")), (V{".hidden.sav", "A.SAV", "b.sav"}));
  EXPECT_EQ(names_of(files::search("*")),
            (V{".", "..", ".hidden.sav", "A.SAV", "b.sav", "c.txt", "sub"}));
  EXPECT_EQ(names_of(files::search("sub\\*")), (V{".", ".."}));
  // A name without wildcards matches regardless of case and comes back as spelled on disk.
  EXPECT_EQ(names_of(files::search("SUB")), (V{"sub"}));
  EXPECT_EQ(names_of(files::search("a.sav")), (V{"A.SAV"}));  // the name as on disk
  // A leading "./" with a forward slash is accepted.
  EXPECT_EQ(names_of(files::search("./b.SAV")), (V{"b.sav"}));
  EXPECT_TRUE(files::search("missing\\*").empty());
  // A trailing separator with no name after it matches nothing.
  EXPECT_TRUE(files::search("sub\\").empty());
  EXPECT_TRUE(files::search("*.none").empty());
  std::vector<DirEntry> root = files::search("/*");
  ASSERT_FALSE(root.empty());
  EXPECT_NE(root[0].name, ".");  // the root has no "." or ".."
}

// The pattern's folder part is converted before it reaches the disk. The found name comes back
// converted the other way, spelled as on disk, while the pattern's ".DAT" still matches ".dat".
TEST_F(SearchTest, NamesCrossBetweenCp932AndTheDisk) {
  put("\u30bd\u30d5\u30c8/\u30bb\u30fc\u30d6.dat", "s");  // ソフト/セーブ.dat
  // ソ ends in 0x5C, which is no separator inside the character.
  std::vector<DirEntry> found = files::search("\x83\x5c\x83\x74\x83\x67\\*.DAT");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "\x83\x5a\x81\x5b\x83\x75.dat");
}

TEST_F(SearchTest, EntriesCarryAttributesSizesAndTimes) {
  put("c.txt", "ccccc");
  const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, "c.txt", times, 0), 0);
  std::filesystem::create_directory("sub");
  std::vector<DirEntry> found = files::search("*");
  ASSERT_EQ(found.size(), 4u);
  // Index 2 follows ".", ".." and comes before "sub" in the listing order.
  const DirEntry& file = found[2];
  EXPECT_EQ(file.name, "c.txt");
  EXPECT_EQ(file.attributes, files::kAttrArchive);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.accessed, files::file_time(times[0]));
  // The 500 ns written here go through the same truncation to 100 ns units as file_time.
  EXPECT_EQ(file.written, files::file_time(times[1]));
  EXPECT_NE(file.created, 0u);
  EXPECT_EQ(found[3].attributes, files::kAttrDirectory);
  EXPECT_EQ(found[3].size, 0u);
  // "." is reported as a folder like "sub".
  EXPECT_EQ(found[0].attributes, files::kAttrDirectory);
}

}  // namespace
}  // namespace zav::test
