#pragma once
// The interface side of copy, move and trash: the task card and shared
// record of an operation, the pending request that waits for a running scan
// to end, the start step (filesystem gate, worker, poller), the completion
// that applies the worker's updates and result, and the per-frame guard
// that starts pending requests and holds a window close while an operation
// or extraction runs.
//
// Interface thread only, except the worker bodies these start. Running
// extractions (ExtractionState) keep the window open and the marker set.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app_fs/file_operations/extract_job.hpp"
#include "app_fs/file_operations/file_operation_progress.hpp"
#include "app_fs/file_operations/transfer_job.hpp"
#include "app_fs/filesystem_jobs/filesystem_job_request.hpp"
#include "app_fs/render_context.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

// The operation whose card the window shows now (a StateMap resource).
struct CurrentFileOperation {
  std::shared_ptr<FileOperationProgress> progress;
};

// The open snapshots by slot, as an operation or a command records them.
OpenSnapshots loaded_snapshot_handles(const RenderContext& context);

// The card's label of an operation's sources: the first 32 paths, one a
// line; `omitted` gets the number of the others.
std::string context_path_lines(std::span<const std::string_view> paths, uint64_t& omitted);

// A worker's end: success, or the text of its abnormal stop.
using FileOperationResult = std::expected<void, std::string>;

// Creates the record and its task card ("task-trash", "task-copy" or
// "task-move" with the card's progress and cancel wired to the record),
// makes it the current operation, sets the marker to the kind, clears the
// refusal text and asks for a repaint. `clock` (null: the monotonic clock)
// times the card's transfer rate.
std::shared_ptr<FileOperationProgress> start_file_operation_task(RenderContext& context, FileOperationKind kind,
                                                                 uint64_t count,
                                                                 std::function<MonotonicTime()> clock = nullptr);

// How an operation ended, from its counters and the worker's result:
// failed on a worker failure; cancelled when cancel was asked and not every
// entry was processed; failed when entries were processed and none done;
// issues when some were not done; else completed.
TaskOutcome file_operation_outcome(const FileOperationProgress& progress, const FileOperationResult& result);

// Applies the worker's updates (log lines as issues, counters on the card,
// touched snapshots marked edited) and, with `result`, ends the task. Only
// while the record is still the current operation does it refresh the
// views and, at the end, reset the marker (to extract_file_operation while
// extractions run). A worker failure also sets the card's final status
// "task-rescan-required" and marks every snapshot open at the start edited.
void finish_file_operation(RenderContext& context, std::vector<ProgressUpdate> updates,
                           std::optional<FileOperationResult> result,
                           const std::shared_ptr<FileOperationProgress>& progress, MonotonicTime now);

// What a queued operation will do.
struct TrashInput {
  std::vector<TrashItem> items;
};
struct TransferInput {
  std::vector<RequestedSource> sources;
  std::string destination;
  bool move = false;
};
using FileOperationInput = std::variant<TrashInput, TransferInput>;

// The paths the operation declares at the filesystem gate: trash writes
// every item; a copy reads its sources, a move writes them; both write the
// destination joined with each selection root's last name (none for a root
// without one).
FilesystemJobRequest file_operation_request(const FileOperationInput& input);

// The one pending request (a StateMap resource): started by the close
// guard once no scan runs.
struct PendingFileOperation {
  UniqueFunction<void(RenderContext&, MonotonicTime)> start;
};

// Creates the task card (context lists the first 32 source paths, the
// count of the others), and stores the start step as the pending request,
// dropping one pending before. While a scan runs the card says
// "task-waiting-refresh". `trash` is the facility a trash uses.
void queue_file_operation(RenderContext& context, FileOperationInput input,
                          std::shared_ptr<TrashFacility> trash = nullptr);

// What the close guard asks of the window this frame.
enum class WindowCloseAnswer : uint8_t { none, cancel_close, close };

// Once per frame: holds a close request while an operation or extraction
// runs (cancelling the operation) and closes the window once nothing runs;
// starts the pending request when no scan runs (or at once when it was
// cancelled or a close waits), else asks for a frame in 50 ms.
WindowCloseAnswer file_operation_close_guard(RenderContext& context, bool close_requested, MonotonicTime now);

}  // namespace qv
