/*
 * Holds the rules for opening, replacing and closing snapshots, and for the view state that names
 * them. install_snapshot puts a snapshot into the collection and marks the session as scanning;
 * finish_scan later takes the report, while stop_scan ends the scanning state without one. Source
 * numbers tie the focus and the caches to an entry, so a change of the collection clears either
 * the caches alone, when the others stay open, or also whatever names a source, when they are
 * closed. The resolve_snapshot_source overloads turn a source number that may be stale into one
 * that is open.
 */
#include "app_fs/session/session.hpp"

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {

// With one snapshot open it is that one, whatever `active` says. With several, `active` counts
// only while it is still found, so a stale number gives nullopt.
std::optional<uint16_t> Session::current_source() const {
  if (!snapshots || snapshots->empty()) return std::nullopt;
  if (snapshots->size() == 1) return snapshots->entries.front().source;
  if (snapshots->active && snapshots->find(*snapshots->active)) return snapshots->active;
  return std::nullopt;
}

std::optional<SnapshotHandle> Session::current_snapshot() const {
  std::optional<uint16_t> source = current_source();
  if (!source) return std::nullopt;
  // find needs no null check: current_source returns only numbers that are in the collection.
  return snapshots->find(*source)->handle;
}

// The result points into `entries`, so it must not be kept across an insert or a removal.
const SnapshotCollection::Entry* Session::entry_of(const SnapshotHandle& handle) const {
  if (!snapshots) return nullptr;
  for (const SnapshotCollection::Entry& e : snapshots->entries)
    if (e.handle.same_as(handle)) return &e;
  return nullptr;
}

void Session::stop_scan() {
  // The flag is raised before it is dropped; after the reset the session could no longer signal
  // the scan through it.
  if (scan_cancel) scan_cancel->store(true, std::memory_order_release);
  scan_cancel.reset();
  scanning = false;
  install_kind = InstallKind::folder_scan;
  summary = {};
  scan_rate.reset();
  scan_rate_samples.clear();
  last_scan_sample.reset();
}

bool install_snapshot(RenderContext& context, InstallKind kind, ScanCancelFlag cancel, std::string path,
                      SnapshotHandle snapshot, bool keep_others) {
  Session& session = context.session;
  const bool keep = keep_others && session.snapshots;
  // Tested before anything is changed, so a false return leaves session and view as they were.
  // Past it, a kept collection has a number left for take_source() below.
  if (keep && session.snapshots->next_source == SnapshotCollection::kNoFreeSource) return false;

  ++context.data_revision;
  session.previous_path = session.path;
  // The snapshot the tree showed keeps its place as the focus, however
  // many are open.
  if (keep && !context.tree_focus)
    if (std::optional<uint16_t> shown = resolve_snapshot_source(std::nullopt, session))
      context.tree_focus = NodeKey{kRootId, *shown};
  context.last_snapshot_path.reset();
  context.current_task.reset();
  session.archive_target.reset();
  // Another flag belongs to an earlier scan, which is told to stop. The same flag must not be
  // raised, or the scan being installed would be cancelled by its own installation.
  if (session.scan_cancel && session.scan_cancel != cancel) session.scan_cancel->store(true, std::memory_order_release);
  session.scan_cancel = std::move(cancel);
  session.scanning = true;
  session.install_kind = kind;
  session.summary = {};
  session.scan_rate.reset();
  session.scan_rate_samples.clear();
  session.last_scan_sample.reset();
  // Copied, not moved: `path` is still needed to remove an older entry and to fill the new one.
  session.path = path;

  // A collection replaced goes only after the new one is in place, its
  // snapshots on a worker thread.
  std::vector<SnapshotHandle> closed;
  if (!keep) {
    if (session.snapshots)
      for (SnapshotCollection::Entry& e : session.snapshots->entries) closed.push_back(std::move(e.handle));
    session.snapshots.emplace();
  }
  // Even when the others are kept, an entry for the same path gives way to the new one; its handle
  // joins those released on the worker.
  for (SnapshotCollection::Entry& e : session.snapshots->remove_path(path)) closed.push_back(std::move(e.handle));
  uint16_t source = *session.snapshots->take_source();
  session.snapshots->insert({source, std::move(snapshot), std::move(path), true});
  session.snapshots->active = source;
  release_in_background(context, std::move(closed));

  if (keep) {
    reset_view_caches(context);
  } else {
    // Every snapshot the view state named is closed; the new one starts
    // under a source number the old ones may have had.
    context.tree_focus.reset();
    context.chart_focus.reset();
    drop_closed_snapshots(context);
  }
  // Done last, as it needs the new source number. Both branches give it: a single entry is the new
  // one, and `active` was set to it above.
  if (kind == InstallKind::archive_scan)
    session.archive_target =
        ArchiveScanTarget{kRootId, session.snapshots->size() == 1 ? session.snapshots->entries.front().source
                                                                  : *session.snapshots->active};
  return true;
}

void finish_scan(RenderContext& context, const ScanReport& report) {
  Session& session = context.session;
  session.scanning = false;
  session.install_kind = InstallKind::folder_scan;
  // For a cancelled run the report's kind, count and time are not taken over; the summary only
  // says that it stopped.
  if (report.cancelled) {
    session.summary.kind = ScanReport::Kind::stopped;
    session.summary.elapsed.reset();
  } else {
    session.summary = {report.kind, report.node_count, report.elapsed};
  }
  session.scan_rate.reset();
  session.scan_rate_samples.clear();
  session.last_scan_sample.reset();
  session.scan_cancel.reset();
  reset_view_caches(context);
  session.archive_target.reset();
}

// Falls back to the session's own choice: if 3 is preferred but closed, and 1 and 2 are open with
// 2 active, the answer is 2.
std::optional<uint16_t> resolve_snapshot_source(std::optional<uint16_t> preferred, const Session& session) {
  if (!session.snapshots) return std::nullopt;
  if (preferred && session.snapshots->find(*preferred) != nullptr) return preferred;
  return session.current_source();
}

// Clears only what can be computed again; focus, selection and scroll requests stay. Grouping data
// is looked up with get, so none is created just to be emptied.
void reset_view_caches(RenderContext& context) {
  context.node_list_cache->clear();
  context.view_node_cache.clear();
  context.view_cache_key.reset();
  context.tree_table.cached_rows.reset();
  if (context.duplicate_search) context.duplicate_search->reset();
  if (GroupingData* grouping = context.state.get<GroupingData>()) grouping->extension_caches.clear();
}

// Source numbers can be given out again, so a kept focus, anchor or mark could name a node of the
// wrong snapshot. They are therefore reset without testing whether their source still exists.
void drop_closed_snapshots(RenderContext& context) {
  ++context.snapshot_generation;
  context.selection.replace(MarkMap{});
  context.tree_anchor = SelectionAnchor{};
  context.duplicates_anchor = SelectionAnchor{};
  context.selection_panel_table = {};
  context.tree_table = {};
  context.duplicates_table = {};
  reset_view_caches(context);
  context.chart_summary_path.reset();
  context.chart_summary_size.reset();
  context.chart_focus.reset();
  context.tree_focus.reset();
  context.duplicates_focus.reset();
  context.view_root.reset();
  context.skip_chart_animation = false;
  context.tree_refresh[0] = false;
  context.tree_state_replaced = false;
  context.type_ahead.clear();
  context.type_ahead_at.reset();
  context.mark_check_stamps.clear();
  context.mark_check_revision.reset();
  context.treemap_zoom.reset();
}

// Unlike the overload above, this one does not fall back to `active`: with 1 and 2 open and
// neither argument found, the answer is nullopt even if 2 is active.
std::optional<uint16_t> resolve_snapshot_source(std::optional<uint16_t> preferred, std::optional<uint16_t> focused,
                                                const Session& session) {
  if (!session.snapshots) return std::nullopt;
  const SnapshotCollection& open = *session.snapshots;
  if (preferred && open.find(*preferred)) return preferred;
  if (focused && open.find(*focused)) return focused;
  if (open.size() == 1) return open.entries.front().source;
  return std::nullopt;
}

// The lambda takes over the handles, and its clear() drops them on the worker, so the calling
// thread does not pay for the teardown. An empty list starts no worker.
void release_in_background(RenderContext& context, std::vector<SnapshotHandle> snapshots) {
  if (snapshots.empty()) return;
  context.state.get_or_create<JobQueue>().spawn_worker(
      [snapshots = std::move(snapshots)]() mutable { snapshots.clear(); });
}

// Gives root keys in entry order: sources 2 and 5 give {kRootId, 2} and {kRootId, 5}.
std::vector<NodeKey> collect_node_keys(const SnapshotCollection& snapshots) {
  std::vector<NodeKey> keys;
  keys.reserve(std::max<size_t>(4, snapshots.size()));
  for (const SnapshotCollection::Entry& e : snapshots.entries) keys.push_back({kRootId, e.source});
  return keys;
}

}  // namespace qv
