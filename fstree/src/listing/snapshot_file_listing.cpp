/*
 * Finds the snapshot files in a folder and returns their metadata, newest creation time first.
 * Both listing overloads share one directory walk, which also deletes stale temporary files on its
 * way. With a cache, a file whose size, modification time, inode and device are unchanged since
 * the last listing is not opened again. A file whose metadata cannot be read is reported on stderr
 * and left out of the result.
 */
#include "fstree/snapshot_file_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "fsutils/partial_file.hpp"
#include "fsutils/snapshot_storage.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// A save that is still writing keeps touching its temporary file, so a
// temporary file untouched for longer than this was left by an interrupted save.
constexpr int64_t kStaleSeconds = 86400;

void report(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::string shown(const std::filesystem::path& path) { return unicode::to_lossy(path.native()); }

// The extension as a path's file name has it: the text after the last dot,
// none for a name whose only dot is its first byte.
std::optional<std::string_view> extension_of_file(std::string_view name) {
  // For example, "a.b.fssz" gives "fssz", ".fssz" gives none and "a." gives an empty extension.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_snapshot_extension(std::string_view name) {
  std::optional<std::string_view> ext = extension_of_file(name);
  if (!ext || ext->size() != 4 || !unicode::is_valid_utf8(*ext)) return false;
  static constexpr std::string_view kWanted = "fssz";
  for (size_t i = 0; i < 4; ++i) {
    char c = (*ext)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kWanted[i]) return false;
  }
  return true;
}

// Whether `st`'s modification time lies more than a day before now.
bool older_than_a_day(const struct stat& st) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t seconds = static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(st.st_mtim.tv_sec);
  int64_t nanos = static_cast<int64_t>(now.tv_nsec) - static_cast<int64_t>(st.st_mtim.tv_nsec);
  // Borrows a second: 100000.2 s now against 13600.5 s gives 86400 s and -0.3 s, which becomes
  // 86399 s and 0.7 s, not yet a day. A file time in the future ends up negative and is never old.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  return seconds > kStaleSeconds || (seconds == kStaleSeconds && nanos > 0);
}

}  // namespace

// Distinct paths that are not valid UTF-8 can compare equal here, because only their lossy texts
// have to match.
bool paths_equal_lossy(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return unicode::to_lossy(a) == unicode::to_lossy(b);
}

void sort_snapshot_files_newest_first(std::vector<SnapshotFileEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const SnapshotFileEntry& a, const SnapshotFileEntry& b) {
    return a.metadata.creation_timestamp > b.metadata.creation_timestamp;
  });
}

namespace {

// Without `given` the default folder is listed. If there is none, or the folder cannot be opened,
// the result is empty and the cache keeps its items.
std::vector<SnapshotFileEntry> list_folder(const std::optional<std::filesystem::path>& given, SnapshotListingCache* cache) {
  std::vector<SnapshotFileEntry> out;
  std::optional<std::filesystem::path> folder = given ? given : default_snapshot_dir();
  if (!folder) return out;
  DIR* dir = opendir(folder->c_str());
  if (!dir) {
    int error = errno;
    if (error != ENOENT) report(fmt::format("Failed to read snapshot directory {}: {}", shown(*folder), std::strerror(error)));
    return out;
  }
  const int dir_fd = dirfd(dir);
  std::unordered_map<std::string, SnapshotListingCache::Item> seen;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // only a zero set before each call tells the two apart.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      // A failed read leaves the stream in an unknown place: stop there.
      if (errno != 0) report(fmt::format("Failed to read snapshot directory entry: {}", std::strerror(errno)));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path path = *folder / std::string(name);

    // Some file systems report no type, so the entry itself is asked. Links are not followed, so a
    // symbolic link is skipped just as when readdir gives its type.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        report(fmt::format("Failed to read snapshot file type {}: {}", shown(path), std::strerror(errno)));
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
    } else if (entry->d_type != DT_REG) {
      continue;
    }

    // A temporary file that is still fresh is not deleted and goes on to the extension test like
    // any other name.
    if (name.size() >= snapshot_partial_prefix.size() && name.starts_with(snapshot_partial_prefix) &&
        unicode::is_valid_utf8(name)) {
      struct stat st;
      if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && older_than_a_day(st)) {
        unlinkat(dir_fd, entry->d_name, 0);  // a failure leaves it for the next listing
        continue;
      }
    }

    if (!is_snapshot_extension(name)) continue;
    std::optional<SnapshotListingCache::Item> item;
    struct stat st;
    // The stamp is taken before the metadata is read. If the file is replaced in between, the old
    // stamp is stored with the new metadata and the next listing reads the file again; the other
    // order could keep outdated metadata under a current stamp.
    if (cache && fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item = SnapshotListingCache::Item{static_cast<uint64_t>(st.st_size),
                                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                                        static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev), {}};
      auto it = cache->items.find(path.native());
      if (it != cache->items.end() && it->second.size == item->size && it->second.mtime_ns == item->mtime_ns &&
          it->second.inode == item->inode && it->second.device == item->device) {
        // The metadata is copied because the cache item itself moves on into `seen` below.
        SnapshotFileEntry e{it->second.metadata, path, false};
        e.is_drive_root = e.metadata.disk_info && paths_equal_lossy(e.metadata.root_path, e.metadata.disk_info->path);
        seen.insert_or_assign(path.native(), std::move(it->second));
        cache->items.erase(it);
        out.push_back(std::move(e));
        continue;
      }
    }
    Result<SnapshotMetadata> metadata = open_fssz_metadata(path.native());
    if (!metadata) {
      report(fmt::format("Failed to read snapshot metadata {}: {}", shown(path), metadata.error().display()));
      continue;
    }
    if (item) {
      item->metadata = *metadata;
      seen.insert_or_assign(path.native(), std::move(*item));
    }
    SnapshotFileEntry e{std::move(*metadata), std::move(path), false};
    e.is_drive_root = e.metadata.disk_info && paths_equal_lossy(e.metadata.root_path, e.metadata.disk_info->path);
    out.push_back(std::move(e));
  }
  closedir(dir);
  // Items still in the old map belong to files that are gone, changed or no longer readable, and
  // are dropped here. Listing two folders in turn with one cache therefore loses the first
  // folder's items.
  if (cache) cache->items = std::move(seen);
  sort_snapshot_files_newest_first(out);
  return out;
}

}  // namespace

std::vector<SnapshotFileEntry> list_snapshot_files(const std::optional<std::filesystem::path>& folder) {
  return list_folder(folder, nullptr);
}

std::vector<SnapshotFileEntry> list_snapshot_files(const std::optional<std::filesystem::path>& folder,
                                                   SnapshotListingCache& cache) {
  return list_folder(folder, &cache);
}

}  // namespace qv
