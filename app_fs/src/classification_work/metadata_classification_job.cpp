/*
 * Decides which open snapshots need their metadata classification renewed, starts one worker pass
 * over them and polls its reports on UI frames. MetadataClassificationState ties the steps
 * together: running blocks a second start, suppressed holds runs back after a cancel, and
 * last_finished throttles the renewal of outdated indexes. The poll sets these from the reports
 * and the channel's closing, and lift_metadata_classification_throttle clears the last two. When
 * nothing can start yet but a snapshot may be ready later, a delayed repaint is requested instead.
 */
#include "app_fs/classification_work/metadata_classification_job.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

namespace {

constexpr std::string_view kMetadataTaskName = "task-classification-metadata";
// Reports taken per poll.
constexpr int kReportsPerPoll = 8;

// The card of an earlier run over the same snapshots (the oldest such), or
// a new one.
TaskId task_for(TaskManager& tasks, const std::string& label) {
  {
    // Held for the search only; the scope ends before start_task is called.
    TaskManager::Lock lock = tasks.lock();
    for (const TaskRecord& r : lock.tasks())
      if (r.name == kMetadataTaskName && r.label == label) return r.id;
  }
  return tasks.start_task(kMetadataTaskName, label).id();
}

}  // namespace

// Covers identification runs only, through the slot that start_identification_run fills; zero when
// there has been none. A metadata run is tracked by MetadataClassificationState::running instead.
uint8_t classification_work_status(RenderContext& context) {
  const IdentificationWorkSlot* slot = context.state.get<IdentificationWorkSlot>();
  return slot && slot->state ? slot->state->running() : 0;
}

// Returns a work item when the snapshot should be classified now. Otherwise the result is empty,
// and retry is set only where waiting can help: a busy lock or the throttle. A scan or content
// work in progress sets no retry.
std::optional<MetadataWorkItem> metadata_candidate(std::optional<std::chrono::nanoseconds> elapsed,
                                                   std::optional<std::chrono::nanoseconds>& retry,
                                                   const SnapshotHandle& snapshot) {
  std::optional<Result<SnapshotHandle::ReadGuard>> attempt = snapshot.try_read();
  // A writer holds the snapshot: not this time, but a frame soon looks
  // again (a poisoned one is never classified).
  if (!attempt) {
    // Shortens a longer wait left by an earlier snapshot and keeps a shorter one.
    if (!retry || *retry > kMetadataBusyRetry) retry = kMetadataBusyRetry;
    return std::nullopt;
  }
  if (!*attempt) return std::nullopt;
  // Three layers: the optional says whether the lock was free, the result whether it was poisoned,
  // and the guard gives the snapshot.
  const Snapshot& s = ***attempt;
  if (s.is_scanning() || s.content_activity()->load(std::memory_order_acquire) != 0) return std::nullopt;
  auto index = std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
  // A missing index, or one whose behaviors are not yet applied, makes the snapshot a candidate at
  // once. The throttle applies only to a complete index that has become outdated.
  if (index && index->behaviors_applied()) {
    if (s.classification_index_is_current()) return std::nullopt;
    if (elapsed && *elapsed < kMetadataRetryInterval) {
      // Waits out the rest of the interval: if it were 10 s and 4 s had passed, retry would be 6
      // s. With no elapsed time, as after the throttle is lifted, this branch is not taken.
      retry = std::chrono::nanoseconds(kMetadataRetryInterval) - *elapsed;
      return std::nullopt;
    }
  }
  return MetadataWorkItem{snapshot, s.node_count(), unicode::to_lossy(s.root_path())};
}

void lift_metadata_classification_throttle(RenderContext& context) {
  MetadataClassificationState& state = context.state.get_or_create<MetadataClassificationState>();
  state.suppressed = 0;
  state.last_finished.reset();
}

