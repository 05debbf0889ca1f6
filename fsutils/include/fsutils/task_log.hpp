#pragma once
// The per-thread task log. A job thread installs the sink of its task; every
// line emitted on that thread then goes to that task's log. A thread without
// a sink writes its lines to standard error.
//
// Levels: smaller is more severe. 0 and 1 are failures (the task manager
// counts them as issues), 2 progress and summaries, 3 warnings that do not
// fail the task, 4 detail lines.

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Thread-safe callable: (level, optional context, owned message text).
using TaskLogSink = std::function<void(uint8_t level, std::optional<std::string_view> context, std::string text)>;
using TaskLogSinkPtr = std::shared_ptr<const TaskLogSink>;

namespace task_log_level {
inline constexpr uint8_t failure = 0;
inline constexpr uint8_t issue = 1;
inline constexpr uint8_t info = 2;
inline constexpr uint8_t warning = 3;
inline constexpr uint8_t detail = 4;
}  // namespace task_log_level

// Puts `sink` (or none) into the calling thread's slot and returns what was there.
TaskLogSinkPtr install_task_log_sink(TaskLogSinkPtr sink);
// The calling thread's current sink, to hand to threads a job starts.
TaskLogSinkPtr current_task_log_sink();

// Hands an already formatted line to the thread's sink, or writes
// "context: text\n" (or "text\n") to standard error in one write.
void emit_task_log_text(uint8_t level, std::optional<std::string_view> context, std::string text);

// A message without arguments is copied unchanged, without formatting.
inline void emit_task_log(uint8_t level, std::optional<std::string_view> context, std::string_view text) {
  emit_task_log_text(level, context, std::string(text));
}

template <class... A>
  requires(sizeof...(A) > 0)
void emit_task_log(uint8_t level, std::optional<std::string_view> context, fmt::format_string<A...> f,
                   A&&... args) {
  emit_task_log_text(level, context, fmt::format(f, std::forward<A>(args)...));
}

// Installs a sink for the lifetime of the scope and puts the previous one back.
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
