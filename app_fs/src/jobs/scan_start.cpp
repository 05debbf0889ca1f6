#include "app_fs/scan_start.hpp"

#include <filesystem>
#include <utility>

#include "app_fs/interface_read.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/scan_completion.hpp"
#include "app_fs/shared_resources.hpp"
#include "app_fs/snapshot_task_title.hpp"
#include "l10n/messages.hpp"

namespace qv {

TaskHandle scan_task_card(RenderContext& context, std::string_view path, const ScanCancelFlag& cancel) {
  TaskCancelHandle cancel_action = [cancel] { cancel->store(true, std::memory_order_release); };
  std::optional<TaskHandle> card;
  if (std::optional<NodeScanHandoff> pending = context.state.remove<NodeScanHandoff>()) card = pending->task;
  if (card) {
    card->manager().restart_task(card->id(), std::move(cancel_action));
  } else {
    card = context.state.get_or_create<TaskManager>().start_task("task-scan", absolute_path_label(path),
                                                                 std::move(cancel_action));
  }
  card->update_running([&](TaskRecord& t) {
    t.progress_callback = [cancel](TaskRecord& record) { record.cancelling = cancel->load(std::memory_order_acquire); };
  });
  return *card;
}

void start_scan_task(RenderContext& context, NodeId node) {
  Session& session = context.session;
  if (session.scan_running()) {
    context.status_error = l10n::tr("common-scan-already-in-progress");
    return;
  }
  if (context.file_operation_marker != no_file_operation) return;
  std::optional<uint16_t> source = session.current_source();
  if (!source) {
    context.status_error = l10n::tr("action-no-snapshot-archive");
    return;
  }
  SnapshotHandle snapshot = session.snapshots->find(*source)->handle;
  std::string archive_path, root;
  uint64_t epoch = 0;
  {
    auto guard = interface_read(snapshot);
    if (!guard) return;
    if (node >= (*guard)->node_count()) {
      context.status_error = l10n::tr("err-scan-target-missing");
      return;
    }
    archive_path = (*guard)->full_path(node);
    root = (*guard)->root_path();
    epoch = (*guard)->epoch();
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  context.status_error.reset();
  if (session.scan_cancel && session.scan_cancel != cancel) session.scan_cancel->store(true, std::memory_order_release);
  session.scanning = true;
  session.install_kind = InstallKind::archive_scan;
  session.summary = {};
  session.scan_cancel = cancel;
  session.archive_target = ArchiveScanTarget{node, *source};
  context.node_list_cache->clear();

  std::shared_ptr<ArchiveSecrets> secrets = archive_secrets(context.state);
  TaskHandle task = scan_task_card(context, archive_path, cancel);
  task.attach_snapshot(snapshot);
  FilesystemJobGuard guard =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Read, root}}});
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder) folder = *context.portable_snapshot_folder;
  launch_archive_scan_job(context,
                          ArchiveScanJob{ScanJobBase{std::move(guard), task, snapshot, cancel}, std::move(archive_path),
                                         std::move(secrets), node, false},
                          ScanCompletion{epoch, task, cancel, snapshot, true, std::move(folder)});
}

}  // namespace qv
