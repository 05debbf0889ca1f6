#pragma once
// The tree view's rows over large snapshots, built off the interface
// thread: after an expansion change, a sort or filter change, and for the
// queued expand-all and collapse-all of node commands (the expansion map
// is then rebuilt on the worker too). The view keeps showing the last
// finished rows until the new ones arrive; a newer state (order, filter,
// snapshot stamps, expansion map, queued expansion) cancels the running
// build and its result is never shown. The finished rows and map are put
// into the table state once, on the interface thread.
//
// Interface thread only; the frame holds the read locks.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_fs/view_model/frame_builds.hpp"
#include "app_fs/view_model/last_shown.hpp"
#include "app_fs/view_model/spare_maker.hpp"
#include "app_fs/view_model/tree_rows.hpp"

namespace qv {

// From this many nodes in the shown snapshots on, the tree's rows are
// built on a worker: a fully expanded tree of that size takes about a
// frame's budget to flatten.
inline constexpr uint64_t kTreeWorkerNodes = 200'000;

// An expand-all (value 1) or collapse-all (0) of the shown folders below
// each key, queued until the tree view applies it.
struct SubtreeExpansion {
  std::vector<NodeKey> keys;
  uint8_t value = 1;
  uint64_t id = 0;  // the queue's own count
};

// What a tree build is for: the view's order, filter, roots and stamps,
// the expansion map it starts from (its identity: a changed map is a new
// object, copy-on-write) and the last queued expansion it applies.
struct TreeBuildKey {
  ViewCacheKey view;
  const void* expanded = nullptr;
  uint64_t expansion = 0;
  bool operator==(const TreeBuildKey&) const = default;
};

struct TreeBuild {
  std::shared_ptr<const FlatRows<NodeKey>> rows;
  std::shared_ptr<TreeState::ExpandedMap> expanded;  // null when no expansion was applied
  uint64_t applied = 0;                              // the last queued expansion applied
  // The focused row the build started with, and where it (or, when it is
  // not shown, its nearest shown ancestor) is in the rows: looked up on the
  // worker, since a search of ten million rows takes longer than a frame.
  std::optional<NodeKey> focused;
  std::optional<std::pair<NodeKey, size_t>> focus_row;
};

struct TreeRows {
  std::shared_ptr<const FlatRows<NodeKey>> rows;  // never null
  bool pending = false;  // the last finished rows, shown while newer ones are built
};

// A StateMap resource: its end cancels and joins the running build.
class TreeRowsWorker {
 public:
  // Queues an expansion for the next frames of the tree view.
  void queue_expansion(std::vector<NodeKey> keys, uint8_t value);
  bool has_queued() const { return !queued_.empty(); }
  bool running() const { return builds_.running(); }
  const Reaper& reaper() const { return shown_.reaper(); }
  const TreeRowStorage& storage() const { return storage_; }

  // The tree's rows for this frame: the state's cached rows while they
  // hold; else the queued expansions are applied and the rows flattened,
  // at once below `worker_nodes` nodes, else on the worker. Finished rows
  // (and the map a queued expansion made) go into `state`.
  TreeRows rows(const ViewFrame& frame, TreeState& state, std::shared_ptr<RepaintRequester> repaint,
                uint64_t worker_nodes = kTreeWorkerNodes);

 private:
  TreeRows finished(const ViewFrame& frame, std::shared_ptr<const FlatRows<NodeKey>> rows);
  // The finished build of the key, or starts it (see FrameBuilds).
  std::optional<TreeBuild> take_or_start(const ViewFrame& frame, const TreeState& state, const TreeBuildKey& key,
                                         std::shared_ptr<RepaintRequester> repaint);

  FrameBuilds<TreeBuildKey, TreeBuild> builds_;
  // Declared before the shown rows: replaced rows hand their storage back
  // to it for the next build (it may end first: storage then is freed).
  TreeRowStorage storage_;
  // After rows larger than the ones they replaced (an expand-all), the
  // spare for the next build is made in the background.
  SpareMaker spare_;
  size_t last_rows_ = 0;
  std::vector<SubtreeExpansion> queued_;
  uint64_t next_id_ = 1;
  // The last finished rows, shown while newer ones are built; replaced
  // rows and maps are freed off the interface thread.
  LastShown<FlatRows<NodeKey>> shown_;
  // The last finished rows (shared with shown_, declared after it so that
  // shown_ hands the last reference to its reaper) and what they were
  // built for: after a change of order only, the next build reorders them.
  struct ReorderBase {
    std::shared_ptr<const FlatRows<NodeKey>> rows;
    ViewCacheKey key;
  };
  ReorderBase reorder_base_;
};

// What the expand_all and collapse_all node commands do: the expansion (1)
// or collapse (0) of every shown folder below the keys, applied to the
// tree view's state at once below `worker_nodes` nodes, else queued for
// the tree view's worker (its cached rows dropped); the state is marked
// replaced (the view's own write-back of this frame is skipped).
void request_subtree_expansion(RenderContext& app, const ViewFrame& frame, std::vector<NodeKey> keys, uint8_t value,
                               uint64_t worker_nodes = kTreeWorkerNodes);

}  // namespace qv
