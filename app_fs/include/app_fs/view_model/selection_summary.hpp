#pragma once
// What the selection's explicit marks amount to: entries, files, folders
// and bytes (the part inside expanded archives apart), and every mark with
// its own totals, nested under the mark it lies in. Kept in a cache so that
// an unchanged selection over unchanged snapshots costs a comparison of a
// few numbers; while the snapshots change it is rebuilt at most every
// 250 ms.
//
// Interface thread; the frame holds the read locks.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

struct SummaryEntry {
  NodeKey key;
  uint8_t mark = 1;               // 1 included, 0 excluded
  std::optional<NodeKey> parent;  // the nearest proper ancestor with an explicit mark
  std::string label;              // the path relative to the parent's, else the full path
  std::vector<NodeKey> children;  // in path order
  uint64_t bytes = 0, archive_bytes = 0, files = 0, folders = 0;  // at or below the mark, nested entries included
};

struct SelectionSummary {
  std::vector<NodeKey> top_level;  // marks without a marked ancestor, in path order
  absl::flat_hash_map<NodeKey, SummaryEntry, NodeKeyHash> entries;
  uint64_t bytes = 0, archive_bytes = 0, files = 0, folders = 0;
  bool live = false;  // built while the snapshots were changing
};

struct SnapshotSignature {
  uint64_t scan_count = 0;
  uint64_t node_count = 0;
  uint64_t root_size = 0;
  uint32_t root_files = 0;
  uint32_t root_folders = 0;
  uint16_t slot = 0;
  bool scanning = false;
  bool operator==(const SnapshotSignature&) const = default;
};

struct SelectionSummaryCache {
  std::vector<SnapshotSignature> signatures;
  std::optional<MonotonicTime> computed_at;
  std::shared_ptr<const SelectionSummary> summary;
  uint64_t selection_revision = 0;
  uint64_t snapshot_generation = 0;
  bool allocated = false;
};

// The summary of the frame's marks: the cached one when nothing it depends
// on changed, else a new one that replaces it in the cache.
std::shared_ptr<const SelectionSummary> compute_selection_summary(SelectionSummaryCache& cache,
                                                                  const ViewFrame& frame, MonotonicTime now);

}  // namespace qv
