#pragma once
// The name-and-size path of the duplicate finder, for sources whose read
// locks the caller holds for the whole call.

#include <atomic>
#include <optional>
#include <span>
#include <vector>

#include "fssnap/analysis/duplicate_group.hpp"
#include "fstree/snapshot_collection.hpp"
#include "fstree/sort_key.hpp"

namespace qv {

// One group per name (bytes, exactly) and size that at least two qualifying
// nodes of all sources share: groups by name order, then ascending size;
// members ordered by relative path in the direction. Uses the oneTBB pool
// for the name filter and sort, the walk over the names' nodes and the
// member order, and returns when all are done; builds or extends each
// source's name index first. None once `cancel` (may be null) is set: it is
// looked at while the name index is extended, while names are paired and
// sorted (every 64 Ki names), between the steps and between chunks of
// names, so a cancelled call returns within one chunk.
std::optional<std::vector<DuplicateGroup>> name_and_size_groups(std::span<const SourceSnapshot> sources,
                                                                bool show_hidden, bool include_collapsed,
                                                                SortDirection direction,
                                                                const std::atomic<bool>* cancel);

}  // namespace qv
