#pragma once
// The shared record of one running copy, move or trash: created with its
// task on the interface thread, filled by the worker, read by the task card
// and by the completion. Also what the worker sends back while it runs.
//
// Sharing: the interface keeps one strong handle while the operation is
// current, the pending start step and the completion poller one each, the
// worker one; the card's progress provider and cancel action keep weak
// handles. Counters are atomics read without a lock; the copy details sit
// behind the record's mutex; the touched path keys are set once by the
// worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/tasks/task_manager.hpp"
#include "fstree/node_key.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

// The current file operation of the window (RenderContext's marker). Stored
// nowhere, but the values are the ones the commands compare against.
enum class FileOperationKind : uint8_t { Trash = 0, Copy = 1, Move = 2, Extract = 3, Eject = 4, None = 255 };

// The message id of a kind's task title: "task-trash", "task-copy",
// "task-move"; empty for the others.
std::string_view file_operation_task_name(FileOperationKind kind);

// The open snapshots by slot (the source number of NodeKey).
using OpenSnapshots = std::map<uint16_t, SnapshotHandle>;

// What a copy learns of its totals from the snapshot before it starts
// (absent when the snapshot cannot tell), and the files and links copied so
// far.
struct CopyDetails {
  std::optional<uint64_t> planned_items;
  std::optional<uint64_t> planned_bytes;
  uint64_t completed_items = 0;
};

// For one open snapshot: the keys (path_key) of the paths relative to its
// root that the operation changes; empty when it changes none of its paths.
struct TouchedPathKeys {
  SnapshotHandle snapshot;
  std::shared_ptr<const std::set<std::string>> keys;
};

struct FileOperationProgress {
  FileOperationProgress(FileOperationKind kind, uint64_t total) : total(total), kind(kind) {}

  mutable std::mutex mutex;
  CopyDetails copy;  // under `mutex`

  // The task the operation reports to; set once, before the record is
  // shared with the worker.
  std::optional<TaskHandle> task;

  std::atomic<uint64_t> done{0};       // entries that reached their goal
  const uint64_t total;                // requested entries
  std::atomic<uint64_t> processed{0};  // entries finished in any way
  std::atomic<uint64_t> copied_bytes{0};
  std::atomic<bool> cancel{false};

  // The open snapshots and focused node when the operation was asked for.
  OpenSnapshots open_at_start;
  std::optional<NodeKey> focused_at_start;
  const FileOperationKind kind;

  // Stores the touched path keys once; a second store is dropped (false).
  bool set_touched(std::vector<TouchedPathKeys> touched);
  std::optional<std::vector<TouchedPathKeys>> touched() const;

 private:
  std::optional<std::vector<TouchedPathKeys>> touched_;  // under `mutex`
};

// What the worker sends back: the snapshots it changed since its last
// update (ascending slot) and the task log lines that arose meanwhile, each
// cut to 4096 bytes.
struct ProgressUpdate {
  std::vector<std::pair<uint16_t, SnapshotHandle>> touched;
  std::vector<std::string> messages;
};

// The worker's road to the interface: sends one update on the job's
// progress channel (and asks for a repaint when it was taken). An update
// the interface no longer takes is dropped.
using ProgressSink = std::function<void(ProgressUpdate)>;

}  // namespace qv
