/*
 * Carries out what a click in the sidebar asks for. A plain click shows the snapshot already open
 * for the entry, or else loads or scans its path in place of what is open; a toggle click adds or
 * unloads that entry beside the others. Requests that cannot start at once wait in the queue held
 * by SidebarState, which a group toggle empties and refills as a whole.
 */
#include "app_fs/sidebar/location_actions.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app_fs/closing/snapshot_unload.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"

namespace qv {
namespace {

std::deque<PendingSidebarRequest>& queue_of(RenderContext& context) {
  return context.state.get_or_create<SidebarState>().pending_requests;
}

void start_load(RenderContext& context, std::string path, bool add) {
  // Starters placed in the state map take precedence over the job functions. Each is tested by
  // itself, so a set that replaces only scanning still loads in the usual way.
  if (SidebarStarters* s = context.state.get<SidebarStarters>(); s != nullptr && s->load)
    s->load(context, std::move(path), add);
  else
    start_snapshot_load(context, std::move(path), add);
}

void start_scan(RenderContext& context, std::string path, bool add) {
  if (SidebarStarters* s = context.state.get<SidebarStarters>(); s != nullptr && s->scan)
    s->scan(context, std::move(path), add);
  else
    start_folder_scan(context, std::move(path), add);
}

bool no_file_operation_runs(const RenderContext& context) {
  return context.file_operation_marker == no_file_operation;
}

// The open snapshot read from `path`, if any.
const SnapshotCollection::Entry* loaded_entry(const RenderContext& context, std::string_view path) {
  if (!context.session.snapshots) return nullptr;
  for (const SnapshotCollection::Entry& e : context.session.snapshots->entries)
    if (same_path(e.path, path)) return &e;
  return nullptr;
}

// Shows an open snapshot's root; false (nothing changed) while its root's
// flags cannot be read in time.
bool try_show_loaded(RenderContext& context, const SnapshotCollection::Entry& entry) {
  // The flags are read before anything is changed, so a missed read can return false with the view
  // untouched. The inner scope ends the read before the view is updated.
  uint32_t root_flags = 0;
  {
    InterfaceRead read = attempt_interface_read(entry.handle);
    if (read.missed()) return false;
    // A read that was not missed but gives no snapshot leaves the flags at 0, and the root is
    // still focused.
    if (read) root_flags = read->display_flags(kRootId);
  }
  const NodeKey root{kRootId, entry.source};
  context.tree_focus = root;
  context.tree_table.focus(root);
  context.show_files = true;
  context.search_show_folders = true;
  context.search_errors_only = false;
  // A root that is hidden, or lies inside a collapsed item, would be filtered out of the very
  // table that focuses it, so the matching option is switched on. Neither option is switched off
  // here.
  if (root_flags & kHiddenMask) context.show_hidden_files = true;
  if (root_flags & flag::INSIDE_COLLAPSED) context.show_package_contents = true;
  context.tree_table.request_scroll(kScrollCentre);
  context.chart_focus.reset();
  context.treemap_zoom.reset();
  context.node_list_cache->clear();
  context.tree_refresh[0] = true;
  context.tree_refresh[1] = true;
  context.search_field_focus_request = false;
  context.repaint->request_repaint();
  return true;
}

// The retry captures source and handle, not the entry: the reference may no longer hold on a later
// frame, when entries have been added or removed.
void show_loaded(RenderContext& context, const SnapshotCollection::Entry& entry) {
  // While a writer holds the snapshot, the click is carried out on a later
  // frame, for the same snapshot under the same source (else dropped).
  run_or_retry(context, [source = entry.source, handle = entry.handle](RenderContext& ctx, bool) {
    const SnapshotCollection::Entry* now = ctx.session.snapshots ? ctx.session.snapshots->find(source) : nullptr;
    // True ends the retries, here because the snapshot is gone or its number now belongs to
    // another; false from try_show_loaded asks for a further attempt.
    if (now == nullptr || !now->handle.same_as(handle)) return true;
    return try_show_loaded(ctx, *now);
  });
}

}  // namespace

bool sidebar_entry_in_view(const RenderContext& context, const SidebarEntryRef& entry) {
  // Live views give false here, as only the two kinds looked up by path can match an open
  // snapshot.
  if (entry.kind != SidebarEntryRef::saved_file && entry.kind != SidebarEntryRef::location_path) return false;
  return is_snapshot_path_loaded(context, entry.path);
}

bool sidebar_entry_enabled(RenderContext& context, const SidebarEntryRef& entry, bool in_view) {
  // An open entry stays enabled even if its drive is offline or a file operation runs, so that it
  // can still be unloaded.
  if (in_view) return true;
  switch (entry.kind) {
    case SidebarEntryRef::saved_file: return path_is_free(context, entry.path);
    case SidebarEntryRef::location_path: return entry.online != 0 && no_file_operation_runs(context);
    case SidebarEntryRef::live_view: return no_file_operation_runs(context);
    default: return false;
  }
}

void show_location_in_view(RenderContext& context, const SidebarEntryRef& entry) {
  const bool has_path = entry.kind == SidebarEntryRef::saved_file || entry.kind == SidebarEntryRef::location_path;
  if (has_path) {
    // An open snapshot wins over a new load or scan: clicking a folder that was already scanned
    // shows that result and does not scan again.
    if (const SnapshotCollection::Entry* loaded = loaded_entry(context, entry.path)) {
      show_loaded(context, *loaded);
      return;
    }
  }
  if (entry.kind == SidebarEntryRef::saved_file) {
    show_only_snapshot(context, std::string(entry.path));
  } else if (entry.kind == SidebarEntryRef::location_path) {
    clear_sidebar_notices(context);
    // The false makes the new scan replace the open snapshots; a toggle passes true to keep them.
    start_scan(context, std::string(entry.path), false);
  } else {
    clear_sidebar_notices(context);
  }
}

void toggle_entry_in_view(RenderContext& context, const SidebarEntryRef& entry, bool in_view) {
  if (entry.kind == SidebarEntryRef::saved_file) {
    add_or_unload_snapshot_file(context, std::string(entry.path), in_view);
    return;
  }
  if (entry.kind == SidebarEntryRef::location_path) {
    clear_sidebar_notices(context);
    if (in_view) {
      unload_snapshot_by_path(context, std::string(entry.path));
    } else if (!context.current_task && !context.session.scan_running()) {
      start_scan(context, std::string(entry.path), true);
    } else {
      queue_of(context).push_back(PendingSidebarRequest{PendingSidebarRequest::scan, std::string(entry.path)});
    }
    return;
  }
  // A live view can only be unloaded here. `live` may be null, so it is tested before its root
  // path is read.
  if (entry.kind == SidebarEntryRef::live_view && in_view && entry.live != nullptr)
    unload_snapshot_by_path(context, entry.live->root_path);
}

void sidebar_row_click(RenderContext& context, const SidebarEntryRef& entry, bool in_view, bool toggle) {
  if (!toggle)
    show_location_in_view(context, entry);
  else if (in_view || sidebar_entry_enabled(context, entry, false))
    toggle_entry_in_view(context, entry, in_view);
}

void add_or_unload_snapshot_file(RenderContext& context, std::string path, bool unload) {
  clear_sidebar_notices(context);
  if (unload) {
    unload_snapshot_by_path(context, std::move(path));
    return;
  }
  if (!path_is_free(context, path)) return;
  if (!context.current_task) {
    // The first file opens a collection of its own; with a snapshot already open the file is added
    // to it.
    start_load(context, std::move(path), context.has_snapshot());
    return;
  }
  queue_of(context).push_back(PendingSidebarRequest{PendingSidebarRequest::load, std::move(path)});
}

void show_only_snapshot(RenderContext& context, std::string path) {
  // Checked before the notices are cleared, so a click on a path that is not free leaves them
  // standing.
  if (!path_is_free(context, path)) return;
  clear_sidebar_notices(context);
  replace_loaded_snapshot(context, std::move(path));
}

// Leaves out locations that are neither shown nor able to be shown now, so they do not count in
// the group's state. Of one shown, one offline and one idle online folder, two items remain, and
// group_toggle_state gives 2.
std::vector<GroupToggleItem> group_toggle_items(RenderContext& context, const std::vector<LocationRow>& locations,
                                                const std::optional<std::string>& current_file) {
  std::vector<GroupToggleItem> items;
  for (const LocationRow& row : locations) {
    const SidebarEntryRef entry = primary_entry_of_location(row, context, current_file);
    const bool shown = sidebar_entry_in_view(context, entry);
    if (entry.kind == SidebarEntryRef::saved_file) {
      if (shown || path_is_free(context, entry.path))
        items.push_back(GroupToggleItem{entry.kind, false, std::string(entry.path), shown});
    } else if (entry.kind == SidebarEntryRef::location_path) {
      if (shown || (entry.online != 0 && no_file_operation_runs(context)))
        items.push_back(GroupToggleItem{entry.kind, entry.online != 0, std::string(entry.path), shown});
    }
  }
  return items;
}

// Gives 1 if all items are shown, 2 if some are and 0 if none. The test for an empty list is
// needed because 0 == 0 would otherwise count as all shown.
uint8_t group_toggle_state(const std::vector<GroupToggleItem>& items) {
  const size_t shown = static_cast<size_t>(std::count_if(items.begin(), items.end(), [](auto& i) { return i.shown; }));
  if (!items.empty() && shown == items.size()) return 1;
  return shown > 0 ? 2 : 0;
}

void apply_group_toggle(RenderContext& context, const std::vector<GroupToggleItem>& items) {
  clear_sidebar_notices(context);
  std::deque<PendingSidebarRequest>& queue = queue_of(context);
  // Requests still waiting from earlier clicks are dropped, and the group's own take their place.
  queue.clear();
  bool all_shown = true;
  for (const GroupToggleItem& item : items) {
    if (item.shown) continue;
    all_shown = false;
    queue.push_back(PendingSidebarRequest{
        item.kind == SidebarEntryRef::saved_file ? PendingSidebarRequest::load : PendingSidebarRequest::scan, item.path});
  }
  // A partly shown group is completed first: with a shown and b not, this call queues b, and a
  // later one that finds both shown unloads both.
  if (all_shown)
    for (const GroupToggleItem& item : items) unload_snapshot_by_path(context, item.path);
  context.repaint->request_repaint();
}

}  // namespace qv
