#pragma once
// Where an integrity job's progress, log lines and outcome go. The window
// connects it to the job's task card; qvtool to standard error. Called
// from the job's thread only, so an implementation needs no lock of its
// own unless it shares its state with other threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class IntegrityJobSink {
 public:
  virtual ~IntegrityJobSink() = default;
  // The task's status message id, or none.
  virtual void status(std::optional<std::string> message_id) { (void)message_id; }
  // Streams handled of the streams to handle.
  virtual void progress(uint64_t done, uint64_t total) { (void)done, (void)total; }
  // One task-log line at a task_log_level.
  virtual void log(uint8_t level, std::string text) { (void)level, (void)text; }
  // The task's outcome message id ("task-completed" …), once, at the end.
  virtual void finish(std::string_view outcome) { (void)outcome; }
};

}  // namespace qv
