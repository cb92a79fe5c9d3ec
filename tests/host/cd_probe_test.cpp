// Finding the game's disc among stand-in folders and mounted volumes.
#include "host/cd_probe.h"

#include <gtest/gtest.h>

#include "host_fixture.h"

namespace zav::test {
namespace {

TEST(CdProbeTest, StandInFolderComesFirst) {
  ScratchDir dir;
  dir.write("disc/data/a.bin", "");
  EXPECT_EQ(host::probe_cd("GAME", dir / "disc", {dir / "none", dir / "none"}), dir / "disc");
  EXPECT_EQ(host::probe_cd("", dir / "disc", {dir / "none", dir / "none"}), dir / "disc");
  EXPECT_EQ(host::probe_cd("GAME", dir / "missing", {dir / "none", dir / "none"}), "");
  EXPECT_EQ(host::probe_cd("", "", {}), "");  // no label, no stand-in: nothing to look for
}

TEST(CdProbeTest, MountedVolumeByLabel) {
  ScratchDir dir;
  dir.write("media/MY GAME/x", "");
  dir.write("mnt/cdrom/x", "");
  dir.write("dev/sr0", "");
  std::filesystem::create_directories(dir.path / "by-label");
  std::filesystem::create_symlink(dir / "dev/sr0", dir.path / "by-label/DISC\\x202");
  // The mount table escapes the blank in the first mount point.
  std::string media = dir / "media/MY GAME";
  std::string escaped = media.substr(0, media.size() - 7) + "MY\\040GAME";
  dir.write("mounts", "/dev/sda1 / ext4 rw 0 0\n" + dir / "dev/sr0" + " " + dir / "mnt/cdrom" +
                          " iso9660 ro 0 0\n/dev/sr1 " + escaped + " udf ro 0 0\n");
  host::CdProbeSources sources{dir / "by-label", dir / "mounts"};
  EXPECT_EQ(host::probe_cd("DISC 2", "", sources), dir / "mnt/cdrom");  // by the label's device
  EXPECT_EQ(host::probe_cd("my game", "", sources), media);             // by the mount point's name
  EXPECT_EQ(host::probe_cd("OTHER", "", sources), "");
}

}  // namespace
}  // namespace zav::test
