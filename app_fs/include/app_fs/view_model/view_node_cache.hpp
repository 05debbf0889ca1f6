#pragma once
// The chart data of the treemap and the ring chart: one ViewNodeData per
// node a chart draws (a folder's children in drawing order, largest first;
// nothing more than nine levels below the chart's root nor smaller than a
// ten-thousandth of its measure), with sizes that animate over 500 ms: new
// nodes grow from nothing.
//
// Plain values: any thread may read a map it owns. The builders need the
// snapshot's read lock; their work follows the entries built, not the
// snapshot's size.

#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "app_fs/task_record.hpp"  // MonotonicTime
#include "app_fs/view_model/color_key_cache.hpp"
#include "app_fs/view_settings.hpp"
#include "fstree/group_filter.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// How long a size animation runs.
inline constexpr std::chrono::milliseconds kChartAnimation{500};

struct ViewNodeData {
  NodeId id = 0;
  std::optional<uint32_t> color_key;
  std::vector<NodeId> children;  // drawing order
  MonotonicTime animation_start{};
  uint64_t from_size = 0;
  uint64_t to_size = 0;  // 0: fading out
  bool is_folder = false;
  bool hidden = false;
};

// The size drawn at `now`: `to_size` once 500 ms have passed since the
// start, else eased out cubically from `from_size` (a start after `now`
// counts as just started). Saturates at 0 and 2^64 - 1. The one animation
// curve of the charts.
uint64_t animated_size(const ViewNodeData& entry, MonotonicTime now);

using ViewNodeMap = absl::flat_hash_map<NodeId, ViewNodeData>;

// A fresh map rooted at `chart_focus` (node 0 when none) in which every
// entry grows from 0 starting at `now`: the root and every descendant at
// most nine levels below it whose measure (file counts in the Files column
// mode, else allocated or logical sizes) is at least 1/10000 of the root's,
// that is not removed, is a folder unless files show, and lies in no
// collapsed folder unless package contents show (with a group filter: is a
// member of the group instead; an unavailable grouping gives the root
// alone). Children are ordered by measure, largest first, stable.
ViewNodeMap build_view_node_data(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                 bool show_package_contents, ColorMode color_mode, std::optional<NodeId> chart_focus,
                                 bool show_allocated_size, const GroupFilter& group_filter, MonotonicTime now);

// Whether the unfocused chart draws the node, and its colour position there
// (the sum of its and its ancestors' indexes among the drawn children).
struct ChartPosition {
  bool contained = false;
  uint64_t position = 0;
};
ChartPosition chart_contains_node(const Snapshot& snapshot, ColumnMode column_mode, bool show_files,
                                  bool show_package_contents, bool show_allocated_size, NodeId node);

}  // namespace qv
