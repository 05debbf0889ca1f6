#pragma once
// One background task as the tasks panel shows it: its title and label,
// status, log, progress figures and outcome. Records live in the
// TaskManager (task_manager.hpp) and are read and written only under its
// lock; workers, starters and completions address them by id.
//
// Names other texts use for these fields: attention = has_issues,
// processed = item_count, succeeded = done, total_items = total,
// item_rate = rate, status = status_key, note = result_key,
// subject = detail_text, refresh = progress_callback,
// stop_requested = cancelling, detail = live_source.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app_fs/content_work/content_task_coverage.hpp"
#include "fsutils/task_text.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

class TaskControl;

using WallTime = std::chrono::system_clock::time_point;
using MonotonicTime = std::chrono::steady_clock::time_point;

// How a task ended. Stored nowhere, but the numbers are the ones other
// parts of the program pass around.
enum class TaskOutcome : uint8_t { completed = 0, issues = 1, failed = 2, cancelled = 3, running = 255 };

// The message id of an outcome ("task-completed" …); empty for running.
std::string_view task_outcome_key(TaskOutcome outcome);

struct TaskLogEntry {
  // When present, the first `prefix_len` bytes of `text` are a path,
  // followed by ": ".
  std::optional<uint32_t> prefix_len;
  std::string text;  // at most 4096 bytes; empty for key lines
  WallTime at;
  // A static message id ("task-started", a status key, an outcome key);
  // empty for text lines.
  std::string_view key;
  bool issue = false;
};

// Byte and file counts of a copy or move, written by the file operations.
struct CopyProgress {
  std::optional<uint64_t> files_total;
  std::optional<uint64_t> bytes_total;
  std::optional<uint64_t> speed;  // bytes per second
  uint64_t files_done = 0;
};

// Progress of a live-tracking refresh: updates waiting, or being applied.
struct LiveProgressPending {
  uint64_t count = 0;
};
struct LiveProgressProcessing {
  uint64_t count = 0;
  std::optional<uint64_t> folders_left;
};
using LiveProgress = std::variant<LiveProgressPending, LiveProgressProcessing>;

struct TaskRecord;
// Runs under the TaskManager's lock with the record to update; must not
// call the TaskManager and must not wait for another lock.
using TaskProgressCallback = UniqueFunction<void(TaskRecord&)>;
// The card's cancel action.
using TaskCancelHandle = std::function<void()>;

struct TaskRecord {
  TaskId id = 0;
  std::string_view name;  // static message id of the title ("task-scan" …)
  std::string label;
  std::optional<std::string_view> status_key;  // static message id
  std::deque<TaskLogEntry> log;                // oldest first
  WallTime started_at;
  MonotonicTime started_instant;
  std::optional<WallTime> ended_at;
  std::optional<std::chrono::nanoseconds> duration;
  TaskOutcome outcome = TaskOutcome::running;

  bool has_issues = false;  // unread issues: cleared when the log is viewed
  uint64_t issue_count = 0;
  std::optional<std::string> last_issue;
  uint64_t omitted_count = 0;  // log lines dropped by the log limit

  TaskCancelHandle cancel_handle;        // empty: the card offers no cancel
  std::shared_ptr<TaskControl> control;  // pause and cancel of content work
  bool cancel_requested = false;
  bool cancelling = false;  // mirror of the job's own cancel flag
  bool paused = false;
  bool detached = false;  // the result did not replace the current state

  std::optional<std::string> detail_text;
  std::optional<std::string_view> result_key;    // static message id
  std::optional<std::string_view> final_status;  // static message id, set by file operations
  uint64_t context_count = 0;                    // source paths the label leaves out

  TaskProgressCallback progress_callback;

  // Progress, reset by a restart.
  std::optional<uint64_t> done;
  std::optional<uint64_t> total;
  std::optional<uint64_t> rate;  // items per second
  std::optional<uint32_t> percent;
  uint64_t item_count = 0;
  uint64_t bytes_done = 0;
  std::optional<CopyProgress> copy_progress;
  std::optional<LiveProgress> live_progress;
  std::shared_ptr<const ContentTaskCoverage> live_source;

  bool running() const { return outcome == TaskOutcome::running; }
};

}  // namespace qv
