// Task cards, pending requests, start steps and completions of copy, move
// and trash.
#include "app_fs/file_operations/file_operation_tasks.hpp"

#include <algorithm>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/progress_poller.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/task_text.hpp"

namespace qv {

namespace {

// Paths listed on a card before the rest are just counted: 40 paths give 32 lines and an omitted
// count of 8.
constexpr size_t kContextPaths = 32;
// Least time between two speed samples; shorter spans would make the figure jump.
constexpr std::chrono::milliseconds kRateSample{500};
constexpr std::chrono::milliseconds kPendingPoll{50};

// Whether a close is being held back (a StateMap resource).
struct CloseDeferred {
  bool value = false;
};

bool is_open(const RenderContext& context, const SnapshotHandle& handle) {
  return context.session.entry_of(handle) != nullptr;
}

// Both tests are needed: the state must hold this very record, and the marker must carry its kind.
// A newer operation fails the first, a marker set to something else the second.
bool is_current(RenderContext& context, const std::shared_ptr<FileOperationProgress>& progress) {
  const CurrentFileOperation* current = context.state.get<CurrentFileOperation>();
  return current && current->progress == progress &&
         context.file_operation_marker == static_cast<uint8_t>(progress->kind);
}

// The card's live figures, filled whenever the tasks panel reads them.
struct CardProgress {
  // Weak because the record holds the task handle, whose callback holds this card; a shared
  // pointer here could keep the record alive through its own task.
  std::weak_ptr<FileOperationProgress> record;
  std::function<MonotonicTime()> clock;
  MonotonicTime sampled_at;
  uint64_t sampled_bytes = 0;
  std::optional<uint64_t> rate;

  // Copies the worker's counters into the card at the moment it is read. When the record is gone
  // the card keeps its last figures. Trash and move stop after the counters; a copy adds planned
  // totals and speed.
  void fill(TaskRecord& task) {
    std::shared_ptr<FileOperationProgress> p = record.lock();
    if (!p) return;
    task.done = p->done.load();
    task.item_count = p->processed.load();
    task.bytes_done = p->copied_bytes.load();
    if (p->kind != FileOperationKind::Copy) return;
    CopyProgress copy;
    {
      // The transfer job writes these fields under the same mutex. The scope ends before the clock
      // is called, so the worker is not held up for longer than the three reads.
      std::lock_guard lock(p->mutex);
      copy.files_total = p->copy.planned_items;
      copy.bytes_total = p->copy.planned_bytes;
      copy.files_done = p->copy.completed_items;
    }
    const MonotonicTime now = clock();
    // The first comparison covers a supplied clock that steps back. Until a new sample is due the
    // previous rate stays, and before the first sample it is empty, not zero.
    if (now >= sampled_at && now - sampled_at >= kRateSample) {
      const uint64_t bytes = p->copied_bytes.load();
      const double seconds = std::chrono::duration<double>(now - sampled_at).count();
      // A rollback can lower copied_bytes below the last sample, where the unsigned difference
      // would wrap, so that case counts as 0. Otherwise 6,000,000 more bytes in 0.5 s give
      // 12,000,000 per second.
      const double per_second = bytes > sampled_bytes ? static_cast<double>(bytes - sampled_bytes) / seconds : 0.0;
      // Converting a double beyond the range of uint64_t is undefined behaviour; the limit sits
      // just below 2^64, about 1.845e19.
      rate = per_second >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(per_second);
      sampled_at = now;
      sampled_bytes = bytes;
    }
    copy.speed = rate;
    task.copy_progress = copy;
  }
};

std::string joined_context(const FileOperationInput& input, uint64_t& omitted) {
  std::vector<std::string_view> paths;
  if (const auto* trash = std::get_if<TrashInput>(&input))
    for (const TrashItem& item : trash->items) paths.push_back(item.path);
  if (const auto* transfer = std::get_if<TransferInput>(&input))
    for (const RequestedSource& s : transfer->sources) paths.push_back(s.source);
  return context_path_lines(paths, omitted);
}

// Gives the name an entry would have inside a destination folder, "docs" for "/a/docs". A root,
// "." or ".." has no such name and yields nothing.
std::optional<std::string> final_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

// Runs a pending operation: registers its path claims, then lets a worker wait for them and do the
// job. The worker's updates and its end both come back through finish_file_operation.
void start_operation(RenderContext& context, MonotonicTime now, FilesystemJobRequest request, FileOperationInput input,
                     std::shared_ptr<FileOperationProgress> progress, std::shared_ptr<TrashFacility> trash) {
  if (progress->task) progress->task->clear_status();
  // Cancelled while still pending: no claim is registered and no worker started. The empty success
  // result with processed at 0 and a total above 0 comes out as cancelled.
  if (progress->cancel.load()) {
    finish_file_operation(context, {}, FileOperationResult{}, progress, now);
    return;
  }
  // Registration happens here on the calling thread, while the wait happens in the worker. The
  // guard moves into the body, so it lives as long as the job does.
  FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(request));
  auto body = [guard = std::move(guard), input = std::move(input), progress, trash = std::move(trash)](
                  ProgressSender<ProgressUpdate>& sender) mutable {
    std::optional<TaskHandle> task = progress->task;
    if (task) task->set_status("task-waiting-filesystem");
    Result<bool> granted = FilesystemGate::wait(guard, &progress->cancel);
    if (!granted) {
      // Counting all items as processed with none done makes the outcome failed: for 3 items,
      // processed is 3 and done 0. The error itself travels as a message.
      progress->processed = progress->total;
      sender.send(ProgressUpdate{{}, {truncate_task_text(granted.error().display())}});
      return;
    }
    if (task) task->clear_status();
    // Not granted, but no error either: processed stays untouched, so an operation with its cancel
    // flag set ends as cancelled instead of failed.
    if (!*granted) return;
    ProgressSink sink = [&sender](ProgressUpdate u) { sender.send(std::move(u)); };
    if (const auto* t = std::get_if<TrashInput>(&input)) {
      // The default facility is obtained in the worker, and just when the caller supplied none.
      std::shared_ptr<TrashFacility> facility = trash ? trash : desktop_trash();
      run_trash_job(t->items, *progress, progress->open_at_start, sink, *facility);
    } else {
      const auto& transfer = std::get<TransferInput>(input);
      run_transfer_job(transfer.sources, transfer.destination, transfer.move, *progress, progress->open_at_start,
                       sink);
    }
  };
  auto handler = [progress](RenderContext& ctx, std::vector<ProgressUpdate> updates, WorkerOutcome outcome) {
    // Stays empty for an outcome that is neither finished nor panicked, which tells
    // finish_file_operation to apply the updates and keep the operation open. A panic becomes an
    // error result with its text.
    std::optional<FileOperationResult> result;
    if (outcome.kind == WorkerOutcome::Kind::finished) result = FileOperationResult{};
    if (outcome.kind == WorkerOutcome::Kind::panicked) result = std::unexpected(outcome.panic_text);
    finish_file_operation(ctx, std::move(updates), std::move(result), progress, std::chrono::steady_clock::now());
  };
  start_polled_worker<ProgressUpdate>(context.state.get_or_create<JobQueue>(), context.repaint, now, std::move(body),
                                      std::move(handler));
}

}  // namespace

