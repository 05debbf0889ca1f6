#pragma once
// What the classification job bodies tell their task: progress, status,
// log lines and the end. The application implements it over its task
// manager record (the task's id and the manager's handle); qvtool writes
// the lines to standard error; tests record the calls.
//
// Called from the job's worker thread only, never while the worker holds a
// snapshot lock except for the log lines that say so. Every call acts on
// the running task; once the task has ended, calls change nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// How a task ended (the message ids "task-completed", "task-issues",
// "task-failed", "task-cancelled").
enum class ClassificationTaskEnd : uint8_t { completed, issues, failed, cancelled };

class ClassificationTaskReport {
 public:
  virtual ~ClassificationTaskReport() = default;
  // Adds `delta` (which may be negative) to the progress total, when the
  // task has a total.
  virtual void add_to_total(int64_t delta) = 0;
  virtual void set_total(uint64_t total) = 0;
  virtual void set_done(uint64_t done) = 0;
  // Sets the status message id, or clears it (none); writes no log line.
  virtual void set_status(std::optional<std::string_view> key) = 0;
  // Appends a line (cut to the task text limit); an issue line counts as
  // an issue of the task.
  virtual void log(std::string text, bool issue) = 0;
  virtual void finish(ClassificationTaskEnd end) = 0;
};

}  // namespace qv
