#pragma once
// The memory window's estimated breakdown of the application's own data:
// one row per component of the open snapshots' memory reports (summed over
// the snapshots), the flat list cache, the charts' data, the extension
// rows, the duplicate groups and the search result, each an estimate from counts
// and fixed sizes. Rows are keyed and ordered by their (localised) label
// text; the total is their sum.
//
// Interface thread. Each snapshot's read lock is tried until a deadline; a
// frame that misses one keeps the snapshot rows of the last frame that had
// them (and the caller repaints after 16 ms). A snapshot's report is kept
// while its epoch, change count and node count stay, since it walks every
// children list.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/render_context.hpp"

namespace qv {

struct DuplicateGroups;

using MemoryReport = std::vector<std::pair<std::string, uint64_t>>;

// The reports summed component by component, in the first report's order
// (components the first lacks follow in the order they are met).
MemoryReport memory_by_source(std::span<const MemoryReport> reports);

// 24 + per group (48 + its key text's length + 8 per member) + 8 per entry
// of the display order; 24 without a result.
uint64_t duplicate_groups_estimate(const DuplicateGroups* result);

// 48 + per entry of the charts' data (92 + 4 per child in its list).
uint64_t view_state_cache_estimate(const ViewNodeMap& map);

// What the window keeps between frames: the last snapshot rows and each
// snapshot's report with the stamp it was taken at.
struct MemoryWindowState {
  struct Cached {
    SnapshotHandle snapshot;
    uint64_t epoch = 0, changes = 0, nodes = 0;
    MemoryReport report;
  };
  std::vector<Cached> reports;
  std::optional<MemoryReport> snapshot_rows;
};

struct MemoryBreakdown {
  std::map<std::string, uint64_t> rows;  // label text → bytes
  uint64_t total = 0;
  bool retry = false;  // a snapshot's lock was missed: the rows are the last ones
};

MemoryBreakdown memory_breakdown(RenderContext& app, MemoryWindowState& state, MonotonicTime deadline,
                                 const DuplicateGroups* duplicates = nullptr);

}  // namespace qv