std::string context_path_lines(std::span<const std::string_view> paths, uint64_t& omitted) {
  std::string out;
  for (size_t i = 0; i < paths.size() && i < kContextPaths; ++i) {
    if (i) out += '\n';
    out += paths[i];
  }
  omitted = paths.size() > kContextPaths ? paths.size() - kContextPaths : 0;
  return out;
}

OpenSnapshots loaded_snapshot_handles(const RenderContext& context) {
  OpenSnapshots out;
  if (context.session.snapshots)
    for (const auto& entry : context.session.snapshots->entries) out.emplace(entry.source, entry.handle);
  return out;
}

// Creates the shared record and its card and makes the operation current, but starts no work. The
// snapshots open at this moment are kept in the record; the job updates those, even if the session
// changes meanwhile.
std::shared_ptr<FileOperationProgress> start_file_operation_task(RenderContext& context, FileOperationKind kind,
                                                                 uint64_t count,
                                                                 std::function<MonotonicTime()> clock) {
  if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
  auto progress = std::make_shared<FileOperationProgress>(kind, count);
  progress->open_at_start = loaded_snapshot_handles(context);
  progress->focused_at_start = context.tree_focus;

  std::weak_ptr<FileOperationProgress> weak = progress;
  TaskManager& tasks = context.state.get_or_create<TaskManager>();
  // The cancel callback just raises a flag that the gate wait and the job look at. It holds the
  // record weakly, as the card does.
  TaskHandle task = tasks.start_task(file_operation_task_name(kind), std::string(), [weak] {
    if (auto p = weak.lock()) p->cancel = true;
  });
  // The first sample starts at the current time with 0 bytes, so a speed appears at the first read
  // at least 500 ms later.
  auto card = std::make_shared<CardProgress>(CardProgress{weak, clock, clock(), 0, std::nullopt});
  task.update_running([&](TaskRecord& r) {
    if (kind == FileOperationKind::Copy) {
      std::lock_guard lock(progress->mutex);
      r.copy_progress = CopyProgress{progress->copy.planned_items, progress->copy.planned_bytes, std::nullopt,
                                     progress->copy.completed_items};
    }
    r.total = count;
    r.progress_callback = [card](TaskRecord& record) { card->fill(record); };
  });
  progress->task = task;
  // Record and marker are set together because is_current compares both.
  context.state.insert(CurrentFileOperation{progress});
  context.file_operation_marker = static_cast<uint8_t>(kind);
  context.status_error.reset();
  context.repaint->request_repaint();
  return progress;
}

