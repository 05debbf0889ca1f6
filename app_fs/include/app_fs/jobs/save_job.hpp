#pragma once
// The worker side of saving an open snapshot.
//
// save_snapshot_file waits for the snapshot's MutationGate (a running scan
// holds it while it changes the snapshot), then its read lock, checks that
// the snapshot is still the one the job was started for (same epoch), and
// writes it: to exactly the chosen file (File target: the file and its
// hash companion, the snapshot not marked saved), or as a new file in the
// snapshot folder (Folder target: create_snapshot_file, which marks it
// saved). Once the write was attempted it logs, at info level to the
// thread's task log, "snapshot-save wait_ms=W save_ms=S": the milliseconds
// spent waiting for the gate and lock, and writing, three decimals each.
//
// run_save_job is the save worker's body around it: the task's log sink on
// the thread and, for a File target, "task-waiting-filesystem" while the
// FilesystemGate is awaited, then "task-saving".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

// A new file in the snapshot folder: `folder` (portable mode's), or the
// default folder when none.
struct SaveToFolder {
  std::optional<std::filesystem::path> folder;
};
// Exactly this file, replaced safely when it exists.
struct SaveToFile {
  std::string path;
};
using SaveTarget = std::variant<SaveToFolder, SaveToFile>;

// The path written, or the error with its causes: "Snapshot mutation gate
// poisoned", "Snapshot was replaced before saving", the lock's poisoning,
// and the writers' errors. Blocking; call on a job thread.
Result<std::string> save_snapshot_file(const SnapshotHandle& snapshot, uint64_t expected_identity,
                                       const SaveTarget& target);

struct SaveJob {
  std::optional<FilesystemJobGuard> gate_guard;  // File targets only
  TaskHandle task;
  SnapshotHandle snapshot;
  uint64_t expected_identity = 0;  // the snapshot's epoch when the job started
  SaveTarget target;
};

Result<std::string> run_save_job(SaveJob job);

}  // namespace qv
