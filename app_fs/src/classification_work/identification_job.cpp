/*
 * Hands content identification items to a worker and follows it from a job polled on UI frames.
 * The two sides share a cancel control, a list of changed snapshots, a failure text and a channel
 * whose closing marks the worker's end. Once the poll sees that, it clears the running state, logs
 * a failure if there is one, marks the changed snapshots and starts a metadata classification over
 * them.
 */
#include "app_fs/classification_work/identification_job.hpp"

#include <string>
#include <utility>

#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "fsutils/task_text.hpp"

namespace qv {

namespace {
// Receives per poll.
constexpr int kReceivesPerPoll = 8;
}  // namespace

bool poll_identification_job(IdentificationJob& job, RenderContext& context, const JobFrame& frame) {
  const MonotonicTime now = frame.now;
  if (now < job.next_check) {
    frame.repaint->request_repaint_after(job.next_check - now);
    return true;
  }
  bool ended = false;
  // Messages carry no data; only the disconnect counts. An empty channel leaves ended false, and a
  // backlog is spread over polls: with 10 messages waiting and the sender gone, the first poll
  // takes 8, the next takes 2 and then sees the disconnect.
  for (int i = 0; i < kReceivesPerPoll && !ended; ++i) {
    std::expected<std::monostate, RecvError> message = job.finished.try_recv();
    if (!message) {
      ended = message.error() == RecvError::disconnected;
      break;
    }
  }
  if (!ended) {
    job.next_check = now + kClassificationPollInterval;
    frame.repaint->request_repaint_after(kClassificationPollInterval);
    return true;
  }
  // Lets the completion steps below run once, even if the job is polled again after its end.
  if (!std::exchange(job.completion_pending, false)) return false;

  // Must precede start_metadata_classification, which returns at once while the identification
  // slot still reports running work.
  job.work->set_running(0);
  std::optional<std::string> failure;
  {
    std::lock_guard lock(job.failure->mutex);
    failure = std::move(job.failure->text);
  }
  if (failure) {
    job.tasks.log(job.task, truncate_task_text(std::move(*failure)), std::nullopt, true);
    job.tasks.finish_task(job.task, TaskOutcome::failed);
  }
  std::vector<SnapshotHandle> changed;
  {
    std::lock_guard lock(job.changed->mutex);
    // Taken out under the mutex so that the marking below runs without it.
    changed = std::move(job.changed->list);
    job.changed->list.clear();
  }
  EditedSnapshots& edited = context.state.get_or_create<EditedSnapshots>();
  for (const SnapshotHandle& snapshot : changed) edited.mark_changed(snapshot, now);
  if (!changed.empty()) {
    // Without this, a metadata run that was cancelled or finished a short while ago would hold
    // back the one started next.
    lift_metadata_classification_throttle(context);
    start_metadata_classification(context, now);
  }
  return false;
}

TaskId start_identification_run(RenderContext& context, std::vector<IdentificationWorkItem> items,
                                std::shared_ptr<FilesystemGate> gate, MonotonicTime now) {
  auto control = std::make_shared<TaskControl>();
  // Counts as running before the worker even starts; the poll sets it to zero once the channel has
  // closed.
  auto work = std::make_shared<ClassificationWorkState>(1);
  context.state.get_or_create<IdentificationWorkSlot>().state = work;
  // Closing the window cancels the run and waits for it.
  context.state.get_or_create<ContentJobRegistry>().add_job(control, [work] { return work->running() != 0; });

  uint64_t nodes = 0;
  for (const IdentificationWorkItem& item : items) nodes += item.nodes.size();
  TaskManager tasks = context.state.get_or_create<TaskManager>();
  const TaskId task = tasks.start_task("task-classification", "", [control] { control->cancel(); }).id();
  tasks.set_task_handle(task, control);
  tasks.update_running(task, [nodes](TaskRecord& r) { r.total = nodes; });

  auto [sender, receiver] = make_unbounded_channel<std::monostate>();
  auto changed = std::make_shared<ChangedSnapshots>();
  auto failure = std::make_shared<IdentificationFailure>();
  IdentificationInput input;
  input.items = std::move(items);
  // Moved, not copied: a sender kept here would stop the channel from disconnecting, and the poll
  // would never see the end.
  input.finished = std::move(sender);
  input.changed = changed;
  input.control = control;
  input.task = std::make_shared<TaskRecordReport>(TaskHandle(tasks, task));
  input.gate = std::move(gate);
  input.repaint = context.repaint;
  input.failure = failure;
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  queue.spawn_worker([input = std::move(input)]() mutable { identify_contents_job(std::move(input)); });

  auto job = std::make_shared<IdentificationJob>(
      IdentificationJob{std::move(receiver), now, work, tasks, task, changed, true, failure});
  queue.queue_ui_job([job](RenderContext& c, const JobFrame& frame) { return poll_identification_job(*job, c, frame); });
  context.repaint->request_repaint();
  return task;
}

}  // namespace qv
