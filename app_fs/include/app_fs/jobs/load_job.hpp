#pragma once
// The worker side of loading a snapshot file: the scan jobs' sequence
// (scan_job.hpp) without a cancel flag, timing or issue report. The task's
// log sink is installed on the thread, "task-waiting-filesystem" is shown
// while the FilesystemGate is awaited, then the file is read (read_fssz,
// which advances `progress`) with the built-in classification rules
// installed, as a scan has them; once it loaded, the card's detail text
// becomes the snapshot's title (the label of the volume its file
// recorded, and its root path). The loaded snapshot is private to the
// job until it moves into the completion.

#include <memory>
#include <string>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

struct SnapshotLoadJob {
  FilesystemJobGuard gate_guard;
  std::string path;
  std::shared_ptr<LoadProgress> progress;  // also the load's identity
  TaskHandle task;
};

using SnapshotLoadResult = Result<std::unique_ptr<Snapshot>>;

// The gate's error, the reader's error, or the snapshot. Blocking; call on
// the job's worker thread.
SnapshotLoadResult run_snapshot_load_job(SnapshotLoadJob job);

}  // namespace qv
