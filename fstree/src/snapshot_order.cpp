// Name order of children lists.
#include <algorithm>
#include <cstring>

#include "fstree/snapshot.hpp"

namespace qv {

int compare_ids_by_lowercased_name(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a,
                                   NodeId b) {
  if (a >= nodes.size() || b >= nodes.size()) fatal("node id outside the node table");
  std::string_view na = lower.name(nodes[a].name), nb = lower.name(nodes[b].name);
  size_t common = std::min(na.size(), nb.size());
  if (common) {
    int c = std::memcmp(na.data(), nb.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

bool name_order_less(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b) {
  return compare_ids_by_lowercased_name(nodes, lower, a, b) < 0;
}

void compare_children_by_name(std::span<NodeId> ids, std::span<const NodeRecord> nodes, const LowercasedPool& lower) {
  for (size_t i = 1; i < ids.size(); ++i) {
    NodeId taken = ids[i];
    size_t j = i;
    while (j > 0 && name_order_less(nodes, lower, taken, ids[j - 1])) {
      ids[j] = ids[j - 1];
      --j;
    }
    ids[j] = taken;
  }
}

void Snapshot::sort_children_by_name() {
  if (children_.empty()) return;
  std::shared_ptr<const LowercasedPool> lower = lowercased_pool();
  auto sort_list = [&](std::vector<NodeId>& list) {
    if (list.size() < 2) return;
    if (list.size() <= 20) {
      compare_children_by_name(list, nodes_, *lower);
      return;
    }
    std::sort(list.begin(), list.end(),
              [&](NodeId a, NodeId b) { return name_order_less(nodes_, *lower, a, b); });
  };
  if (!dirty_children_.empty()) {
    IdSet dirty = std::move(dirty_children_);
    dirty_children_.clear();
    dirty_memo_ = kNoNode;
    for (NodeId f : dirty) {
      auto it = children_.find(f);
      if (it != children_.end()) sort_list(it->second);
    }
  } else {
    for (auto& [f, list] : children_) sort_list(list);
  }
  drop_sorted_nodes_cache();
}

}  // namespace qv
