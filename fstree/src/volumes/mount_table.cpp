/*
 * Reads the Linux mount table and describes the disks in it. The text is split into lines and
 * fields, which become either full disk records or just mount points. Disk records leave out
 * pseudo file systems and are then completed with space figures from statvfs and the removable
 * flag from sysfs. The source argument supplies the table's path and the sysfs root, and can
 * replace the statvfs call with a function of its own. Further helpers turn a record into a drive
 * description and pick the disk a path lies on.
 */
#include "fstree/mount_table.hpp"

#include <sys/statvfs.h>

#include <array>
#include <fstream>
#include <sstream>

#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Mount table fields escape blanks, tabs, newlines and backslashes as octal (\040).
std::string unescape_mount_field(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs three more characters after the backslash. For "\040" v goes 0, 4, 32, which
    // is a blank.
    if (s[i] == '\\' && i + 3 < s.size()) {
      int v = 0;
      bool ok = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = s[i + k];
        if (c < '0' || c > '7') ok = false;
        v = v * 8 + (c - '0');
      }
      // Three octal digits reach 511, which does not fit a byte. Such a sequence, like any
      // malformed one, is copied unchanged.
      if (ok && v < 256) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The kernel separates fields by exactly one blank, so an empty field
// (a mount without source) is two blanks in a row.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    size_t blank = line.find(' ', i);
    if (blank == std::string_view::npos) {
      out.push_back(line.substr(i));
      return out;
    }
    out.push_back(line.substr(i, blank - i));
    i = blank + 1;
  }
}

// Calls `line(fields)` for each non-empty line of a mount table, fields as
// split_fields gives them (id parent major:minor root mount-point options
// [optional...] - fstype source super-options), until it returns false;
// false then.
template <class Line>
bool for_each_table_line(std::string_view text, Line line) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view one = text.substr(pos, end - pos);
    pos = end + 1;
    if (!one.empty() && !line(split_fields(one))) return false;
  }
  return true;
}

bool parse_u32(std::string_view s, uint32_t& out) {
  // Nine digits give at most 999999999, which fits in 32 bits, so the sum cannot overflow. On
  // failure out keeps its old value.
  if (s.empty() || s.size() > 9) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  out = v;
  return true;
}

// Compares whole options, so "ro" is found in "ro,noatime" but not in "errors=remount-ro".
bool has_option(std::string_view options, std::string_view name) {
  size_t i = 0;
  while (i <= options.size()) {
    size_t comma = options.find(',', i);
    if (comma == std::string_view::npos) comma = options.size();
    if (options.substr(i, comma - i) == name) return true;
    i = comma + 1;
  }
  return false;
}

// Reads the first line only and without its newline, so a sysfs value can be compared directly
// with "1". An empty file gives an empty string, not none.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  return text;
}

// The removable flag of block device MAJ:MIN; a partition answers for its disk.
bool block_device_removable(const std::string& sysfs_root, uint32_t major, uint32_t minor) {
  std::string dir = sysfs_root + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  std::optional<std::string> own = read_small_file(dir + "/partition");
  // The entry in dev/block is a link to the device's own directory, and a partition's directory
  // lies inside its disk's. The ".." therefore reaches the disk, which holds the removable flag.
  std::optional<std::string> flag = read_small_file(own ? dir + "/../removable" : dir + "/removable");
  return flag && *flag == "1";
}

}  // namespace

bool is_pseudo_file_system(std::string_view type) {
  // The array size must equal the number of names: spare elements would be empty strings and make
  // an empty type count as pseudo.
  static constexpr std::array<std::string_view, 24> pseudo = {
      "proc",      "sysfs",       "devtmpfs",  "devpts",   "tmpfs",     "ramfs",      "securityfs", "cgroup",
      "cgroup2",   "pstore",      "bpf",       "debugfs",  "tracefs",   "configfs",   "fusectl",    "mqueue",
      "hugetlbfs", "autofs",      "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",     "selinuxfs",  "squashfs"};
  for (std::string_view p : pseudo)
    if (p == type) return true;
  return false;
}

