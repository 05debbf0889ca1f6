#include "locations.hpp"

#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"

namespace qv::tool {

Result<SnapshotHandle> open_location(const std::string& path) {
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

}  // namespace qv::tool
