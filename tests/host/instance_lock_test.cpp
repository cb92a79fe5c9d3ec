// One running copy per game configuration.
#include "host/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
  host::release_instance_lock(first);
  int again = host::take_instance_lock(a);
  EXPECT_GE(again, 0);
  host::release_instance_lock(again);
  host::release_instance_lock(other);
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
  host::release_instance_lock(fd);
}

}  // namespace
}  // namespace zav::test
