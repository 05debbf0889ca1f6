// The name-to-nodes index and its on-demand extension.
#include "fstree/name_nodes.hpp"

#include <algorithm>
#include <mutex>

#include "fstree/snapshot.hpp"

namespace qv {
namespace {
// Grows to `needed`, but at least by the current capacity clamped to
// 16..65536 entries, so that small appends do not reallocate every time.
void grow(std::vector<NodeId>& v, size_t needed) {
  if (needed <= v.capacity()) return;
  size_t step = std::clamp<size_t>(v.capacity(), 16, 65536);
  v.reserve(std::max(needed, v.capacity() + step));
}
}  // namespace

size_t NameNodes::heap_bytes() const {
  return (heads_.capacity() + next_.capacity() + prev_.capacity()) * sizeof(NodeId);
}

bool NameNodes::extend(std::span<const NodeRecord> nodes, size_t names, const std::atomic<bool>* cancel) {
  if (names > heads_.size()) {
    grow(heads_, names);
    heads_.resize(names, kEnd);
  }
  size_t first = next_.size();
  if (nodes.size() <= first) return true;
  grow(next_, nodes.size());
  grow(prev_, nodes.size());
  for (size_t id = first; id < nodes.size(); ++id) {
    if ((id & 0xFFF) == 0 && cancel && cancel->load(std::memory_order_relaxed)) return false;
    NameId name = nodes[id].name;
    // A name outside the pool cannot happen in a consistent snapshot; such
    // a node is left unlinked rather than corrupting another list.
    NodeId head = name < heads_.size() ? heads_[name] : kEnd;
    next_.push_back(head);
    prev_.push_back(kEnd);
    if (name >= heads_.size()) continue;
    if (head != kEnd) prev_[head] = static_cast<NodeId>(id);
    heads_[name] = static_cast<NodeId>(id);
  }
  return true;
}

std::optional<NameNodesReader> Snapshot::name_nodes(const std::atomic<bool>* cancel) const {
  auto current = [&] {
    return name_nodes_ && name_nodes_->covered_nodes() == nodes_.size() &&
           name_nodes_->covered_names() == names_.size();
  };
  {
    std::shared_lock read(name_nodes_mutex_);
    if (current()) return NameNodesReader(std::move(read), *name_nodes_);
  }
  {
    std::unique_lock write(name_nodes_mutex_);
    if (!current()) {
      if (name_nodes_ && (name_nodes_->covered_nodes() > nodes_.size() || name_nodes_->covered_names() > names_.size()))
        name_nodes_.reset();
      if (!name_nodes_) name_nodes_ = std::make_unique<NameNodes>();
      if (!name_nodes_->extend(nodes_, names_.size(), cancel)) return std::nullopt;
    }
  }
  // The index only changes under this mutex while the caller's snapshot
  // read lock keeps the tables still, so another extender in between finds
  // nothing to do: what this thread built is what the reader sees.
  std::shared_lock read(name_nodes_mutex_);
  return NameNodesReader(std::move(read), *name_nodes_);
}

}  // namespace qv