// The order of the tests matters. Of 5 items, a cancel after 3 gives cancelled, but a cancel that
// arrives once all 5 are processed changes nothing: 4 done gives issues, 0 done failed, 5 done
// completed.
TaskOutcome file_operation_outcome(const FileOperationProgress& progress, const FileOperationResult& result) {
  if (!result) return TaskOutcome::failed;
  const uint64_t done = progress.done.load();
  const uint64_t processed = progress.processed.load();
  if (progress.cancel.load() && processed < progress.total) return TaskOutcome::cancelled;
  if (done < processed && done == 0) return TaskOutcome::failed;
  if (done < processed) return TaskOutcome::issues;
  return TaskOutcome::completed;
}

// Applies a batch of worker updates and, when a result is present, ends the operation. An empty
// result means it is still running: the card and the snapshots are updated, but the task and the
// current record stay.
void finish_file_operation(RenderContext& context, std::vector<ProgressUpdate> updates,
                           std::optional<FileOperationResult> result,
                           const std::shared_ptr<FileOperationProgress>& progress, MonotonicTime now) {
  // Must be taken before the record is removed from the state below, after which is_current would
  // be false and the views would not be refreshed.
  const bool current = is_current(context, progress);
  if (progress->task) {
    TaskHandle task = *progress->task;
    for (const ProgressUpdate& u : updates)
      for (const std::string& line : u.messages) task.log(truncate_task_text(line), true);
    bool still_open = false;
    for (const auto& [slot, handle] : progress->open_at_start) still_open = still_open || is_open(context, handle);
    task.update_running([&](TaskRecord& r) {
      r.done = progress->done.load();
      r.item_count = progress->processed.load();
      r.bytes_done = progress->copied_bytes.load();
      r.cancel_requested = progress->cancel.load();
      // Detached once the operation is no longer current or none of the snapshots open at its
      // start is left in the session; with none open at the start it is detached too.
      r.detached = !(current && still_open);
    });
    if (result) {
      if (!*result) {
        task.log(truncate_task_text(result->error()), true);
        task.set_status("task-rescan-required");
        task.update_running([](TaskRecord& r) { r.final_status = "task-rescan-required"; });
      }
      task.finish(file_operation_outcome(*progress, *result));
    }
  }
  EditedSnapshots& edited = context.state.get_or_create<EditedSnapshots>();
  bool touched_open = false;
  for (const ProgressUpdate& u : updates)
    for (const auto& [slot, handle] : u.touched) {
      // Marking does not depend on the operation being current, since the snapshot has changed
      // either way; just the view refresh further down does.
      edited.mark_changed(handle, now);
      touched_open = touched_open || is_open(context, handle);
    }
  // After a job error the updates may not name all that changed, so the snapshots open at the
  // start are all marked and the views refreshed.
  if (result && !*result) {
    for (const auto& [slot, handle] : progress->open_at_start) edited.mark_changed(handle, now);
    touched_open = true;
  }
  if (result) {
    CurrentFileOperation* cur = context.state.get<CurrentFileOperation>();
    // A newer operation may have taken the slot; its record must not be removed by the end of an
    // older one.
    if (cur && cur->progress == progress) context.state.remove<CurrentFileOperation>();
  }
  if (!current) return;
  if (touched_open) {
    ++context.snapshot_generation;
    ++context.data_revision;
    reset_view_caches(context);
    context.views_changed = true;
    context.repaint->request_repaint();
  }
  if (result) {
    const ExtractionState* extraction = context.state.get<ExtractionState>();
    // An extraction still running takes the marker over; resetting it regardless would hide that
    // work.
    context.file_operation_marker =
        extraction && !extraction->running.empty() ? extract_file_operation : no_file_operation;
  }
}

