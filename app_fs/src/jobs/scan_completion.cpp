#include "app_fs/jobs/scan_completion.hpp"

#include <utility>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/render_context.hpp"

namespace qv {
namespace {

// What the completion reads of the scanned snapshot, under one read.
struct EpochCheck {
  bool missed = false;      // a writer held the snapshot: try again on a later frame
  bool same_epoch = false;  // still the generation the scan filled
  bool poisoned = false;    // a failed writer left it unreadable for good
};

EpochCheck check_epoch(const SnapshotHandle& snapshot, std::optional<uint64_t> epoch) {
  EpochCheck out;
  if (!epoch || !snapshot) return out;
  InterfaceRead read = attempt_interface_read(snapshot);
  out.missed = read.missed();
  out.poisoned = read.poisoned.has_value();
  out.same_epoch = read && read->epoch() == *epoch;
  return out;
}

template <class Job, class Body>
void launch(RenderContext& context, Job job, ScanCompletion done, Body body) {
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  uint64_t generation = queue.begin_job(job_name::scan);
  spawn_completion_worker<ScanReport>(
      queue, job_name::scan, generation, context.repaint,
      [job = std::move(job), body]() mutable { return body(std::move(job)); },
      [done = std::move(done)](RenderContext& ctx, bool is_current, WorkerResult<ScanReport> result) mutable {
        finish_scan_job(ctx, is_current, std::move(done), std::move(result));
      });
}

// The completion once the report is known; false (nothing changed) when
// the snapshot's epoch could not be read in time.
bool try_finish_scan_job(RenderContext& context, bool is_current, ScanCompletion& job, ScanReport& report,
                         const std::optional<std::string>& message, bool waited) {
  const Session& session = context.session;
  const bool same_scan = job.cancel && session.scan_cancel_flag() == job.cancel;
  std::optional<SnapshotHandle> current = session.current_snapshot();
  const bool shown = same_scan && current && current->same_as(job.snapshot);
  const bool saves = job.auto_save && context.auto_save.after_scanning != AfterScan::Never && !report.cancelled &&
                     !message;
  // Read only when the answer matters: a snapshot replaced meanwhile is
  // told by its handle, and waiting for its lock would hold this scan's
  // state for nothing.
  EpochCheck epoch;
  if (shown || saves) {
    epoch = check_epoch(job.snapshot, job.epoch);
    if (epoch.missed) return false;
  }
  // A snapshot this scan left poisoned can never be read again: its scan
  // is over all the same, and the Session's scanning state must end.
  const bool current_target = shown && (epoch.same_epoch || epoch.poisoned);
  job.task.update_running([&](TaskRecord& t) { t.detached = !is_current || !current_target; });

  if (report.kind == ScanReport::Kind::completed)
    job.task.update_running([&](TaskRecord& t) { t.item_count = report.node_count; });
  TaskOutcome outcome = TaskOutcome::completed;
  if (message) {
    job.task.log(truncate_task_text(*message), true);
    outcome = TaskOutcome::failed;
  } else if (report.cancelled) {
    outcome = TaskOutcome::cancelled;
  } else {
    bool issues = false;
    job.task.update_running([&](TaskRecord& t) { issues = t.issue_count > 0; });
    if (issues) outcome = TaskOutcome::issues;
  }
  if (waited && (shown || saves) && !epoch.same_epoch && !epoch.poisoned)
    job.task.log("Snapshot was replaced while this scan's completion waited for it; nothing was applied to it", false);
  job.task.finish(outcome);

  if (is_current && current_target) finish_scan(context, report);
  if (saves && epoch.same_epoch) auto_save_after_scan(context, job.snapshot, std::move(job.snapshot_folder));
  return true;
}

}  // namespace

void finish_scan_job(RenderContext& context, bool is_current, ScanCompletion job, WorkerResult<ScanReport> result) {
  ScanReport report;
  if (auto* stop = std::get_if<std::string>(&result)) {
    report.kind = ScanReport::Kind::gate_failed;
    report.gate_error = Error(std::move(*stop));
  } else {
    report = std::move(std::get<ScanReport>(result));
  }
  std::optional<std::string> message;
  if (report.kind == ScanReport::Kind::gate_failed) {
    report.cancelled = job.cancel && job.cancel->load(std::memory_order_acquire);
    if (!report.cancelled && report.gate_error) message = report.gate_error->display();
  } else {
    message = report.failure_text;
  }
  // The Session stays scanning, and the window open, until this has run:
  // a writer holding the snapshot (the classification pass starts right
  // after a scan) only puts it off to a later frame.
  run_or_retry(context, [is_current, job = std::move(job), report = std::move(report),
                         message = std::move(message)](RenderContext& ctx, bool waited) mutable {
    return try_finish_scan_job(ctx, is_current, job, report, message, waited);
  });
}

void launch_folder_scan_job(RenderContext& context, FolderScanJob job, ScanCompletion done) {
  launch(context, std::move(job), std::move(done), [](FolderScanJob j) { return run_folder_scan_job(std::move(j)); });
}

void launch_archive_scan_job(RenderContext& context, ArchiveScanJob job, ScanCompletion done) {
  launch(context, std::move(job), std::move(done), [](ArchiveScanJob j) { return run_archive_scan_job(std::move(j)); });
}

void launch_folder_rescan_job(RenderContext& context, FolderRescanJob job, ScanCompletion done) {
  launch(context, std::move(job), std::move(done),
         [](FolderRescanJob j) { return run_folder_rescan_job(std::move(j)); });
}

}  // namespace qv
