#pragma once
// The worker-side batcher of a file operation's progress: messages and
// touched snapshots wait here and leave as one ProgressUpdate at most every
// 150 ms, or at once when 64 messages wait or the caller forces it.
//
// One per job, used on the job's worker thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_fs/file_operations/file_operation_progress.hpp"
#include "fssnap/snapshot_update_target.hpp"

namespace qv {

// A message as a task log line: names in it shown as text (invalid UTF-8
// and line breaks as U+FFFD, so that one message stays one line), cut at
// the task text limit.
std::string task_line(std::string_view message);

class ProgressBuffer {
 public:
  static constexpr std::chrono::milliseconds kInterval{150};
  static constexpr size_t kMessageLimit = 64;
  using Clock = std::function<MonotonicTime()>;

  // A buffer whose first unforced flush with something pending goes out at
  // once. The clock defaults to the monotonic clock.
  explicit ProgressBuffer(ProgressSink sink, Clock clock = nullptr);
  ProgressBuffer(const ProgressBuffer&) = delete;
  ProgressBuffer& operator=(const ProgressBuffer&) = delete;

  void add_message(std::string message);
  // Records a changed snapshot; a later record of the same slot replaces it.
  void record_touched(uint16_t slot, const SnapshotHandle& snapshot);
  // Takes the messages and changed snapshots a snapshot update left in
  // `report`, leaving it empty.
  void take(SnapshotUpdateReport& report);

  // Unforced: sends when 150 ms passed since the last send (a clock that
  // went backwards counts as not yet) or 64 messages wait. Forced: sends
  // whenever something waits. Nothing waiting sends nothing and leaves the
  // time of the last send alone. Messages leave as task lines (task_line).
  void flush(bool force);

  size_t pending_messages() const { return messages_.size(); }

 private:
  MonotonicTime now() const;

  ProgressSink sink_;
  Clock clock_;
  MonotonicTime last_flush_;
  std::vector<std::string> messages_;
  std::map<uint16_t, SnapshotHandle> touched_;
};

}  // namespace qv