// Lists the paths the job will touch, for the gate. Trash and move write their sources, a copy
// just reads them. Copying /a/x to /b claims a read of /a/x and a write of /b/x.
FilesystemJobRequest file_operation_request(const FileOperationInput& input) {
  FilesystemJobRequest request;
  if (const auto* trash = std::get_if<TrashInput>(&input)) {
    for (const TrashItem& item : trash->items) request.claims.push_back({FilesystemAccess::Write, item.path});
    return request;
  }
  const auto& transfer = std::get<TransferInput>(input);
  const FilesystemAccess source_access = transfer.move ? FilesystemAccess::Write : FilesystemAccess::Read;
  for (const RequestedSource& s : transfer.sources) {
    request.claims.push_back({source_access, s.source});
    if (auto name = final_name(s.selection_root))
      request.claims.push_back({FilesystemAccess::Write, transfer.destination + "/" + *name});
  }
  return request;
}

// Shows the card at once but leaves the work parked in the state; file_operation_close_guard takes
// it out and starts it when no scan stands in the way.
void queue_file_operation(RenderContext& context, FileOperationInput input, std::shared_ptr<TrashFacility> trash) {
  FileOperationKind kind = FileOperationKind::Trash;
  uint64_t count = 0;
  if (const auto* t = std::get_if<TrashInput>(&input)) count = t->items.size();
  if (const auto* t = std::get_if<TransferInput>(&input)) {
    kind = t->move ? FileOperationKind::Move : FileOperationKind::Copy;
    count = t->sources.size();
  }
  std::shared_ptr<FileOperationProgress> progress = start_file_operation_task(context, kind, count);
  if (progress->task) {
    uint64_t omitted = 0;
    std::string paths = joined_context(input, omitted);
    const auto* transfer = std::get_if<TransferInput>(&input);
    progress->task->update_running([&](TaskRecord& r) {
      // A copy or move names its destination after the sources.
      if (transfer)
        r.label = std::move(paths) + " \u2192 " + transfer->destination;
      else
        r.detail_text = std::move(paths);
      r.context_count = omitted;
    });
    if (context.session.scan_running()) progress->task->set_status("task-waiting-refresh");
  }
  // Built before the input is moved into the closure below.
  FilesystemJobRequest request = file_operation_request(input);
  context.state.insert(PendingFileOperation{
      [request = std::move(request), input = std::move(input), progress, trash = std::move(trash)](
          RenderContext& ctx, MonotonicTime now) mutable {
        // The captures are moved out, so this can run just once; the close guard removes the
        // pending entry from the state before calling it.
        start_operation(ctx, now, std::move(request), std::move(input), std::move(progress), std::move(trash));
      }});
  context.repaint->request_repaint();
}

// Answers a window close and starts pending work. A close during an operation is refused, the
// operation cancelled and the close remembered. Once neither operation nor extraction remains, a
// later call without a request answers close, one time.
WindowCloseAnswer file_operation_close_guard(RenderContext& context, bool close_requested, MonotonicTime now) {
  const CurrentFileOperation* cur = context.state.get<CurrentFileOperation>();
  const bool operation = cur && cur->progress && context.file_operation_marker != no_file_operation &&
                         context.file_operation_marker == static_cast<uint8_t>(cur->progress->kind);
  const ExtractionState* extraction = context.state.get<ExtractionState>();
  const bool extracting = extraction && !extraction->running.empty();
  // Read before this call may set the flag itself: it tells of a cancel made earlier, such as from
  // the card.
  const bool cancel_before = operation && cur->progress->cancel.load();
  bool& deferred = context.state.get_or_create<CloseDeferred>().value;

  WindowCloseAnswer answer = WindowCloseAnswer::none;
  if (!close_requested) {
    if (!operation && !extracting && deferred) {
      deferred = false;
      answer = WindowCloseAnswer::close;
    }
  } else if (operation || extracting) {
    // The file operation is told to stop; a running extraction is not cancelled here, the close
    // simply waits for it.
    if (operation) cur->progress->cancel = true;
    deferred = true;
    answer = WindowCloseAnswer::cancel_close;
  }

  // A cancelled or close-deferred operation need not wait for the scan, because start_operation
  // ends it at once on its cancel flag. Without this the close would hang on the scan.
  if (cancel_before || deferred || !context.session.scan_running()) {
    if (auto pending = context.state.remove<PendingFileOperation>(); pending && pending->start)
      pending->start(context, now);
  } else if (context.state.get<PendingFileOperation>()) {
    // Nothing else here notices the scan's end, so another frame is requested to look again.
    context.repaint->request_repaint_after(kPendingPoll);
  }
  return answer;
}

}  // namespace qv
