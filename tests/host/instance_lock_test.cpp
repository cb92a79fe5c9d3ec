// One running copy per game configuration.
#include "host/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "host_fixture.h"

namespace zav::test {
namespace {

// flock locks belong to open files, so a second open in the same process
// conflicts just as a second process would.
TEST(InstanceLockTest, SecondLockOnTheSameGameIsRefused) {
  ScratchDir dir;
  std::string a = dir.write("a/game.cfg", "");
  std::string b = dir.write("b/game.cfg", "");
  int first = host::take_instance_lock(a);
  ASSERT_GE(first, 0);
  EXPECT_EQ(host::take_instance_lock(a), -1);
  // Another spelling of the same path is the same game.
  EXPECT_EQ(host::take_instance_lock(dir / "a/../a/game.cfg"), -1);
  int other = host::take_instance_lock(b);
  EXPECT_GE(other, 0);
  host::release_instance_lock(first, a);
  int again = host::take_instance_lock(a);
  EXPECT_GE(again, 0);
  host::release_instance_lock(again, a);
  host::release_instance_lock(other, b);
}

// A normal end leaves no file behind (a folder of one file per game ever
// run otherwise).
TEST(InstanceLockTest, ReleaseRemovesTheFileAndAStaleOpenDoesNotExclude) {
  ScratchDir dir;
  std::string cfg = dir.write("game.cfg", "");
  std::string path = host::instance_lock_path(cfg);
  int fd = host::take_instance_lock(cfg);
  ASSERT_GE(fd, 0);
  int stale = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(stale, 0);
  host::release_instance_lock(fd, cfg);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Whoever locks the removed file holds nothing: the next start locks the
  // file the path names, and that lock refuses a third start.
  ASSERT_EQ(flock(stale, LOCK_EX | LOCK_NB), 0);
  int next = host::take_instance_lock(cfg);
  ASSERT_GE(next, 0);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(host::take_instance_lock(cfg), -1);
  close(stale);
  host::release_instance_lock(next, cfg);
}

TEST(InstanceLockTest, AnotherProcessIsRefusedUntilTheHolderEnds) {
  ScratchDir dir;
  std::string cfg = dir.write("game.cfg", "");
  int fd = host::take_instance_lock(cfg);
  ASSERT_GE(fd, 0);
  pid_t child = fork();
  if (child == 0) _exit(host::take_instance_lock(cfg) == -1 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  host::release_instance_lock(fd, cfg);
}

}  // namespace
}  // namespace zav::test
