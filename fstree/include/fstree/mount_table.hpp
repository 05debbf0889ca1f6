#pragma once
// The system's mounted disks, read from the mount table: one reader for the
// drive list of the sidebar, the volume that holds a scanned path and the
// volume description stored in snapshots.
//
// The table comes from /proc/self/mountinfo; sizes from statvfs of each
// mount point; the removable flag from sysfs (/sys/dev/block/MAJ:MIN, the
// whole disk's flag for a partition). Pseudo file systems (proc, tmpfs,
// cgroup, ...) are not disks and are left out. Tests inject all three
// sources through MountTableSource.
//
// Stateless: every call reads the table afresh. Any thread; blocking file
// system work (statvfs of a hung network mount blocks), so callers on the
// interface thread run it on a worker.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/drive_info.hpp"

namespace qv {

// What statvfs tells of one file system.
struct VolumeSpace {
  uint64_t total = 0;       // f_blocks · f_frsize
  uint64_t available = 0;   // f_bavail · f_frsize
  uint64_t block_size = 0;  // f_frsize
};

// One mounted disk as the system lists it.
struct MountedDisk {
  std::string device;       // mount source ("/dev/sda1"); may be empty
  std::string file_system;  // "ext4"; may be empty
  std::string mount_point;  // path bytes, octal escapes of the table undone
  uint32_t major = 0;
  uint32_t minor = 0;
  uint64_t total_space = 0;
  uint64_t available_space = 0;
  std::optional<uint64_t> block_size;  // absent when statvfs failed
  bool is_removable = false;
  bool is_read_only = false;  // the mount's own options hold "ro"
};

// Where the table and the figures come from. The defaults read the system.
struct MountTableSource {
  std::string mountinfo_path = "/proc/self/mountinfo";
  std::string sysfs_root = "/sys";
  // statvfs of a path; none on failure. Empty: the system's statvfs.
  std::function<std::optional<VolumeSpace>(const std::string& path)> space;
};

// The disks of a mountinfo text, in table order, without figures and
// removable flag (malformed lines and pseudo file systems are skipped).
std::vector<MountedDisk> parse_mountinfo(std::string_view text);

// Every mount point of a mountinfo text, of any file system, in table order
// and with the table's octal escapes undone; none when a line is malformed
// (a mount point could then be missing).
std::optional<std::vector<std::string>> parse_mount_points(std::string_view text);

// Whether a file system type names no disk (proc, sysfs, tmpfs, cgroup2, ...).
bool is_pseudo_file_system(std::string_view type);

// The mounted disks now, in table order, with their figures and removable
// flags. An unreadable table gives an empty list.
std::vector<MountedDisk> read_mounted_disks(const MountTableSource& source = {});

// Every mount point of the table now (parse_mount_points of
// source.mountinfo_path); none when it cannot be read or a line is malformed.
std::optional<std::vector<std::string>> read_mount_points(const MountTableSource& source = {});

// A disk as a DriveInfo: label = the device name (U+FFFD for ill-formed
// bytes), else the mount point's text; file system absent when empty;
// block size and volume id absent.
DriveInfo volume_description(const MountedDisk& disk);

// The disk of `disks` whose mount point holds `path` with the most
// components (a later one of equal depth wins); none when no disk does.
const MountedDisk* deepest_mounted_disk(const std::vector<MountedDisk>& disks, std::string_view path);

// The statvfs of `source`, or the system's when it has none.
std::optional<VolumeSpace> volume_space(const MountTableSource& source, const std::string& path);

}  // namespace qv
