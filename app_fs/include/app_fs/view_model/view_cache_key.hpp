#pragma once
// What the tree view's cached rows were built for: the view filter, the
// shown roots, each shown snapshot's stamp and the order. When the frame's
// key differs, the cached rows are released.

#include <cstdint>
#include <optional>
#include <vector>

#include "app_fs/app/tree_column_kind.hpp"
#include "fstree/node_key.hpp"
#include "fstree/view_filter.hpp"

namespace qv {

struct SnapshotStamp {
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  uint16_t slot = 0;
  std::optional<uint64_t> classification;  // the current index's generation; none without one
  bool operator==(const SnapshotStamp&) const = default;
};

struct ViewCacheKey {
  ViewFilter filter;
  std::vector<NodeKey> roots;
  std::vector<SnapshotStamp> stamps;  // the shown snapshot first, then the others in lock order
  bool sort_descending = true;
  TreeColumnKind sort_column = TreeColumnKind::Size;
  bool operator==(const ViewCacheKey&) const = default;
};

}  // namespace qv
