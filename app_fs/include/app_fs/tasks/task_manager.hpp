#pragma once
// The list of background tasks behind the tasks panel.
//
// TaskManager is a handle: copies share one mutex-guarded list, so starters
// keep one, hand copies (inside TaskHandles) to their workers and the
// completions use them again on the interface thread. Every operation holds
// the mutex for its whole duration and takes no other lock inside it, except
// that progress callbacks run under it (and may only try snapshot locks).
// Operations that name a task by id do nothing for an unknown id; those
// said to touch only a running task do nothing for a finished one. Nothing
// reports an error to its caller.
//
// Bounds: at most 100 finished tasks are kept (the one that ended first
// goes), and the log text of all tasks together stays near 8 MiB: once the
// running total (text bytes + 80 per line) passes 8 MiB it is recounted,
// and when the recount is above 7 MiB the oldest lines of all tasks are
// dropped until it is at most 7 MiB. Each dropped line counts in its task's
// omitted_count. Every operation except start_task, restart_task and
// for_each_callback ends with that pruning.
//
// Thread-safe; any thread may call anything.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/tasks/task_record.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/task_text.hpp"

namespace qv {

class SnapshotHandle;
class TaskHandle;

// Where the task manager reads the time; tests pass a fake one.
struct TaskClock {
  std::function<WallTime()> wall;
  std::function<MonotonicTime()> monotonic;
  // The system's wall clock and monotonic clock.
  static TaskClock system();
};

class TaskManager final : public TaskLogTarget {
 public:
  // At most this many finished tasks are kept.
  static constexpr size_t kFinishedLimit = 100;
  // Log bytes above which the total is recounted, and the level trimming
  // goes down to.
  static constexpr uint64_t kLogLimit = 8ull << 20;
  static constexpr uint64_t kLogTrimTarget = 7ull << 20;
  // Added to a line's text length in the log accounting.
  static constexpr uint64_t kLineOverhead = 80;

  // A new, empty list on the system clocks.
  TaskManager();
  explicit TaskManager(TaskClock clock);

  // Appends a running task: the given name (a static message id) and label,
  // no status, and one log line with the key "task-started". Does not prune.
  TaskHandle start_task(std::string_view name, std::string label, TaskCancelHandle cancel = {});

  // Any status. An issue counts in issue_count, sets has_issues and becomes
  // last_issue. Callers cut the text with truncate_task_text first.
  void log(TaskId id, std::string text, std::optional<size_t> prefix_len, bool issue) override;
  // Running only: sets the status key and logs it as a key line.
  void set_status(TaskId id, std::string_view key);
  // Running only: clears the status key (nothing is logged).
  void clear_status(TaskId id);
  // Running only: ends the task with the outcome, its key line logged;
  // issues and failed set has_issues. Runs the progress callback one last
  // time and releases it, the cancel handle and the control; clears paused.
  void finish_task(TaskId id, TaskOutcome outcome);
  // Any status: a finished task runs again (start times now, end, outcome,
  // flags, status, final status and progress reset, a "task-started" line;
  // log, issue figures, name and label kept); then, running or not, the
  // cancel handle is replaced. Does not prune.
  void restart_task(TaskId id, TaskCancelHandle cancel);
  // Running only: replaces the pause-and-cancel control.
  void set_task_handle(TaskId id, std::shared_ptr<TaskControl> control);
  // Runs `edit` on the running task with that id under the lock, then
  // prunes. False (and `edit` not called) when no running task has the id.
  bool update_running(TaskId id, const std::function<void(TaskRecord&)>& edit);
  // Calls every task's progress callback, in list order. Does not prune.
  // The tasks panel calls it every frame.
  void for_each_callback();
  // Removes every finished task.
  void clear_finished();
  // The task's log was shown: has_issues is cleared (any status).
  void mark_log_viewed(TaskId id);

  // The list under the lock, for the tasks panel and tests. Keep it short:
  // every worker that reports waits meanwhile.
  class Lock {
   public:
    std::deque<TaskRecord>& tasks();
    // The record with the id, or null.
    TaskRecord* find(TaskId id);

   private:
    friend class TaskManager;
    explicit Lock(struct TaskList* state);
    std::unique_lock<std::mutex> lock_;
    struct TaskList* state_;
  };
  Lock lock() const;

  bool same_as(const TaskManager& other) const { return state_ == other.state_; }

 private:
  friend class TaskHandle;
  std::shared_ptr<struct TaskList> state_;
};

// A task of a TaskManager, as starters, workers and completions keep it.
class TaskHandle {
 public:
  TaskHandle(TaskManager manager, TaskId id) : manager_(std::move(manager)), id_(id) {}

  TaskManager& manager() { return manager_; }
  const TaskManager& manager() const { return manager_; }
  TaskId id() const { return id_; }

  void log(std::string text, bool issue) { manager_.log(id_, std::move(text), std::nullopt, issue); }
  void set_status(std::string_view key) { manager_.set_status(id_, key); }
  void clear_status() { manager_.clear_status(id_); }
  void finish(TaskOutcome outcome) { manager_.finish_task(id_, outcome); }
  bool update_running(const std::function<void(TaskRecord&)>& edit) { return manager_.update_running(id_, edit); }

  // Running only: item_count = done = a + b, total = total.
  void update_progress(uint64_t a, uint64_t b, std::optional<uint64_t> total);
  // Reads the snapshot's node count under its read lock (waiting, before
  // the task list is locked), then chains onto the running task's progress
  // callback one that, whenever it runs and the snapshot's read lock can be
  // had without waiting, sets item_count to the node count and rate to the
  // nodes added since per whole second (absent before one whole second).
  void attach_snapshot(const SnapshotHandle& snapshot);
  // The same with the node count the caller read (it holds the read lock:
  // the lock prefers writers, so taking it again could wait forever).
  void attach_snapshot(const SnapshotHandle& snapshot, uint64_t node_count_now);
  // Running only: publishes a copy of the content work's counters.
  void set_live_source(const ContentTaskCoverage& coverage);

 private:
  TaskManager manager_;
  TaskId id_;
};

// The task-log sink of a task (fsutils/task_log.hpp): a line with a path
// becomes "path: message" with the path as prefix (the path with invalid
// UTF-8 replaced; no prefix when cutting the text to 4096 bytes cut into
// it); levels 0 and 1 are issues. Install it on the job's thread with
// TaskLogSinkScope.
TaskLogSinkPtr make_task_log_sink(TaskHandle task);

}  // namespace qv
