#pragma once
// Scans of one node of the current snapshot: the rescan of a folder and
// the scan of an archive node. Such a request does not start at once: it
// waits in the NodeScanQueue with its own card ("Waiting for the current
// update to finish") until nothing else runs, and its target is looked up
// again by its relative path on a lookup thread, since node ids and the
// snapshot may change while it waits. Also the pending "remove and
// ignore" of a folder.
//
// Interface thread only, apart from the lookup threads, which hold only a
// shared snapshot handle, their own copy of the path and the cancel flag.

#include <cstdint>
#include <deque>
#include <future>
#include <optional>
#include <string>

#include "app_fs/jobs/scan_report.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct RenderContext;

// Stored nowhere; the numbers are the kinds' order.
enum class NodeScanKind : uint8_t { FolderRescan = 0, ArchiveScan = 1 };

// What a request starts once its target is confirmed:
// rescan_folder_action or start_scan_task.
using NodeScanCallback = void (*)(RenderContext&, NodeId);

struct NodeScanRequest {
  std::string relative_path;
  WeakSnapshotHandle snapshot;  // the current snapshot when queued
  NodeScanCallback callback = nullptr;
  TaskHandle task;
  ScanCancelFlag cancel;
  std::optional<std::future<std::optional<RescanTarget>>> lookup;
  NodeScanKind kind = NodeScanKind::FolderRescan;
};

// A StateMap resource that exists only while requests wait.
struct NodeScanQueue {
  std::deque<NodeScanRequest> requests;
};

// Queues a request for the current snapshot with a new card; nothing (no
// card) without a current snapshot.
void queue_node_scan(RenderContext& context, std::string relative_path, std::string label, NodeScanKind kind,
                     NodeScanCallback callback);

// Every frame: cancels the requests whose snapshot is no longer the
// current one (or when the window was asked to close), and, while no
// scan, load or file operation runs, looks up the front request's target
// and runs its callback once it is confirmed under a non-waiting read lock
// (the snapshot unchanged since the lookup). Polls every 50 ms while
// requests wait. Never waits.
void start_pending_node_scan(RenderContext& context, bool close_requested);

// Runs `callback` for `node` with the request's card handed over (the
// starter restarts it); a callback that started nothing fails the card.
void run_node_scan_callback(RenderContext& context, TaskHandle task, NodeScanCallback callback, NodeId node);

// Rescans one folder of the current snapshot in place. Refusals in the
// status error text: a scan running, a file operation, no current
// snapshot, "Folder missing from snapshot" for an id outside it, not a
// folder. A snapshot a writer holds past the interface's bounded read puts
// the rescan off to a later frame (retried_step.hpp).
void rescan_folder_action(RenderContext& context, NodeId node);
// The same for a caller that holds the read lock of `handle` (the current
// snapshot; refused as no snapshot otherwise) and passes what it reads:
// the snapshot's lock prefers writers, so a second read lock taken while
// a writer waits would never be granted.
void rescan_folder_action(RenderContext& context, NodeId node, const SnapshotHandle& handle, const Snapshot& read);

// The pending remove-and-ignore: the folder's contents leave the snapshot
// it was asked for (same snapshot, same epoch, an id naming a folder) under
// its mutation gate and write lock; busy locks are retried after 50 ms; a
// scan, a file operation, or another snapshot drops the request.
void pending_ignore_step(RenderContext& context);

}  // namespace qv
