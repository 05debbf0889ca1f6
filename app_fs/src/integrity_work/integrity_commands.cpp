/*
 * Starts the interface's integrity jobs and decides when each action may run. A job works on a
 * completion worker with values taken from the context beforehand; a second callback then gets the
 * context and applies the result. The four named jobs set the busy flag before their worker
 * starts, and the flag holds back further creations, verifications and loader jobs. When a writer
 * holds the snapshot, a command is tried again on a later frame. A finished creation can lead to a
 * follow-up job that attaches the new baseline.
 */
#include "app_fs/integrity_work/integrity_commands.hpp"

#include <utility>
#include <variant>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/content_work/content_scheduler.hpp"
#include "app_fs/content_work/filesystem_content_gate.hpp"
#include "app_fs/integrity_work/creation_records.hpp"
#include "app_fs/integrity_work/integrity_results.hpp"
#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/task_text.hpp"
#include "integrity_job_end.hpp"

namespace qv {
namespace {

// The job's card as its sink: progress, log lines (issues below level 2)
// and the outcome.
class TaskCardSink final : public IntegrityJobSink {
 public:
  explicit TaskCardSink(TaskHandle task) : task_(std::move(task)) {}
  void progress(uint64_t done, uint64_t total) override { task_.update_progress(done, 0, total); }
  void log(uint8_t level, std::string text) override {
    task_.log(truncate_task_text(std::move(text)), task_log_marks_issue(level));
  }
  void finish(std::string_view outcome) override {
    // The outcome arrives as text and is matched against the keys of these four values; unknown
    // text ends the card as failed, so the card does not stay open.
    for (TaskOutcome o : {TaskOutcome::completed, TaskOutcome::issues, TaskOutcome::failed, TaskOutcome::cancelled})
      if (task_outcome_key(o) == outcome) return task_.finish(o);
    task_.finish(TaskOutcome::failed);
  }

