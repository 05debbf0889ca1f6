#include "fssnap/archive_subtree.hpp"

namespace qv {

bool is_inside_expanded_archive(const Snapshot& s, NodeId id) {
  if (!s.contains(id)) return false;
  constexpr uint32_t kExpanded = flag::FOLDER | flag::EXPANDED_ARCHIVE;
  NodeId n = id;
  // Bounded: a damaged parent chain cannot loop for ever.
  for (size_t steps = 0; steps < s.node_count(); ++steps) {
    const NodeId parent = s.node(n).parent;
    if (parent == n || !s.contains(parent)) return false;
    if ((s.flags(parent) & kExpanded) == kExpanded) return true;
    n = parent;
  }
  return false;
}

}  // namespace qv
