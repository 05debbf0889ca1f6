// qvtool drives: the drive list of an injected mount table and sysfs, and
// the real root's size as df reports it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fs/content_work/drive_listing.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// '-' (0x2D) sorts before '/' (0x2F), so comparing whole strings would put "/a-b" ahead of "/a/b".
// Comparing by component compares "a" with "a-b" first and gives the opposite order, which is the
// one expected here.
TEST(ListDrives, SortedByMountPathComponentWise) {
  testing::TempFolder dir;
  // The temporary stream is destroyed at the end of this statement, which flushes the file before
  // list_drives reads it. The /boot/efi row has an empty device field, and the tmpfs row must not
  // appear among the drives.
  std::ofstream(dir / "mountinfo") << "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                      "2 1 8:2 / /a-b rw - ext4 /dev/sda2 rw\n"
                                      "3 1 8:3 / /a/b rw - ext4 /dev/sda3 rw\n"
                                      "4 1 8:4 / /boot/efi rw - vfat  rw\n"
                                      "5 1 8:5 / /boot rw - ext4 /dev/sda5 rw\n"
                                      "6 1 0:9 / /run rw - tmpfs tmpfs rw\n";
  MountTableSource source;
  source.mountinfo_path = dir / "mountinfo";
  // This folder is never created, so the listing also has to cope with a missing sysfs.
  source.sysfs_root = dir / "sys";
  // Stands in for statvfs, so no mount point has to exist. The empty result for /boot plays a
  // failed call.
  source.space = [](const std::string& p) -> std::optional<VolumeSpace> {
    if (p == "/boot") return std::nullopt;
    return VolumeSpace{100, 40, 4096};
  };
  std::vector<DriveInfo> drives = list_drives(source);
  std::vector<std::string> paths;
  for (const DriveInfo& d : drives) paths.push_back(d.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/a/b", "/a-b", "/boot", "/boot/efi"}));
  EXPECT_FALSE(drives[3].allocation_block_size);  // statvfs failed; the disk stays
  EXPECT_EQ(drives[4].allocation_block_size, 4096u);
  // With no device name in its row, the drive is labelled by its mount path.
  EXPECT_EQ(drives[4].label, "/boot/efi");
  for (const DriveInfo& d : drives) EXPECT_FALSE(d.volume_id);
}

class QvtoolDrives : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the bodies can use the tool without
  // checking again.
  void SetUp() override {
    if (!testing::qvtool_path()) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  }
};

TEST_F(QvtoolDrives, LinesOfAnInjectedTable) {
  testing::TempFolder dir;
  // The mount points exist (statvfs is real here): the temporary folder itself.
  std::string mount = dir.folder("m n");
  // mountinfo writes a space as \040, so "m\040n" must be decoded to reach the real folder "m n".
  // The proc row is to be left out, and "gone" names a folder that does not exist.
  std::ofstream(dir / "mountinfo") << "1 0 8:17 / " << dir.path() << "/m\\040n ro - vfat /dev/sdb1 rw\n"
                                   << "2 0 0:5 / /proc rw - proc proc rw\n"
                                   << "3 0 9:9 / " << dir.path() << "/gone rw - ext4  rw\n";
  // Builds the sysfs shape of a partition: its folder lies inside that of its disk, and
  // dev/block/8:17 links to it by the device number from the mount row. The removable flag exists
  // only on the disk, so it is found by going up from the partition.
  std::filesystem::create_directories(dir / "sys/devices/sdb/sdb1");
  std::ofstream(dir / "sys/devices/sdb/removable") << "1\n";
  std::ofstream(dir / "sys/devices/sdb/sdb1/partition") << "1\n";
  std::filesystem::create_directories(dir / "sys/dev/block");
  std::filesystem::create_directory_symlink(dir / "sys/devices/sdb/sdb1", dir / "sys/dev/block/8:17");
  // '/' binds tighter than '+', so each path is joined before it is added to the command text.
  auto run = testing::run_qvtool_lines("drives --mountinfo '" + dir / "mountinfo" + "' --sysfs '" + dir / "sys" + "'");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  std::vector<std::string> f;
  std::stringstream fields(run.lines[1]);  // sorted: "gone" before "m n"
  for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0], mount);
  EXPECT_EQ(f[1], "/dev/sdb1");
  EXPECT_EQ(f[2], "vfat");
  // The size comes from the real file system under the temporary folder, so only a non-zero value
  // can be expected.
  EXPECT_GT(std::stoull(f[3]), 0u);
  EXPECT_EQ(f[5], "1");  // the partition's disk is removable
  EXPECT_EQ(f[6], "1");
  EXPECT_NE(f[7], "-");
  // The drive stays listed although its space cannot be read: sizes are 0, and the mount path
  // fills in for the empty device name.
  EXPECT_EQ(run.lines[0], dir / "gone" + "\t" + dir / "gone" + "\t" + "ext4\t0\t0\t0\t0\t-");
  EXPECT_EQ(testing::run_qvtool("drives --sysfs").status, 2);
  EXPECT_EQ(testing::run_qvtool("drives extra").status, 2);
}

TEST_F(QvtoolDrives, RootTotalMatchesDf) {
  // A pipeline returns the status of tail, so a failing df shows up as empty output rather than as
  // an error. That is why both are checked below.
  auto df = testing::run_command("df -B1 --output=size / 2>/dev/null | tail -n 1");
  if (df.status != 0 || df.out.empty()) GTEST_SKIP() << "no df";
  auto run = testing::run_qvtool_lines("drives");
  ASSERT_EQ(run.status, 0);
  std::vector<std::string> f;
  // The tab after the slash limits the match to the root itself; "/boot" does not pass.
  for (const std::string& line : run.lines)
    if (line.rfind("/\t", 0) == 0) {
      std::stringstream fields(line);
      for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    }
  ASSERT_GE(f.size(), 4u);
  EXPECT_EQ(std::stoull(f[3]), std::stoull(df.out));
}

}  // namespace
}  // namespace qv
