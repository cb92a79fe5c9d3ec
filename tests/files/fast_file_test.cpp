/*
 * Tests the FastFile reader: how a backslash path resolves to a plain host file, an archive member
 * or a CD folder, what a failed open reports, how seeks and reads are held inside one member, and
 * how the little-endian value readers decode. Each test lays files out with the fixture's put and
 * archive_bytes in its scratch folder. It opens them with OpenFastFile, reads through read_rest or
 * the fast_read_* calls, and closes with fast_close.
 */
#include "files/fast_file.h"

#include <cstdio>

#include "files_fixture.h"
#include "files_msg.h"

namespace zav::test {
namespace {

using files::FastFile;
using files::OpenFastFile;

std::string msg(const char* format, const char* path) {
  char buf[kReportTextSize];
  // Substitutes the requested path into a message format, cut to fit buf, to build the exact text
  // a report must carry.
  std::snprintf(buf, sizeof buf, format, path);
  return buf;
}

class FastFileTest : public FilesTest {
 protected:
  // Opens `path`, reads it whole and closes it; "<none>" when it did not open.
  std::string content(const char* path) {
    FastFile* f = OpenFastFile(path);
    if (!f) return "<none>";
    std::string s = read_rest(f);
    files::fast_close(f);
    return s;
  }
};

// For a\b\c.dat the cases show the order: plain a/b/c.dat, then member c.dat of a/b.bin, then
// member b\c.dat of a.bin. Once a/b.bin opens, a.bin is not tried, even when the member is
// missing.
TEST_F(FastFileTest, LookupOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // host path, content
    std::vector<std::pair<std::string, Members>> archives;   // host path, members
    const char* expected;
  } cases[] = {
      {"plain file first", {{"a/b/c.dat", "plain"}}, {{"a/b.bin", {{"c.dat", "member"}}}}, "plain"},
      {"nearest archive",
       {},
       {{"a/b.bin", {{"c.dat", "in b"}}}, {"a.bin", {{"b\\c.dat", "in a"}}}},
       "in b"},
      {"farther archive when the nearer is absent",
       {},
       {{"a.bin", {{"b\\c.dat", "in a"}}}},
       "in a"},
      {"the first archive that opens decides",
       {},
       {{"a/b.bin", {{"other.dat", ""}}}, {"a.bin", {{"b\\c.dat", "in a"}}}},
       "<none>"},
      {"archive names match ignoring case", {}, {{"A/B.BIN", {{"C.DAT", "upper"}}}}, "upper"},
      {"a folder is no file", {{"a/b/c.dat/x", ""}}, {}, "<none>"},
  };
  for (const Case& c : cases) {
    // The uppercase folder from the case-insensitive case is removed as well. The path cache is
    // cleared so a resolution from the previous layout is not reused.
    std::filesystem::remove_all("a");
    std::filesystem::remove_all("A");
    std::filesystem::remove("a.bin");
    files::clear_path_cache();
    for (const auto& [p, d] : c.files) put(p, d);
    for (const auto& [p, m] : c.archives) put(p, archive_bytes(m));
    EXPECT_EQ(content("a\\b\\c.dat"), c.expected) << c.what;
  }
}

TEST_F(FastFileTest, FailuresReportWithTheRequestedPath) {
  put("pics.bin", archive_bytes({{"one.bmp", "1"}}));
  // Neither bad.bin nor wrong.bin is a valid archive, so both give kReadFailed. That differs from
  // kOpenFailed (no file or archive at all) and kNotFound (archive without the member).
  put("bad.bin", "OLM-ARC2 but not much else");
  put("wrong.bin", std::string(64, 'x'));
  struct Case {
    const char* path;
    const char* format;
  } cases[] = {
      {"nowhere\\x.bmp", files_msg::kOpenFailed},
      {"pics\\two.bmp", files_msg::kNotFound},
      {"bad\\x.bmp", files_msg::kReadFailed},
      {"wrong\\x.bmp", files_msg::kReadFailed},
  };
  for (const Case& c : cases) {
    sink.reports.clear();
    EXPECT_EQ(OpenFastFile(c.path), nullptr) << c.path;
    ASSERT_EQ(sink.reports.size(), 1u) << c.path;
    // Level 2 is the fixture's report threshold.
    EXPECT_EQ(sink.reports[0].level, 2);
    EXPECT_EQ(sink.reports[0].text, msg(c.format, c.path));
  }
}

TEST_F(FastFileTest, MemberSeeksAndReadsStayInsideTheMember) {
  put("pack.bin", archive_bytes({{"a.dat", "0123456789"}, {"b.dat", "NEXT"}}));
  FastFile* f = OpenFastFile("pack\\a.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->in_archive);
  EXPECT_EQ(files::fast_size(f), 10);
  struct Step {
    int64_t offset;
    int origin;
    // Origin 0 counts from the start, 1 from the current position and 2 from the end; 3 is
    // refused. For example, after {-10,2,0} puts the position at 0, {4,1} gives 4. Then {7,1}
    // would reach 11 > 10 and {-5,1} would reach -1, so both are refused.
    int64_t expected;  // new position, -1 refused
  } steps[] = {
      {10, 0, 10},  {11, 0, -1}, {-1, 0, -1}, {0, 2, 10},  {1, 2, -1}, {-10, 2, 0},
      {-11, 2, -1}, {4, 1, 4},   {7, 1, -1},  {-5, 1, -1}, {0, 3, -1}, {2, 0, 2},
  };
  for (const Step& s : steps)
    EXPECT_EQ(files::fast_seek(f, s.offset, s.origin), s.expected)
        << s.offset << " from " << s.origin;
  // The refused seeks left the position where the last good one put it.
  EXPECT_EQ(read_rest(f), "23456789");  // and not the next member's bytes
  EXPECT_EQ(files::fast_seek(f, -2, 2), 8);
  // Little-endian: '8' becomes the low byte.
  EXPECT_EQ(files::fast_read_u16(f), '8' | '9' << 8);
  EXPECT_EQ(files::fast_read_u8(f), 0);  // past the end reads as zero
  files::fast_close(f);
}

TEST_F(FastFileTest, ValueReaders) {
  const float v = -1.5f;
  // Bytes 0x34 0x12 read back as 0x1234. The float is appended in host byte order, so it reads
  // back exactly.
  std::string bytes = "\x07\x34\x12";
  bytes.append(reinterpret_cast<const char*>(&v), 4);
  put("model.dat", bytes);
  FastFile* f = OpenFastFile("model.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(files::fast_read_u8(f), 7);
  EXPECT_EQ(files::fast_read_u16(f), 0x1234);
  EXPECT_EQ(files::fast_read_f32(f), v);
  files::fast_close(f);
}

TEST_F(FastFileTest, CdFolderAfterThePlainFile) {
  put("disc/GAME/Voice/v1.wav", "cd voice");
  put("disc/GAME/se.bin", archive_bytes({{"hit.wav", "cd archive"}}));
  put("disc/root.txt", "at the root");
  put("Voice/local.wav", "local");
  // The folder name "game" finds disc/GAME despite the different case.
  files::set_cd_directory((dir / "disc").string(), "game");
  EXPECT_EQ(content("voice\\v1.wav"), "cd voice");
  EXPECT_EQ(content("C:voice\\v1.wav"), "cd voice");  // the drive is dropped
  EXPECT_EQ(content("\\root.txt"), "at the root");    // rooted: not below CD-DIR
  EXPECT_EQ(content("voice\\local.wav"), "local");    // the disk comes first
  EXPECT_EQ(content("se\\hit.wav"), "cd archive");    // archives are re-rooted too
  files::set_cd_directory("");
  // Once the CD folder is cleared, only the scratch folder is searched.
  EXPECT_EQ(content("voice\\v1.wav"), "<none>");
}

}  // namespace
}  // namespace zav::test
