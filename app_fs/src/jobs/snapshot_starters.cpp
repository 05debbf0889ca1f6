/*
 * Starts folder and archive scans and builds the deferred actions that the unsaved-snapshot
 * question can run later. Both starts follow one order: ask the guard, refuse while a file
 * operation runs, install a fresh snapshot, register a read claim on the current root, then
 * launch. The action given to the guard calls the same start again, so a postponed scan repeats
 * its checks against the session as it is then. The cancel flag, task card and snapshot handle are
 * shared by the job and its completion.
 */
#include "app_fs/jobs/snapshot_starters.hpp"

#include <filesystem>
#include <utility>

#include "app_fs/closing/snapshot_unload.hpp"
#include "app_fs/jobs/scan_completion.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

bool file_operation_running(const RenderContext& context) {
  // Any marked operation blocks a scan, extraction included; the function of the same name in
  // node_command_steps.cpp lets an extraction pass.
  return context.file_operation_marker != no_file_operation;
}

// The gate request of a scan: one read entry for the current snapshot's
// root, with that snapshot's epoch (read now, after the install: the new
// snapshot when it replaced the others).
struct GateRequest {
  FilesystemJobRequest request;
  std::optional<uint64_t> epoch;
};
GateRequest gate_request_of_current(const RenderContext& context) {
  GateRequest out;
  if (!context.session.snapshots) return out;
  std::optional<SnapshotHandle> current = context.session.current_snapshot();
  if (!current) return out;
  // With no current snapshot or a failed read the request keeps no claims, and the callers
  // register it as it is.
  if (auto read = current->read(); read) {
    out.epoch = (*read)->epoch();
    out.request.claims.push_back({FilesystemAccess::Read, (*read)->root_path()});
  }
  return out;
}

std::optional<std::filesystem::path> snapshot_folder_of(const RenderContext& context) {
  if (context.portable_snapshot_folder) return std::filesystem::path(*context.portable_snapshot_folder);
  return std::nullopt;
}

// A start that found no free source number changed nothing; its card says so.
void fail_without_source(TaskHandle& task) {
  task.log("No free snapshot source number", true);
  task.finish(TaskOutcome::failed);
}

}  // namespace

void start_folder_scan(RenderContext& context, std::string path, bool add) {
  Session& session = context.session;
  if (add) {
    // Adding replaces an open snapshot of the same root: that one is asked
    // about first; other additions are never guarded.
    std::vector<SnapshotHandle> same_root = loaded_snapshots_with_path(session, path);
    if (!same_root.empty() &&
        guard_unsaved_snapshots(context, std::move(same_root), folder_scan_action(path, true)) != GuardOutcome::Proceed)
      return;
  } else {
    std::optional<std::string> excluded;
    // When the scan repeats the session's own path, the snapshot at last_snapshot_path is left out
    // of the question. For a different path excluded stays empty.
    if (candidate_paths_equal(path, session.path)) excluded = context.last_snapshot_path;
    std::vector<SnapshotHandle> candidates;
    if (session.snapshots) candidates = loaded_snapshots_except_path(session, excluded);
    if (guard_unsaved_snapshots(context, std::move(candidates), folder_scan_action(path, false)) !=
        GuardOutcome::Proceed)
      return;
  }
  // Tested after the guard but before the first change, so a refusal leaves the session as it was
  // and only sets the status text.
  if (file_operation_running(context)) {
    context.status_error = l10n::tr("common-busy");
    return;
  }
  clear_sidebar_notices(context);
  // One flag goes to the card, the install, the job and the completion, so a cancel set through
  // one of them is seen by the others.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  TaskHandle task = scan_task_card(context, path, cancel);
  std::optional<SnapshotHandle> replaced;
  // Taken before the install, which can make the new snapshot the current one. The job then
  // carries the old handle along; for an added scan it stays empty.
  if (!add && session.snapshots) replaced = session.current_snapshot();
  SnapshotHandle snapshot = SnapshotHandle::make(path);
  if (!install_snapshot(context, InstallKind::folder_scan, cancel, path, snapshot, add)) {
    fail_without_source(task);
    return;
  }
  std::shared_ptr<const IgnoredPaths> ignored = ignored_paths_for_root(path, context.ignored_paths_by_root);
  // Leaves the card without a percentage while the scan runs.
  task.update_running([](TaskRecord& record) { record.percent.reset(); });
  task.attach_snapshot(snapshot);
  GateRequest gate = gate_request_of_current(context);
  FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(gate.request));
  // Read after the install and before the launch, so the completion carries the epoch the scan set
  // out with.
  uint64_t epoch = (*snapshot.read())->epoch();
  launch_folder_scan_job(context,
                         FolderScanJob{ScanJobBase{std::move(guard), task, snapshot, cancel}, std::move(path),
                                       std::move(ignored), std::move(replaced)},
                         ScanCompletion{epoch, task, cancel, snapshot, true, snapshot_folder_of(context)});
}

