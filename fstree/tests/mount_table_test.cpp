/*
 * Checks how mount table text becomes disks and how a path finds its disk. The fixture writes a
 * table and a small sysfs tree to a temporary folder and replaces the space query with a function,
 * so the results do not depend on the machine. read_mounted_disks joins these three sources; the
 * description and lookup tests work on its result, while volume_of_path goes from source to answer
 * in one call. parse_mount_points gets the text directly, and only the last test asks the running
 * system.
 */
#include "fstree/mount_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fstree/snapshot_handle.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A table as the kernel writes it: pseudo file systems, an escaped blank,
// a read-only mount, optional fields of varying count, a bind mount of /
// under another name, a line cut short.
constexpr std::string_view table =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "26 25 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
    "27 25 8:17 / /media/usb\\040stick ro,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "28 25 8:2 / /home rw - xfs /dev/sda2 rw\n"
    "29 25 0:40 / /net rw - nfs4  rw\n"
    "30 25 0:41 / /srv/cgroup rw - cgroup2 cgroup2 rw\n"
    "31 25 8:2 /x /home rw - xfs /dev/sda3 rw\n"
    "32 25 8:1 / /broken rw\n";

class MountTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; leftovers of an earlier
    // process with the same id are deleted first.
    root = fs::path(testing::TempDir()) / ("mount_table_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // sdb is removable; sdb1 is its partition (its own flag says 0).
    make_device("block/sdb", "8:16", "1", false);
    // Nested in the disk's folder, since the removable flag that counts is found one level up from
    // a partition.
    make_device("block/sdb/sdb1", "8:17", "0", true);
    make_device("block/sda", "8:0", "0", false);
    make_device("block/sda/sda1", "8:1", "1", true);  // a partition's own flag is not the disk's
    {
      // The temporary stream closes at the end of the statement, so the table is on disk before
      // anything reads it.
      std::ofstream(root / "mountinfo") << table;
    }
    source.mountinfo_path = (root / "mountinfo").string();
    source.sysfs_root = (root / "sys").string();
    // Figures follow from the path's length, which shows which path was asked about: "/home" gives
    // 5000 total and 50 available. "/net" stands for a failing query.
    source.space = [](const std::string& path) -> std::optional<VolumeSpace> {
      if (path == "/net") return std::nullopt;
      return VolumeSpace{1000 * path.size(), 10 * path.size(), 512};
    };
  }
  void TearDown() override { fs::remove_all(root); }

  void make_device(const std::string& dir, const std::string& dev, const std::string& removable, bool partition) {
    fs::path d = root / "sys/devices" / dir;
    fs::create_directories(d);
    std::ofstream(d / "removable") << removable << "\n";
    if (partition) std::ofstream(d / "partition") << "1\n";
    fs::create_directories(root / "sys/dev/block");
    // The link is named by device number, the third field of a table line, and leads from there to
    // the device's folder.
    fs::create_directory_symlink(d, root / "sys/dev/block" / dev);
  }

  fs::path root;
  MountTableSource source;
};

TEST_F(MountTable, ReadsDisksWithFiguresAndFlags) {
  std::vector<MountedDisk> disks = read_mounted_disks(source);
  struct Want {
    std::string mount, device, fs;
    bool removable, read_only;
    std::optional<uint64_t> block;
  };
  // Five of the nine lines remain, in table order: proc, tmpfs, cgroup2 and the line cut short
  // drop out, while both mounts on /home stay. The stick is read-only through its mount options,
  // although the options at the end of its line say rw.
  const Want want[] = {
      {"/", "/dev/sda1", "ext4", false, false, 512},
      {"/media/usb stick", "/dev/sdb1", "vfat", true, true, 512},
      {"/home", "/dev/sda2", "xfs", false, false, 512},
      {"/net", "", "nfs4", false, false, std::nullopt},
      {"/home", "/dev/sda3", "xfs", false, false, 512},
  };
  // Must stop the test on a mismatch, because the loop indexes want by the position in disks.
  ASSERT_EQ(disks.size(), std::size(want));
  for (size_t i = 0; i < disks.size(); ++i) {
    SCOPED_TRACE(want[i].mount);
    EXPECT_EQ(disks[i].mount_point, want[i].mount);
    EXPECT_EQ(disks[i].device, want[i].device);
    EXPECT_EQ(disks[i].file_system, want[i].fs);
    EXPECT_EQ(disks[i].is_removable, want[i].removable);
    EXPECT_EQ(disks[i].is_read_only, want[i].read_only);
    EXPECT_EQ(disks[i].block_size, want[i].block);
  }
  // "/media/usb stick" has 16 characters once \040 is decoded, so the space query must have
  // received the decoded path.
  EXPECT_EQ(disks[1].total_space, 1000u * 16);
  EXPECT_EQ(disks[1].available_space, 10u * 16);
  EXPECT_EQ(disks[3].total_space, 0u);  // statvfs failed
}

