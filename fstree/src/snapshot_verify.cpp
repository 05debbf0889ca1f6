// A from-scratch recount of every folder's totals, for tests and debugging.
#include <fmt/format.h>

#include "fstree/snapshot.hpp"

namespace qv {

// Adds up sizes, counts and newest times from the files alone and compares them with the stored
// values. Returns a message for the first mismatch, or none when everything agrees.
std::optional<std::string> Snapshot::verify_totals() const {
  const size_t n = nodes_.size();
  std::vector<uint64_t> size(n, 0);
  std::vector<uint32_t> files(n, 0), folders(n, 0);
  std::vector<int64_t> newest(n, 0);
  // Children come after their parents in id order for trees built by
  // insertion, but not after moves: walk in reverse pre-order instead.
  std::vector<NodeId> order;
  std::vector<NodeId> stack{kRootId};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    order.push_back(id);
    if (!is_live_folder(nodes_[id].flags)) continue;
    for (NodeId c : children(id)) {
      if (nodes_[c].parent != id) return fmt::format("node {} is listed below {} but its parent is {}", c, id, nodes_[c].parent);
      if (!is_removed(nodes_[c].flags)) stack.push_back(c);
    }
  }
  // Every parent stands before its children in order, so going backwards completes a folder's sums
  // before they are added to its parent.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    NodeId id = *it;
    const NodeRecord& r = nodes_[id];
    // Nothing lies above the root, so its sums stay where they are.
    if (id == kRootId) continue;
    NodeId p = r.parent;
    bool folder = r.flags & flag::FOLDER;
    bool ignored = folder && error_text(id) && *error_text(id) == kUserIgnored;
    if (folder) {
      files[p] += files[id];
      // A folder ignored by the user is not counted itself, but folders counted below it still
      // are.
      folders[p] += folders[id] + (ignored ? 0 : 1);
      if (!(r.flags & flag::EXPANDED_ARCHIVE)) size[p] += size[id];
      else size[p] += allocated_share(id);
      newest[p] = std::max(newest[p], newest[id]);
    } else {
      files[p] += 1;
      size[p] += allocated_share(id);
      if (r.modified > 0) newest[p] = std::max(newest[p], r.modified);
    }
  }
  for (NodeId id : order) {
    const NodeRecord& r = nodes_[id];
    if (!is_live_folder(r.flags)) continue;
    // An expanded archive keeps a size of its own, so only plain folders are compared with the
    // sum.
    if (is_plain_folder(r.flags) && r.size != size[id])
      return fmt::format("folder {} ({}) has size {}, expected {}", id, relative_path(id), r.size, size[id]);
    if (r.count != files[id])
      return fmt::format("folder {} ({}) has count {}, expected {}", id, relative_path(id), r.count, files[id]);
    if (folder_count(id) != folders[id])
      return fmt::format("folder {} ({}) has folder count {}, expected {}", id, relative_path(id), folder_count(id),
                         folders[id]);
    // A folder may be newer than what lies below it, so only an older time is an error.
    if (r.modified < newest[id])
      return fmt::format("folder {} ({}) has time {}, older than {} below it", id, relative_path(id), r.modified,
                         newest[id]);
  }
  return std::nullopt;
}

}  // namespace qv
