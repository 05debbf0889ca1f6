#include "app_fs/scan_completion.hpp"

#include <utility>

#include "app_fs/interface_read.hpp"
#include "app_fs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/snapshot_save.hpp"

namespace qv {
namespace {

bool epoch_is(const SnapshotHandle& snapshot, std::optional<uint64_t> epoch) {
  if (!epoch || !snapshot) return false;
  auto guard = interface_read(snapshot);
  return guard && (*guard)->epoch() == *epoch;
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

}  // namespace

void finish_scan_job(RenderContext& context, bool is_current, ScanCompletion job, WorkerResult<ScanReport> result) {
  const Session& session = context.session;
  bool same_scan = job.cancel && session.scan_cancel_flag() == job.cancel;
  std::optional<SnapshotHandle> current = session.current_snapshot();
  bool current_target = same_scan && current && current->same_as(job.snapshot) && epoch_is(job.snapshot, job.epoch);
  job.task.update_running([&](TaskRecord& t) { t.detached = !is_current || !current_target; });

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
  job.task.finish(outcome);

  if (is_current && current_target) finish_scan(context, report);
  if (job.auto_save && !report.cancelled && !message && epoch_is(job.snapshot, job.epoch))
    auto_save_after_scan(context, job.snapshot, std::move(job.snapshot_folder));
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
