#pragma once
// The application's lists of background jobs that read contents or
// classify files, as the interface thread keeps them.
//
// ContentJobRegistry (a StateMap resource, `content_runtime_state`) holds
// every content, integrity and classification job the window must wait
// for: closing the window cancels them all and closes once none runs any
// more. It also watches which snapshots each content job works on, so that
// closing a snapshot cancels the jobs that read it.
//
// `content_jobs` (a RenderContext field) is the list the views read for a
// node's content status and the commands ask whether content work runs;
// a finished entry stays in it, with its failed nodes, until the next
// content job is registered.
//
// Interface thread only. The jobs' own states are locked only briefly to
// read `running`; nothing here waits for a job.

#include <functional>
#include <memory>
#include <vector>

#include "app_fs/content_work/content_job.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/task_control.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

// Whether the job's state says it still runs (its lock taken briefly).
bool is_running(ContentJobState& state);

// A job the window waits for: its pause and cancel gate and a test of
// whether it still runs (which locks the job's own state briefly).
struct RegisteredJob {
  std::shared_ptr<TaskControl> control;
  std::function<bool()> running;
};

// A content job and the snapshots of its requests, in request order.
struct ContentJobWatch {
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<ContentJobState> state;
  std::vector<WeakSnapshotHandle> snapshots;
};

struct ContentJobRegistry {
  std::vector<RegisteredJob> jobs;
  std::vector<ContentJobWatch> watches;
  bool closing = false;  // the window waits for the jobs to end before it closes

  // Registers a job whose state is a ContentJobState (content and
  // integrity jobs).
  void add_job(const ContentJob& job);
  // Registers a job of another kind (classification) with its own test.
  void add_job(std::shared_ptr<TaskControl> control, std::function<bool()> running);
  // Drops the jobs that no longer run, keeping the order of the rest.
  void drop_finished_jobs();
  // Drops the watches of jobs that no longer run.
  void drop_finished_watches();
  // Cancels every registered job, in order.
  void cancel_all() const;
};

// Registers a content job where the application finds it: drops the
// finished entries of `content_jobs` (keeping the order of the rest) and
// appends the job; appends its watch (a weak handle of every snapshot, in
// request order) and the job to the registry.
void register_content_job(std::vector<ContentJob>& content_jobs, ContentJobRegistry& registry, const ContentJob& job,
                          const std::vector<SnapshotHandle>& snapshots);

}  // namespace qv
