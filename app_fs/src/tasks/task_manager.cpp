/*
 * Records tasks with their state, log and progress in one shared list behind a mutex. Methods take
 * the lock, look the task up by id and usually prune old tasks and log lines afterwards; an
 * unknown id is ignored. Status changes, edits and finishing act only on running tasks, while log
 * lines, restarts and the viewed mark also reach finished ones. Edits and progress callbacks run
 * with the mutex held, so they must not call back into the manager, which would lock it again.
 */
#include "app_fs/tasks/task_manager.hpp"

#include <algorithm>
#include <queue>
#include <utility>
#include <vector>

#include "fstree/snapshot_handle.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

struct TaskList {
  explicit TaskList(TaskClock c) : clock(std::move(c)) {}
  std::mutex mutex;
  std::deque<TaskRecord> tasks;
  // Ids only count up, so a handle to a removed task finds nothing instead of a newer task.
  TaskId next_id = 0;
  // A running estimate: key lines are not added and the lines of erased tasks are not subtracted
  // until prune_log() recounts.
  uint64_t log_bytes = 0;
  TaskClock clock;
};

std::string_view task_outcome_key(TaskOutcome outcome) {
  switch (outcome) {
    case TaskOutcome::completed:
      return "task-completed";
    case TaskOutcome::issues:
      return "task-issues";
    case TaskOutcome::failed:
      return "task-failed";
    case TaskOutcome::cancelled:
      return "task-cancelled";
    case TaskOutcome::running:
      break;
  }
  // A running task has no outcome text, so its key is empty.
  return {};
}

TaskClock TaskClock::system() {
  return {[] { return std::chrono::system_clock::now(); }, [] { return std::chrono::steady_clock::now(); }};
}

namespace {

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The pointer holds only while the mutex is held, since pruning may erase the record.
TaskRecord* find_task(TaskList& list, TaskId id) {
  for (TaskRecord& t : list.tasks)
    if (t.id == id) return &t;
  return nullptr;
}

TaskRecord* find_running(TaskList& list, TaskId id) {
  TaskRecord* t = find_task(list, id);
  return t && t->running() ? t : nullptr;
}

void append_key_line(TaskRecord& task, std::string_view key, WallTime now) {
  task.log.push_back(TaskLogEntry{std::nullopt, {}, now, key, false});
}

uint64_t line_bytes(const TaskLogEntry& e) { return e.text.size() + TaskManager::kLineOverhead; }

// Keeps the log near 8 MiB (see the header). A new line changes no task's
// state, so log() calls this alone and skips the walk over the task list.
void prune_log(TaskList& list, uint64_t added) {
  list.log_bytes += added;
  // The usual way out, which costs one addition and one comparison. The full recount below happens
  // only once the estimate passes the limit.
  if (list.log_bytes <= TaskManager::kLogLimit) return;
  uint64_t sum = 0;
  for (const TaskRecord& t : list.tasks)
    for (const TaskLogEntry& e : t.log) sum += line_bytes(e);
  list.log_bytes = sum;
  if (sum <= TaskManager::kLogTrimTarget) return;

  // Oldest front line first; on equal times the task nearer the front.
  using Front = std::pair<WallTime, size_t>;
  std::priority_queue<Front, std::vector<Front>, std::greater<>> fronts;
  // The queue holds one entry per task with a log, its front line. After a line is removed, the
  // next line of the same task takes its place, so the oldest front line can be found without
  // walking the logs again. The stored indexes stay valid because no task is erased here.
  for (size_t i = 0; i < list.tasks.size(); ++i)
    if (!list.tasks[i].log.empty()) fronts.emplace(list.tasks[i].log.front().at, i);
  while (sum > TaskManager::kLogTrimTarget && !fronts.empty()) {
    size_t i = fronts.top().second;
    fronts.pop();
    TaskRecord& t = list.tasks[i];
    sum -= line_bytes(t.log.front());
    t.log.pop_front();
    // Keeps count of the lines that were dropped from this task's log.
    ++t.omitted_count;
    if (!t.log.empty()) fronts.emplace(t.log.front().at, i);
  }
  list.log_bytes = sum;
}

// Keeps the newest 100 finished tasks and the log near 8 MiB (see the header).
void prune(TaskList& list, uint64_t added) {
  size_t finished = 0;
  for (const TaskRecord& t : list.tasks) finished += !t.running();
  // Each round removes the task that ended first; on equal times the one nearer the front goes.
  // Reading ended_at relies on finish_task() having set it together with the outcome. Running
  // tasks are not counted or removed.
  while (finished > TaskManager::kFinishedLimit) {
    auto oldest = list.tasks.end();
    for (auto it = list.tasks.begin(); it != list.tasks.end(); ++it)
      if (!it->running() && (oldest == list.tasks.end() || *it->ended_at < *oldest->ended_at)) oldest = it;
    list.tasks.erase(oldest);
    --finished;
  }
  prune_log(list, added);
}

}  // namespace

TaskManager::TaskManager() : TaskManager(TaskClock::system()) {}

TaskManager::TaskManager(TaskClock clock) : state_(std::make_shared<TaskList>(std::move(clock))) {}

