#pragma once
// Starting the scan workers (scan_job.hpp) as jobs named "scan", and their
// completion on the interface thread: it finishes the card with the scan's
// outcome, hands the summary to the Session when the scan is still the
// newest one of the current snapshot (finish_scan), and starts the
// auto-save after scanning when the snapshot is still the one scanned.
//
// All scan kinds share the job name "scan": a newer scan of any kind makes
// an older scan's completion stale. A stale or superseded scan still
// finishes its card, marked detached, and leaves the Session alone.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/scan_job.hpp"

namespace qv {

struct RenderContext;

// What the completion needs besides the report.
struct ScanCompletion {
  // The scanned snapshot's epoch when the job started; none when unknown.
  std::optional<uint64_t> epoch;
  TaskHandle task;
  ScanCancelFlag cancel;
  SnapshotHandle snapshot;
  // Whether a completed scan starts the auto-save after scanning (not for
  // an archive file opened as a snapshot of its own), and into which folder
  // (none: the default snapshot folder).
  bool auto_save = true;
  std::optional<std::filesystem::path> snapshot_folder;
};

// The completion (see the file comment). An abnormal stop of the worker is
// reported like a failed gate wait, with its text. It reads the snapshot's
// epoch with the interface's bounded read; when a writer holds the
// snapshot past it, the whole completion is put off to a later frame
// (retried_step.hpp): the card stays running and the Session scanning
// until it has run. Put off and then finding the snapshot replaced, it
// says so on the card.
void finish_scan_job(RenderContext& context, bool is_current, ScanCompletion job, WorkerResult<ScanReport> result);

// Each begins a "scan" job and starts its worker with finish_scan_job as
// the completion. Interface thread.
void launch_folder_scan_job(RenderContext& context, FolderScanJob job, ScanCompletion done);
void launch_archive_scan_job(RenderContext& context, ArchiveScanJob job, ScanCompletion done);
void launch_folder_rescan_job(RenderContext& context, FolderRescanJob job, ScanCompletion done);

}  // namespace qv
