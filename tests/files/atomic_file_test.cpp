// Files replaced whole: what a killed write leaves behind, and who clears it.
#include "files/atomic_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "files_fixture.h"

namespace zav::test {
namespace {

using AtomicFileTest = FilesTest;

// Returns atomic_write's result for the whole of `data` written to `target`.
bool write_whole(const std::string& target, const std::string& data) {
  return files::atomic_write(target, data.data(), data.size());
}

// Lists one folder, not its subfolders. A set sorts the names and drops duplicates, so whole
// listings compare without regard to the order the iterator gives.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.insert(e.path().filename().string());
  return out;
}

// Each round forks a child that rewrites save.dat forever, switching between b and a, then kills
// it at a random moment. After every kill the file must still hold one complete version and never
// a mix or a partial one.
TEST_F(AtomicFileTest, KilledWritesNeverLeaveAHalfSaveAndTheNextWriteClearsTheirLitter) {
  // Large enough that most kills land inside a write.
  const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
  ASSERT_TRUE(write_whole("save.dat", a));
  // The fixed seed gives the same kill delays on every run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (int i = 0; i < 50; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop and only SIGKILL ends it, so it never reaches the
      // parent's assertions. The first pass writes b, since 0 % 2 is 0.
      for (int n = 0;; ++n) write_whole("save.dat", n % 2 ? a : b);
    }
    // Waits between 200 and 4199 microseconds before killing the child.
    usleep(200 + rng() % 4000);
    kill(pid, SIGKILL);
    // Reaping the child ensures it has stopped writing before the file is read, and leaves no
    // zombie behind.
    waitpid(pid, nullptr, 0);
    std::string now = get("save.dat");
    ASSERT_TRUE(now == a || now == b) << "a save of " << now.size() << " bytes after kill " << i;
  }
  // What the kills left can never be taken for the save: hidden, and not
  // matched by any pattern that starts with the save's name.
  for (const std::string& name : names_in(dir)) {
    if (name == "save.dat") continue;
    EXPECT_EQ(name[0], '.') << name;
    // rfind with position 0 only looks at the start of the name, so the result is 0 exactly when
    // the name begins with "save.dat".
    EXPECT_NE(name.rfind("save.dat", 0), 0u) << name;
  }
  // A successful write must clear the leftovers of every killed write, so afterwards only the save
  // remains.
  ASSERT_TRUE(write_whole("save.dat", b));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"save.dat"});
  EXPECT_EQ(get("save.dat"), b);
}

// The accepted form is a leading dot, a non-empty name, ".zav-tmp-", then two decimal numbers
// joined by a dash, with nothing after them.
TEST_F(AtomicFileTest, TemporaryNames) {
  struct Case {
    const char* name;
    bool temp;
  } cases[] = {
      {".save.dat.zav-tmp-123-0", true},
      {".a.zav-tmp-1-22", true},
      {".save.dat.zav-tmp-123", false},
      {".save.dat.zav-tmp-x-1", false},
      {"save.dat.zav-tmp-1-2", false},
      {"save.dat.tmp-123-0", false},
      {".zav-tmp-1-2", false},
      {".save.dat.zav-tmp-1-2.bak", false},
      {".hidden", false},
  };
  for (const Case& k : cases) EXPECT_EQ(files::is_temp_name(k.name), k.temp) << k.name;
}

// Two writers hold temporaries for the same target at once. Neither temporary may be swept while
// it is open, and the commit made last decides the contents.
TEST_F(AtomicFileTest, ALiveWritersTemporaryIsNeverSwept) {
  files::AtomicFile first, second;
  ASSERT_TRUE(files::atomic_create(first, "slot.dat"));
  ASSERT_TRUE(files::write_all(first.fd, "one", 3));
  // A second writer of the same target, and a start-up sweep, meanwhile.
  ASSERT_TRUE(files::atomic_create(second, "slot.dat"));
  // The sweep returns how many files it removed, and open temporaries do not count as stale.
  EXPECT_EQ(files::sweep_stale_temps(".", true), 0);
  ASSERT_TRUE(files::write_all(second.fd, "two", 3));
  EXPECT_TRUE(files::atomic_commit(second));
  // first commits after second, so its "one" replaces second's "two".
  EXPECT_TRUE(files::atomic_commit(first));
  EXPECT_EQ(get("slot.dat"), "one");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"slot.dat"});
}

TEST_F(AtomicFileTest, StartUpSweepRemovesOnlyStaleTemporaries) {
  const char* stale[] = {".save.dat.zav-tmp-1-0", "save/.data01.sav.zav-tmp-77-3",
                         "save/deep/.x.zav-tmp-5-5"};
  const char* kept[] = {"save.dat", "save.dat.tmp-1-0", ".hidden", "save/.data01.sav.zav-tmp-77",
                        "save/deep/x.zav-tmp-5-5"};
  for (const char* n : stale) put(n, "half");
  for (const char* n : kept) put(n, "keep");
  // A link inside the scratch folder points back at "save", so a sweep that followed links would
  // reach save's files a second time.
  std::filesystem::create_directory_symlink(dir / "save", "link");
  // With false the sweep stays in the given folder. It removes only save/.data01.sav.zav-tmp-77-3
  // and leaves save/deep alone.
  EXPECT_EQ(files::sweep_stale_temps((dir / "save").string(), false), 1);
  EXPECT_TRUE(std::filesystem::exists("save/deep/.x.zav-tmp-5-5"));
  // Recreates the file just swept, so the recursive sweep below has all three stale files to find.
  put("save/.data01.sav.zav-tmp-77-3", "half");
  EXPECT_EQ(files::sweep_stale_temps(dir.string(), true), 3);  // each once: links are not followed
  for (const char* n : stale) EXPECT_FALSE(std::filesystem::exists(n)) << n;
  for (const char* n : kept) EXPECT_EQ(get(n), "keep") << n;
}

// A replacement keeps the old permission bits and writes through a link to its target. It fails
// for a folder, for a missing parent folder and for a read-only file.
TEST_F(AtomicFileTest, ReplacingBehavesLikeWritingInPlace) {
  put("plain.dat", "old");
  std::filesystem::permissions("plain.dat", std::filesystem::perms(0640));
  ASSERT_TRUE(write_whole("plain.dat", "new"));
  EXPECT_EQ(get("plain.dat"), "new");
  EXPECT_EQ(std::filesystem::status("plain.dat").permissions(), std::filesystem::perms(0640));

  // A linked save is written through its link.
  put("real/save.dat", "old");
  std::filesystem::create_symlink("real/save.dat", "link.dat");
  ASSERT_TRUE(write_whole("link.dat", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink("link.dat"));
  EXPECT_EQ(get("real/save.dat"), "new");

  std::filesystem::create_directory("folder.dat");
  EXPECT_FALSE(write_whole("folder.dat", "x"));
  EXPECT_FALSE(write_whole("missing/save.dat", "x"));
  if (geteuid() != 0) {  // root writes read-only files anyway
    put("locked.dat", "old");
    std::filesystem::permissions("locked.dat", std::filesystem::perms(0444));
    EXPECT_FALSE(write_whole("locked.dat", "new"));
    EXPECT_EQ(get("locked.dat"), "old");
  }
  EXPECT_EQ(files::sweep_stale_temps(dir.string(), true), 0);  // no failure left litter
}

}  // namespace
}  // namespace zav::test
