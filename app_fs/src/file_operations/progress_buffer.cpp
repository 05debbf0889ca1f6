/*
 * Gathers a job's messages and touched snapshots and hands them to the sink in batches. Adding
 * just stores; flush decides whether a batch is due by time, by message count or by force.
 */
#include "app_fs/file_operations/progress_buffer.hpp"

#include "fsutils/task_text.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

std::string task_line(std::string_view message) { return truncate_task_text(unicode::to_single_line(message)); }

ProgressBuffer::ProgressBuffer(ProgressSink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {
  // Set one interval back so that the first unforced flush is already due.
  last_flush_ = now() - kInterval;
}

MonotonicTime ProgressBuffer::now() const { return clock_ ? clock_() : std::chrono::steady_clock::now(); }

void ProgressBuffer::add_message(std::string message) { messages_.push_back(std::move(message)); }

void ProgressBuffer::record_touched(uint16_t slot, const SnapshotHandle& snapshot) {
  // Keyed by slot: a snapshot touched ten times between flushes is sent once, with the latest
  // handle.
  touched_.insert_or_assign(slot, snapshot);
}

// Empties the report, so the caller can fill it again.
void ProgressBuffer::take(SnapshotUpdateReport& report) {
  for (std::string& m : report.messages) messages_.push_back(std::move(m));
  for (auto& [slot, handle] : report.changed) touched_.insert_or_assign(slot, std::move(handle));
  report.messages.clear();
  report.changed.clear();
}

void ProgressBuffer::flush(bool force) {
  if (!force) {
    const MonotonicTime t = now();
    const bool due = t >= last_flush_ && t - last_flush_ >= kInterval;
    if (!due && messages_.size() < kMessageLimit) return;
  }
  // Leaves last_flush_ alone, so an entry added after a quiet spell is not delayed.
  if (touched_.empty() && messages_.empty()) return;
  ProgressUpdate update;
  update.touched.reserve(touched_.size());
  for (auto& [slot, handle] : touched_) update.touched.emplace_back(slot, std::move(handle));
  touched_.clear();
  update.messages.reserve(messages_.size());
  for (const std::string& m : messages_) update.messages.push_back(task_line(m));
  messages_.clear();
  if (sink_) sink_(std::move(update));
  last_flush_ = now();
}

}  // namespace qv
