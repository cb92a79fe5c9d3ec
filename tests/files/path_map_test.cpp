#include "files/path_map.h"

#include <sys/stat.h>

#include <thread>

#include "files_fixture.h"

namespace zav::test {
namespace {

using files::host_path;

class PathMapTest : public FilesTest {};

TEST_F(PathMapTest, ComponentsMatchIgnoringCase) {
  put("Data/BG/Title.BMP", "x");
  put("表示/ア.txt", "y");
  struct Case {
    const char* script;  // cp932
    const char* host;
  } cases[] = {
      {"Data\\BG\\Title.BMP", "Data/BG/Title.BMP"},  // exact
      {"data\\bg\\title.bmp", "Data/BG/Title.BMP"},  // every component folded
      {"DATA/bg\\TITLE.bmp", "Data/BG/Title.BMP"},   // either separator
      {".\\data\\.\\bg\\title.bmp", "./Data/./BG/Title.BMP"},
      {"\x95\x5C\x8E\xA6\\\x83\x41.TXT", "表示/ア.txt"},       // trail 0x5C stays in its character
      {"data\\missing\\title.bmp", "Data/missing/title.bmp"},  // kept as spelled from the miss on
  };
  for (const Case& c : cases) EXPECT_EQ(host_path(c.script), c.host) << c.script;
}

TEST_F(PathMapTest, BaseFolderTakesAbsoluteScriptPathsBelowIt) {
  put("disc/Game/Movie.MPG", "m");
  std::string base = (dir / "disc").string();
  EXPECT_EQ(host_path("\\game\\movie.mpg", base), base + "/Game/Movie.MPG");
  EXPECT_EQ(host_path("game\\movie.mpg", base + "/"), base + "/Game/Movie.MPG");
  EXPECT_EQ(host_path("", base), base);
}

TEST_F(PathMapTest, NewNamesAreCreatedAsWritten) {
  put("Save/keep.txt", "");
  EXPECT_EQ(host_path("save\\Slot1.SAV"), "Save/Slot1.SAV");
}

TEST_F(PathMapTest, ListingIsReadAgainWhenTheFolderChanges) {
  put("Data/a.txt", "");
  EXPECT_EQ(host_path("data\\A.TXT"), "Data/a.txt");  // Data's listing now cached
  // A file added later must be found although the listing was cached; keep
  // the folder's time visibly different from the cached one.
  struct stat before;
  ASSERT_EQ(stat("Data", &before), 0);
  do {
    put("Data/New.txt", "");
    struct stat after;
    ASSERT_EQ(stat("Data", &after), 0);
    if (after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec)
      break;
    std::remove("Data/New.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (true);
  EXPECT_EQ(host_path("DATA\\new.TXT"), "Data/New.txt");
}

}  // namespace
}  // namespace zav::test