// Holds the mutex for the lifetime of the Lock object, so references from tasks() and pointers
// from find() must not be kept beyond it.
TaskManager::Lock::Lock(TaskList* state) : lock_(state->mutex), state_(state) {}

std::deque<TaskRecord>& TaskManager::Lock::tasks() { return state_->tasks; }

TaskRecord* TaskManager::Lock::find(TaskId id) { return find_task(*state_, id); }

TaskManager::Lock TaskManager::lock() const { return Lock(state_.get()); }

TaskHandle TaskManager::start_task(std::string_view name, std::string label, TaskCancelHandle cancel) {
  std::lock_guard lock(state_->mutex);
  TaskRecord& t = state_->tasks.emplace_back();
  t.id = state_->next_id++;
  t.name = name;
  t.label = std::move(label);
  t.started_at = state_->clock.wall();
  // The wall time is for the record and the log; the duration is measured from this instant, so
  // setting the system clock does not distort it.
  t.started_instant = state_->clock.monotonic();
  t.cancel_handle = std::move(cancel);
  append_key_line(t, "task-started", t.started_at);
  return TaskHandle(*this, t.id);
}

void TaskManager::log(TaskId id, std::string text, std::optional<size_t> prefix_len, bool issue) {
  // Read before waiting for the mutex, so the line carries the time of the call. With several
  // workers, lines may therefore be stored slightly out of time order.
  const WallTime now = state_->clock.wall();
  // Workers log in bursts and the hold is short: a brief spin before
  // sleeping on the mutex keeps concurrent loggers off the futex.
  std::unique_lock lock(state_->mutex, std::defer_lock);
  for (int spin = 0; spin < 128 && !lock.try_lock(); ++spin) cpu_relax();
  if (!lock.owns_lock()) lock.lock();
  // Finished tasks are included, so a line that a worker sends late still reaches the log.
  TaskRecord* t = find_task(*state_, id);
  if (!t) {
    prune(*state_, 0);
    return;
  }
  if (issue) {
    ++t->issue_count;
    t->has_issues = true;
    t->last_issue = text;
  }
  // The size has to be taken before the text is moved into the entry.
  uint64_t added = text.size() + kLineOverhead;
  std::optional<uint32_t> prefix;
  // A prefix longer than the text is dropped, so readers can cut the text at the stored length.
  if (prefix_len && *prefix_len <= text.size()) prefix = static_cast<uint32_t>(*prefix_len);
  t->log.push_back(TaskLogEntry{prefix, std::move(text), now, {}, issue});
  prune_log(*state_, added);
}

void TaskManager::set_status(TaskId id, std::string_view key) {
  std::lock_guard lock(state_->mutex);
  if (TaskRecord* t = find_running(*state_, id)) {
    t->status_key = key;
    // Setting a status leaves a line in the log, while clear_status() leaves none.
    append_key_line(*t, key, state_->clock.wall());
  }
  prune(*state_, 0);
}

void TaskManager::clear_status(TaskId id) {
  update_running(id, [](TaskRecord& t) { t.status_key.reset(); });
}

void TaskManager::finish_task(TaskId id, TaskOutcome outcome) {
  // Released after the lock: they may hold the last reference to a job's state.
  TaskProgressCallback callback;
  TaskCancelHandle cancel;
  std::shared_ptr<TaskControl> control;
  {
    std::lock_guard lock(state_->mutex);
    if (TaskRecord* t = find_running(*state_, id)) {
      WallTime now = state_->clock.wall();
      t->ended_at = now;
      auto elapsed = state_->clock.monotonic() - t->started_instant;
      // A monotonic clock supplied by the caller could step back, so the duration is kept at zero
      // or above.
      t->duration =
          std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed), std::chrono::nanoseconds(0));
      t->outcome = outcome;
      append_key_line(*t, task_outcome_key(outcome), now);
      if (outcome == TaskOutcome::issues || outcome == TaskOutcome::failed) t->has_issues = true;
      // The callback is taken off the record and then called one last time, after the outcome and
      // duration are set. It thus sees the final state, and for_each_callback() will not call it
      // again.
      callback = std::exchange(t->progress_callback, nullptr);
      if (callback) callback(*t);
      cancel = std::exchange(t->cancel_handle, nullptr);
      control = std::move(t->control);
      t->paused = false;
    }
    prune(*state_, 0);
  }
}

void TaskManager::restart_task(TaskId id, TaskCancelHandle cancel) {
  std::lock_guard lock(state_->mutex);
  TaskRecord* t = find_task(*state_, id);
  if (!t) return;
  // Only a finished task is reset, and its log, issue count and last issue carry over from the
  // earlier run. For a task that is still running, just the cancel handle is replaced.
  if (!t->running()) {
    t->started_at = state_->clock.wall();
    t->started_instant = state_->clock.monotonic();
    t->ended_at.reset();
    t->duration.reset();
    t->outcome = TaskOutcome::running;
    t->cancel_requested = t->cancelling = t->paused = false;
    t->done.reset();
    t->total.reset();
    t->rate.reset();
    t->percent.reset();
    t->item_count = 0;
    t->bytes_done = 0;
    t->copy_progress.reset();
    t->live_progress.reset();
    t->status_key.reset();
    t->final_status.reset();
    t->live_source.reset();
    append_key_line(*t, "task-started", t->started_at);
  }
  t->cancel_handle = std::move(cancel);
}