void start_metadata_classification(RenderContext& context, MonotonicTime now) {
  if (context.session.scan_running()) return;
  if (classification_work_status(context) != 0) return;
  std::optional<std::chrono::nanoseconds> elapsed;
  if (const MetadataClassificationState* state = context.state.get<MetadataClassificationState>()) {
    if (state->suppressed || state->running) return;
    // A frame time earlier than the last finish counts as zero elapsed, which gives the full wait
    // rather than a negative duration.
    if (state->last_finished)
      elapsed = now < *state->last_finished ? std::chrono::nanoseconds(0) : now - *state->last_finished;
  }
  std::vector<MetadataWorkItem> items;
  std::optional<std::chrono::nanoseconds> retry;
  if (context.session.has_snapshot())
    for (const SnapshotCollection::Entry& entry : context.session.snapshots->entries)
      if (std::optional<MetadataWorkItem> item = metadata_candidate(elapsed, retry, entry.handle))
        items.push_back(std::move(*item));
  // The retry matters only when no snapshot qualifies. If one does, the run starts and the others
  // wait for a later call.
  if (items.empty()) {
    if (retry) context.repaint->request_repaint_after(*retry);
    return;
  }

  // Set before the worker is spawned so that another call returns early; the poll clears it when
  // the channel closes.
  context.state.get_or_create<MetadataClassificationState>().running = 1;
  auto control = std::make_shared<TaskControl>();
  auto work = std::make_shared<ClassificationWorkState>(1);
  // Closing the window cancels the run and waits for it.
  context.state.get_or_create<ContentJobRegistry>().add_job(control, [work] { return work->running() != 0; });

  std::string label;
  uint64_t estimate = 0;
  for (const MetadataWorkItem& item : items) {
    // The joined label is the key task_for searches by, so the order of the snapshots counts: "/a"
    // then "/b" finds the earlier card for "/a\n/b", not one for "/b\n/a".
    if (!label.empty()) label += '\n';
    label += item.label;
    estimate += item.estimate;
  }
  TaskManager tasks = context.state.get_or_create<TaskManager>();
  const TaskId task = task_for(tasks, label);
  // The card may come from an earlier run, so its cancel action has to be bound to this run's
  // control.
  tasks.restart_task(task, [control] { control->cancel(); });
  tasks.set_task_handle(task, control);
  tasks.update_running(task, [estimate](TaskRecord& r) { r.total = estimate; });

  auto [sender, receiver] = make_unbounded_channel<PassReport>();
  MetadataPassInput input;
  input.reports = std::move(sender);
  input.items = std::move(items);
  input.control = control;
  input.task = std::make_shared<TaskRecordReport>(TaskHandle(tasks, task));
  input.repaint = context.repaint;
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  queue.spawn_worker([input = std::move(input)]() mutable { metadata_classification_pass(std::move(input)); });

  auto job = std::make_shared<MetadataClassificationJob>(std::move(receiver), now, work, tasks, task);
  queue.queue_ui_job([job](RenderContext& c, const JobFrame& frame) { return job->poll(c, frame); });
}

bool MetadataClassificationJob::poll(RenderContext& context, const JobFrame& frame) {
  const MonotonicTime now = frame.now;
  if (now < next_poll_) {
    frame.repaint->request_repaint_after(next_poll_ - now);
    return true;
  }
  bool ended = false;
  bool categories_changed = false;
  for (int i = 0; i < kReportsPerPoll; ++i) {
    std::expected<PassReport, RecvError> report = reports_.try_recv();
    if (!report) {
      // An empty channel also ends the loop but leaves ended false, so the job stays queued.
      ended = report.error() == RecvError::disconnected;
      break;
    }
    categories_changed |= report->categories_changed;
    // Stays set until the throttle is lifted, so a cancelled run is not started again on a
    // following call.
    if (report->cancelled) context.state.get_or_create<MetadataClassificationState>().suppressed = 1;
  }
  if (ended) {
    work_->set_running(0);
    MetadataClassificationState& state = context.state.get_or_create<MetadataClassificationState>();
    state.running = 0;
    // Starts the throttle interval, also after a failed or cancelled run.
    state.last_finished = now;
  }
  // Also done for a cancelled run, since snapshots finished before the cancel may have changed
  // categories.
  if (categories_changed) {
    ++context.data_revision;
    reset_view_caches(context);
  }
  next_poll_ = now + kClassificationPollInterval;
  if (ended) return false;
  frame.repaint->request_repaint_after(kClassificationPollInterval);
  return true;
}

}  // namespace qv
