/*
 * Closes one snapshot, all of them, or all but the one to be shown. Each entry point first asks
 * guard_unsaved_snapshots and changes nothing unless it may proceed. It then takes the handles out
 * of the collection, passes them to release_in_background, and resets the session and view state
 * that referred to them. Views hold keys built on source numbers, so the collection and that state
 * have to change together.
 */
#include "app_fs/closing/snapshot_unload.hpp"

#include <algorithm>
#include <utility>

#include "app_fs/closing/snapshot_guard.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/search/search_state.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// The current entry: the only one, else the active one.
const SnapshotCollection::Entry* current_entry(const Session& session) {
  std::optional<uint16_t> source = session.current_source();
  if (!source || !session.snapshots) return nullptr;
  return session.snapshots->find(*source);
}

// The Session's root path becomes the snapshot's root; while a writer
// holds the snapshot, on a later frame (while it is still the current
// one), the path left as it is meanwhile.
void take_root_path_of(RenderContext& context, const SnapshotHandle& snapshot) {
  // Returning false asks for another attempt. On such a later attempt the snapshot may no longer
  // be the current one, and then the step ends without touching the path, which by now belongs to
  // another snapshot. A read that fails for a reason other than a busy lock sets the path to ".".
  run_or_retry(context, [snapshot](RenderContext& ctx, bool waited) {
    if (waited) {
      const SnapshotCollection::Entry* current = current_entry(ctx.session);
      if (current == nullptr || !current->handle.same_as(snapshot)) return true;
    }
    InterfaceRead read = attempt_interface_read(snapshot);
    if (read.missed()) return false;
    ctx.session.path = read ? read->root_path() : std::string(".");
    return true;
  });
}

void reset_search_state(RenderContext& context) {
  context.state.get_or_create<SearchState>().reset();
  context.search_results.reset();
}

}  // namespace

// Drops whatever names a node or row through a source number: focus, selection, anchors, table
// states and the node list cache. Needed whenever source numbers are reused or their snapshots go
// away.
void clear_source_keyed_state(RenderContext& context) {
  context.tree_focus.reset();
  context.duplicates_focus.reset();
  context.view_root.reset();
  context.chart_focus.reset();
  context.tree_table = {};
  context.duplicates_table = {};
  context.selection_panel_table = {};
  context.selection.replace({});
  context.tree_anchor = {};
  context.duplicates_anchor = {};
  context.pending_ignore.reset();
  ++context.snapshot_generation;
  context.node_list_cache->clear();
}

void unload_snapshot_by_path(RenderContext& context, std::string path) {
  Session& session = context.session;
  std::optional<SnapshotHandle> first;
  // Only the first match is needed, to build the deferred action; the guard gets the full list of
  // matches.
  for (SnapshotHandle& h : loaded_snapshots_with_path(session, path)) {
    first = std::move(h);
    break;
  }
  if (guard_unsaved_snapshots(context, loaded_snapshots_with_path(session, path), unload_action(first)) !=
      GuardOutcome::Proceed)
    return;
  if (!session.snapshots) return;
  SnapshotCollection& open = *session.snapshots;
  const SnapshotCollection::Entry* current = current_entry(session);
  // Worked out before the erase, which invalidates the pointer and can change which entry is
  // current.
  const bool current_removed = current != nullptr && candidate_paths_equal(current->path, path);

  auto it = std::find_if(open.entries.begin(), open.entries.end(),
                         [&](const SnapshotCollection::Entry& e) { return candidate_paths_equal(e.path, path); });
  if (it == open.entries.end()) return;
  // The handle is moved out before its entry is erased, so it can be released in the background
  // and not here on the frame.
  SnapshotHandle removed = std::move(it->handle);
  const uint16_t removed_source = it->source;
  open.entries.erase(it);
  // If the active one goes, the first remaining entry takes over: with sources 0, 2 and 5 and 2
  // active, removing 2 makes 0 active. Numbers of the remaining entries do not change.
  if (open.active == removed_source)
    open.active = open.entries.empty() ? std::nullopt : std::optional<uint16_t>(open.entries.front().source);
  release_in_background(context, {std::move(removed)});

  if (current_removed) {
    session.stop_scan();
    // Asked again after the erase and the new active number, so this is the successor, or null
    // when nothing is left.
    const SnapshotCollection::Entry* next = current_entry(session);
    if (next != nullptr) {
      context.last_snapshot_path = next->path;
      take_root_path_of(context, next->handle);
    } else {
      context.last_snapshot_path.reset();
      session.path.assign(1, '.');  // not = ".": g++ 12 warns falsely (-Wrestrict)
    }
    drop_closed_snapshots(context);
    ++context.data_revision;
  } else {
    // Another snapshot stays current, so its scan, root path and last_snapshot_path are left
    // alone; only caches and the selection, which may include removed nodes, are reset.
    ++context.data_revision;
    reset_view_caches(context);
    context.selection.replace({});
  }
  if (open.empty()) session.archive_target.reset();
  reset_search_state(context);
}