void start_archive_file_scan(RenderContext& context, std::string path) {
  Session& session = context.session;
  std::vector<SnapshotHandle> candidates;
  // There is no exclusion as in a folder scan: an archive scan replaces whatever is open, so every
  // loaded snapshot goes to the guard.
  if (session.snapshots) candidates = all_loaded_snapshots(session);
  if (guard_unsaved_snapshots(context, std::move(candidates), archive_scan_action(path)) != GuardOutcome::Proceed)
    return;
  if (file_operation_running(context)) {
    context.status_error = l10n::tr("common-busy");
    return;
  }
  clear_sidebar_notices(context);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  SnapshotHandle snapshot = SnapshotHandle::make(path);
  if (!install_snapshot(context, InstallKind::archive_scan, cancel, path, snapshot, false)) {
    // Here the card is created only after the install has been tried, so the failing branch has to
    // make its own to report on.
    TaskHandle task = scan_task_card(context, path, cancel);
    fail_without_source(task);
    return;
  }
  std::shared_ptr<ArchiveSecrets> secrets = archive_secrets(context.state);
  TaskHandle task = scan_task_card(context, path, cancel);
  task.attach_snapshot(snapshot);
  GateRequest gate = gate_request_of_current(context);
  FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(gate.request));
  uint64_t epoch = (*snapshot.read())->epoch();
  launch_archive_scan_job(context,
                          ArchiveScanJob{ScanJobBase{std::move(guard), task, snapshot, cancel}, std::move(path),
                                         std::move(secrets), kRootId, true},
                          ScanCompletion{epoch, task, cancel, snapshot, false, std::nullopt});
}

DeferredSnapshotAction folder_scan_action(std::string path, bool add) {
  // The action owns the path and moves it on when it runs, so it is good for a single run.
  return {[path = std::move(path), add](RenderContext& context) mutable {
    start_folder_scan(context, std::move(path), add);
  }};
}

DeferredSnapshotAction archive_scan_action(std::string path) {
  return {[path = std::move(path)](RenderContext& context) mutable { start_archive_file_scan(context, std::move(path)); }};
}

DeferredSnapshotAction snapshot_load_action(std::string path, bool add) {
  // The add flag travels with the path, so the later start takes the same branch as the one that
  // was put off.
  return {[path = std::move(path), add](RenderContext& context) mutable {
    start_snapshot_load(context, std::move(path), add);
  }};
}

DeferredSnapshotAction unload_action(std::optional<SnapshotHandle> snapshot) {
  return {[snapshot = std::move(snapshot)](RenderContext& context) {
    if (!snapshot || !context.session.snapshots) return;
    // The snapshot may have been closed between building and running the action; then there is
    // nothing left to unload.
    const SnapshotCollection::Entry* entry = context.session.entry_of(*snapshot);
    if (entry == nullptr) return;
    // The path is taken from the entry at run time, so a save that gave the entry a new path
    // meanwhile is respected.
    unload_snapshot_by_path(context, entry->path);
  }};
}

DeferredSnapshotAction replace_action(std::string path) {
  return {[path = std::move(path)](RenderContext& context) mutable { replace_loaded_snapshot(context, std::move(path)); }};
}

DeferredSnapshotAction close_action() {
  // Captures nothing: it closes what is open when it runs, not what was open when it was built.
  return {[](RenderContext& context) { close_all_snapshots(context); }};
}

void clear_sidebar_notices(RenderContext& context) {
  // The hook is optional twice over: it may be unregistered, or registered without a clear
  // function.
  if (SidebarNoticeHook* hook = context.state.get<SidebarNoticeHook>(); hook != nullptr && hook->clear)
    hook->clear(context);
}

std::shared_ptr<const IgnoredPaths> ignored_paths_for_root(
    std::string_view root, const std::map<std::string, std::vector<std::string>>& ignored_by_root) {
  // The map is searched by the lossy text form of the root, so a root with invalid bytes is found
  // under its replaced spelling.
  auto it = ignored_by_root.find(unicode::to_lossy(root));
  // A missing entry and an empty list both give null, so a caller has one case for "nothing
  // ignored".
  if (it == ignored_by_root.end() || it->second.empty()) return nullptr;
  return std::make_shared<const IgnoredPaths>(it->second);
}

}  // namespace qv
