#pragma once
// NameNodes: from a name id to every node bearing that name, so that a name
// search visits only the nodes of the names that matched. One list per name,
// newest node first, threaded through two arrays indexed by node id.
//
// Built on first use by Snapshot::name_nodes() and extended there as nodes
// and names are appended; removed nodes stay linked (users filter them).
// Read access is shared and lock-guarded (see NameNodesReader).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

class NameNodes {
 public:
  static constexpr NodeId kEnd = 0xFFFFFFFFu;

  // The newest node named `name`, kEnd when none (or the name is not covered).
  NodeId head(NameId name) const { return name < heads_.size() ? heads_[name] : kEnd; }
  // The next older node with the same name, kEnd at the end.
  NodeId next(NodeId id) const { return next_[id]; }
  NodeId prev(NodeId id) const { return prev_[id]; }

  size_t covered_nodes() const { return next_.size(); }
  size_t covered_names() const { return heads_.size(); }
  // Names a rename (relink) may add before the heads must grow inside the
  // caller's write hold, where copying them at 10,000,000 nodes took tens
  // of milliseconds. extend(), which runs under the read lock, keeps at
  // least half of it free.
  static constexpr size_t kNameRoom = 65536;
  bool has_name_room() const { return heads_.capacity() - heads_.size() >= kNameRoom / 2; }
  // Capacity of the three arrays in bytes, for the memory report.
  size_t heap_bytes() const;

  // Covers `names` names and links the nodes from covered_nodes() to the end
  // of `nodes` in id order; leaves room for kNameRoom more names. Checks
  // `cancel` (may be null) every 4096 nodes and then stops with false; what
  // was linked stays valid.
  bool extend(std::span<const NodeRecord> nodes, size_t names, const std::atomic<bool>* cancel);

  // Moves a covered node from the list of `old_name` to the head of the list
  // of `new_name`, covering `names` names first. A node not covered yet is
  // left alone: extending links it under the name it then has. Constant time.
  void relink(NodeId id, NameId old_name, NameId new_name, size_t names);

 private:
  std::vector<NodeId> heads_;
  std::vector<NodeId> next_;
  std::vector<NodeId> prev_;
};

// Shared read access to a snapshot's NameNodes; holds the index's read lock
// until destroyed. Valid only while the caller also holds the snapshot's
// read lock.
class NameNodesReader {
 public:
  NameNodesReader(std::shared_lock<std::shared_mutex> lock, const NameNodes& index)
      : lock_(std::move(lock)), index_(&index) {}
  const NameNodes& operator*() const { return *index_; }
  const NameNodes* operator->() const { return index_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  const NameNodes* index_;
};

}  // namespace qv
