/*
 * Runs folder scans, archive scans and rescans of one node on a worker, all filling a snapshot
 * through its handle. Each entry point supplies its own scan call to run_scan_sequence, which
 * waits for the filesystem gate, titles the task, times the work and turns the outcome into a
 * ScanReport. A shared atomic flag carries a cancel into the wait and the scan, and it is read
 * again afterwards.
 */
#include "app_fs/jobs/scan_job.hpp"

#include <sys/stat.h>

#include <functional>
#include <utility>

#include "app_fs/jobs/content_carry_over.hpp"
#include "app_fs/session/snapshot_task_title.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/skipped_folder_status.hpp"
#include "fsutils/task_log.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// The acquire pairs with the release store that sets the flag. The flag must not be null.
bool is_set(const ScanCancelFlag& cancel) { return cancel->load(std::memory_order_acquire); }

// Card detail: the title of the snapshot, named after the volume holding its root.
void set_detail_title(ScanJobBase& job) {
  // The root is copied out so that the volume lookup and the task update run without holding the
  // snapshot. If the snapshot cannot be read, the card keeps the detail it had.
  std::string root;
  {
    auto guard = job.snapshot.read();
    if (!guard) return;
    root = (*guard)->root_path();
  }
  std::optional<DriveInfo> volume = volume_of_path(root);
  std::optional<std::string_view> name;
  if (volume) name = volume->label;
  std::string title = snapshot_task_title(name, root);
  job.task.update_running([&](TaskRecord& t) { t.detail_text = std::move(title); });
}

// The worker sequence shared by every scan job (see the header). `work`
// is the scan call; `after` runs once the issues are reported, with the
// report, for jobs that do more.
ScanReport run_scan_sequence(ScanJobBase& job, NodeId reported_node, const std::function<Status()>& work,
                             const std::function<void(const ScanReport&)>& after = {}) {
  TaskLogSinkScope sink(make_task_log_sink(job.task));
  job.task.set_status("task-waiting-filesystem");
  Result<bool> granted = FilesystemGate::wait(job.gate_guard, job.cancel.get());
  job.task.clear_status();

  ScanReport report;
  // An error means the gate failed, false means the wait was cancelled. Both leave before any scan
  // work, so the snapshot is untouched, no issues are reported and `after` does not run.
  if (!granted) {
    report.kind = ScanReport::Kind::gate_failed;
    report.gate_error = std::move(granted.error());
    return report;
  }
  if (!*granted) {
    report.cancelled = true;
    return report;
  }

  set_detail_title(job);
  auto started = std::chrono::steady_clock::now();
  Status done = work();
  auto elapsed = std::max(std::chrono::steady_clock::now() - started, std::chrono::steady_clock::duration::zero());
  // Read once after the work, so the steps below agree on one answer. A cancel that arrives late
  // marks even a finished scan as cancelled, and the report then carries no elapsed time, node
  // count or failure text.
  report.cancelled = is_set(job.cancel);
  if (!report.cancelled) report.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  if (done && !report.cancelled) {
    // A scan counts as completed only if its snapshot can still be read; otherwise the read error
    // becomes the failure text.
    auto guard = job.snapshot.read();
    if (guard) {
      report.kind = ScanReport::Kind::completed;
      report.node_count = (*guard)->node_count();
    } else {
      report.failure_text = guard.error().text();
    }
  } else if (!done && !report.cancelled) {
    report.failure_text = done.error().text();
  }
  // Reached by cancelled and failed scans as well, so the issues they met before stopping still
  // get to the task.
  report_issues_below(job.task.manager(), job.task.id(), job.snapshot, reported_node);
  if (after) after(report);
  return report;
}

}  // namespace

ScanReport run_folder_scan_job(FolderScanJob job) {
  return run_scan_sequence(
      job.base, kRootId, [&] { return scan_path(job.root_path, job.base.snapshot, job.base.cancel, job.ignored); },
      [&](const ScanReport& report) {
        // The flag is read again because a cancel may have come after the report was filled in.
        if (job.previous && !report.failure_text && !report.cancelled && !is_set(job.base.cancel))
          carry_over_content_evidence(*job.previous, job.base.snapshot, job.base.cancel);
      });
}

ScanReport run_archive_scan_job(ArchiveScanJob job) {
  return run_scan_sequence(job.base, job.node, [&] {
    return run_archive_scan(job.archive_path, job.base.snapshot, job.base.cancel, *job.secrets, job.node,
                            job.take_disk_info);
  });
}

ScanReport run_folder_rescan_job(FolderRescanJob job) {
  return run_scan_sequence(job.base, job.node, [&]() -> Status {
    std::string path;
    {
      auto guard = job.base.snapshot.read();
      if (!guard) return fail(std::move(guard.error()));
      // An id past the end leaves the path empty, which skips the check below and leaves the id to
      // rescan_node.
      if (job.node < (*guard)->node_count()) path = (*guard)->full_path(job.node);
    }
    struct stat st;
    // Since lstat does not follow links, a symbolic link whose target is gone still counts as
    // present.
    if (!path.empty() && ::lstat(path.c_str(), &st) != 0) return fail(l10n::tr("err-folder-path-missing"));
    return rescan_node(job.node, job.base.snapshot, job.base.cancel, job.ignored);
  });
}

}  // namespace qv
