#pragma once
// The end both integrity jobs share, on their worker: the job stops counting
// as running, a failure is logged to the task, the outcome text is chosen
// and handed to the sink. A failure while paused is a failure; only a cancel
// makes a run "task-cancelled".

#include <memory>
#include <mutex>
#include <string>

#include "app_fs/integrity_work/integrity_job_sink.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

// `has_issues` is asked only of a result that holds a value.
template <class Result, class HasIssues>
std::string end_integrity_job(const std::shared_ptr<ContentJobState>& job_state, const TaskControl& control,
                              IntegrityJobSink& sink, const Result& result, HasIssues has_issues) {
  if (job_state) {
    std::lock_guard lock(job_state->mutex);
    job_state->running = false;
  }
  const bool cancelled = control.is_cancelled();
  std::string outcome;
  if (!result) {
    sink.log(task_log_level::issue, result.error().display());
    outcome = cancelled ? "task-cancelled" : "task-failed";
  } else {
    outcome = cancelled ? "task-cancelled" : has_issues(*result) ? "task-issues" : "task-completed";
  }
  sink.finish(outcome);
  return outcome;
}

}  // namespace qv
