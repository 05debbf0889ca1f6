#pragma once
// ViewFrame: everything one frame's views read about the shown snapshots:
// the frame's ViewInputs, read access to the shown snapshot and every other
// open snapshot (their read locks held while the frame lives), the search
// text, the totals of the shown roots, and the chart data. Built once per
// frame by refresh_source_views; read-only for every view; dropping it
// releases the locks it holds.
//
// refresh_source_views also keeps three pieces of shared view state
// consistent with the snapshots: the tree view's cached rows (released
// when the roots, stamps, filter or order changed), the chart data cache
// and the selection marks (marks of vanished nodes dropped, checked only
// when the selection revision or a snapshot stamp changed).
//
// Interface thread only. Waits for read locks at most until the deadline.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/render_context.hpp"
#include "app_fs/selection/node_lookup.hpp"
#include "app_fs/view_model/view_inputs.hpp"
#include "app_fs/view_model/view_node_cache.hpp"

namespace qv {

struct ViewFrame {
  ViewInputs inputs;
  // The shown snapshot first, then the other open snapshots in the
  // Session's order: every open snapshot is shown beside the others.
  std::vector<SourceSnapshot> sources;
  // The shared handles of the sources, in the same order (for workers,
  // which take read locks of their own).
  std::vector<SnapshotHandle> handles;
  const Snapshot* primary = nullptr;
  uint16_t primary_slot = 0;
  std::optional<std::string> search_text;  // the search query (search mode only)
  std::shared_ptr<const ViewNodeMap> chart;  // empty outside the chart modes
  std::optional<int64_t> now_seconds;        // wall clock, none before the epoch
  uint64_t total = 0;
  uint64_t divisor = 1;  // total, or 1 when total is 0
  uint32_t files = 0;
  uint32_t folders = 0;
  std::string primary_root_path;

  ViewFrame() = default;
  ViewFrame(ViewFrame&&) noexcept = default;
  ViewFrame& operator=(ViewFrame&&) noexcept = default;
  ViewFrame(const ViewFrame&) = delete;
  ViewFrame& operator=(const ViewFrame&) = delete;

  // The snapshot of a slot; null for a slot no frame source has.
  const Snapshot* snapshot(uint16_t slot) const;
  // The node named by a key, as the selection sees it.
  SourceNodeLookup lookup() const { return SourceNodeLookup(sources); }
  // The roots the tree shows: node 0 of every source, in source order
  // (the primary first).
  std::vector<NodeKey> roots() const;
  // Whether a key names a node of a frame source.
  bool names_node(NodeKey key) const;
  // The node's name as text; empty for the empty key or a key that names nothing.
  std::string node_name(NodeKey key) const;

  // The locks this frame holds (the primary's when the frame took it itself).
  std::vector<SnapshotHandle::ReadGuard> locks;
};

// Builds the frame for the read-locked shown snapshot (the caller keeps its
// lock at least as long as the frame): read-locks every other open
// snapshot until `deadline` (none at the first one missed; nothing in the
// view state changed then), then fills the frame and keeps the shared view
// state consistent (see above). The chart data's size animations start at
// `chart_now` (the interface's frame instant, which the charts draw at),
// else at the clock's current time.
std::optional<ViewFrame> refresh_source_views(RenderContext& app, const Snapshot& shown, uint16_t slot,
                                              ViewInputs inputs, MonotonicTime deadline,
                                              std::optional<MonotonicTime> chart_now = std::nullopt);

// What the tree's rows over the frame's sources depend on besides the
// expansion (`inputs` are the frame's own, or those it is being built with).
ViewCacheKey tree_cache_key(const ViewFrame& frame, const ViewInputs& inputs);

// The slot the central view shows: in the chart modes the focused node's
// snapshot (resolve_snapshot_source), else the only open snapshot, else the
// Session's current source, else 0; a slot that is not open falls back to
// the Session's active snapshot. None without any.
std::optional<uint16_t> shown_source(const RenderContext& app);

// A frame built from scratch: locks the slot's snapshot (at most until the
// deadline; the frame holds the lock) and refreshes the source views. Null
// when a lock was missed or the slot is not open.
std::shared_ptr<ViewFrame> build_view_frame(RenderContext& app, uint16_t slot, MonotonicTime deadline,
                                            std::optional<MonotonicTime> chart_now = std::nullopt);

}  // namespace qv
