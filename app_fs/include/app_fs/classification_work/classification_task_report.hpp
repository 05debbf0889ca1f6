#pragma once
// What the classification job bodies tell their task: progress, status,
// log lines and the end. The application's implementation writes the task
// manager's record (TaskRecordReport); qvtool writes the lines to standard
// error; tests record the calls.
//
// Called from the job's worker thread. Every call acts on the running
// task; once the task has ended, calls change nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/tasks/task_manager.hpp"
#include "app_fs/tasks/task_record.hpp"

namespace qv {

class ClassificationTaskReport {
 public:
  virtual ~ClassificationTaskReport() = default;
  // Adds `delta` (which may be negative) to the progress total, when the
  // task has a total.
  virtual void add_to_total(int64_t delta) = 0;
  virtual void set_total(uint64_t total) = 0;
  virtual void set_done(uint64_t done) = 0;
  // Sets the status (a static message id), or clears it; writes no log line.
  virtual void set_status(std::optional<std::string_view> key) = 0;
  // Appends a line (already cut to the task text limit); an issue line
  // counts as an issue of the task.
  virtual void log(std::string text, bool issue) = 0;
  virtual void finish(TaskOutcome outcome) = 0;
};

// The report as the task manager's running record of one task.
class TaskRecordReport final : public ClassificationTaskReport {
 public:
  explicit TaskRecordReport(TaskHandle task) : task_(std::move(task)) {}

  void add_to_total(int64_t delta) override;
  void set_total(uint64_t total) override;
  void set_done(uint64_t done) override;
  void set_status(std::optional<std::string_view> key) override;
  void log(std::string text, bool issue) override { task_.log(std::move(text), issue); }
  void finish(TaskOutcome outcome) override { task_.finish(outcome); }

 private:
  TaskHandle task_;
};

}  // namespace qv