TEST_F(MountTable, UnreadableTableGivesNoDisks) {
  source.mountinfo_path = (root / "missing").string();
  EXPECT_TRUE(read_mounted_disks(source).empty());
}

TEST(MountPoints, EveryFileSystemCountsAndABrokenLineLosesTheTable) {
  const std::vector<std::string> all = {"/proc", "/", "/dev/shm", "/media/usb stick", "/home",
                                        "/net", "/srv/cgroup", "/home", "/broken"};
  EXPECT_EQ(parse_mount_points(table), all) << "pseudo file systems are mount points too";
  // An empty table is a valid, empty list, unlike the failures below, which return no list at all.
  EXPECT_EQ(parse_mount_points(""), std::vector<std::string>{});
  // The first line is fine on its own; the second one makes the whole result fail.
  EXPECT_FALSE(parse_mount_points("22 1 0:21 / /proc rw\n23 1 0:22 /\n")) << "a line without its mount point";
  EXPECT_FALSE(parse_mount_points("22 1 0:21 / proc rw - proc proc rw\n")) << "a mount point that is no path";
}

TEST_F(MountTable, DescribesADisk) {
  std::vector<MountedDisk> disks = read_mounted_disks(source);
  DriveInfo usb = volume_description(disks[1]);
  EXPECT_EQ(usb.label, "/dev/sdb1");
  EXPECT_EQ(usb.file_system, "vfat");
  EXPECT_TRUE(usb.is_removable);
  // Left empty although the disk itself carries a block size of 512.
  EXPECT_FALSE(usb.allocation_block_size);
  EXPECT_FALSE(usb.volume_id);
  DriveInfo net = volume_description(disks[3]);
  EXPECT_EQ(net.label, "/net");  // no device name: the mount point
  MountedDisk odd;
  odd.mount_point = "/m";
  // The byte 0xff cannot occur in UTF-8; the label gets U+FFFD, encoded as EF BF BD, in its place.
  odd.device = "dev\xff";
  EXPECT_EQ(volume_description(odd).label, "dev\xEF\xBF\xBD");
  EXPECT_FALSE(volume_description(odd).file_system);
}

TEST_F(MountTable, FindsTheDeepestHoldingDisk) {
  std::vector<MountedDisk> disks = read_mounted_disks(source);
  struct Case {
    std::string path;
    std::optional<std::string> device;
  };
  // Mount points match by whole path components: "/homework" is not below "/home", nor
  // "/media/usb" below "/media/usb stick", so both fall back to the root disk. Doubled and
  // trailing slashes make no difference, and a relative path has no disk.
  const Case cases[] = {
      {"/home/user/x", "/dev/sda3"},  // two disks on /home: the later one
      {"/homework", "/dev/sda1"},
      {"/home", "/dev/sda3"},
      {"/media/usb stick/a", "/dev/sdb1"},
      {"/media/usb", "/dev/sda1"},
      {"//home//user/", "/dev/sda3"},
      {"relative/path", std::nullopt},
  };
  for (const Case& c : cases) {
    const MountedDisk* d = deepest_mounted_disk(disks, c.path);
    // A null result means that no disk holds the path; it is turned into nullopt to compare with
    // the expected value.
    EXPECT_EQ(d ? std::optional<std::string>(d->device) : std::nullopt, c.device) << c.path;
  }
}

TEST_F(MountTable, VolumeOfPathTakesTheBlockSizeOfThePathItself) {
  // Gives the path, the failing path and the mount point different answers, so each figure below
  // reveals which query it came from.
  source.space = [](const std::string& path) -> std::optional<VolumeSpace> {
    if (path == "/home/u") return VolumeSpace{0, 0, 8192};
    if (path == "/home/gone") return std::nullopt;
    return VolumeSpace{100, 50, 4096};
  };
  std::optional<DriveInfo> home = volume_of_path("/home/u", source);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->path, "/home");
  EXPECT_EQ(home->total_space, 100u);
  // 8192 belongs to "/home/u" itself, while the total of 100 above comes from its mount point
  // "/home".
  EXPECT_EQ(home->allocation_block_size, 8192u);
  std::optional<DriveInfo> gone = volume_of_path("/home/gone", source);
  ASSERT_TRUE(gone);
  // A failed query for the path costs only the block size; the disk is still found.
  EXPECT_FALSE(gone->allocation_block_size);
  EXPECT_FALSE(volume_of_path("x", source));
}

TEST(MountTableSystem, TheRootIsADisk) {
  // Uses the default source, so only facts that hold on any ordinary system are checked.
  std::optional<DriveInfo> root = volume_of_path("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->path, "/");
  EXPECT_GT(root->total_space, 0u);
}

}  // namespace
}  // namespace qv
