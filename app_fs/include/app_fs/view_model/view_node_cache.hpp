#pragma once
// The chart data of the treemap and the ring chart: one ViewNodeData per
// node a chart draws (a folder's children in drawing order, largest first;
// nothing more than nine levels below the chart's root nor smaller than a
// ten-thousandth of its measure), kept in a ViewNodeCache that rebuilds it
// only when an input changed (at most every 250 ms while only the
// snapshot's contents move), and animates size changes over 500 ms: new
// nodes grow from nothing, vanished ones shrink to nothing in place before
// they are dropped.
//
// Interface thread (the SVG export builds with a cache of its own on its
// worker). The caller holds the snapshot's read lock.

#include <absl/container/flat_hash_map.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime
#include "app_fs/render_ctx/view_settings.hpp"
#include "app_fs/view_model/color_key_cache.hpp"
#include "app_fs/view_model/reaper.hpp"
#include "fstree/group_filter.hpp"
#include "fstree/mutation_stamp.hpp"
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

// What a chart's data is built for and compared by.
struct ViewNodeInputs {
  GroupFilter group_filter;
  std::optional<NodeId> chart_focus;  // the chart's root; node 0 when none
  uint64_t snapshot_generation = 0;
  MutationStamp content_stamp;
  bool show_files = true;
  bool show_package_contents = false;
  bool skip_animation = false;
  bool show_allocated_size = false;
  bool scan_in_progress = false;
  ColumnMode column_mode = ColumnMode::Size;  // the effective column mode; Files measures file counts
  ColorMode color_mode = ColorMode::None;
  bool operator==(const ViewNodeInputs&) const = default;
};

// The word logged for a rebuild.
enum class ViewCacheRebuildReason : uint8_t { Empty, Inputs, Content, Periodic };
const char* rebuild_reason_word(ViewCacheRebuildReason reason);

// A fresh map rooted at `chart_focus` (node 0 when none) in which every
// entry grows from 0 starting at `now`. A group filter whose grouping is
// not available gives the root alone (measure 0).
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

// A replaced map is not freed on the interface thread: the cache keeps
// it until every other holder (the frame, the charts' layout caches) has
// let go, then hands it to its reaper, which frees it on a thread of its
// own (made with the first one). Movable, not copyable.
class ViewNodeCache {
 public:
  // The map for these inputs, rebuilt when needed (see the header comment);
  // shared and never changed once handed out. Logs each rebuild at debug
  // level ("view-cache-rebuild cache=view-state reason=… elapsed=… nodes=…").
  std::shared_ptr<const ViewNodeMap> refresh(const Snapshot& snapshot, const ViewNodeInputs& inputs,
                                             MonotonicTime now);
  void clear();
  // Replaced maps that someone else still holds (tests).
  size_t retired() const { return retired_.size(); }
  // Replaced maps the reaper freed (tests).
  uint64_t reaped() const { return reaper_ ? reaper_->freed() : 0; }
  bool empty() const { return map_ == nullptr; }
  // The map handed out last, or null.
  const std::shared_ptr<const ViewNodeMap>& map() const { return map_; }
  // The reason of the last rebuild (tests and the log).
  std::optional<ViewCacheRebuildReason> last_reason() const { return last_reason_; }
  std::optional<MonotonicTime> last_rebuild() const { return rebuilt_at_; }

  // Some entry still changes its drawn size at `now`.
  static bool is_animating(const ViewNodeMap& map, MonotonicTime now);

 private:
  // Keeps the replaced map; hands every kept one that nobody else holds
  // any more to the reaper.
  void retire(std::shared_ptr<const ViewNodeMap> replaced);
  void reap_unheld();

  std::unique_ptr<Reaper> reaper_;  // declared first: it ends last and frees what the others leave
  std::vector<std::shared_ptr<const ViewNodeMap>> retired_;
  std::optional<ViewNodeInputs> inputs_;
  std::optional<MonotonicTime> rebuilt_at_;
  std::shared_ptr<const ViewNodeMap> map_;
  std::optional<ViewCacheRebuildReason> last_reason_;
};

}  // namespace qv