// Makes the snapshot at this path the only open one. If it is already loaded, it is kept without
// loading it again; otherwise a load is started and the collection is not touched here. Only
// snapshots at other paths are guarded, since the one at this path is not dropped.
void replace_loaded_snapshot(RenderContext& context, std::string path) {
  Session& session = context.session;
  if (guard_unsaved_snapshots(context, loaded_snapshots_with_other_path(session, path), replace_action(path)) !=
      GuardOutcome::Proceed)
    return;
  if (!path_is_free(context, path)) {
    context.status_error = l10n::tr("common-busy");
    return;
  }
  clear_sidebar_notices(context);
  SnapshotCollection* open = session.snapshots ? &*session.snapshots : nullptr;
  auto kept = open == nullptr ? std::vector<SnapshotCollection::Entry>::iterator{}
                              : std::find_if(open->entries.begin(), open->entries.end(),
                                             [&](const SnapshotCollection::Entry& e) {
                                               return candidate_paths_equal(e.path, path);
                                             });
  if (open == nullptr || kept == open->entries.end()) {
    start_snapshot_load(context, std::move(path), false);
    return;
  }
  SnapshotCollection::Entry entry = std::move(*kept);
  std::vector<SnapshotHandle> dropped;
  // The test passes over the kept entry, whose handle was moved out just above.
  for (SnapshotCollection::Entry& e : open->entries)
    if (e.handle) dropped.push_back(std::move(e.handle));
  // The kept snapshot goes back under source 0: nothing keyed by the old
  // numbers may survive, or a key of a dropped snapshot would name it.
  clear_source_keyed_state(context);
  open->entries.clear();
  // The kept snapshot takes number 0, so the next one added must start at 1 to stay distinct.
  open->next_source = 1;
  entry.source = 0;
  // Copied because the entry itself is moved into the collection before the root path is taken.
  SnapshotHandle kept_handle = entry.handle;
  open->entries.push_back(std::move(entry));
  open->active = 0;
  session.stop_scan();
  session.archive_target.reset();
  context.last_snapshot_path = path;
  release_in_background(context, std::move(dropped));
  drop_closed_snapshots(context);
  context.current_task.reset();
  reset_search_state(context);
  take_root_path_of(context, kept_handle);
  ++context.data_revision;
}

// When nothing needs saving, or once the deferred close runs, this brings the session back to
// having no snapshot. The view caches and source-keyed state are cleared even if no collection
// existed.
void close_all_snapshots(RenderContext& context) {
  Session& session = context.session;
  if (guard_unsaved_snapshots(context, all_loaded_snapshots(session), close_action()) != GuardOutcome::Proceed) return;
  session.stop_scan();
  ++context.data_revision;
  if (session.snapshots) {
    std::vector<SnapshotHandle> closed;
    // The handles are collected before clear(), so the snapshots outlive the emptied collection
    // until the background release.
    for (SnapshotCollection::Entry& e : session.snapshots->entries) closed.push_back(std::move(e.handle));
    // Emptied, not dropped: source numbers go on counting.
    session.snapshots->clear();
    release_in_background(context, std::move(closed));
  }
  session.archive_target.reset();
  context.last_snapshot_path.reset();
  context.current_task.reset();
  context.status_error.reset();
  reset_view_caches(context);
  reset_search_state(context);
  clear_source_keyed_state(context);
  context.deferred_view_transition.reset();
  context.saved_view_mode.reset();
  context.saved_column_mode.reset();
  // Goes back to the path from before, or to "." when none was remembered.
  session.path = session.previous_path.empty() ? std::string(".") : session.previous_path;
}

}  // namespace qv
