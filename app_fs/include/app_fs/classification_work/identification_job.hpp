#pragma once
// Starting the content identification's worker and its UI job, and the UI
// job's per-frame step.
//
// The starter (the content commands' identify command builds the work
// list) marks the run in the IdentificationWorkSlot (no metadata run
// starts meanwhile), starts the "task-classification" card with cancel
// and pause, runs identify_contents_job on the JobQueue and queues the
// IdentificationJob.
//
// The IdentificationJob checks every 150 ms whether the worker has ended
// (its finished signal disconnected). Its completion runs once: the work
// state stops running; a failure the worker caught is logged on the card as
// an issue and ends it failed; when the worker stored observations, the
// metadata classification starts again with its throttle lifted, so that it
// answers the content rules from them.
//
// Interface thread only.

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "app_fs/classification_work/classification_work_state.hpp"
#include "app_fs/classification_work/content_identification.hpp"
#include "app_fs/jobs/ui_job.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {

struct RenderContext;

struct IdentificationJob {
  Receiver<std::monostate> finished;  // disconnected once the worker has ended
  MonotonicTime next_check;
  std::shared_ptr<ClassificationWorkState> work;
  TaskManager tasks;
  TaskId task = 0;
  std::shared_ptr<ChangedSnapshots> changed;
  bool completion_pending = true;
  std::shared_ptr<IdentificationFailure> failure;
};

// One frame's step; false when the job is done.
bool poll_identification_job(IdentificationJob& job, RenderContext& context, const JobFrame& frame);

// Starts the identification of `items` (see above); the task's total is
// the number of listed nodes. Returns the task's id.
TaskId start_identification_run(RenderContext& context, std::vector<IdentificationWorkItem> items,
                                std::shared_ptr<FilesystemGate> gate, MonotonicTime now);

}  // namespace qv
