#pragma once
// What listing workers send to a folder scan's update thread: a notice that
// a folder's listing begins, or one chunk of a folder's listing.

#include <cstdint>
#include <variant>

#include "fssnap/scan_batch.hpp"
#include "fstree/node.hpp"

namespace qv {

// Sent right before a folder is listed (never for a cancelled scan); the
// update thread marks the folder as being listed. Carries the work item's
// folder reference.
struct FolderStarted {
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  NodeId node = 0;
  bool has_children = false;
};

using ScanMessage = std::variant<FolderStarted, ScanBatch>;

}  // namespace qv
