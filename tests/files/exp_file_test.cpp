#include "files/exp_file.h"

#include "files/lzw.h"
#include "files_fixture.h"
#include "files_msg.h"

namespace zav::test {
namespace {

using files::ExpFile;
using files::OpenExpFile;

std::string packed(const std::string& s) {
  return files::compress_to_memory(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string read_all(ExpFile* f) {
  std::string out;
  char buf[1000];
  int64_t n;
  while ((n = files::exp_read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

class ExpFileTest : public FilesTest {};

TEST_F(ExpFileTest, CompressedAndPlainFilesReadTheSame) {
  std::string text(5000, 'x');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  put("plain.txt", text);
  put("packed.txt", packed(text));
  put("data.bin", archive_bytes({{"packed.txt", packed(text)}, {"plain.txt", text}}));
  put("short.txt", "zav");  // shorter than the magic
  struct Case {
    const char* path;
    bool in_memory;
    std::string expected;
  } cases[] = {
      {"plain.txt", false, text},       {"packed.txt", true, text},
      {"data\\packed.txt", true, text}, {"data\\plain.txt", false, text},
      {"short.txt", false, "zav"},
  };
  for (const Case& c : cases) {
    ExpFile* f = OpenExpFile(c.path);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(f->in_memory, c.in_memory) << c.path;
    EXPECT_EQ(files::exp_size(f), static_cast<int64_t>(c.expected.size())) << c.path;
    EXPECT_EQ(read_all(f), c.expected) << c.path;
    files::exp_close(f);
    std::string whole;
    EXPECT_TRUE(files::load_exp_file(c.path, whole)) << c.path;
    EXPECT_EQ(whole, c.expected) << c.path;
  }
  EXPECT_TRUE(sink.reports.empty()) << reports_text();
}

TEST_F(ExpFileTest, SeekInMemory) {
  put("p.dat", packed("0123456789"));
  ExpFile* f = OpenExpFile("p.dat");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(files::exp_seek(f, 10, 0), 10);
  EXPECT_EQ(files::exp_seek(f, 1, 1), -1);
  EXPECT_EQ(files::exp_seek(f, -11, 2), -1);
  EXPECT_EQ(files::exp_seek(f, 3, 9), -1);
  EXPECT_EQ(files::exp_seek(f, -3, 1), 7);
  EXPECT_EQ(read_all(f), "789");
  EXPECT_EQ(files::exp_seek(f, -10, 2), 0);
  char two[2];
  EXPECT_EQ(files::exp_read(f, two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "01");
  files::exp_close(f);
}

TEST_F(ExpFileTest, TruncatedCompressedFileReadsWithAZeroTail) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += static_cast<char>('A' + (i * 31 + i / 7) % 53);
  std::string file = packed(text);
  put("cut.dat", file.substr(0, file.size() / 2));
  ExpFile* f = OpenExpFile("cut.dat");
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->produced, 0u);
  ASSERT_LT(f->produced, text.size());
  EXPECT_EQ(files::exp_size(f), int64_t(text.size()));
  // A read that spans the produced bytes and the tail.
  EXPECT_EQ(files::exp_seek(f, f->produced - 10, 0), f->produced - 10);
  std::string rest = read_all(f);
  ASSERT_EQ(rest.size(), text.size() - f->produced + 10);
  EXPECT_EQ(rest.substr(0, 10), text.substr(f->produced - 10, 10));
  EXPECT_EQ(rest.find_first_not_of('\0', 10), std::string::npos);
  files::exp_close(f);
  EXPECT_TRUE(sink.reports.empty()) << reports_text();
}

TEST_F(ExpFileTest, DamagedCompressedFilesFailWithAMessage) {
  std::string good = packed(std::string(3000, 'q') + "tail");
  std::string beyond = good.substr(0, 8) + std::string("\xFF\xFF\xFF\xFF", 4);  // code 511 first
  struct Case {
    const char* path;
    std::string bytes;
  } cases[] = {
      {"nolength.dat", good.substr(0, 6)},
      {"beyond.dat", beyond},
      {"toolong.dat",
       [&] {
         std::string b = good;
         b[7] = 1;  // declares fewer bytes than the stream holds
         b[6] = b[5] = b[4] = 0;
         return b;
       }()},
  };
  for (const Case& c : cases) {
    put(c.path, c.bytes);
    sink.reports.clear();
    EXPECT_EQ(OpenExpFile(c.path), nullptr) << c.path;
    ASSERT_EQ(sink.reports.size(), 1u) << c.path;
    char expected[kReportTextSize];
    std::snprintf(expected, sizeof expected, files_msg::kExpandFailed, c.path);
    EXPECT_EQ(sink.reports[0].text, expected);
  }
  EXPECT_EQ(files::expanded_in_use(), 0u);
}

// A compressed file whose every code names the string being defined (the
// previous one and its own first byte), so each code expands to one byte
// more than the last: about 57 KB of codes produce 528 MB before the
// dictionary fills, resets and the next round starts. Declares `target`
// bytes and produces all but the last few hundred, which read as zeros.
std::string bomb(uint32_t target) {
  std::vector<std::pair<uint32_t, int>> codes;
  uint64_t produced = 0;
  int width = 9;
  while (produced < target) {  // a round: a literal, then strings of 2, 3, 4... bytes
    width = 9;
    uint32_t next = 259, limit = 511, len = 1;
    codes.push_back({'a', width});
    ++produced;
    while (produced + len + 1 <= target) {
      codes.push_back({next++, width});
      produced += ++len;
      if (next > 32767) {
        codes.push_back({258, width});
        break;
      }
      if (next > limit) {
        codes.push_back({257, width++});
        limit = limit * 2 + 1;
      }
    }
    if (next <= 32767) break;  // the target is reached within this round
  }
  codes.push_back({256, width});
  return hand_stream(target, codes);
}

// A lower cap for one test (expanding up to the real one takes seconds in
// sanitizer builds, and the cap works the same at any size).
struct CapForTest {
  explicit CapForTest(size_t bytes) { files::set_expanded_limit(bytes); }
  ~CapForTest() { files::set_expanded_limit(files::kExpandedLimit); }
};

TEST_F(ExpFileTest, ABombFailsAtTheCapAndHoldsNothing) {
  CapForTest cap(16 << 20);
  std::string file = bomb(1u << 30);
  ASSERT_LT(file.size(), 128u << 10);  // 1 GiB from under 128 KiB
  put("bomb.dat", file);
  EXPECT_EQ(OpenExpFile("bomb.dat"), nullptr);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].text, files_msg::kExpOutOfMemory);
  EXPECT_EQ(files::expanded_in_use(), 0u);

  // Under a cap it stays below, the same stream expands to what it declares.
  sink.reports.clear();
  put("small.dat", bomb(3'000'000));
  ExpFile* f = OpenExpFile("small.dat");
  ASSERT_NE(f, nullptr) << reports_text();
  EXPECT_GT(f->produced, 2'990'000u);
  std::string all = read_all(f);
  EXPECT_EQ(all.size(), 3'000'000u);
  EXPECT_EQ(all.find_first_not_of('a'), f->produced);
  EXPECT_EQ(all.find_first_not_of('\0', f->produced), std::string::npos);
  files::exp_close(f);
}

// Open expansions share the cap; closing one gives its bytes back.
TEST_F(ExpFileTest, OpenExpansionsShareTheCap) {
  CapForTest cap(1 << 20);
  std::string text(600'000, 'x');
  for (size_t i = 0; i < text.size(); i += 5) text[i] = static_cast<char>('a' + i % 17);
  put("one.dat", packed(text));
  put("two.dat", packed(text));
  ExpFile* one = OpenExpFile("one.dat");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(files::expanded_in_use(), text.size());
  EXPECT_EQ(OpenExpFile("two.dat"), nullptr);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].text, files_msg::kExpOutOfMemory);
  EXPECT_EQ(files::expanded_in_use(), text.size());
  files::exp_close(one);
  EXPECT_EQ(files::expanded_in_use(), 0u);
  ExpFile* two = OpenExpFile("two.dat");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(read_all(two), text);
  // No room even for the first buffer: the same report.
  files::set_expanded_limit(1000);
  sink.reports.clear();
  EXPECT_EQ(OpenExpFile("one.dat"), nullptr);
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].text, files_msg::kExpOutOfMemory);
  files::exp_close(two);
  EXPECT_EQ(files::expanded_in_use(), 0u);
}

TEST_F(ExpFileTest, CompressToFileReplacesOnlyWhenComplete) {
  const std::string data = "save data save data save data";
  put("Save/slot.dat", "old");
  EXPECT_TRUE(files::compress_to_file("save\\SLOT.dat",
                                      reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  EXPECT_EQ(get("Save/slot.dat"), packed(data));  // the existing file, matched ignoring case
  // Nothing to write: fails and keeps the old file.
  EXPECT_FALSE(files::compress_to_file("Save\\slot.dat", nullptr, 0));
  EXPECT_EQ(get("Save/slot.dat"), packed(data));
  // A folder that does not exist: reported, nothing left behind.
  sink.reports.clear();
  EXPECT_FALSE(
      files::compress_to_file("nofolder\\x.dat", reinterpret_cast<const uint8_t*>(data.data()), 4));
  ASSERT_EQ(sink.reports.size(), 1u);
  char expected[kReportTextSize];
  std::snprintf(expected, sizeof expected, files_msg::kCreateFailed, "nofolder\\x.dat");
  EXPECT_EQ(sink.reports[0].text, expected);
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator("Save")) entries += e.exists();
  EXPECT_EQ(entries, 1u);  // no temporary file left beside the save
}

}  // namespace
}  // namespace zav::test
