/*
 * Gathers what a view is drawn from into one frame: read locks on the open snapshots, totals over
 * their roots, chart nodes and the view's inputs. build_view_frame locks the shown snapshot and
 * hands it to refresh_source_views, which locks the others under the same deadline and then brings
 * the caches and marks in RenderContext up to date. The shown snapshot is first in sources, and
 * the chart totals rely on that. If a lock is not had in time, there is no frame.
 */
#include "app_fs/view_model/view_frame.hpp"

#include <chrono>

#include "app_fs/selection/selection_operations.hpp"
#include "fstree/node_grouping.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

bool chart_mode(ViewMode mode) { return mode == ViewMode::TreeMap || mode == ViewMode::RingChart; }

SnapshotStamp stamp_of(const Snapshot& s, uint16_t slot) {
  // A classification index that turns up later changes the stamp even when the epoch and mutation
  // count stay put.
  SnapshotStamp stamp{s.epoch(), s.mutation_count(), slot, std::nullopt};
  if (auto index = s.try_classification_index()) stamp.classification = index->generation();
  return stamp;
}

}  // namespace

const Snapshot* ViewFrame::snapshot(uint16_t slot) const {
  for (const SourceSnapshot& s : sources)
    if (s.source == slot) return s.snapshot;
  return nullptr;
}

std::vector<NodeKey> ViewFrame::roots() const {
  std::vector<NodeKey> out;
  out.reserve(sources.size());
  for (const SourceSnapshot& s : sources) out.push_back(NodeKey{kRootId, s.source});
  return out;
}

// A slot that is not in the frame counts as an absent node; node_name relies on this test before
// it uses the snapshot pointer.
bool ViewFrame::names_node(NodeKey key) const {
  if (key.is_empty()) return false;
  const Snapshot* s = snapshot(key.source);
  return s != nullptr && s->contains(key.node);
}

std::string ViewFrame::node_name(NodeKey key) const {
  if (!names_node(key)) return {};
  return snapshot(key.source)->node_name(key.node);
}

// Charts follow the source of the tree focus, other views the sole open snapshot or else the
// active one. With slots 2 and 5 open in the tree view and none active, slot stays 0, the lookup
// of 0 fails and current_source decides.
std::optional<uint16_t> shown_source(const RenderContext& app) {
  const Session& session = app.session;
  if (!session.snapshots || session.snapshots->empty()) return std::nullopt;
  const SnapshotCollection& open = *session.snapshots;
  uint16_t slot = 0;
  if (chart_mode(app.view_mode)) {
    slot = resolve_snapshot_source(app.tree_focus ? std::optional<uint16_t>(app.tree_focus->source) : std::nullopt,
                                   session)
               .value_or(0);
  } else if (open.size() == 1) {
    slot = open.entries.front().source;
  } else if (open.active) {
    slot = *open.active;
  }
  if (open.find(slot)) return slot;
  return session.current_source();
}

