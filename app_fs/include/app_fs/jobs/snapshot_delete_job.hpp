#pragma once
// The worker side of deleting saved snapshot files: after the
// FilesystemGate lets it start (status "task-waiting-filesystem" until
// then), each file is removed together with its hash companion (the path
// with ".hashes" appended; a missing companion is fine). Each failure is
// one issue line of the card, and the job goes on with the next file; the
// card's item_count and done follow every file. Open snapshots are not
// touched.

#include <cstdint>
#include <string>
#include <vector>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/error.hpp"

namespace qv {

// "Failed to delete snapshot {path}: {system error}", the path shown as
// text (bytes that are not UTF-8 and line breaks as U+FFFD).
Error snapshot_delete_error(std::string_view path, int errnum);

struct SnapshotDeleteJob {
  FilesystemJobGuard gate_guard;  // one write claim per path
  std::vector<std::string> paths;
  TaskHandle task;
};

// The number of files removed together with their companion (0 after a
// gate error). Blocking; call on the job's worker thread.
uint64_t run_snapshot_delete_job(SnapshotDeleteJob job);

}  // namespace qv
