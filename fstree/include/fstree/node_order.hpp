#pragma once
// Node comparators: the comes-before test of one sort key and direction
// between two node ids of one snapshot.
//
// Each order is a small function object with its direction fixed at compile
// time, so the sort kernels instantiated with it make direct, inlinable
// comparisons. Only the comparison of the two values follows the direction:
// equal values stand in ascending id order in both directions, and nodes
// without a value (modified time <= 0, no scan time) come after all others
// in both directions. Every order is therefore a strict total order on
// distinct ids.
//
// An order borrows the snapshot's tables (and, for names, the pool); both
// must stay unchanged while it is used (the caller holds the snapshot's
// read lock). Orders are cheap to copy and safe to use from several threads
// at once. An id at or past the node table's length stops the program.

#include <cstdint>
#include <span>
#include <string_view>

#include "fstree/id_map.hpp"
#include "fstree/lowercased_pool.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/sort_key.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Bounds-checked view of a node table.
class NodeTableView {
 public:
  explicit NodeTableView(std::span<const NodeRecord> nodes) : nodes_(nodes.data()), count_(nodes.size()) {}
  [[gnu::always_inline]] const NodeRecord& operator[](NodeId id) const {
    if (id >= count_) [[unlikely]]
      fatal("node id outside the node table");
    return nodes_[id];
  }
  size_t size() const { return count_; }

 private:
  const NodeRecord* nodes_;
  size_t count_;
};

namespace order_detail {
// Values first (in the direction), then ascending ids.
template <SortDirection D, class V>
[[gnu::always_inline]] inline bool value_then_id(V va, V vb, NodeId a, NodeId b) {
  if (va != vb) return D == SortDirection::ascending ? va < vb : va > vb;
  return a < b;
}
}  // namespace order_detail

// Key 0: lowercased name bytes in byte order.
template <SortDirection D>
class NameOrder {
 public:
  NameOrder(std::span<const NodeRecord> nodes, const LowercasedPool& lower) : nodes_(nodes), lower_(&lower) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    int c = lower_->name(nodes_[a].name).compare(lower_->name(nodes_[b].name));
    if (c != 0) return D == SortDirection::ascending ? c < 0 : c > 0;
    return a < b;
  }

 private:
  NodeTableView nodes_;
  const LowercasedPool* lower_;
};

// Key 3: size field, unsigned.
template <SortDirection D>
class SizeOrder {
 public:
  explicit SizeOrder(const Snapshot& snapshot) : nodes_(snapshot.nodes()) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    return order_detail::value_then_id<D>(nodes_[a].size, nodes_[b].size, a, b);
  }

 private:
  NodeTableView nodes_;
};

// Key 4: file count, unsigned.
template <SortDirection D>
class FileCountOrder {
 public:
  explicit FileCountOrder(const Snapshot& snapshot) : nodes_(snapshot.nodes()) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    return order_detail::value_then_id<D>(nodes_[a].count, nodes_[b].count, a, b);
  }

 private:
  NodeTableView nodes_;
};

// Key 5: a folder's entry in folder_counts (0 without one); 0 for non-folders,
// whatever the map holds under their ids. One map probe per folder compared.
template <SortDirection D>
class FolderCountOrder {
 public:
  explicit FolderCountOrder(const Snapshot& snapshot) : nodes_(snapshot.nodes()), counts_(&snapshot.folder_counts()) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    return order_detail::value_then_id<D>(value(a), value(b), a, b);
  }
  [[gnu::always_inline]] uint32_t value(NodeId id) const {
    if (!(nodes_[id].flags & flag::FOLDER) || counts_->empty()) return 0;
    auto it = counts_->find(id);
    return it == counts_->end() ? 0 : it->second;
  }

 private:
  NodeTableView nodes_;
  const IdMap<uint32_t>* counts_;
};

// Key 6: times above 0 before the rest in both directions; the direction
// applies inside each group, compared signed.
template <SortDirection D>
class ModifiedOrder {
 public:
  explicit ModifiedOrder(const Snapshot& snapshot) : nodes_(snapshot.nodes()) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    int64_t ma = nodes_[a].modified, mb = nodes_[b].modified;
    bool ta = ma > 0, tb = mb > 0;
    if (ta != tb) return ta;
    return order_detail::value_then_id<D>(ma, mb, a, b);
  }

 private:
  NodeTableView nodes_;
};

// Key 7: live folders with a recorded scan time first, by time; every other
// node after them by ascending id, in both directions.
template <SortDirection D>
class ScanTimeOrder {
 public:
  explicit ScanTimeOrder(const Snapshot& snapshot) : nodes_(snapshot.nodes()), times_(&snapshot.folder_scan_times()) {}
  [[gnu::always_inline]] bool operator()(NodeId a, NodeId b) const {
    uint64_t sa = 0, sb = 0;
    bool ha = scan_time(a, sa), hb = scan_time(b, sb);
    if (ha != hb) return ha;
    if (!ha) return a < b;
    return order_detail::value_then_id<D>(sa, sb, a, b);
  }
  // Whether the node has a scan time; when it has, `ms` receives it.
  [[gnu::always_inline]] bool scan_time(NodeId id, uint64_t& ms) const {
    if (!is_live_folder(nodes_[id].flags) || times_->empty()) return false;
    auto it = times_->find(id);
    if (it == times_->end()) return false;
    ms = it->second;
    return true;
  }

 private:
  NodeTableView nodes_;
  const IdMap<uint64_t>* times_;
};

// Whether a comes before b, with the direction chosen at run time. For
// single comparisons; the kernels use the order objects above.
bool compare_nodes_by_name(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b,
                           SortDirection direction);
bool compare_nodes_by_size(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction);
bool compare_nodes_by_file_count(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction);
bool compare_nodes_by_folder_count(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction);
bool compare_nodes_by_modified(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction);
bool compare_nodes_by_scan_time(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction);

}  // namespace qv
