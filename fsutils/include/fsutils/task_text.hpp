#pragma once
// Where background work appends lines to a task's log, and the limit of a
// single log message. The task manager implements TaskLogTarget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using TaskId = uint64_t;

class TaskLogTarget {
 public:
  virtual ~TaskLogTarget() = default;
  // Appends a line to the task. `path_length`: bytes at the start of the
  // text that are a path (shown apart). `issue`: counts as an issue of the
  // task and becomes its last issue. Unknown task ids are ignored.
  virtual void log(TaskId task, std::string text, std::optional<size_t> path_length, bool issue) = 0;
};

// Longest task log message in bytes; longer ones are cut.
inline constexpr size_t kTaskTextLimit = 4096;

// The text cut to at most 4096 bytes on a character boundary, with "…"
// appended when it was cut.
std::string truncate_task_text(std::string text);

}  // namespace qv
