/*
 * Opens a location as a snapshot and makes folder paths absolute without changing which folder
 * they name.
 */
#include "locations.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"

namespace qv::tool {

Result<SnapshotHandle> open_location(const std::string& path) {
  // The name alone decides, case included: "a.FSSZ" is scanned.
  if (path.ends_with(".fssz")) {
    LoadProgress progress{0};
    auto loaded = read_fssz(path, progress);
    if (!loaded) return std::unexpected(loaded.error());
    return SnapshotHandle(std::move(*loaded));
  }
  SnapshotHandle handle = SnapshotHandle::make(path);
  if (Status scanned = scan_path(path, handle, nullptr, nullptr); !scanned) return std::unexpected(scanned.error());
  return handle;
}

std::string absolute_root(const std::string& dir) {
  if (dir.empty()) return dir;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  if (ec) return dir;
  std::filesystem::path folded = absolute.lexically_normal();
  // Folding works on text only: if /a/link points to /x/y, "/a/link/../b" folds to /a/b but opens
  // /x/b. Matching device and inode numbers prove both are one folder; if either stat fails, the
  // unfolded path stays.
  if (folded != absolute) {
    struct stat as_given {}, as_folded {};
    const bool same = ::stat(absolute.c_str(), &as_given) == 0 && ::stat(folded.c_str(), &as_folded) == 0 &&
                      as_given.st_dev == as_folded.st_dev && as_given.st_ino == as_folded.st_ino;
    if (!same) folded = absolute;
  }
  std::string root = folded.native();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace qv::tool
