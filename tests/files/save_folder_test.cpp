// A game whose folder is not writable: writes go to its save folder, reads
// look there first, and a game in a writable folder is left as it was.
#include "files/save_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "files/atomic_file.h"
#include "files/dir_builtins.h"
#include "files/find_builtins.h"
#include "files/host_open.h"
#include "files/ini_builtins.h"
#include "files/save_builtins.h"
#include "files/stream_builtins.h"
#include "files_fixture.h"
#include "lib/mem_builtins.h"
#include "vm/script_heap.h"

namespace zav::test {
namespace {

std::vector<std::string> g_notices;
void record_notice(const std::string& folder) { g_notices.push_back(folder); }

// The game folder `game` below the scratch folder, and $XDG_DATA_HOME at
// `xdg`. A read-only game is made so for this process: as root, which writes
// anywhere, the test runs as nobody while it looks.
class GameFolderTest : public BuiltinTest {
 protected:
  std::filesystem::path game, xdg, saves;
  bool as_nobody = false;

  void SetUp() override {
    BuiltinTest::SetUp();
    game = dir / "game";
    xdg = dir / "xdg";
    saves = xdg / "zav" / "My Game";
    std::filesystem::create_directories(xdg);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    put("game/game.cfg", "; the game's own\r\n[General]\r\nWidth=320\r\n");
    put("game/data/level.txt", "game data");
    put("game/default.sav", "shipped");
    std::filesystem::create_directory(game / "save");
    memory_reset();
    save_block_reset();
    g_notices.clear();
    files::set_save_notice(record_notice);
  }
  void TearDown() override {
    streams_close_all();
    searches_close_all();
    save_block_write_back();
    set_release_watcher(nullptr);
    memory_teardown();
    if (as_nobody) seteuid(0);
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    files::set_save_notice(nullptr);
    files::clear_game_folder();
    unsetenv("XDG_DATA_HOME");
    BuiltinTest::TearDown();
  }
  // Starts the game as the host does, from inside its folder.
  void start(bool read_only) {
    if (read_only && geteuid() == 0) {
      chmod(dir.c_str(), 0755);
      for (const auto& e : std::filesystem::recursive_directory_iterator(xdg))
        chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
      chmod(xdg.c_str(), 0777);
      ASSERT_EQ(seteuid(65534), 0) << "cannot act as nobody";
      as_nobody = true;
    } else if (read_only) {
      for (const char* sub : {"game/data", "game/save", "game"}) chmod(sub, 0555);
    }
    std::filesystem::current_path(game);
    files::set_game_folder(game.string(), "My Game");
    files::set_config_file((game / "game.cfg").string());
  }
  int32_t write_file(const std::string& path, const char* mode, const std::string& data) {
    int32_t h = call(bi::fopen_, {bytes(path), bytes(mode)});
    if (h <= 0) return 0;
    call(bi::fwrite_, {bytes(data), 1, uint32_t(data.size()), uint32_t(h)});
    return call(bi::fclose_, {uint32_t(h)}) == 0 ? 1 : 0;
  }
  std::string read_file(const std::string& path) {
    int32_t h = call(bi::fopen_, {bytes(path), bytes("rb")});
    if (h <= 0) return "<none>";
    Addr buf = buffer(256);
    int32_t n = call(bi::fread_, {buf, 1, 255, uint32_t(h)});
    call(bi::fclose_, {uint32_t(h)});
    return at(buf, static_cast<size_t>(n));
  }
  static std::string slurp(const std::filesystem::path& p) { return get(p.string()); }
};

TEST_F(GameFolderTest, AWritableGameWritesBesideItself) {
  start(false);
  EXPECT_EQ(files::save_folder(), "");
  EXPECT_EQ(write_file("save\\slot1.sav", "wb", "mine"), 1);
  EXPECT_EQ(slurp(game / "save/slot1.sav"), "mine");
  EXPECT_EQ(call(bi::ini_seti, {bytes("General"), bytes("Width"), 640}), 1);
  EXPECT_EQ(slurp(game / "game.cfg"), "; the game's own\r\n[General]\r\nWidth=640\r\n");
  EXPECT_FALSE(std::filesystem::exists(xdg / "zav"));
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(GameFolderTest, AReadOnlyGameSavesInItsSaveFolderAndReadsItBack) {
  start(true);
  EXPECT_EQ(files::save_folder(), saves.string());
  EXPECT_EQ(write_file("save\\Slot1.sav", "wb", "progress"), 1);
  EXPECT_EQ(slurp(saves / "save/Slot1.sav"), "progress");  // the game's folder made there
  EXPECT_EQ(read_file("SAVE\\slot1.SAV"), "progress");
  EXPECT_EQ(read_file("data\\level.txt"), "game data");  // game files are read where they are
  Addr block = static_cast<Addr>(call(bi::mload, {bytes("save\\slot1.sav"), 0, 0}));
  ASSERT_NE(block, 0u);
  EXPECT_EQ(at(block, 8), "progress");  // the file layer looks there first too
  EXPECT_EQ(g_notices, std::vector<std::string>{saves.string()});  // said once

  // Changing a shipped file changes the game's own copy of it.
  EXPECT_EQ(write_file("default.sav", "ab", "+more"), 1);
  EXPECT_EQ(read_file("default.sav"), "shipped+more");
  EXPECT_EQ(slurp(game / "default.sav"), "shipped");

  // Searches see both folders, the saved copy hiding the shipped one.
  EXPECT_EQ(call(bi::file_check, {bytes("save\\*.sav")}), 1);
  Addr data = buffer(320);
  int32_t h = call(bi::find_first, {bytes("*.sav"), data});
  ASSERT_GT(h, 0);
  EXPECT_EQ(cstring(data + 44), "default.sav");
  EXPECT_EQ(call(bi::find_next, {uint32_t(h), data}), 0);
  EXPECT_EQ(call(bi::file_size, {bytes("default.sav")}), 12);

  // Folders: made in the save folder, with the game's layout under them.
  EXPECT_EQ(write_file("new\\x.txt", "w", "x"), 0);
  EXPECT_EQ(call(bi::dir_create, {bytes("new")}), 1);
  EXPECT_EQ(write_file("new\\x.txt", "w", "x"), 1);
  EXPECT_EQ(slurp(saves / "new/x.txt"), "x");
  EXPECT_EQ(call(bi::dir_create, {bytes("data")}), 0);  // there already, in the game
  EXPECT_EQ(call(bi::dir_setcur, {bytes("data")}), 1);
  EXPECT_EQ(write_file("here.txt", "w", "h"), 1);
  EXPECT_EQ(slurp(saves / "data/here.txt"), "h");
  EXPECT_EQ(call(bi::dir_setcur, {bytes("..")}), 1);

  // The save block and the configuration go there as well.
  Addr buf = buffer(4);
  std::memcpy(arena::host(buf), "blk!", 4);
  EXPECT_EQ(call(bi::sysfile, {bytes("slot2.dat"), buf, 4}), 0);
  EXPECT_EQ(call(bi::sysio, {1}), 1);
  EXPECT_EQ(slurp(saves / "slot2.dat"), "blk!");
  EXPECT_EQ(call(bi::ini_seti, {bytes("General"), bytes("Width"), 640}), 1);
  EXPECT_EQ(slurp(saves / "game.cfg"), "; the game's own\r\n[General]\r\nWidth=640\r\n");
  EXPECT_EQ(files::config_read_path(), (saves / "game.cfg").string());
  EXPECT_EQ(call(bi::ini_geti, {bytes("General"), bytes("Width"), 0}), 640);

  // Absolute paths and paths that leave the game folder are the script's own.
  std::string outside = (xdg / "outside.txt").string();
  EXPECT_EQ(write_file(outside, "w", "abs"), 1);
  EXPECT_EQ(slurp(outside), "abs");
  EXPECT_EQ(write_file("..\\xdg\\up.txt", "w", "up"), 1);
  EXPECT_EQ(slurp(xdg / "up.txt"), "up");

  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game), {}), 4);  // untouched
  EXPECT_EQ(slurp(game / "game.cfg"), "; the game's own\r\n[General]\r\nWidth=320\r\n");
}

