/*
 * Keeps the drive list and the snapshot file list current through background threads and starts
 * queued sidebar requests. The start function installs the hooks, resets the file list and begins
 * the first listings; each frame then collects finished results, starts a new listing once its
 * interval has passed, and finally starts at most one pending request. A drive list is replaced
 * only when its content changed, so other code can detect a change by comparing pointers.
 */
#include "app_fs/sidebar/sidebar_frame_hook.hpp"

#include <chrono>

#include "app_fs/content_work/drive_listing.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "fsutils/log.hpp"
#include "fsutils/path_key.hpp"

namespace qv {
namespace {

bool same_drives(const std::vector<DriveInfo>& a, const std::vector<DriveInfo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Works on copies so that x can take over y's spelling of the path. After that, the full
    // comparison reports only differences in the other fields. The order of the drives matters.
    DriveInfo x = a[i], y = b[i];
    if (!same_path(x.path, y.path)) return false;
    x.path = y.path;
    if (!(x == y)) return false;
  }
  return true;
}

void start_drive_listing(SidebarState& state) {
  // The job owns a copy of the lister and does not touch the sidebar state from its thread.
  std::function<std::vector<DriveInfo>()> work = [lister = state.drive_lister] {
    return lister ? lister() : list_drives();
  };
  if (!state.drive_thread.start(std::move(work), state.spawn))
    log::warn("sidebar", "Failed to start the drive listing thread; keeping the current list");
}

bool elapsed_at_least(const std::optional<MonotonicTime>& since, MonotonicTime now, std::chrono::seconds span) {
  // No earlier time counts as elapsed. A now that lies before since does not.
  return !since || (now >= *since && now - *since >= span);
}

void poll_drives(SidebarState& state, MonotonicTime now) {
  // A finished result is taken before the running check, so one call can publish a list and start
  // the next listing.
  if (state.drive_thread.finished()) {
    if (std::optional<std::vector<DriveInfo>> list = state.drive_thread.take())
      if (!same_drives(*list, *state.drives))
        state.drives = std::make_shared<const std::vector<DriveInfo>>(std::move(*list));
  }
  if (state.drive_thread.running()) return;
  if (!elapsed_at_least(state.drive_last_spawn, now, std::chrono::seconds(1))) return;
  // Stamped before the start, so a failed start is also retried only after a second.
  state.drive_last_spawn = now;
  start_drive_listing(state);
}

void start_pending_request(RenderContext& context) {
  SidebarState& state = context.state.get_or_create<SidebarState>();
  if (context.current_task || state.pending_requests.empty()) return;
  const PendingSidebarRequest& front = state.pending_requests.front();
  // A load needs only its own path to be free, while a scan needs that no other scan runs and no
  // file operation is marked.
  bool open = front.kind == PendingSidebarRequest::load
                  ? path_is_free(context, front.path)
                  : !context.session.scan_running() && context.file_operation_marker == no_file_operation;
  if (!open) return;
  PendingSidebarRequest request = std::move(state.pending_requests.front());
  state.pending_requests.pop_front();
  // A request for a snapshot that is already open is dropped. The repaint brings another frame,
  // which takes the next request.
  if (context.has_snapshot() && is_snapshot_path_loaded(context, request.path)) {
    context.repaint->request_repaint();
    return;
  }
  // The starters empty the queue (as every user action does); the requests
  // behind this one were queued together with it and go back.
  std::deque<PendingSidebarRequest> rest = std::move(state.pending_requests);
  state.pending_requests.clear();
  SidebarStarters& starters = context.state.get_or_create<SidebarStarters>();
  if (request.kind == PendingSidebarRequest::load) {
    bool add = context.has_snapshot();
    if (starters.load)
      starters.load(context, std::move(request.path), add);
    else
      start_snapshot_load(context, std::move(request.path), add);
  } else if (starters.scan) {
    starters.scan(context, std::move(request.path), true);
  } else {
    start_folder_scan(context, std::move(request.path), true);
  }
  SidebarState& after = context.state.get_or_create<SidebarState>();
  // Pushing to the front in reverse keeps the order: with B, C left over, C goes in first and then
  // B, so the queue starts B, C, ahead of whatever the starter queued.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) after.pending_requests.push_front(std::move(*it));
  context.repaint->request_repaint();
}

}  // namespace

void sidebar_on_start(RenderContext& context) {
  context.state.insert(SidebarNoticeHook{[](RenderContext& ctx) {
    // Uses get() so that clearing does not create a sidebar state where none exists.
    if (SidebarState* s = ctx.state.get<SidebarState>()) s->pending_requests.clear();
  }});
  context.state.insert(SnapshotFileListRefresh{[](RenderContext& ctx) {
    ctx.state.get_or_create<SidebarState>().snapshot_files.refresh();
  }});
  SidebarState& state = context.state.get_or_create<SidebarState>();
  // Only the lister and the spawn setting survive from the old list; the rest starts from
  // defaults. The folder must be set before refresh(), which copies it into the job.
  SnapshotFileList fresh;
  fresh.storage_folder = context.portable_snapshot_folder;
  fresh.lister = std::move(state.snapshot_files.lister);
  fresh.spawn = state.snapshot_files.spawn;
  state.snapshot_files = std::move(fresh);
  state.snapshot_files.refresh();
  if (!state.drive_thread.running()) start_drive_listing(state);
}

void sidebar_frame_hook(RenderContext& context, MonotonicTime now) {
  if (!context.has_snapshot()) context.show_drives_panel = true;
  // During an eject neither list is polled and no pending request starts.
  if (context.file_operation_marker == eject_file_operation) return;
  SidebarState& state = context.state.get_or_create<SidebarState>();
  poll_drives(state, now);
  SnapshotFileList& files = state.snapshot_files;
  // Collecting comes first because it may itself start a rerun, which the check for a periodic
  // refresh then has to see.
  files.collect();
  if (!files.listing() && elapsed_at_least(files.last_periodic_refresh, now, std::chrono::seconds(2))) {
    files.last_periodic_refresh = now;
    files.refresh();
  }
  if (state.drive_thread.running() || files.listing())
    context.repaint->request_repaint_after(std::chrono::milliseconds(100));
  start_pending_request(context);
}

}  // namespace qv