std::optional<ViewFrame> refresh_source_views(RenderContext& app, const Snapshot& shown, uint16_t slot,
                                              ViewInputs inputs, MonotonicTime deadline,
                                              std::optional<MonotonicTime> chart_now) {
  ViewFrame frame;
  frame.primary = &shown;
  frame.primary_slot = slot;
  frame.sources.push_back(SourceSnapshot{slot, &shown});
  const SnapshotCollection::Entry* shown_entry = app.session.snapshots ? app.session.snapshots->find(slot) : nullptr;
  // An empty handle is pushed when the slot has no entry, so handles and sources keep matching
  // indexes. The locks do not match them: the shown snapshot's lock is added last, by
  // build_view_frame.
  frame.handles.push_back(shown_entry ? shown_entry->handle : SnapshotHandle());
  // 1. The other open snapshots, each within the deadline.
  if (app.session.snapshots) {
    for (const SnapshotCollection::Entry& entry : app.session.snapshots->entries) {
      if (entry.source == slot) continue;
      const auto now = std::chrono::steady_clock::now();
      // All locks share one deadline: with 10 ms left and 4 ms spent on the first, the second may
      // wait 6 ms. Once the deadline has passed the wait is zero, not negative.
      const auto left = deadline > now ? deadline - now : MonotonicTime::duration::zero();
      auto guard = entry.handle.try_read_for(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
      // Timing out leaves before anything in app is changed, so the caches, the marks and the skip
      // flag are as they were for the next try.
      if (!guard) return std::nullopt;
      if (!*guard) continue;  // poisoned: not shown
      frame.sources.push_back(SourceSnapshot{entry.source, &***guard});
      frame.handles.push_back(entry.handle);
      frame.locks.push_back(std::move(**guard));
    }
  }
  const bool charts = chart_mode(inputs.view_mode);
  // 2. The search text.
  if (inputs.search_mode() && inputs.search_text) frame.search_text = search_query_text(*inputs.search_text);
  // 3. Now, in whole seconds.
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  if (wall.count() > 0) frame.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(wall).count();
  // 4. Totals of the counted roots.
  const bool allocated = inputs.show_allocated_size;
  // A chart draws one snapshot, so only the first source is counted; the other views add up all of
  // them.
  for (size_t i = 0; i < (charts ? 1 : frame.sources.size()); ++i) {
    const Snapshot& s = *frame.sources[i].snapshot;
    if (inputs.group_filter.present()) {
      NodeStats stats;
      // A filter that yields no grouping adds the default stats and does not fall back to the
      // unfiltered totals.
      if (auto grouping = compute_grouping(s, inputs.group_filter)) stats = grouping->node_stats(s, kRootId);
      frame.total += allocated ? stats.allocated : stats.logical;
      frame.files += stats.files;
      frame.folders += stats.folders;
    } else {
      frame.total += allocated ? s.allocated_size(kRootId) : s.node(kRootId).size;
      frame.files += s.node(kRootId).count;
      frame.folders += (s.node(kRootId).flags & flag::FOLDER) ? s.folder_count(kRootId) : 0;
    }
  }
  // With a total of 0 the divisor is 1, so a share can still be computed, while total itself stays
  // 0.
  frame.divisor = frame.total == 0 ? 1 : frame.total;
  // 5. The chart data.
  if (charts) {
    ViewNodeInputs chart_inputs;
    chart_inputs.group_filter = inputs.group_filter;
    chart_inputs.chart_focus = inputs.chart_focus;
    chart_inputs.snapshot_generation = inputs.snapshot_generation;
    chart_inputs.content_stamp = shown.mutation_stamp();
    chart_inputs.show_files = app.show_files;
    chart_inputs.show_package_contents = inputs.show_package_contents;
    chart_inputs.skip_animation = app.skip_chart_animation;
    chart_inputs.show_allocated_size = allocated;
    chart_inputs.scan_in_progress = shown.is_scanning();
    chart_inputs.column_mode = inputs.column_mode;
    chart_inputs.color_mode = inputs.color_mode;
    frame.chart = app.view_node_cache.refresh(shown, chart_inputs, chart_now.value_or(std::chrono::steady_clock::now()));
  } else {
    // With the cache emptied, the next chart has no old sizes to start from and its entries grow
    // from 0, unless the animation is skipped. The empty map keeps frame.chart non-null.
    app.view_node_cache.clear();
    frame.chart = std::make_shared<const ViewNodeMap>();
  }
  // The flag serves one frame. It is cleared outside the charts too, so a skip requested there
  // does not carry over to a later chart.
  app.skip_chart_animation = false;
  // 6. The tree view's cached rows follow the roots, stamps, filter and order.
  ViewCacheKey key = tree_cache_key(frame, inputs);
  // Copied now because key may be moved away below, and step 7 still needs the stamps.
  std::vector<SnapshotStamp> stamps = key.stamps;
  // Other views leave the stored key alone, so a return to the tree compares with the last tree
  // view and can keep its rows.
  if (inputs.view_mode == ViewMode::Tree && !inputs.search_mode()) {
    if (!app.view_cache_key || *app.view_cache_key != key) {
      app.tree_table.cached_rows.reset();
      // inputs was copied from app earlier and has its own reference to the old rows, so both must
      // be reset.
      inputs.tree_table.cached_rows.reset();
      app.view_cache_key = std::move(key);
    }
  }
  // 7. Marks of vanished nodes go; checked only when the marks or the snapshots changed.
  if (app.mark_check_revision != app.selection.revision || app.mark_check_stamps != stamps) {
    purge_selection_marks(app.selection, frame.lookup());
    // The revision is read after the purge; if the purge itself raised it, the next frame does not
    // check again for that.
    app.mark_check_revision = app.selection.revision;
    app.mark_check_stamps = std::move(stamps);
  }
  // The marks in inputs were copied before the purge and may still name vanished nodes, so they
  // are taken again.
  inputs.marks = app.selection.marks;
  inputs.selection_revision = app.selection.revision;
  frame.primary_root_path = shown.root_path();
  frame.inputs = std::move(inputs);
  return frame;
}

ViewCacheKey tree_cache_key(const ViewFrame& frame, const ViewInputs& inputs) {
  ViewCacheKey key;
  key.filter = ViewFilter{inputs.group_filter, inputs.show_files,    inputs.show_folders, inputs.show_hidden,
                          inputs.show_collapsed(), false,           inputs.errors_only};
  // Roots and stamps both follow the order of frame.sources, so showing another of the same open
  // snapshots changes the key as well.
  key.roots = frame.roots();
  key.stamps.reserve(frame.sources.size());
  for (const SourceSnapshot& s : frame.sources) key.stamps.push_back(stamp_of(*s.snapshot, s.source));
  key.sort_descending = inputs.sort_descending;
  key.sort_column = inputs.sort_column;
  return key;
}

std::shared_ptr<ViewFrame> build_view_frame(RenderContext& app, uint16_t slot, MonotonicTime deadline,
                                            std::optional<MonotonicTime> chart_now) {
  if (!app.session.snapshots) return nullptr;
  const SnapshotCollection::Entry* entry = app.session.snapshots->find(slot);
  if (entry == nullptr) return nullptr;
  const auto now = std::chrono::steady_clock::now();
  const auto left = deadline > now ? deadline - now : MonotonicTime::duration::zero();
  auto guard = entry->handle.try_read_for(std::chrono::duration_cast<std::chrono::nanoseconds>(left));
  // The outer value is empty when time ran out, the inner one when the snapshot is poisoned. A
  // poisoned snapshot among the others is skipped, but here there would be nothing to show.
  if (!guard || !*guard) return nullptr;
  const Snapshot& shown = ***guard;
  auto frame = refresh_source_views(app, shown, slot, ViewInputs::clone(app), deadline, chart_now);
  if (!frame) return nullptr;
  // The frame holds bare snapshot pointers; the lock moved in here keeps them valid for as long as
  // the frame lives.
  frame->locks.push_back(std::move(**guard));
  return std::make_shared<ViewFrame>(std::move(*frame));
}

}  // namespace qv
