/*
 * Runs a content pass over planned requests on a worker and reports it as a task.
 * start_content_work registers the job, opens the task and moves the input into a polled worker.
 * The worker turns requests into targets and feeds the pass callbacks that update the task, while
 * empty ticks go back to the interface. When the worker has ended, finish_content_work settles the
 * shared job state and looks for changed snapshots. Cancelling the task acts through the
 * TaskControl that the worker shares.
 */
#include "app_fs/content_work/content_work.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/content_work/filesystem_content_gate.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/progress_poller.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/task_text.hpp"

namespace qv {
namespace {

constexpr std::string_view kCannotLocate = "The saved volume is absent or ambiguous; cannot locate content";
constexpr std::chrono::milliseconds kTickInterval{150};

// The part of `path` below `base`, compared component by component; none
// when `path` does not lie at or below `base`.
std::optional<std::string> path_below(std::string_view base, std::string_view path) {
  const std::string b = path_key(base);
  const std::string p = path_key(path);
  if (p == b) return std::string();
  // The root already ends in its slash, so the general test below would look for a second one.
  // Here "/home" gives "home".
  if (b == "/") return p.starts_with('/') ? std::optional(p.substr(1)) : std::nullopt;
  if (p.size() > b.size() && p.starts_with(b) && p[b.size()] == '/') return p.substr(b.size() + 1);
  return std::nullopt;
}

// An empty relative path returns the base without a trailing slash, and a base of "/" does not get
// a doubled one.
std::string join_below(const std::string& base, const std::string& relative) {
  if (relative.empty()) return base;
  if (base.ends_with('/')) return base + relative;
  return base + "/" + relative;
}

// The lanes' status keys are static message ids; the task keeps the literal.
std::optional<std::string_view> status_key(const std::string& status) {
  for (std::string_view key : {"task-waiting-filesystem", "task-content-sampling", "task-content-full"})
    if (status == key) return key;
  return std::nullopt;
}

// Carries no data: the figures travel through the task handle, and the receiving side ignores the
// ticks themselves.
struct ContentTick {};

// What the worker takes with it. The shared pointers keep state, control and gate alive however
// long the pass runs.
struct ContentWorkInput {
  std::vector<ContentWorkRequest> requests;
  uint8_t kind = 0;
  TaskHandle task;
  std::shared_ptr<ContentJobState> state;
  std::shared_ptr<TaskControl> control;
  std::shared_ptr<FilesystemGate> gate;
  std::shared_ptr<ArchiveSecrets> secrets;
  std::shared_ptr<RepaintRequester> repaint;
  ContentWorkSetup setup;
};

// The order ranks the outcomes: a gate failure hides a cancellation, and a cancellation hides item
// issues.
TaskOutcome choose_outcome(const ContentPassResult& result) {
  if (result.gate_failed) return TaskOutcome::failed;
  if (result.cancelled) return TaskOutcome::cancelled;
  const ContentPipelineStats& s = result.stats;
  if (s.unsupported != 0 || s.failed != 0 || s.offline_unknown != 0) return TaskOutcome::issues;
  return TaskOutcome::completed;
}

ContentTaskCoverage coverage_of(const ContentPipelineStats& s) {
  // Filled by position, so the order must follow the field order of ContentTaskCoverage.
  return {s.considered, s.planned,        s.alias_evidence,  s.full_observations, s.offline_observations,
          s.offline_unknown, s.excluded, s.unsupported, s.prefix_rejected, s.failed};
}

void content_work_worker(ContentWorkInput input, ProgressSender<ContentTick>& sender) {
  TaskLogSinkScope sink(make_task_log_sink(input.task));
  std::vector<ContentTarget> targets;
  ContentPassOptions options;
  // Slots and targets grow together, so the same index in both belongs to the same request.
  for (ContentWorkRequest& request : input.requests) {
    options.slots.push_back(request.slot);
    targets.push_back(std::move(request.target));
  }
  input.requests.clear();
  FilesystemContentGate gate(input.gate);
  TaskHandle task = input.task;
  options.lanes = input.setup.lanes;
  options.control = input.control;
  options.job_state = input.state;
  options.gate = &gate;
  options.archive_secrets = input.secrets;
  // Starting at the present moment lets the first item send a tick at once; after that ticks are
  // at least 150 ms apart.
  auto deadline = std::chrono::steady_clock::now();
  options.on_item = [&sender, &deadline] {
    const auto now = std::chrono::steady_clock::now();
    if (now < deadline) return;
    sender.send(ContentTick{});
    deadline = std::chrono::steady_clock::now() + kTickInterval;
  };
  options.on_status = [task](std::optional<std::string> status) mutable {
    // A status outside the known keys clears the shown one, just as no status does.
    std::optional<std::string_view> key = status ? status_key(*status) : std::nullopt;
    if (key)
      task.set_status(*key);
    else
      task.clear_status();
  };
  options.on_progress = [task](uint64_t done, uint64_t total, const ContentPipelineStats& stats) mutable {
    task.set_live_source(coverage_of(stats));
    // A total of zero is passed on as unknown rather than as a finished count.
    task.update_progress(done, 0, total == 0 ? std::nullopt : std::optional(total));
  };
  options.request_repaint = [repaint = input.repaint](std::chrono::milliseconds delay) {
    repaint->request_repaint_after(delay);
  };
  const uint8_t kind = input.kind;
  const ContentWorkSetup& setup = input.setup;
  // Holds setup by reference, which works because input lives until this function returns. A hash
  // run calls list_volumes without testing it, so its setup must supply one; after_pass may be
  // empty.
  options.after_plan = [kind, &setup, task](ContentPipeline& pipeline) mutable {
    if (kind == content_job_kind::hash) remap_content_roots(pipeline, setup.list_volumes());
    task.set_live_source(coverage_of(pipeline.stats()));
  };
  ContentPassResult result = run_content_pass(std::move(targets), kind, std::move(options));
  task.set_live_source(coverage_of(result.stats));
  // Runs before the task is finished, so whoever sees the task finished can count on this step
  // being over.
  if (setup.after_pass) setup.after_pass();
  task.finish(choose_outcome(result));
}

// The end of the job, taken over on the interface thread.
void finish_content_work(RenderContext& context, ContentJobState& state, TaskHandle& task,
                         const std::vector<std::pair<SnapshotHandle, uint64_t>>& watched, const WorkerOutcome& outcome) {
  invalidate_content_results(context);
  {
    // Both changes are made under one lock, so a reader holding the mutex never sees a stopped job
    // with its in-progress node states. Only the three failure-like states outlive the job.
    std::lock_guard lock(state.mutex);
    state.running = false;
    state.node_states.keep_only({ContentNodeState::failed, ContentNodeState::unsupported, ContentNodeState::rejected});
  }
  // Only a panic is finished here; in a normal run the worker has already given the task its
  // outcome.
  if (outcome.kind == WorkerOutcome::Kind::panicked) {
    task.log(truncate_task_text(outcome.panic_text), true);
    task.finish(TaskOutcome::failed);
  }
  // Each snapshot's revision is read with the interface's bounded read, in
  // one step: a busy one and those after it are looked at on a later frame,
  // so a frame waits for one read at most however many were watched.
  run_or_retry(context, [watched, next = size_t{0}](RenderContext& ctx, bool) mutable {
    for (; next < watched.size(); ++next) {
      const auto& [snapshot, revision] = watched[next];
      InterfaceRead read = attempt_interface_read(snapshot);
      // `next` is kept between calls. If the second of three snapshots is busy, the next frame
      // resumes at index 1 and does not repeat the first.
      if (read.missed()) return false;
      // A snapshot that can no longer be read is passed over; one whose revision moved since the
      // request was made is marked as hashed.
      if (read && read->content_revision() != revision)
        ctx.state.get_or_create<EditedSnapshots>().mark_hashed(snapshot);
    }
    return true;
  });
}

}  // namespace

std::string_view content_task_name(uint8_t kind) {
  return kind >= content_job_kind::hash ? "task-content-hash" : "task-content";
}

// Points primary targets at the place where their saved volume is mounted now. With a saved volume
// path of "/mnt/old", a root of "/mnt/old/docs" and the volume now at "/media/new", the root
// becomes "/media/new/docs". Targets without saved disk information keep the root they have.
void remap_content_roots(ContentPipeline& pipeline, const std::vector<DriveInfo>& volumes) {
  const std::vector<ContentTarget>& targets = pipeline.targets();
  std::vector<std::optional<std::string>>& roots = pipeline.root_paths();
  const size_t count = std::min(targets.size(), roots.size());
  std::vector<std::string> lost;  // root paths of the targets that cannot be located
  for (size_t t = 0; t < count; ++t) {
    if (!targets[t].primary) continue;
    auto guard = targets[t].snapshot.read();
    if (!guard) continue;
    const Snapshot& s = **guard;
    const std::optional<DriveInfo>& saved = s.disk_info();
    if (!saved) continue;
    // Without a volume id there is nothing to match against, so the saved root is used as it is.
    if (!saved->volume_id) {
      roots[t] = s.root_path();
      continue;
    }
    const DriveInfo* found = nullptr;
    bool ambiguous = false;
    for (const DriveInfo& volume : volumes) {
      if (volume.volume_id != saved->volume_id) continue;
      // Two mounts with the same id leave no way to choose, so the target is treated like one
      // whose volume is absent.
      if (found) ambiguous = true;
      found = &volume;
    }
    std::optional<std::string> relative;
    if (found && !ambiguous) relative = path_below(saved->path, s.root_path());
    if (relative) {
      roots[t] = join_below(found->path, *relative);
      continue;
    }
    // Clearing the root alone would leave planned items behind, so they are dropped with it.
    roots[t].reset();
    pipeline.drop_target_items(t);
    lost.push_back(s.root_path());
  }
  // Logged only after the loop, when no snapshot read guard is held any more.
  for (const std::string& root : lost)
    emit_task_log(task_log_level::issue, std::string_view(root), kCannotLocate);
}

void start_content_work(RenderContext& context, std::vector<ContentWorkRequest> requests, uint8_t kind,
                        std::shared_ptr<ArchiveSecrets> secrets, ContentWorkSetup setup) {
  auto control = std::make_shared<TaskControl>();
  auto state = std::make_shared<ContentJobState>();
  const ContentJob job{control, state};
  std::vector<SnapshotHandle> snapshots;
  for (const ContentWorkRequest& request : requests) snapshots.push_back(request.target.snapshot);
  // Registered before the worker is started, so a job is already known by the time it can run.
  register_content_job(context.content_jobs, context.state.get_or_create<ContentJobRegistry>(), job, snapshots);

  std::string label;
  std::vector<std::pair<SnapshotHandle, uint64_t>> watched;
  // Has to run before the requests are moved into the input: it takes the label, one root per
  // line, and the revisions of the primary targets.
  for (const ContentWorkRequest& request : requests) {
    if (!label.empty()) label += '\n';
    label += request.root_path;
    if (request.target.primary) watched.emplace_back(request.target.snapshot, request.content_revision);
  }
  invalidate_content_results(context);
  TaskManager& tasks = context.state.get_or_create<TaskManager>();
  TaskHandle task = tasks.start_task(content_task_name(kind), std::move(label), [control] { control->cancel(); });
  tasks.set_task_handle(task.id(), control);

  ContentWorkInput input{std::move(requests),
                         kind,
                         task,
                         state,
                         control,
                         filesystem_gate(context.state),
                         secrets ? std::move(secrets) : std::make_shared<ArchiveSecrets>(),
                         context.repaint,
                         std::move(setup)};
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  start_polled_worker<ContentTick>(
      queue, context.repaint, MonotonicTime::min(),
      [input = std::move(input)](ProgressSender<ContentTick>& sender) mutable {
        content_work_worker(std::move(input), sender);
      },
      [state, task, watched = std::move(watched)](RenderContext& ctx, std::vector<ContentTick>,
                                                  WorkerOutcome outcome) mutable {
        // Calls that bring only ticks do nothing here; the job is settled once the worker has
        // ended.
        if (outcome.ended()) finish_content_work(ctx, *state, task, watched, outcome);
      });
}

}  // namespace qv