void TaskManager::set_task_handle(TaskId id, std::shared_ptr<TaskControl> control) {
  update_running(id, [&](TaskRecord& t) { t.control = std::move(control); });
}

// Returns false, without calling edit, when the task is unknown or already finished.
bool TaskManager::update_running(TaskId id, const std::function<void(TaskRecord&)>& edit) {
  std::lock_guard lock(state_->mutex);
  TaskRecord* t = find_running(*state_, id);
  if (t) edit(*t);
  prune(*state_, 0);
  return t != nullptr;
}

void TaskManager::for_each_callback() {
  std::lock_guard lock(state_->mutex);
  for (TaskRecord& t : state_->tasks)
    if (t.progress_callback) t.progress_callback(t);
}

void TaskManager::clear_finished() {
  std::lock_guard lock(state_->mutex);
  // Running tasks stay in the list, whatever their age.
  std::erase_if(state_->tasks, [](const TaskRecord& t) { return !t.running(); });
  prune(*state_, 0);
}

void TaskManager::mark_log_viewed(TaskId id) {
  std::lock_guard lock(state_->mutex);
  // Clears only the marker; the issue count and the last issue text remain.
  if (TaskRecord* t = find_task(*state_, id)) t->has_issues = false;
  prune(*state_, 0);
}

void TaskHandle::update_progress(uint64_t a, uint64_t b, std::optional<uint64_t> total) {
  update_running([&](TaskRecord& t) {
    t.item_count = a + b;
    t.done = a + b;
    t.total = total;
  });
}

void TaskHandle::attach_snapshot(const SnapshotHandle& snapshot) {
  uint64_t count_at_attach = 0;
  // If the snapshot cannot be read, the baseline stays 0 and all its nodes count as added.
  if (auto guard = snapshot.read()) count_at_attach = (*guard)->node_count();
  attach_snapshot(snapshot, count_at_attach);
}

void TaskHandle::attach_snapshot(const SnapshotHandle& snapshot, uint64_t count_at_attach) {
  // The callback gets its own copy of the clock, so it does not depend on the manager when it
  // runs.
  std::function<MonotonicTime()> clock = manager_.state_->clock.monotonic;
  MonotonicTime attached = clock();
  update_running([&](TaskRecord& t) {
    // The earlier callback is moved into the new one and runs first, so several attachments form a
    // chain. Since each link writes item_count and rate, the snapshot attached last determines
    // what is shown, provided it can be read.
    t.progress_callback = [previous = std::move(t.progress_callback), snapshot, count_at_attach, attached,
                           clock](TaskRecord& record) mutable {
      if (previous) previous(record);
      // Runs with the task mutex held, so it does not wait for a busy snapshot; the values already
      // in the record then stay.
      auto guard = snapshot.try_read();
      if (!guard || !*guard) return;
      uint64_t count = (**guard)->node_count();
      record.item_count = count;
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock() - attached).count();
      // Below one full second there is no rate, which also rules out a division by zero.
      if (seconds < 1) {
        record.rate.reset();
        return;
      }
      // A snapshot that shrank since it was attached counts as 0 added. Otherwise, with 1000 nodes
      // at the start and 6000 after 5 seconds, the rate is 5000 / 5 = 1000 per second.
      uint64_t added = count > count_at_attach ? count - count_at_attach : 0;
      record.rate = added / static_cast<uint64_t>(seconds);
    };
  });
}

void TaskHandle::set_live_source(const ContentTaskCoverage& coverage) {
  // The copy is made before the lock is taken, which keeps the time under the mutex short.
  auto shared = std::make_shared<const ContentTaskCoverage>(coverage);
  update_running([&](TaskRecord& t) { t.live_source = std::move(shared); });
}

TaskLogSinkPtr make_task_log_sink(TaskHandle task) {
  return std::make_shared<const TaskLogSink>(
      [task](uint8_t level, std::optional<std::string_view> path, std::string message) mutable {
        bool issue = task_log_marks_issue(level);
        if (!path) {
          task.manager().log(task.id(), truncate_task_text(std::move(message)), std::nullopt, issue);
          return;
        }
        std::string shown = unicode::to_lossy(*path);
        // Measured after the conversion, which can change the number of bytes.
        size_t path_length = shown.size();
        shown += ": ";
        shown += message;
        std::string text = truncate_task_text(std::move(shown));
        std::optional<size_t> prefix;
        // The prefix is kept only if the separator survived the truncation right after the path.
        // For path "/a/b" and message "denied" the text is "/a/b: denied" and the prefix is 4; if
        // the cut fell inside the path, there is none.
        if (text.size() >= path_length + 2 && text.compare(path_length, 2, ": ") == 0) prefix = path_length;
        task.manager().log(task.id(), std::move(text), prefix, issue);
      });
}

}  // namespace qv
