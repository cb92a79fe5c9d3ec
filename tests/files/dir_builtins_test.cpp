// find_, dir_ and file_ built-ins against a scratch folder.
#include "files/dir_builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/dir_search.h"
#include "files/find_builtins.h"
#include "files_fixture.h"

namespace zav::test {
namespace {

// TearDown closes every open search so no handle carries into the next test. It also drops the XDG
// variables that the folder tests set.
class DirBuiltinsTest : public BuiltinTest {
 protected:
  void TearDown() override {
    searches_close_all();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    BuiltinTest::TearDown();
  }
  // Passes each path as a guest string through bytes() and returns the built-in's result.
  int32_t on(BuiltinHandler h, const std::string& path) { return call(h, {bytes(path)}); }
  int32_t on(BuiltinHandler h, const std::string& a, const std::string& b) {
    return call(h, {bytes(a), bytes(b)});
  }
  // Gives the permission and special bits of a path, or 0 if stat fails.
  static mode_t mode_of(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_mode & 07777 : 0;
  }
  // Reads the long-name field of a search data block in guest memory.
  std::string name_in(Addr data) { return cstring(data + files::kFindNameOffset); }
};

// Pattern case does not matter, so "*.SAV" finds lowercase names. Matches come a.sav then b.sav,
// and c.txt is skipped.
TEST_F(DirBuiltinsTest, SearchesWalkTheirEntriesOnce) {
  put("b.sav", "bb");
  put("a.sav", "a");
  put("c.txt", "c");
  Addr data = buffer(files::kFindDataSize + 2);
  // A positive handle means success, and the first match has already been written into the block.
  int32_t h = call(bi::find_first, {bytes("*.SAV"), data});
  ASSERT_GT(h, 0);
  EXPECT_EQ(name_in(data), "a.sav");
  put("aa.sav", "made during the search");  // the search keeps what it found at first
  EXPECT_EQ(call(bi::find_next, {uint32_t(h), data}), 1);
  EXPECT_EQ(name_in(data), "b.sav");
  EXPECT_EQ(call(bi::find_next, {uint32_t(h), data}), 0);
  EXPECT_EQ(name_in(data), "b.sav");  // the end leaves the block alone
  EXPECT_EQ(call(bi::find_close, {uint32_t(h)}), 1);
  // A handle that was closed once is released, so closing it again returns 0.
  EXPECT_EQ(call(bi::find_close, {uint32_t(h)}), 0);
  EXPECT_EQ(call(bi::find_next, {uint32_t(h), data}), 0);
  // A pattern with no match and a pattern in a missing folder both fail with -1 and give no
  // handle.
  EXPECT_EQ(call(bi::find_first, {bytes("*.none"), data}), -1);
  EXPECT_EQ(call(bi::find_first, {bytes("missing\\*"), data}), -1);
}

TEST_F(DirBuiltinsTest, SearchHandlesAreCheckedAndRunOut) {
  put("f.txt", "x");
  Addr data = buffer(files::kFindDataSize);
  struct Case {
    const char* what;
    std::vector<uint32_t> args;
  } bad_first[] = {{"wild pattern", {kWild, data}},
                   {"pattern 0", {0, data}},
                   {"wild data", {bytes("*"), kWild}}};
  // Each case packs its two 32-bit arguments into an 8-byte guest buffer and calls the handler
  // directly with that address. This lets a raw 0 or kWild argument pass without going through
  // call().
  for (const Case& k : bad_first) {
    Addr args = buffer(8);
    std::memcpy(arena::host(args), k.args.data(), 8);
    EXPECT_EQ(bi::find_first(args), -1) << k.what;
  }
  std::vector<int32_t> handles;
  // Fills every search slot. If a failed start above had kept a slot, one of these would fail.
  for (int i = 0; i < kMaxSearches; ++i) {
    handles.push_back(call(bi::find_first, {bytes("*"), data}));
    ASSERT_GT(handles.back(), 0) << i;  // the failed starts above kept no slot
  }
  EXPECT_EQ(call(bi::find_first, {bytes("*"), data}), -1);
  // Closing handles[3] frees exactly one slot, so one new search can start. It gets a different
  // handle value, so the old value stays dead.
  EXPECT_EQ(call(bi::find_close, {uint32_t(handles[3])}), 1);
  int32_t again = call(bi::find_first, {bytes("*"), data});
  EXPECT_GT(again, 0);
  EXPECT_NE(again, handles[3]);
  // Closed, zero, negative, out-of-range and never-issued handles all give 0 from both find_next
  // and find_close.
  for (int32_t stale : {handles[3], 0, -1, again + 256, 99999}) {
    EXPECT_EQ(call(bi::find_next, {uint32_t(stale), data}), 0) << stale;
    EXPECT_EQ(call(bi::find_close, {uint32_t(stale)}), 0) << stale;
  }
  EXPECT_EQ(call(bi::find_next, {uint32_t(again), kWild}), 0);
  searches_close_all();
  // After searches_close_all, even the last live handle is invalid.
  EXPECT_EQ(call(bi::find_next, {uint32_t(again), data}), 0);
}

TEST_F(DirBuiltinsTest, FoldersAreReportedWithBackslashes) {
  Addr buf = buffer(300);
  int32_t n = call(bi::dir_getcur, {buf});
  std::string cur = dir.string();
  std::replace(cur.begin(), cur.end(), '/', '\\');
  EXPECT_EQ(cstring(buf), cur + "\\");
  // The returned length counts the trailing backslash. For example, "/tmp/x" is reported as
  // "\tmp\x\" with length 7.
  EXPECT_EQ(n, int32_t(cur.size() + 1));

  std::filesystem::create_directories("config");
  // The documents entry uses $HOME and must be expanded. The music entry is absolute and is used
  // as it stands.
  put("config/user-dirs.dirs",
      "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n");
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // HOME may be unset, and then the cases built on it expect no path at all.
  std::string home = getenv("HOME") ? getenv("HOME") : "";
  std::string data = (dir / "data").string();
  auto backslashed = [](std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s + "\\";
  };
  struct Case {
    int32_t folder;
    std::string want;  // "" for none
  } cases[] = {
      {36, backslashed(data + "/zav/windows")},
      {37, backslashed(data + "/zav/windows/system32")},
      {26, backslashed(data)},
      {5, home.empty() ? "" : backslashed(home + "/Docs")},
      {13, "\\srv\\music\\"},
      {0, home.empty() ? "" : backslashed(home + "/Desktop")},
      {999, ""},
  };
  for (const Case& k : cases) {
    // Filling the buffer with 'x' first shows that a failing lookup still leaves an empty string.
    std::memset(arena::host(buf), 'x', 300);
    int32_t len = call(bi::dir_getpath, {uint32_t(k.folder), buf});
    EXPECT_EQ(cstring(buf), k.want) << k.folder;  // cleared first when nothing comes
    // The returned length leaves out the terminator and is 0 when no folder is known.
    EXPECT_EQ(len, int32_t(k.want.size())) << k.folder;
  }
  // Asking for these folders also creates them under XDG_DATA_HOME.
  EXPECT_TRUE(std::filesystem::is_directory("data/zav/windows/system32"));
  EXPECT_EQ(call(bi::dir_getpath, {36, kWild}), 0);
  EXPECT_EQ(call(bi::dir_getcur, {kWild}), 0);
  // This data folder is at least 261 characters before the trailing backslash, longer than the
  // built-in will write, so the lookup fails with 0.
  setenv("XDG_DATA_HOME", ("/" + std::string(260, 'd')).c_str(), 1);  // too long to report
  EXPECT_EQ(call(bi::dir_getpath, {26, buf}), 0);
}

// dir_create matches existing folders ignoring case, so "SUB" finds "Sub". It does not create
// missing parent folders.
TEST_F(DirBuiltinsTest, FoldersAreMadeEnteredAndRemoved) {
  EXPECT_EQ(on(bi::dir_create, "Sub"), 1);
  EXPECT_EQ(on(bi::dir_create, "sub"), 0);  // there already, whatever the case
  EXPECT_EQ(on(bi::dir_create, "none\\deeper"), 0);
  EXPECT_EQ(on(bi::dir_create, "SUB\\inner"), 1);
  EXPECT_TRUE(std::filesystem::is_directory("Sub/inner"));
  EXPECT_EQ(on(bi::dir_delete, "sub"), 0);  // not empty
  // Entering "sub\INNER" resolves to Sub/inner on disk, and dir_getcur then reports the on-disk
  // case.
  EXPECT_EQ(on(bi::dir_setcur, "sub\\INNER"), 1);
  put("here.txt", "x");
  Addr buf = buffer(300);
  call(bi::dir_getcur, {buf});
  EXPECT_NE(cstring(buf).find("\\Sub\\inner\\"), std::string::npos);
  // ".." steps work through dir_setcur and lead back to the scratch folder, where the relative
  // check below resolves.
  EXPECT_EQ(on(bi::dir_setcur, "..\\.."), 1);
  EXPECT_EQ(on(bi::file_check, "sub\\inner\\here.txt"), 1);
  EXPECT_EQ(on(bi::dir_setcur, "missing"), 0);
  EXPECT_EQ(call(bi::dir_setcur, {kWild}), 0);
  std::filesystem::remove("Sub/inner/here.txt");
  EXPECT_EQ(on(bi::dir_delete, "sub\\inner"), 1);
  EXPECT_EQ(on(bi::dir_delete, "sub\\inner"), 0);
  put("plain.txt", "x");
  // dir_delete refuses a plain file.
  EXPECT_EQ(on(bi::dir_delete, "plain.txt"), 0);
}

TEST_F(DirBuiltinsTest, FilesAreCopiedMovedAndDeletedAsThePlatformDoes) {
  put("a.txt", "alpha");
  chmod("a.txt", 0640);
  // UTIME_OMIT leaves the access time as it is and sets only the last write time.
  const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  utimensat(AT_FDCWD, "a.txt", times, 0);
  put("b.txt", "bravo");
  std::filesystem::create_directory("dir");
  struct Case {
    const char* what;
    BuiltinHandler h;
    std::vector<std::string> paths;
    // For file_copy a flag of 1 refuses to overwrite an existing destination. The flag is pushed
    // for every handler.
    uint32_t flag;
    int32_t result;
  } cases[] = {
      {"copy to a new name", bi::file_copy, {"A.TXT", "copy.txt"}, 1, 1},
      {"copy over a file when asked to fail", bi::file_copy, {"a.txt", "b.txt"}, 1, 0},
      {"copy over a file", bi::file_copy, {"a.txt", "b2.txt"}, 0, 1},
      {"copy a missing file", bi::file_copy, {"none.txt", "x.txt"}, 0, 0},
      {"copy a folder", bi::file_copy, {"dir", "x.txt"}, 0, 0},
      {"copy onto itself", bi::file_copy, {"a.txt", "A.txt"}, 0, 0},
      {"move onto a file", bi::file_move, {"copy.txt", "b.txt"}, 0, 0},
      {"move a file", bi::file_move, {"copy.txt", "dir\\moved.txt"}, 0, 1},
      {"move a folder", bi::file_move, {"DIR", "dir2"}, 0, 1},
      {"move a missing file", bi::file_move, {"copy.txt", "y.txt"}, 0, 0},
      {"delete a folder", bi::file_delete, {"dir2"}, 0, 0},
      {"delete a missing file", bi::file_delete, {"none.txt"}, 0, 0},
  };
  // Makes b2.txt exist before the loop, so "copy over a file" really overwrites something.
  put("b2.txt", "old");
  // The cases run in order and build on each other. copy.txt comes from the first case and is
  // moved later, and "dir" is renamed to dir2 before the folder delete.
  for (const Case& k : cases) {
    std::vector<uint32_t> args;
    for (const std::string& p : k.paths) args.push_back(bytes(p));
    args.push_back(k.flag);
    // 16 bytes hold the three 4-byte arguments of the longest case.
    Addr a = buffer(16);
    std::memcpy(arena::host(a), args.data(), 4 * args.size());
    EXPECT_EQ(k.h(a), k.result) << k.what;
  }
  // b.txt keeps "bravo" because both the refused copy and the refused move left it untouched.
  EXPECT_EQ(get("b.txt"), "bravo");
  EXPECT_EQ(get("b2.txt"), "alpha");
  // moved.txt was moved into "dir" and then travelled with the folder when it became dir2.
  EXPECT_EQ(get("dir2/moved.txt"), "alpha");
  EXPECT_EQ(mode_of("dir2/moved.txt"), 0640u);  // copies keep the permission bits
  struct stat st;
  stat("dir2/moved.txt", &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);  // and the last write time
  EXPECT_FALSE(std::filesystem::exists("copy.txt"));

  chmod("b.txt", 0444);
  EXPECT_EQ(on(bi::file_delete, "b.txt"), 0);  // read-only files stay, even for root
  chmod("b.txt", 0644);
  // Delete finds b.txt through an uppercase name once the file is writable again.
  EXPECT_EQ(on(bi::file_delete, "B.TXT"), 1);
  EXPECT_FALSE(std::filesystem::exists("b.txt"));
  // A destination that is one NUL byte reads as an empty name, and the copy fails.
  EXPECT_EQ(on(bi::file_copy, "a.txt", std::string(1, '\0')), 0);
  EXPECT_EQ(call(bi::file_copy, {kWild, bytes("x.txt"), 0}), 0);
  EXPECT_EQ(call(bi::file_move, {bytes("a.txt"), kWild}), 0);
  EXPECT_EQ(call(bi::file_delete, {kWild}), 0);
}

TEST_F(DirBuiltinsTest, SizesChecksAndAttributes) {
  put("c.txt", "ccccc");
  put("d.sav", "dd");
  put(".hidden", "h");
  std::filesystem::create_directory("sub");
  {  // sparse: 4 GiB and 10 bytes
    // The sparse file is 2^32 + 10 bytes long. file_size reports only its low 32 bits, which is
    // 10.
    int fd = open("big.bin", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, (off_t(1) << 32) + 10), 0);
    close(fd);
  }
  struct Case {
    BuiltinHandler h;
    const char* path;
    int32_t result;
  } cases[] = {
      {bi::file_size, "c.txt", 5},       {bi::file_size, "*.sav", 2},
      {bi::file_size, "C.TXT", 5},       {bi::file_size, "big.bin", 10},
      {bi::file_size, "none", 0},        {bi::file_size, "sub", 0},
      {bi::file_check, "*.sav", 1},      {bi::file_check, "*.bmp", 0},
      {bi::file_check, "SUB", 1},        {bi::file_check, "d.sa?", 1},
      {bi::file_getattr, "c.txt", 0x20}, {bi::file_getattr, "sub", 0x10},
      {bi::file_getattr, "sub\\", 0x10}, {bi::file_getattr, ".hidden", 0x22},
      {bi::file_getattr, "none", -1},
  };
  // file_size and file_check take wildcards and use the first match. A folder reports size 0 but
  // still passes file_check.
  for (const Case& k : cases) EXPECT_EQ(on(k.h, k.path), k.result) << k.path;
  EXPECT_EQ(call(bi::file_size, {kWild}), 0);
  EXPECT_EQ(call(bi::file_check, {kWild}), 0);
  // file_getattr fails with -1, while the other two built-ins fail with 0.
  EXPECT_EQ(call(bi::file_getattr, {kWild}), -1);