 private:
  TaskHandle task_;
};

// A worker's result with its abnormal stop as an error; a job that stopped
// so never ended its own task, which then fails with the text.
template <class T>
Result<T> worker_value(WorkerResult<Result<T>> result, IntegrityTaskHandles* handles = nullptr) {
  // Index 0 means the worker returned, possibly with an error of its own, and that result passes
  // through unchanged. Index 1 holds the text of an abnormal stop.
  if (result.index() == 0) return std::move(std::get<0>(result));
  std::string text = std::move(std::get<1>(result));
  // Creation and verification pass their handles because they have a task card; the loading,
  // reattaching and attaching jobs pass none, and just the error is returned.
  if (handles) {
    {
      std::lock_guard lock(handles->state->mutex);
      // integrity_busy looks at the content jobs' states, so a state left running would block
      // later actions. The mutex is released before the card is finished.
      handles->state->running = false;
    }
    handles->task.log(truncate_task_text(text), true);
    handles->task.finish(TaskOutcome::failed);
  }
  return fail(std::move(text));
}

// The jobs' names: a completion of an older job of the same name is stale
// and changes nothing (integrity_results.hpp).
constexpr std::string_view creation_job = "integrity_create";
constexpr std::string_view verification_job = "integrity_verify";
constexpr std::string_view loading_job = "integrity_load";
constexpr std::string_view reattach_job = "integrity_reattach";

IntegrityState& integrity_state(RenderContext& context) { return context.state.get_or_create<IntegrityState>(); }

// The active snapshot's root path, read with the interface's bounded read
// (`wait`) or without waiting: none without an active snapshot, when it is
// poisoned, or (`missed` set) when a writer held it.
struct RootRead {
  // An empty root with missed false is a final answer for this frame, while missed true asks the
  // caller to look again later.
  std::optional<std::string> root;
  bool missed = false;
};
RootRead read_active_root(const RenderContext& context, bool wait) {
  RootRead out;
  std::optional<uint16_t> source = context.session.current_source();
  const SnapshotCollection::Entry* entry = source ? context.session.snapshots->find(*source) : nullptr;
  if (!entry) return out;
  if (wait) {
    InterfaceRead read = attempt_interface_read(entry->handle);
    out.missed = read.missed();
    if (read) out.root = read->root_path();
    return out;
  }
  auto guard = entry->handle.try_read();
  // There are two levels to test: no guard at all means a writer held the snapshot, whereas a
  // guard without a value means it is poisoned, which is not a miss.
  out.missed = !guard;
  if (guard && *guard) out.root = (**guard)->root_path();
  return out;
}

const SnapshotCollection::Entry* active_entry(const RenderContext& context) {
  std::optional<uint16_t> source = context.session.current_source();
  if (!source) return nullptr;
  return context.session.snapshots->find(*source);
}

// The views' entry of exactly this path (same bytes).
const IntegrityView* known_root(const RenderContext& context, const std::string& root) {
  auto it = context.integrity_views.find(root);
  // The key that was found is compared once more, so an entry that is equal only by the map's own
  // comparison, but has other bytes, is not taken.
  if (it == context.integrity_views.end() || it->first != root) return nullptr;
  return it->second.get();
}

// The application-state folders both jobs leave out of the fresh scan.
std::vector<std::string> application_state_folders(const RenderContext& context, const std::string& store) {
  std::vector<std::string> out = content_storage_locations(context);
  out.push_back(store);
  return out;
}

// Has no job name and does not call begin_job, unlike the four named jobs. The input is moved into
// the worker, which needs nothing from the context.
void start_attach_after_creation(RenderContext& context, AttachmentInput input) {
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  spawn_completion_worker<Result<NewBaselineView>>(
      queue, std::nullopt, 0, context.repaint,
      [input = std::move(input)] { return attach_and_view_created_baseline(input); },
      [](RenderContext& ctx, bool is_current, WorkerResult<Result<NewBaselineView>> result) {
        apply_new_baseline_view(ctx, is_current, worker_value(std::move(result)));
      });
}

// None (nothing started, nothing changed) when the snapshot could not be
// read in time.
std::optional<bool> start_creation(RenderContext& context, const std::string& root_path, uint64_t inline_walk_limit) {
  const std::optional<std::string> root = root_path;
  std::optional<std::string> store = integrity_store_path(context);
  const SnapshotCollection::Entry* entry = active_entry(context);
  // False means the creation cannot start at all, and the command ends; an empty optional, as for
  // a missed read below, makes run_integrity_action try again.
  if (!store || !entry) return false;
  std::optional<CreationRecords> records;
  std::optional<SnapshotHandle> walk_later;  // held by the job only until its walk
  {
    InterfaceRead read = attempt_interface_read(entry->handle);
    if (read.missed()) return std::nullopt;
    if (!read) return false;
    const Snapshot& s = *read;
    // Small snapshots are walked here under the read guard, larger ones on the worker. With a
    // limit of 1000, a snapshot of 1000 nodes is walked here and one of 1001 is not.
    if (s.node_count() <= inline_walk_limit)
      records = creation_records(s);
    else
      walk_later = entry->handle;
  }
  BaselineCreationRequest request;
  request.root_path = *root;
  request.store = *store;
  request.storage_locations = application_state_folders(context, *store);
  request.secrets = archive_secrets(context.state);

  // Set after the last early return of this function, since a start that is given up would
  // otherwise leave the flag set with no job to clear it.
  integrity_state(context).busy = true;
  IntegrityTaskHandles handles = start_integrity_task(context, "task-integrity-create", *root);
  request.control = handles.control;
  request.job_state = handles.state;

  JobQueue& queue = context.state.get_or_create<JobQueue>();
  // The generation is taken before the worker starts and travels with it, which lets the
  // completion be told apart from that of an older creation.
  const uint64_t generation = queue.begin_job(creation_job);
  spawn_completion_worker<Result<CreationPayload>>(
      queue, creation_job, generation, context.repaint,
      [request = std::move(request), records = std::move(records), walk_later = std::move(walk_later),
       handles]() mutable -> Result<CreationPayload> {
        TaskLogSinkScope scope(make_task_log_sink(handles.task));
        TaskCardSink sink(handles.task);
        // The worker can afford the plain read that waits for a writer, which the interface
        // avoids.
        if (walk_later) {
          auto guard = walk_later->read();
          if (!guard) {
            Result<CreationPayload> failed = fail(std::move(guard.error()));
            // create_baseline_job is not reached on this path, so the job's state and card have to
            // be ended here.
            end_integrity_job(handles.state, *handles.control, sink, failed, [](const auto&) { return false; });
            return failed;
          }
          records = creation_records(**guard);
        }
        // The guard is gone at the end of the block above, so the handle can be dropped; it need
        // not be held through the long reads that follow.
        walk_later.reset();
        for (const std::string& rel : records->unstorable)
          sink.log(task_log_level::warning, unstorable_rule_warning(rel));
        request.root_is_folder = records->root_is_folder;
        request.policy_entries = std::move(records->hash_rules);
        request.expanded_archive_paths = std::move(records->expanded_archives);
        // The request points to this local gate, which stays alive until create_baseline_job has
        // returned.
        FilesystemContentGate gate(handles.gate);
        request.gate = &gate;
        BaselineCreationEnd end = create_baseline_job(request, sink);
        // A failed creation travels inside the payload, next to its store and root, and the
        // worker's own result still counts as a success.
        return CreationPayload{request.store, request.root_path, std::move(end.result)};
      },
      [handles, store = *store, root = *root](RenderContext& ctx, bool is_current,
                                             WorkerResult<Result<CreationPayload>> result) mutable {
        Result<CreationPayload> payload = worker_value(std::move(result), &handles);
        // An abnormal stop is turned into the same payload form, so the completion gets store,
        // root and error in either case.
        if (!payload) payload = CreationPayload{store, root, fail(std::move(payload.error()))};
        std::optional<AttachmentInput> next = baseline_creation_completion(ctx, is_current, std::move(*payload));
        // Attaching is a job of its own and starts only when the completion hands back an input
        // for it.
        if (next) start_attach_after_creation(ctx, std::move(*next));
      });
  context.repaint->request_repaint();
  return true;
}

bool start_verification(RenderContext& context, const std::string& root_path) {
  const std::optional<std::string> root = root_path;
  std::optional<std::string> store = integrity_store_path(context);
  if (!root || !store) return false;
  const IntegrityView* view = known_root(context, *root);
  // Verification needs a baseline that is already attached to this exact path; without a view
  // there is nothing to compare with.
  if (!view) return false;
  IntegrityState& state = integrity_state(context);
  VerifyRequest request;
  request.store = *store;
  request.root_path = *root;
  // Left unset when no source is known for the path.
  if (auto it = state.sources.find(*root); it != state.sources.end()) request.recorded_root = it->second;
  request.baseline = view->baseline;
  request.storage_locations = application_state_folders(context, *store);
  request.secrets = archive_secrets(context.state);

  // Comes after the early returns, for the same reason as in start_creation.
  state.busy = true;
  IntegrityTaskHandles handles = start_integrity_task(context, "task-integrity-verify", *root);
  request.control = handles.control;
  request.job_state = handles.state;

  JobQueue& queue = context.state.get_or_create<JobQueue>();
  const uint64_t generation = queue.begin_job(verification_job);
  spawn_completion_worker<Result<std::shared_ptr<const IntegrityView>>>(
      queue, verification_job, generation, context.repaint,
      [request = std::move(request), handles]() mutable -> Result<std::shared_ptr<const IntegrityView>> {
        TaskLogSinkScope scope(make_task_log_sink(handles.task));
        TaskCardSink sink(handles.task);
        FilesystemContentGate gate(handles.gate);
        request.gate = &gate;
        VerificationEnd end = verify_baseline_job(request, sink);
        // The error is handed on without touching the card: verify_baseline_job got the sink and
        // the job state, and worker_value ends a card only after an abnormal stop.
        if (!end.result) return fail(std::move(end.result.error()));
        // Built here: a large report's view costs more than a frame.
        return verified_root_view(std::move(*end.result));
      },
      [handles, root = *root](RenderContext& ctx, bool is_current,
                              WorkerResult<Result<std::shared_ptr<const IntegrityView>>> result) mutable {
        apply_verification_view(ctx, is_current, root, worker_value(std::move(result), &handles));
      });
  context.repaint->request_repaint();
  return true;
}

}  // namespace

std::optional<std::string> active_snapshot_root(const RenderContext& context) {
  return read_active_root(context, false).root;
}

bool integrity_busy(const RenderContext& context) {
  // The flag covers loading and reattaching too, which register no content job. The loop then
  // finds running content jobs of other kinds as well.
  if (const IntegrityState* state = context.state.get<IntegrityState>(); state && state->busy) return true;
  for (const ContentJob& job : context.content_jobs)
    if (is_running(*job.state)) return true;
  return false;
}

namespace {

// The order of the tests decides the answer: a missing root or store disables all actions, and
// showing the window needs nothing more. Running work makes the others unavailable rather than
// disabled.
IntegrityAvailability availability_for_root(const RenderContext& context, IntegrityAction action,
                                            const std::optional<std::string>& root) {
  if (!root || !integrity_store_path(context)) return IntegrityAvailability::disabled;
  if (action == IntegrityAction::show) return IntegrityAvailability::enabled;
  const SnapshotCollection::Entry* entry = active_entry(context);
  if (!entry || !entry->flag) return IntegrityAvailability::disabled;
  if (integrity_busy(context)) return IntegrityAvailability::unavailable;
  if (action == IntegrityAction::verify)
    return known_root(context, *root) ? IntegrityAvailability::enabled : IntegrityAvailability::unavailable;
  // Reached only for a creation; a verification is not held back by a scan or a current task here.
  if (context.session.scan_running() || context.current_task) return IntegrityAvailability::unavailable;
  return IntegrityAvailability::enabled;
}

// One try of a run; none (nothing changed) when the active snapshot could
// not be read in time.
std::optional<bool> try_run_integrity_action(RenderContext& context, IntegrityAction action,
                                             uint64_t inline_walk_limit) {
  RootRead root = read_active_root(context, true);
  if (root.missed) return std::nullopt;
  // Uses the root just read instead of reading it a second time, so the check and the action
  // concern the same path.
  if (availability_for_root(context, action, root.root) != IntegrityAvailability::enabled) return false;
  switch (action) {
    case IntegrityAction::show:
      integrity_state(context).window_open = true;
      context.repaint->request_repaint();
      return true;
    case IntegrityAction::create:
      return start_creation(context, *root.root, inline_walk_limit);
    case IntegrityAction::verify:
      return start_verification(context, *root.root);
  }
  return false;
}

}  // namespace

IntegrityAvailability integrity_availability(const RenderContext& context, IntegrityAction action) {
  return availability_for_root(context, action, active_snapshot_root(context));
}

// The control and the state are shared: the job registry, the card and the worker hold the same
// objects, so a cancel on the card reaches the running job.
IntegrityTaskHandles start_integrity_task(RenderContext& context, std::string_view name, const std::string& root) {
  auto control = std::make_shared<TaskControl>();
  auto state = std::make_shared<ContentJobState>();
  register_content_job(context.content_jobs, context.state.get_or_create<ContentJobRegistry>(),
                       ContentJob{control, state}, {});
  TaskManager& tasks = context.state.get_or_create<TaskManager>();
  // The callback holds its own reference to the control, so it stays valid after the handles
  // returned here are gone.
  TaskHandle task = tasks.start_task(name, root, [control] { control->cancel(); });
  tasks.set_task_handle(task.id(), control);
  return IntegrityTaskHandles{std::move(control), std::move(state), std::move(task), filesystem_gate(context.state)};
}

bool run_integrity_action(RenderContext& context, IntegrityAction action, uint64_t inline_walk_limit) {
  // An engaged optional holding false is also an answer and ends the command; only the empty one
  // goes on to the retry.
  if (std::optional<bool> ran = try_run_integrity_action(context, action, inline_walk_limit)) return *ran;
  // A writer holds the snapshot: the command runs on a later frame (this
  // one has had its wait), for the snapshot that is active then.
  retry_on_later_frames(context, [action, inline_walk_limit](RenderContext& ctx, bool) {
    // Reports true once a try got its read, whether or not the action was started, and thereby
    // ends the retries.
    return try_run_integrity_action(ctx, action, inline_walk_limit).has_value();
  });
  // True here means that the command was accepted for a later frame; it may still turn out to be
  // unavailable then.
  return true;
}

std::vector<ReattachCandidate> root_attach_candidates(const RenderContext& context) {
  const IntegrityState* state = context.state.get<IntegrityState>();
  std::vector<ReattachCandidate> out;
  for (const auto& [path, view] : context.integrity_views) {
    std::optional<BaselineSource> recorded;
    // A source recorded for the path takes precedence over the one stored in its baseline.
    if (state)
      if (auto it = state->sources.find(path); it != state->sources.end()) recorded = it->second;
    out.push_back({path, view, recorded ? *recorded : view->baseline->source});
  }
  return out;
}

void integrity_loader_hook(RenderContext& context) {
  std::optional<std::string> store = integrity_store_path(context);
  // While another job is busy nothing is marked as loaded or examined, so the same work is found
  // again on a later call.
  if (!store || integrity_busy(context)) return;
  IntegrityState& state = integrity_state(context);
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  if (state.loaded_store != store) {
    // Noted before the load starts, so later calls do not start it again for the same store. A
    // different store makes the comparison fail and is loaded in turn.
    state.loaded_store = store;
    state.busy = true;
    const uint64_t generation = queue.begin_job(loading_job);
    spawn_completion_worker<Result<std::vector<LoadedRoot>>>(
        queue, loading_job, generation, context.repaint, [store = *store] { return load_integrity_roots(store); },
        [](RenderContext& ctx, bool is_current, WorkerResult<Result<std::vector<LoadedRoot>>> result) {
          apply_loaded_integrity_state(ctx, is_current, worker_value(std::move(result)));
        });
    return;
  }
  RootRead read = read_active_root(context, false);
  if (read.missed) {
    // Looked at again on a later frame: a miss is no change of root.
    context.repaint->request_repaint_after(kRetryDelay);
    return;
  }
  std::optional<std::string> root = std::move(read.root);
  if (root == state.last_examined_root) return;
  // Noted before the tests below, so a root that is known or has no candidates is not examined on
  // each call. An absent root is noted too: going from A to none and back to A examines A again.
  state.last_examined_root = root;
  if (!root || context.integrity_views.contains(*root)) return;
  std::vector<ReattachCandidate> candidates = root_attach_candidates(context);
  if (candidates.empty()) return;
  // From here on a job does start, so the flag is set now and not for the roots that were passed
  // over above.
  state.busy = true;
  const uint64_t generation = queue.begin_job(reattach_job);
  spawn_completion_worker<Result<std::optional<Reattached>>>(
      queue, reattach_job, generation, context.repaint,
      [store = *store, candidates = std::move(candidates), root = *root] {
        return reattach_moved_root(store, candidates, root);
      },
      [](RenderContext& ctx, bool is_current, WorkerResult<Result<std::optional<Reattached>>> result) {
        apply_reattachment(ctx, is_current, worker_value(std::move(result)));
      });
}

}  // namespace qv
