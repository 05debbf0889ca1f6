#pragma once
// The texts and figures the tasks panel shows for a task: the card title,
// the status word, the status row, the progress row, the duration text,
// the summary at the head of a task's log, the text of one log line and
// the copied log. Pure functions of a TaskRecord read under the
// TaskManager's lock (and of `now`, the monotonic clock, for tasks still
// running); every text is looked up through the message catalogue at the
// call. Any thread; the record must not change during a call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/tasks/task_record.hpp"

namespace qv {

// A duration as the cards write it: "0s", or three significant digits of
// the largest fitting unit of ms, s, min and h (the unit is chosen before
// the value is rounded, so 59.9996 s reads "60.0s").
std::string duration_text(uint64_t seconds, uint32_t nanoseconds);
std::string duration_text(std::chrono::nanoseconds elapsed);

// How long the task has run: its duration once finished, else the time
// since its start (zero when the clock reads earlier than the start).
std::chrono::nanoseconds task_elapsed(const TaskRecord& task, MonotonicTime now);

// The card title: the kind word ("Save", "Scan", "Load" or the task's own
// name message), then the subject, or the last component of the label's
// part before " → " ("selected files" when that part holds a line break).
std::string task_card_title(const TaskRecord& task);

// The state word: the outcome's message once finished; while running
// "Cancelling" when a cancel or stop was asked for, else "Running".
std::string task_status_text(const TaskRecord& task);

// How far a running task got, 0 … 1, when its figures tell: the percent
// (capped at 100), else processed / total; for copies bytes / bytes total,
// else files done / files total. None otherwise.
std::optional<float> task_progress_fraction(const TaskRecord& task);

// The colour a text of the cards takes.
enum class TaskTextTone : uint8_t { weak = 0, warning = 1, error = 2, normal = 3 };

// The last row of a card, left to right.
struct TaskStatusRow {
  bool spinner = false;  // while running
  std::string status;
  TaskTextTone status_tone = TaskTextTone::weak;
  std::optional<std::string> percent;  // running tasks with a known fraction ("42%")
  std::optional<std::string> results;  // "{done} succeeded, {failed} failed" (weak)
  std::optional<std::string> issues;   // "Issues: {count}" (warning)
  // The time text at the right end (with the remaining time of a copy);
  // none once a final status is shown.
  std::optional<std::string> time;
  bool operator==(const TaskStatusRow&) const = default;
};
TaskStatusRow task_status_row(const TaskRecord& task, MonotonicTime now);

// The progress row of a card: a caption and a value (empty when there is
// none). At most one: the live row, the copy row or the items row.
struct CaptionValue {
  std::string caption;
  std::string value;
  bool operator==(const CaptionValue&) const = default;
};
std::optional<CaptionValue> task_progress_row(const TaskRecord& task, bool decimal_sizes, MonotonicTime now);

// Whether a caption and a value of these widths share one row.
inline bool caption_value_fits(float caption_width, float value_width, float available) {
  return caption_width + value_width + 12.0f <= available;
}

// The plain-text summary at the head of the log window and of the copied
// log, every line ended by a line feed.
std::string task_summary_text(const TaskRecord& task, MonotonicTime now);

// A wall-clock time in UTC: "2026-01-31 17:05:09 UTC".
std::string utc_time_text(WallTime time);
// A wall-clock time's time of day in UTC: "17:05:09".
std::string utc_clock_text(WallTime time);

// The text of a log line: its key's message, else its stored text.
std::string log_entry_text(const TaskLogEntry& entry);

// Whether the log window and the copied log show the entry: the live
// tracking task leaves out its start, completed and issues lines.
bool keep_log_entry(const TaskRecord& task, const TaskLogEntry& entry);

// A log line split into the path it begins with and the rest. The path is
// used only for an entry without a key whose recorded length ends on a
// character boundary inside the text and is followed by ": "; otherwise
// the whole text is the rest.
struct LogLineParts {
  std::optional<std::string_view> path;
  std::string_view rest;
};
LogLineParts split_log_line(const TaskLogEntry& entry, std::string_view text);

// The copied log: the summary, a line feed, then one line per kept entry
// ("<utc time>  <text>"), joined by line feeds.
std::string copied_task_log(const TaskRecord& task, MonotonicTime now);

}  // namespace qv
