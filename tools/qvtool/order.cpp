// qvtool order FILE KEY asc|desc: loads the snapshot file FILE (or scans
// FILE when it is a folder) and prints "<node id>\t<relative path>" for
// every node (the root as "."), in the order Snapshot::sort_ids gives for the key and
// direction. KEY: name, path, folder, size, files, folders, modified or
// "scan time" (also scan_time).
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "sort_arguments.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv::tool {
namespace {

int run_order(const Args& args);
const Command command{"order", "order FILE KEY asc|desc", run_order};

void print_order(const Snapshot& snapshot, SortKey key, SortDirection direction) {
  std::vector<NodeId> ids(snapshot.node_count());
  std::iota(ids.begin(), ids.end(), NodeId{0});
  snapshot.sort_ids(ids, key, direction);
  std::string line;
  for (NodeId id : ids) {
    line = std::to_string(id);
    line.push_back('\t');
    line += id == kRootId ? std::string(".") : snapshot.relative_path(id);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
}

int run_order(const Args& args) {
  if (args.size() < 3) return usage_error(command, "missing FILE, KEY or direction");
  if (args.size() > 3) return usage_error(command, unexpected_argument(args[3]));
  auto sort = parse_sort_arguments(args[1], args[2]);
  if (!sort) return usage_error(command, sort.error());
  const SortKey key = sort->key;
  const SortDirection direction = sort->direction;
  const std::string& path = args[0];

  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    SnapshotHandle handle = SnapshotHandle::make(path);
    if (Status scanned = scan_path(path, handle, nullptr, nullptr); !scanned) {
      std::fprintf(stderr, "qvtool order: %s\n", scanned.error().display().c_str());
      return 1;
    }
    auto guard = handle.read();
    if (!guard) {
      std::fprintf(stderr, "qvtool order: %s\n", guard.error().display().c_str());
      return 1;
    }
    print_order(**guard, key, direction);
    return 0;
  }
  LoadProgress progress{0};
  auto loaded = read_fssz(path, progress);
  if (!loaded) {
    std::fprintf(stderr, "qvtool order: %s\n", loaded.error().display().c_str());
    return 1;
  }
  print_order(**loaded, key, direction);
  return 0;
}

}  // namespace
}  // namespace qv::tool
