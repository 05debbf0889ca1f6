#pragma once
// The worker side of the scan jobs: a folder scan into a new snapshot, an
// archive scan (of an archive node, or of an archive file as a snapshot of
// its own) and the rescan of one folder of an open snapshot. Each runs the
// same sequence on its worker thread:
//   1. its task's log sink is installed on the thread;
//   2. status "task-waiting-filesystem" while it waits for the
//      FilesystemGate (giving up when its cancel flag is set);
//   3. status cleared; the card's detail text becomes the snapshot's title
//      (the label of the volume holding its root, and the root path);
//   4. the work, timed; then the ScanReport;
//   5. every error and skipped folder below the scanned node becomes an
//      issue line of the card;
//   6. the folder scan only: content evidence carried over from the
//      snapshot it replaces (content_carry_over.hpp);
//   7. the previous sink is restored and the inputs released (the gate
//      guard unregisters the job).
// The report then goes to the interface thread in the job's completion.
// Nothing here touches interface state.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/jobs/scan_report.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

// What every scan worker starts from (built by its starter).
struct ScanJobBase {
  FilesystemJobGuard gate_guard;
  TaskHandle task;
  SnapshotHandle snapshot;  // the snapshot the job fills or refreshes
  ScanCancelFlag cancel;    // never null
};

struct FolderScanJob {
  ScanJobBase base;
  std::string root_path;
  std::shared_ptr<const IgnoredPaths> ignored;  // may be null
  // The snapshot this scan replaces: the source of the content evidence
  // carry-over. None when adding beside the open snapshots.
  std::optional<SnapshotHandle> previous;
};

struct ArchiveScanJob {
  ScanJobBase base;
  std::string archive_path;
  std::shared_ptr<ArchiveSecrets> secrets;
  NodeId node = 0;              // the archive node; 0 for an archive file as the root
  bool take_disk_info = false;  // the archive file instance: record the archive's volume
};

struct FolderRescanJob {
  ScanJobBase base;
  NodeId node = 0;
  std::shared_ptr<const IgnoredPaths> ignored;
};

// The job bodies (the worker sequence above). Blocking; call on the job's
// worker thread.
ScanReport run_folder_scan_job(FolderScanJob job);
ScanReport run_archive_scan_job(ArchiveScanJob job);
ScanReport run_folder_rescan_job(FolderRescanJob job);

}  // namespace qv
