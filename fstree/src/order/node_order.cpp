// Run-time-direction forms of the node comparators.
#include "fstree/node_order.hpp"

namespace qv {
namespace {

// Turns a direction known only at run time into the template argument the comparators expect. The
// comparator is a temporary built from the context for this one call, so it ends before the
// references passed in do.
template <template <SortDirection> class Order, class... Context>
bool compare(SortDirection direction, NodeId a, NodeId b, const Context&... context) {
  if (is_descending(direction)) return Order<SortDirection::descending>(context...)(a, b);
  return Order<SortDirection::ascending>(context...)(a, b);
}

}  // namespace

// Needs the node table and the lowered names instead of a whole snapshot. The direction is tested
// again at each call, which a sort can avoid by using NameOrder directly.
bool compare_nodes_by_name(std::span<const NodeRecord> nodes, const LowercasedPool& lower, NodeId a, NodeId b,
                           SortDirection direction) {
  return compare<NameOrder>(direction, a, b, nodes, lower);
}

bool compare_nodes_by_size(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction) {
  return compare<SizeOrder>(direction, a, b, snapshot);
}

bool compare_nodes_by_file_count(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction) {
  return compare<FileCountOrder>(direction, a, b, snapshot);
}

bool compare_nodes_by_folder_count(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction) {
  return compare<FolderCountOrder>(direction, a, b, snapshot);
}

bool compare_nodes_by_modified(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction) {
  return compare<ModifiedOrder>(direction, a, b, snapshot);
}

// Nothing is kept between calls, so a sort gets consistent answers only while the snapshot stays
// unchanged.
bool compare_nodes_by_scan_time(const Snapshot& snapshot, NodeId a, NodeId b, SortDirection direction) {
  return compare<ScanTimeOrder>(direction, a, b, snapshot);
}

}  // namespace qv
