#pragma once
// A snapshot's live nodes as text, for comparing an updated snapshot with a
// fresh scan of the same folder.

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "fstree/snapshot_handle.hpp"
#include "fstree/snapshot.hpp"

namespace qv::testing {

// Every live node as "path flags size count folders", in path order: what
// a fresh scan of the disk must show too.
inline std::string live_tree(const SnapshotHandle& handle) {
  constexpr uint32_t kCompared = flag::FOLDER | flag::SYMLINK | flag::HIDDEN_NAME | flag::SPARSE | flag::HARDLINK |
                                 flag::HIDDEN_INHERITED | flag::EXPANDED_ARCHIVE;
  auto r = handle.read();
  const Snapshot& s = **r;
  std::map<std::string, std::string> rows;
  std::vector<NodeId> stack{kRootId};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const NodeRecord& n = s.node(id);
    rows[s.relative_path(id)] =
        fmt::format("{:x} {} {} {}", n.flags & kCompared, n.size, n.count, s.folder_count(id));
    for (NodeId c : s.children(id))
      if (!is_removed(s.flags(c))) stack.push_back(c);
  }
  std::string out;
  for (const auto& [path, row] : rows) out += fmt::format("'{}' {}\n", path, row);
  return out;
}

}  // namespace qv::testing
