#pragma once
// Content identification: the worker that reads, for the files of open
// snapshots, the few bytes the content and bytes rules need (and whole
// Cargo manifests), evaluates the probes and stores the outcome as each
// file's ClassificationObservation, marking the node changed so that the
// next metadata pass answers those rules from it.
//
// Per file it first decides whether any rule can still use the file's
// content (a file inside a folder whose rule covers it is read only when
// an uncovered node can profit). Each file is read under a gate
// registration of its own (one read claim of its path), so it waits for
// conflicting disk jobs; the worker never holds a snapshot lock while it
// waits or reads. Observations are stored in batches of at most 256, or
// after 200 ms, under the snapshot's mutation gate and write lock, and
// dropped when the node changed since it was examined.
//
// Task lines: "{path}: {error}" issue lines for files that could not be
// identified; "Snapshot changed during file identification" (an issue)
// when a snapshot was rebuilt under the job, which then skips the rest of
// it; "{path}: Cargo manifest not read: {reason}" detail lines. The task
// ends completed, with issues or cancelled; progress counts the nodes
// handled (skipped and failed ones too).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/classification_work/classification_task_report.hpp"
#include "app_fs/filesystem_jobs/claim_resolution.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fssnap/content/content_read_error.hpp"
#include "fssnap/content/task_control.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

struct IdentificationWorkItem {
  SnapshotHandle snapshot;
  std::vector<NodeId> nodes;  // visited in this order
  uint64_t epoch = 0;         // the snapshot's epoch when the list was made
};

// An identified file waiting to be stored.
struct PendingObservation {
  uint64_t epoch = 0;     // the stamp read while the node was examined
  uint64_t revision = 0;
  NodeId node = 0;
  ClassificationObservation observation;
};

// The snapshots the worker stored observations into, each listed once per
// work item; the UI job takes the list when the worker has ended.
struct ChangedSnapshots {
  std::mutex mutex;
  std::vector<SnapshotHandle> list;
};

// The text of an exception that escaped the worker.
struct IdentificationFailure {
  std::mutex mutex;
  std::optional<std::string> text;
};

// Running figures of one run, for tools and benchmarks.
struct IdentificationCounts {
  std::atomic<uint64_t> files_read{0};    // files identified (read and evaluated)
  std::atomic<uint64_t> bytes_read{0};    // bytes those reads returned
  std::atomic<uint64_t> stored{0};        // observations stored
};

struct IdentificationInput {
  std::vector<IdentificationWorkItem> items;
  Sender<std::monostate> finished;  // never sent on; dropped when the worker ends
  std::shared_ptr<ChangedSnapshots> changed;
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<ClassificationTaskReport> task;
  std::shared_ptr<FilesystemGate> gate;
  std::shared_ptr<RepaintRequester> repaint = no_repaint();
  std::shared_ptr<IdentificationFailure> failure;
  std::shared_ptr<IdentificationCounts> counts;  // may be null
  // Times the age of pending observations; null reads the steady clock.
  // Called on the worker thread only.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The nodes identification can read, ascending: none of the folder,
// symbolic link, excluded and removed flags, no archive member binding.
// Read access; one pass over the node table.
std::vector<NodeId> identification_nodes(const Snapshot& snapshot);

// The worker's body: runs to the end of the work list or until cancelled,
// finishes the task (completed, issues or cancelled), drops the finished
// signal and asks for a repaint. An exception is caught into the failure
// slot (its text, else "worker panicked"); the task is then left running
// for the UI job to finish as failed.
void identify_contents_job(IdentificationInput input);

// Stores the pending observations that still apply and empties the list:
// takes the snapshot's mutation gate, then its write lock. An observation
// is dropped when the node changed since its stamp, is now a folder, link,
// excluded or removed node, or has another size or time than observed.
// One made with another rule set than the snapshot's active one is bound
// to the active probe keys. Each stored node is marked changed (node
// level). Returns how many were stored; the error of a gate or lock an
// earlier writer left poisoned (nothing stored, the list emptied all the
// same), which the worker logs as an issue of its task.
Result<size_t> apply_identification_batch(const SnapshotHandle& snapshot, std::vector<PendingObservation>& pending);

// One file, as the worker identifies it (path P, the node's recorded
// modification time, the active rule set): registered at the gate and
// waited for; opened as a regular file only (a FIFO never blocks); the
// recorded time must equal the file's modification or change time; the
// planned ranges read (none when they exceed 1 MiB: Unsupported); the
// file and the path checked again for the same identity and stamp
// (else Unstable); the probes evaluated. Interrupted when the control's
// cancelled flag is seen at the gate or between reads; a pause does not
// interrupt a file (the worker waits before the next node).
struct FileIdentification {
  std::optional<ClassificationObservation> observation;
  std::optional<ContentReadError> error;  // set exactly when there is no observation
  uint64_t bytes_read = 0;                // of an identified file
};
struct FileReadHooks {
  std::function<void(std::string)> detail;  // receives the manifest detail line
  std::function<void()> after_read;         // after each planned range was read
};
// `folders` (may be null) is shared by the files of one run: each file is
// still its own job at the gate, its folder resolved once per gate epoch.
FileIdentification identify_file(const std::string& path, int64_t modified, const ClassificationRules& rules,
                                 const std::shared_ptr<FilesystemGate>& gate, TaskControl& control,
                                 const FileReadHooks& hooks, std::shared_ptr<ClaimFolderCache> folders = nullptr);

}  // namespace qv