// Lines that do not parse are skipped and the rest are kept. In "36 35 98:0 / /mnt rw - ext4
// /dev/sda1 rw" the dash is field 6, so the type is field 7, the device field 8, and major and
// minor are 98 and 0.
std::vector<MountedDisk> parse_mountinfo(std::string_view text) {
  std::vector<MountedDisk> out;
  for_each_table_line(text, [&](std::vector<std::string_view> f) {
    if (f.size() < 6) return true;
    // Any number of optional fields may stand before the dash, so it is searched for and the later
    // fields are counted from it.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) return true;
    MountedDisk disk;
    size_t colon = f[2].find(':');
    if (colon == std::string_view::npos || !parse_u32(f[2].substr(0, colon), disk.major) ||
        !parse_u32(f[2].substr(colon + 1), disk.minor))
      return true;
    disk.file_system = unescape_mount_field(f[dash + 1]);
    if (is_pseudo_file_system(disk.file_system)) return true;
    disk.device = dash + 2 < f.size() ? unescape_mount_field(f[dash + 2]) : std::string();
    disk.mount_point = unescape_mount_field(f[4]);
    // Only the options of this mount are looked at, not the super options at the end of the line.
    disk.is_read_only = has_option(f[5], "ro");
    out.push_back(std::move(disk));
    return true;
  });
  return out;
}

// Stricter than parse_mountinfo: a single malformed line makes the whole result none, so a caller
// does not get a partial list. Pseudo file systems are included, and empty text gives an empty
// list.
std::optional<std::vector<std::string>> parse_mount_points(std::string_view text) {
  std::vector<std::string> out;
  const bool whole = for_each_table_line(text, [&](std::vector<std::string_view> f) {
    if (f.size() < 6 || f[4].empty() || f[4].front() != '/') return false;
    out.push_back(unescape_mount_field(f[4]));
    return true;
  });
  if (!whole) return std::nullopt;
  return out;
}

std::optional<VolumeSpace> volume_space(const MountTableSource& source, const std::string& path) {
  if (source.space) return source.space(path);
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  // Block counts are in units of f_frsize, and are widened before multiplying so that the product
  // is formed in 64 bits. f_bavail counts what unprivileged users may still use.
  return VolumeSpace{static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                     static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize, static_cast<uint64_t>(vfs.f_frsize)};
}

namespace {

// The whole mount table's text; none when it cannot be read.
std::optional<std::string> read_table_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  // An empty file sets the fail state of the text stream and not of the input, so it gives empty
  // text and not none.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

std::optional<std::vector<std::string>> read_mount_points(const MountTableSource& source) {
  std::optional<std::string> text = read_table_text(source.mountinfo_path);
  if (!text) return std::nullopt;
  return parse_mount_points(*text);
}

std::vector<MountedDisk> read_mounted_disks(const MountTableSource& source) {
  std::optional<std::string> text = read_table_text(source.mountinfo_path);
  // An unreadable table looks the same as one without disks here; read_mount_points keeps the two
  // apart.
  if (!text) return {};
  std::vector<MountedDisk> disks = parse_mountinfo(*text);
  for (MountedDisk& d : disks) {
    // A disk whose space cannot be read stays in the list, and its size fields are left as they
    // were.
    if (std::optional<VolumeSpace> space = volume_space(source, d.mount_point)) {
      d.total_space = space->total;
      d.available_space = space->available;
      d.block_size = space->block_size;
    }
    d.is_removable = block_device_removable(source.sysfs_root, d.major, d.minor);
  }
  return disks;
}

DriveInfo volume_description(const MountedDisk& disk) {
  DriveInfo info;
  // The path keeps its raw bytes, while the label and the file system are made lossy for display.
  info.path = disk.mount_point;
  info.label = unicode::to_lossy(disk.device);
  // A mount without a source has no device text and is labelled by its mount point.
  if (info.label.empty()) info.label = unicode::to_lossy(disk.mount_point);
  if (!disk.file_system.empty()) info.file_system = unicode::to_lossy(disk.file_system);
  info.total_space = disk.total_space;
  info.available_space = disk.available_space;
  info.is_removable = disk.is_removable;
  info.is_read_only = disk.is_read_only;
  return info;
}

// The result points into disks, so it is valid only while that vector is unchanged; null when no
// disk holds the path.
const MountedDisk* deepest_mounted_disk(const std::vector<MountedDisk>& disks, std::string_view path) {
  const MountedDisk* best = nullptr;
  size_t best_depth = 0;
  for (const MountedDisk& d : disks) {
    std::optional<size_t> depth = ancestor_depth(d.mount_point, path);
    // On equal depth the later entry wins: if "/mnt" is listed twice, the second mount covers the
    // first.
    if (depth && *depth > 0 && (!best || *depth >= best_depth)) {
      best = &d;
      best_depth = *depth;
    }
  }
  return best;
}

}  // namespace qv
