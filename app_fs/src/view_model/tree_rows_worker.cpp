#include "app_fs/view_model/tree_rows_worker.hpp"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <utility>

#include "app_fs/render_context.hpp"

namespace qv {
namespace {

uint64_t node_total(const ViewFrame& frame) {
  uint64_t nodes = 0;
  for (const SourceSnapshot& s : frame.sources) nodes += s.snapshot->node_count();
  return nodes;
}

// Whether the queue is one expand-all of frame roots only: its rows can be
// built beside the walk that fills the map (see build_tree_rows).
bool expands_roots_only(const ViewFrame& frame, const std::vector<SubtreeExpansion>& queued) {
  if (queued.size() != 1 || queued.front().value != 1 || queued.front().keys.empty()) return false;
  const std::vector<NodeKey> roots = frame.roots();
  for (const NodeKey& k : queued.front().keys)
    if (std::find(roots.begin(), roots.end(), k) == roots.end()) return false;
  return true;
}

}  // namespace

void TreeRowsWorker::queue_expansion(std::vector<NodeKey> keys, uint8_t value) {
  queued_.push_back(SubtreeExpansion{std::move(keys), value, next_id_++});
}

// Whether rows built for `shown` hold the rows for `wanted` in another order.
bool reorders(const ViewCacheKey& shown, const ViewCacheKey& wanted) {
  return shown.filter == wanted.filter && shown.roots == wanted.roots && shown.stamps == wanted.stamps &&
         (shown.sort_column != wanted.sort_column || shown.sort_descending != wanted.sort_descending);
}

TreeRows TreeRowsWorker::finished(const ViewFrame& frame, std::shared_ptr<const FlatRows<NodeKey>> rows) {
  if (rows != reorder_base_.rows) reorder_base_ = ReorderBase{rows, tree_cache_key(frame, frame.inputs)};
  shown_.keep(frame, rows);
  return TreeRows{std::move(rows), false};
}

std::optional<TreeBuild> TreeRowsWorker::take_or_start(const ViewFrame& frame, const TreeState& state,
                                                       const TreeBuildKey& key,
                                                       std::shared_ptr<RepaintRequester> repaint) {
  // The build's own copies: the map it starts from (shared, never changed
  // while shared) and the queued expansions. After a change of order only,
  // the last shown rows are reordered (when they still fit the map). These
  // copies end with this call: when the build has finished, the caller
  // replaces the rows they may name, and the replaced rows must reach the
  // reaper as its last references, not end here on the interface thread.
  std::shared_ptr<const FlatRows<NodeKey>> reorder;
  if (queued_.empty() && reorder_base_.rows && reorders(reorder_base_.key, key.view)) reorder = reorder_base_.rows;
  auto build = [base = state.expanded, queued = queued_, focused = state.focused, storage = storage_,
                reorder = std::move(reorder)](const ViewFrame& own,
                                              const std::atomic<bool>& cancel) -> std::optional<TreeBuild> {
    TreeBuild out;
    out.focused = focused;
    TreeState walk;
    walk.expanded = base;
    // Rows made before the last step: beside the expand-all, or reordered.
    std::optional<FlatRows<NodeKey>> made;
    if (expands_roots_only(own, queued)) {
      // The expand-all goes into a copy of the map while the rows are built
      // from the map it starts from, side by side (the rows know what it
      // leaves).
      const std::vector<NodeKey>& keys = queued.front().keys;
      tbb::parallel_invoke(
          [&] {
            walk.expanded = std::make_shared<TreeState::ExpandedMap>(*base);
            for (const NodeKey& k : keys) expand_subtree_in(own, *walk.expanded, k, 1, &cancel);
          },
          [&] {
            TreeState from;
            from.expanded = base;
            made = build_tree_rows(own, from, &cancel, &storage, keys);
          });
    } else if (!queued.empty()) {
      walk.expanded = std::make_shared<TreeState::ExpandedMap>(*base);
      for (const SubtreeExpansion& e : queued)
        for (const NodeKey& k : e.keys) expand_subtree_in(own, *walk.expanded, k, e.value, &cancel);
    }
    if (!queued.empty()) {
      out.expanded = walk.expanded;
      out.applied = queued.back().id;
    }
    if (cancel.load()) return std::nullopt;
    if (!made && reorder) made = reorder_tree_rows(own, walk, *reorder, &cancel, &storage);
    if (cancel.load()) return std::nullopt;
    auto rows = storage.share(made ? std::move(*made) : build_tree_rows(own, walk, &cancel, &storage));
    if (cancel.load()) return std::nullopt;
    if (focused) out.focus_row = nearest_shown_row(own, *rows->keys, *focused);
    out.rows = std::move(rows);
    return out;
  };
  return builds_.take_or_start(frame, key, std::move(build), std::move(repaint));
}

TreeRows TreeRowsWorker::rows(const ViewFrame& frame, TreeState& state, std::shared_ptr<RepaintRequester> repaint,
                              uint64_t worker_nodes) {
  if (state.cached_rows && queued_.empty()) {
    builds_.cancel_running();
    return finished(frame, state.cached_rows);
  }
  if (node_total(frame) < worker_nodes) {
    builds_.cancel_running();
    for (const SubtreeExpansion& e : queued_)
      for (const NodeKey& key : e.keys) expand_subtree_rows(frame, state, key, e.value);
    queued_.clear();
    state.cached_rows = std::make_shared<const FlatRows<NodeKey>>(build_tree_rows(frame, state));
    return finished(frame, state.cached_rows);
  }
  TreeBuildKey key{tree_cache_key(frame, frame.inputs), state.expanded.get(), queued_.empty() ? 0 : queued_.back().id};
  std::optional<TreeBuild> built = take_or_start(frame, state, key, std::move(repaint));
  if (built) {
    if (built->expanded) shown_.release(std::exchange(state.expanded, std::move(built->expanded)));
    std::erase_if(queued_, [&](const SubtreeExpansion& e) { return e.id <= built->applied; });
    shown_.release(std::exchange(state.cached_rows, std::move(built->rows)));
    if (state.focused && state.focused == built->focused) {
      // Neither the key nor an ancestor shown: the first row.
      if (built->focus_row)
        state.focus(built->focus_row->first, built->focus_row->second);
      else if (!state.cached_rows->empty())
        state.focus(state.cached_rows->key(0), 0);
    }
    const size_t n = state.cached_rows->size();
    if (n > last_rows_)
      spare_.start([storage = storage_, n] {
        // In the order a reorder takes them: its scratch first.
        storage.scratch->reserve_spare(3 * n);
        storage.rows->reserve_spare(n);
        storage.keys->reserve_spare(n);
      });
    last_rows_ = n;
    return finished(frame, state.cached_rows);
  }
  // Meanwhile the last finished rows stay on screen.
  static const auto none = std::make_shared<const FlatRows<NodeKey>>();
  if (auto shown = shown_.for_frame(frame)) return TreeRows{std::move(shown), true};
  return TreeRows{none, true};
}

void request_subtree_expansion(RenderContext& app, const ViewFrame& frame, std::vector<NodeKey> keys, uint8_t value,
                               uint64_t worker_nodes) {
  if (node_total(frame) < worker_nodes) {
    for (const NodeKey& key : keys) expand_subtree_rows(frame, app.tree_table, key, value);
  } else {
    app.state.get_or_create<TreeRowsWorker>().queue_expansion(std::move(keys), value);
    app.tree_table.cached_rows.reset();
  }
  app.tree_state_replaced = true;
  app.repaint->request_repaint();
}

}  // namespace qv
