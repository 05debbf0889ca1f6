/*
 * Keeps track of running content jobs so that they can be cancelled on closing. Jobs serve the
 * closing of the program and watches the closing of single snapshots; finished ones stay listed
 * until a drop call removes them.
 */
#include "app_fs/content_work/content_job_registry.hpp"

#include <algorithm>

namespace qv {

bool is_running(ContentJobState& state) {
  std::lock_guard lock(state.mutex);
  return state.running;
}

void ContentJobRegistry::add_job(const ContentJob& job) {
  // The function holds the job's shared state, so it can still be asked after the ContentJob
  // itself is gone.
  add_job(job.control, [state = job.state] { return is_running(*state); });
}

void ContentJobRegistry::add_job(std::shared_ptr<TaskControl> control, std::function<bool()> running) {
  jobs.push_back({std::move(control), std::move(running)});
}

void ContentJobRegistry::drop_finished_jobs() {
  std::erase_if(jobs, [](const RegisteredJob& job) { return !job.running(); });
}

void ContentJobRegistry::drop_finished_watches() {
  std::erase_if(watches, [](const ContentJobWatch& watch) { return !is_running(*watch.state); });
}

void ContentJobRegistry::cancel_all() const {
  for (const RegisteredJob& job : jobs) job.control->cancel();
}

void register_content_job(std::vector<ContentJob>& content_jobs, ContentJobRegistry& registry, const ContentJob& job,
                          const std::vector<SnapshotHandle>& snapshots) {
  std::erase_if(content_jobs, [](const ContentJob& entry) { return !is_running(*entry.state); });
  content_jobs.push_back(job);
  ContentJobWatch watch{job.control, job.state, {}};
  watch.snapshots.reserve(snapshots.size());
  // Weak handles, so a watch does not keep a closed snapshot alive; the scheduler takes a failed
  // lock() as closed.
  for (const SnapshotHandle& snapshot : snapshots) watch.snapshots.push_back(snapshot.downgrade());
  registry.watches.push_back(std::move(watch));
  registry.add_job(job);
}

}  // namespace qv
