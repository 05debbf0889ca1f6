#pragma once
// The update thread of a folder scan: the only writer of the snapshot while
// the scan runs.
//
// ScanPipeline::run gathers the workers' messages (up to
// max_batches_per_cycle, waiting at most receive_deadline for the first),
// applies them in holds of the MutationGate and the snapshot write lock that
// end after the first completed message once kApplyHoldBudget has passed,
// turns every subfolder the applied batches report into a work item, and
// offers those to the workers' queue as soon as the message that reported
// them is applied (inside the hold), without ever blocking on it. It closes
// its work sender once no queued folder is left to list (or, after a
// cancellation, once nothing waits locally), and ends when the workers have
// gone and every message is applied.

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fssnap/folder_work_item.hpp"
#include "fssnap/pending_folder.hpp"
#include "fssnap/scan_message.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/error.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

class IgnoredPaths;
class ScanTiming;

// Batch application time after which a write-lock hold ends (checked after
// every completed message).
inline constexpr std::chrono::milliseconds kApplyHoldBudget{10};

struct ScanPipelineConfig {
  std::string label = "[scanner]";
  uint64_t max_batches_per_cycle = 200;
  std::chrono::steady_clock::duration receive_deadline = std::chrono::milliseconds(100);
  // How that wait watches the channel before it sleeps, while a worker
  // waits for work (otherwise it sleeps at once).
  Watch receive_watch;
  // A hold at least this long writes a warning.
  std::chrono::steady_clock::duration lock_warning_threshold = std::chrono::milliseconds(100);
};

// What the update thread hands back to the driver.
struct UpdateOutcome {
  // Folders whose listing the scan could not confirm as complete (flag 1)
  // or confirmed (flag 0), in map order.
  std::vector<std::pair<NodeId, uint8_t>> coverage;
  bool changed = false;  // some folder's content changed during the scan
  // Folders whose fingerprint was taken: the finalisation recomputes their
  // totals and their ancestors'.
  std::vector<NodeId> touched;
  // Longest write-lock hold of the loop (a measurement for benchmarks).
  std::chrono::steady_clock::duration longest_hold{};
  // Folders a worker listed ahead of the update thread (see scan_worker.hpp).
  uint64_t listed_ahead = 0;
};

// State shared by the loop and the batch application; one per scan.
struct ScanApplyState {
  std::shared_ptr<std::atomic<bool>> cancel;  // the scan's flag; must be set
  bool cancelled = false;                     // some batch or the flag showed cancellation
  absl::flat_hash_map<NodeId, PendingFolder> pending;
  bool is_rescan = false;
  std::shared_ptr<const IgnoredPaths> ignored;  // may be null
  absl::flat_hash_map<NodeId, uint8_t> coverage;
  bool changed = false;
  std::vector<NodeId> touched;
  int32_t applied_listings = 0;  // named refreshes applied
  uint64_t named_entries = 0;
  std::chrono::steady_clock::duration longest_hold{};
  uint64_t listed_ahead = 0;
};

class ScanPipeline {
 public:
  // Runs the loop to its end. Fails with the gate's or the lock's poisoning
  // error, or with "Work queue disconnected" when every worker has gone
  // while items were offered. Batch failures are logged ("Error applying
  // batch: …", level 0) and the loop goes on. Consumes `work` (closes it).
  static Status run(const SnapshotHandle& handle, Receiver<ScanMessage>& batches, ScanTiming& timing,
                    const ScanPipelineConfig& config, ScanApplyState& state, Sender<FolderWorkItem>& work);
};

// Everything the update thread owns; moved into run_scan_update_thread.
struct UpdateThreadContext {
  Sender<FolderWorkItem> work;
  Receiver<ScanMessage> batches;
  std::shared_ptr<std::atomic<bool>> cancel;
  SnapshotHandle handle;
  std::shared_ptr<ScanTiming> timing;
  std::shared_ptr<const IgnoredPaths> ignored;
  bool is_rescan = false;
  TaskLogSinkPtr log_sink;  // of the thread that started the scan
};

// How the update thread ended. `touched` is always filled, also on failure:
// the finalisation settles those folders whatever the outcome.
struct UpdateThreadResult {
  Status status;  // "Directory reconciliation cancelled" after a cancellation
  UpdateOutcome outcome;
};

// Body of the update thread. Installs the log sink, runs the loop, logs the
// entry-refresh summary, and gives up its channel ends and its snapshot
// handle before returning.
UpdateThreadResult run_scan_update_thread(UpdateThreadContext context);

}  // namespace qv
