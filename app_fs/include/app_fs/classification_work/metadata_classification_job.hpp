#pragma once
// Starting and finishing the metadata classification on the interface
// thread.
//
// start_metadata_classification decides which open snapshots need a pass
// now: those whose index is missing or whose behaviour flags are not yet
// applied at once, those whose index is merely out of date at most once a
// second after the last run ended. It does nothing while a scan started
// from the interface or a content identification runs, while a run is
// under way, after a cancelled run (until an explicit start) or when no
// snapshot needs work, so the per-frame hook may call it every frame; it
// never waits for a snapshot lock (one non-blocking attempt per snapshot).
// When it finds work it reuses (restarts) the task card of the same set of
// snapshots or starts a new one, starts the worker
// (metadata_classification_pass) on the JobQueue and queues the UI job
// that watches it.
//
// Explicit starts (a command, a panel button, the end of a content
// identification) call lift_metadata_classification_throttle first.
//
// Interface thread only.

#include <chrono>
#include <memory>
#include <optional>

#include "app_fs/classification_work/classification_work_state.hpp"
#include "app_fs/classification_work/metadata_classification_pass.hpp"
#include "app_fs/jobs/ui_job.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

struct RenderContext;

// Out-of-date indexes are reclassified at most this often.
inline constexpr std::chrono::seconds kMetadataRetryInterval{1};
// How often the UI job looks at its worker.
inline constexpr std::chrono::milliseconds kClassificationPollInterval{150};

// A snapshot a writer holds is looked at again this soon.
inline constexpr std::chrono::milliseconds kMetadataBusyRetry{16};

// The decision for one open snapshot: an item when it needs a pass now;
// none when it is busy (write-locked, scanning, under a content pass), up
// to date, or out of date within a second of the last run (`elapsed`), in
// which case `retry` becomes the time left (for a write-locked one, at
// most kMetadataBusyRetry).
std::optional<MetadataWorkItem> metadata_candidate(std::optional<std::chrono::nanoseconds> elapsed,
                                                   std::optional<std::chrono::nanoseconds>& retry,
                                                   const SnapshotHandle& snapshot);

// Starts a run or does nothing (see above); `now` is the frame's time.
void start_metadata_classification(RenderContext& context, MonotonicTime now);

// Clears the suppression after a cancellation and the one-second throttle.
void lift_metadata_classification_throttle(RenderContext& context);

// The UI job of one run: every 150 ms it takes up to 8 reports; a cancelled
// run suppresses automatic starts; changed categories raise the data
// revision once and reset the view caches; when the worker has ended
// (the channel closed) the run is over and the job leaves the queue.
// Between polls it only asks for a repaint when the next poll is due.
class MetadataClassificationJob {
 public:
  MetadataClassificationJob(Receiver<PassReport> reports, MonotonicTime next_poll,
                            std::shared_ptr<ClassificationWorkState> work, TaskManager tasks, TaskId task)
      : reports_(std::move(reports)),
        next_poll_(next_poll),
        work_(std::move(work)),
        tasks_(std::move(tasks)),
        task_(task) {}

  // One frame's step; false when the job is done.
  bool poll(RenderContext& context, const JobFrame& frame);

  TaskId task() const { return task_; }

 private:
  Receiver<PassReport> reports_;
  MonotonicTime next_poll_;
  std::shared_ptr<ClassificationWorkState> work_;
  TaskManager tasks_;
  TaskId task_;
};

}  // namespace qv
