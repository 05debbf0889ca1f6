#pragma once
// The per-thread task log. Every thread has a slot that holds no sink or one
// shared sink; a job thread puts the sink of its task there when it starts,
// and every line emitted on that thread then goes to that task's log. A
// thread without a sink writes its lines to standard error.
//
// Levels: smaller is more severe. 0 and 1 are failures (the task manager's
// sink counts every line below 2 as an issue of its task), 2 progress and
// summaries, 3 warnings that do not fail the task, 4 detail lines.
//
// The slot is touched only by its own thread; sinks are shared between the
// threads of a job and must be safe to call from several threads at once.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// (level, optional context such as "[scanner]", owned message text).
// Must be thread-safe; it may itself emit lines or install another sink.
using TaskLogSink = std::function<void(uint8_t level, std::optional<std::string_view> context, std::string text)>;
// The shared handle kept in a thread's slot and passed to the threads a job starts.
using TaskLogSinkPtr = std::shared_ptr<const TaskLogSink>;

namespace task_log_level {
inline constexpr uint8_t failure = 0;
inline constexpr uint8_t issue = 1;
inline constexpr uint8_t info = 2;
inline constexpr uint8_t warning = 3;
inline constexpr uint8_t detail = 4;
}  // namespace task_log_level

// Whether a line of this level marks an issue of its task.
constexpr bool task_log_marks_issue(uint8_t level) { return level < task_log_level::info; }

// Puts `sink` (or none) into the calling thread's slot and returns what was
// there before. The returned sink stays alive only as long as the caller
// keeps it; TaskLogSinkScope puts it back when the scope ends.
TaskLogSinkPtr install_task_log_sink(TaskLogSinkPtr sink);
// A second handle to the calling thread's sink (none when empty), for the
// threads a job starts: each installs it first so all lines reach one task.
TaskLogSinkPtr current_task_log_sink();

namespace detail {
// Whether a line of this task-log level goes to standard error when no
// sink is installed (the log configuration decides; see log.hpp).
bool shown_without_sink(uint8_t level);
// Writes one already terminated line to standard error in a single write,
// under the process-wide standard-error lock.
void write_task_log_line(std::string_view line);
void write_task_log_line(std::optional<std::string_view> context, std::string_view text);
}  // namespace detail

// Emits a line on the calling thread: with a sink, the sink gets the level,
// the context and the text; without one, standard error gets "context: text"
// (or "text") and a line break, without the level, when the log
// configuration shows lines of that level (QUORVAN_LOG=error keeps only
// failures). Never fails.
// A message without arguments is copied unchanged, without formatting.
inline void emit_task_log(uint8_t level, std::optional<std::string_view> context, std::string_view text) {
  // The local handle keeps the sink alive even if the call swaps the slot.
  if (TaskLogSinkPtr sink = current_task_log_sink()) {
    (*sink)(level, context, std::string(text));
    return;
  }
  if (detail::shown_without_sink(level)) detail::write_task_log_line(context, text);
}

template <class... A>
  requires(sizeof...(A) > 0)
void emit_task_log(uint8_t level, std::optional<std::string_view> context, fmt::format_string<A...> f,
                   A&&... args) {
  if (TaskLogSinkPtr sink = current_task_log_sink()) {
    (*sink)(level, context, fmt::format(f, std::forward<A>(args)...));
    return;
  }
  if (!detail::shown_without_sink(level)) return;
  // Formatted straight into a stack buffer: short lines cost no allocation.
  fmt::memory_buffer line;
  if (context) {
    line.append(*context);
    line.append(std::string_view(": "));
  }
  fmt::format_to(std::back_inserter(line), f, std::forward<A>(args)...);
  line.push_back('\n');
  detail::write_task_log_line(std::string_view(line.data(), line.size()));
}

// Installs a sink for the lifetime of the scope and then puts the previous
// one back, dropping the one installed in between.
class TaskLogSinkScope {
 public:
  explicit TaskLogSinkScope(TaskLogSinkPtr sink) : previous_(install_task_log_sink(std::move(sink))) {}
  ~TaskLogSinkScope() { install_task_log_sink(std::move(previous_)); }
  TaskLogSinkScope(const TaskLogSinkScope&) = delete;
  TaskLogSinkScope& operator=(const TaskLogSinkScope&) = delete;

 private:
  TaskLogSinkPtr previous_;
};

}  // namespace qv
