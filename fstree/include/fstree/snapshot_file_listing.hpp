#pragma once
// The saved snapshot files of a folder, for the locations sidebar: every
// ".fssz" file (any ASCII case of the extension) with its metadata, newest
// first. On the way, temporary files of interrupted saves (".fssz-partial-"
// names) older than a day are deleted.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fstree/io/snapshot_metadata.hpp"

namespace qv {

struct SnapshotFileEntry {
  SnapshotMetadata metadata;
  std::filesystem::path path;  // the folder joined with the file name
  // The snapshot has a drive record whose mount path is its root path
  // (compared by paths_equal_lossy): a snapshot of a whole drive.
  bool is_drive_root = false;
};

// Whether the two paths' texts, ill-formed UTF-8 replaced by U+FFFD, are
// byte-equal.
bool paths_equal_lossy(std::string_view a, std::string_view b);

// Larger creation_timestamp first; equal times keep their order (stable).
void sort_snapshot_files_newest_first(std::vector<SnapshotFileEntry>& entries);

// The snapshot files in `folder`, or in default_snapshot_dir() when none
// is given (an empty list when there is neither). Regular files only (links
// are not followed). A missing folder gives an empty list silently; every
// other failure is written as one line to standard error and leaves out
// what failed: "Failed to read snapshot directory {}: {}", "Failed to read
// snapshot directory entry: {}", "Failed to read snapshot file type {}:
// {}", "Failed to read snapshot metadata {}: {}". Blocking file-system work
// that touches no shared state: run it on a thread of its own.
std::vector<SnapshotFileEntry> list_snapshot_files(const std::optional<std::filesystem::path>& folder);

// The metadata read by earlier listings, by path, kept while the file's
// size, modification time, inode and device stay the same: reading a
// snapshot's metadata opens its archive, a stat is far cheaper. Used by one
// listing at a time (no lock); a listing drops the files it no longer saw.
struct SnapshotListingCache {
  struct Item {
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    uint64_t inode = 0;
    uint64_t device = 0;
    SnapshotMetadata metadata;
  };
  std::unordered_map<std::string, Item> items;
};

// list_snapshot_files, reusing and refreshing `cache`.
std::vector<SnapshotFileEntry> list_snapshot_files(const std::optional<std::filesystem::path>& folder,
                                                   SnapshotListingCache& cache);

}  // namespace qv