  // Setting read-only with archive reads back as 0x21 and removes every write bit.
  EXPECT_EQ(call(bi::file_setattr, {bytes("c.txt"), files::kAttrReadOnly | files::kAttrArchive}),
            1);
  EXPECT_EQ(on(bi::file_getattr, "c.txt"), 0x21);
  EXPECT_EQ(mode_of("c.txt") & 0222, 0u);
  // kAttrNormal restores writing. A regular file still reads back 0x20.
  EXPECT_EQ(call(bi::file_setattr, {bytes("c.txt"), files::kAttrNormal}), 1);
  EXPECT_EQ(on(bi::file_getattr, "c.txt"), 0x20);
  mode_t dir_mode = mode_of("sub");
  EXPECT_EQ(call(bi::file_setattr, {bytes("sub"), files::kAttrReadOnly}), 1);
  // Read-only on a folder is accepted and returns 1, but its mode bits stay the same.
  EXPECT_EQ(mode_of("sub"), dir_mode);  // folders keep taking files
  EXPECT_EQ(call(bi::file_setattr, {bytes("none"), 0}), 0);
  EXPECT_EQ(call(bi::file_setattr, {kWild, 0}), 0);
}

TEST_F(DirBuiltinsTest, TimesGoThroughTimeRecords) {
  put("t.txt", "t");
  const timespec times[2] = {{1000000000, 0}, {1200000000, 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, "t.txt", times, 0), 0);
  // Turns a timespec into the 16-byte record that the time built-ins exchange with scripts.
  auto record = [](const timespec& t) {
    uint8_t r[files::kTimeRecordSize];
    files::time_record_of(files::file_time(t), r);
    return std::string(reinterpret_cast<char*>(r), sizeof r);
  };
  Addr c = buffer(16), a = buffer(16), w = buffer(16);
  // The arguments are the path, then the addresses for the creation, access and last write
  // records.
  EXPECT_EQ(call(bi::file_gettime, {bytes("T.TXT"), c, a, w}), 1);
  EXPECT_EQ(at(a, 16), record(times[0]));
  EXPECT_EQ(at(w, 16), record(times[1]));
  // utimensat cannot set the creation time, so only that some value arrived is checked.
  EXPECT_NE(at(c, 16), std::string(16, '\0'));
  EXPECT_EQ(call(bi::file_gettime, {bytes("t.txt"), 0, 0, w}), 1);  // any record may be 0
  std::filesystem::create_directory("sub");
  EXPECT_EQ(call(bi::file_gettime, {bytes("sub"), c, a, w}), 0);  // a folder does not open
  EXPECT_EQ(call(bi::file_gettime, {bytes("none"), c, a, w}), 0);
  // One unusable record address makes the whole call fail.
  EXPECT_EQ(call(bi::file_gettime, {bytes("t.txt"), kWild, a, w}), 0);

  // Setting: the last write from a record, the access time left alone.
  const timespec later = {1300000000, 0};
  std::string r = record(later);
  Addr rec = buffer(16);
  std::memcpy(arena::host(rec), r.data(), 16);
  // The record goes in the last write slot. The creation and access slots of 0 leave those times
  // alone.
  EXPECT_EQ(call(bi::file_settime, {bytes("t.txt"), 0, 0, rec}), 1);
  struct stat st;
  stat("t.txt", &st);
  EXPECT_EQ(st.st_mtim.tv_sec, later.tv_sec);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
  Addr bad = buffer(16);  // all zeros: month 0
  EXPECT_EQ(call(bi::file_settime, {bytes("t.txt"), 0, bad, 0}), 0);
  EXPECT_EQ(call(bi::file_settime, {bytes("t.txt"), 0, kWild, 0}), 0);
  EXPECT_EQ(call(bi::file_settime, {bytes("sub"), 0, 0, rec}), 0);
  EXPECT_EQ(call(bi::file_settime, {bytes("none"), 0, 0, rec}), 0);
  stat("t.txt", &st);
  EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);  // refused records changed nothing
}

}  // namespace
}  // namespace zav::test