// The sandbox's fence: writes stay in the game folder and the save folder.
TEST_F(GameFolderTest, TheSandboxWritesOnlyInTheGameAndSaveFolders) {
  put("outside.txt", "theirs");  // beside the game folder
  start(false);
  files::set_write_fence(true);
  EXPECT_EQ(write_file("save\\slot1.sav", "wb", "mine"), 1);
  EXPECT_EQ(write_file("..\\outside.txt", "wb", "overwritten"), 0);
  EXPECT_EQ(write_file((dir / "new.txt").string(), "wb", "x"), 0);  // an absolute path
  EXPECT_EQ(call(bi::file_delete, {bytes("..\\outside.txt")}), 0);
  EXPECT_EQ(call(bi::file_move, {bytes("..\\outside.txt"), bytes("moved.txt")}), 0);
  EXPECT_EQ(call(bi::file_copy, {bytes("save\\slot1.sav"), bytes("..\\copy.sav"), 0}), 0);
  EXPECT_EQ(slurp(dir / "outside.txt"), "theirs");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.sav"));
  EXPECT_EQ(call(bi::file_delete, {bytes("save\\slot1.sav")}), 1);  // inside is fine
  files::set_write_fence(false);
  EXPECT_EQ(write_file("..\\outside.txt", "wb", "overwritten"), 1);
}

// A folder on the way swapped for a link between the fence's check and the
// change (another process, or a script thread racing a write) must not carry
// the change outside: every change holds the folder it checked.
std::filesystem::path g_swap_folder, g_swap_to;
void swap_folder_for_link() {
  files::set_race_hook_for_tests(nullptr);  // once per change
  std::filesystem::rename(g_swap_folder, g_swap_folder.string() + ".was");
  std::filesystem::create_directory_symlink(g_swap_to, g_swap_folder);
}

// Every name of a folder with its size, mode and write time.
std::string snapshot(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    struct stat st;
    lstat(e.path().c_str(), &st);
    all += e.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
           std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_size) + "\n";
  }
  return all;
}

TEST_F(GameFolderTest, AFolderSwappedForALinkAfterTheCheckTakesNoChangeOutside) {
  start(false);
  files::set_write_fence(true);
  const std::string save = (game / "save").string() + "/";
  const timespec epoch{0, 0};
  struct Case {
    const char* what;
    std::function<bool()> change;
  } cases[] = {
      {"append",
       [&] { return files::open_in_place(save + "new.txt", files::InPlace::Append) >= 0; }},
      {"write", [&] { return files::open_in_place(save + "victim", files::InPlace::Write) >= 0; }},
      {"empty file", [&] { return files::make_empty_file(save + "empty"); }},
      {"folder", [&] { return files::make_folder(save + "made"); }},
      {"delete", [&] { return files::remove_file(save + "victim"); }},
      {"move", [&] { return files::move_file(save + "victim", save + "moved"); }},
      {"mode", [&] { return files::set_mode(save + "victim", 0600); }},
      {"time", [&] { return files::set_write_time(save + "victim", epoch); }},
      {"replace", [&] { return files::atomic_write(save + "victim", "mine!", 5); }},
      {"copy",
       [&] { return files::copy_to_new_file((game / "data/level.txt").string(), save + "copy"); }},
  };
  const std::filesystem::path outside = dir / "outside";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(outside);
    std::filesystem::create_directory(outside);
    put((outside / "victim").string(), "theirs");
    chmod((outside / "victim").c_str(), 0644);
    put((game / "save/victim").string(), "mine");
    const std::string before = snapshot(outside);
    g_swap_folder = game / "save";
    g_swap_to = outside;
    files::set_race_hook_for_tests(swap_folder_for_link);
    EXPECT_FALSE(c.change());
    files::set_race_hook_for_tests(nullptr);
    EXPECT_EQ(snapshot(outside), before);
    std::filesystem::remove(game / "save");  // the link
    std::filesystem::rename(game / "save.was", game / "save");
  }
  // Unraced, the same changes are made.
  EXPECT_TRUE(files::make_empty_file(save + "empty"));
  EXPECT_TRUE(files::copy_to_new_file((game / "data/level.txt").string(), save + "copy"));
  EXPECT_EQ(get((game / "save/copy").string()), "game data");
  EXPECT_FALSE(files::copy_to_new_file((game / "data/level.txt").string(), save + "copy"));
  files::set_write_fence(false);
}

TEST_F(GameFolderTest, StartingClearsWhatKilledWritesLeft) {
  put("xdg/zav/My Game/save/.slot1.sav.zav-tmp-99-0", "half");
  put("game/save/.slot1.sav.zav-tmp-98-0", "half");
  start(false);  // writable: the game folder is swept
  EXPECT_FALSE(std::filesystem::exists(game / "save/.slot1.sav.zav-tmp-98-0"));
  EXPECT_TRUE(std::filesystem::exists(saves / "save/.slot1.sav.zav-tmp-99-0"));
  files::clear_game_folder();
  std::filesystem::current_path(dir);
  start(true);  // read-only: its save folder is
  EXPECT_FALSE(std::filesystem::exists(saves / "save/.slot1.sav.zav-tmp-99-0"));
}

}  // namespace
}  // namespace zav::test
