/*
 * Runs once per frame and decides which content work starts, stops or waits. The order matters:
 * closing and cancelling come first, then automatic classification, queued hash rules, a hash
 * request by the user, and last the pass that keeps listed snapshots up to date. Snapshot locks
 * taken here for rules and updates are only tried, and work that misses one stays queued or is
 * looked at again on a later frame. Queues and timers live in the context's state between frames.
 */
#include "app_fs/content_work/content_scheduler.hpp"

#include <filesystem>
#include <optional>
#include <utility>

#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/content_work/content_starters.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/content/runtime.hpp"
#include "fsutils/error.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/snapshot_storage.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr auto kRuleRetry = 50ms;
constexpr auto kKeepUpdatedLook = 250ms;
constexpr double kQuietTime = 0.5;
constexpr double kLongestWait = 2.0;

// A close request with jobs running sets closing, which stays set without further requests. Each
// following frame cancels the jobs and holds the window open until the list is empty, and then
// reports close. Without jobs the action stays none.
void close_handling(RenderContext& context, ContentJobRegistry& registry, const ContentScheduleFrame& frame,
                    ContentCloseAction& action) {
  registry.drop_finished_jobs();
  if (frame.close_requested && !registry.jobs.empty()) registry.closing = true;
  if (!registry.closing) return;
  if (!registry.jobs.empty()) {
    registry.cancel_all();
    action = ContentCloseAction::cancel_close;
    context.repaint->request_repaint();
  } else {
    registry.closing = false;
    action = ContentCloseAction::close;
  }
}

bool is_open(const RenderContext& context, const SnapshotHandle& handle) {
  return context.session.entry_of(handle) != nullptr;
}

void watch_closed_snapshots(RenderContext& context, ContentJobRegistry& registry) {
  registry.drop_finished_watches();
  for (const ContentJobWatch& watch : registry.watches) {
    for (const WeakSnapshotHandle& weak : watch.snapshots) {
      std::optional<SnapshotHandle> snapshot = weak.lock();
      // The weak handle can still lock while something else, such as the job, owns the snapshot,
      // so the session's entries are checked as well. One closed snapshot cancels the whole job.
      if (!snapshot || !is_open(context, *snapshot)) {
        watch.control->cancel();
        break;
      }
    }
  }
}

enum class RuleAnswer { applied, dropped, requeue };

// Applies one rule without waiting. A lock that is taken gives requeue, while one that is poisoned
// gives dropped, since trying again would not help.
RuleAnswer try_apply(const HashRuleChange& change) {
  std::shared_ptr<MutationGate> gate;
  {
    // Held only while the gate is fetched. The block ends it before try_write, which could not
    // succeed against a read lock of our own.
    auto guard = change.snapshot.try_read();
    if (!guard) return RuleAnswer::requeue;
    if (!*guard) return RuleAnswer::dropped;
    gate = change.snapshot.mutation_gate();
  }
  auto gate_guard = MutationGate::try_lock(gate);
  if (!gate_guard) return RuleAnswer::requeue;
  if (!*gate_guard) return RuleAnswer::dropped;
  auto write = change.snapshot.try_write();
  if (!write) return RuleAnswer::requeue;
  if (!*write) return RuleAnswer::dropped;
  Snapshot& s = ***write;
  // The node must still be the one the user saw: same epoch, still listed
  // and not removed, and untouched since the command (an unrelated change
  // elsewhere in the snapshot does not drop the rule).
  const bool current = s.epoch() == change.epoch && change.node < s.node_count() &&
                       !is_removed(s.node(change.node).flags) &&
                       !s.affected_since(change.epoch, change.revision, change.node);
  if (current) s.set_content_state(change.node, change.rule);
  s.refresh_error_marks();
  return current ? RuleAnswer::applied : RuleAnswer::dropped;
}

void apply_hash_rules(RenderContext& context, ContentSchedulerState& state, const ContentScheduleFrame& frame) {
  // The queue is swapped for an empty one, so a requeued rule waits for a later frame and is not
  // tried again in this loop. Requeued rules keep their order.
  std::vector<HashRuleChange> queue = std::exchange(state.hash_rule_queue, {});
  for (HashRuleChange& change : queue) {
    switch (try_apply(change)) {
      case RuleAnswer::applied:
        invalidate_content_results(context);
        // Enters the snapshot for auto-save, with the delay counted from this frame.
        context.state.get_or_create<EditedSnapshots>().mark_changed(change.snapshot, frame.now);
        context.repaint->request_repaint();
        break;
      case RuleAnswer::dropped:
        break;
      case RuleAnswer::requeue:
        state.hash_rule_queue.push_back(std::move(change));
        context.repaint->request_repaint_after(kRuleRetry);
        break;
    }
  }
}

// The first expanded archive of the snapshot (lowest id) that the content
// runtime cannot read members from yet: no source binding, not removed or
// excluded, no error, and not already rescanned for this epoch (a scan
// that leaves it unbound is not repeated).
std::optional<NodeId> archive_to_rescan(const Snapshot& s, KeptRescans& done) {
  // Node ids are meaningful only within one epoch, so a new epoch forgets the ones already done.
  if (done.epoch != s.epoch()) done = KeptRescans{s.epoch(), {}};
  std::optional<NodeId> first;
  for (NodeId id : s.archive_containers()) {
    if (id >= s.node_count()) fatal("archive container outside the node table");
    const uint32_t flags = s.node(id).flags;
    if (!(flags & flag::EXPANDED_ARCHIVE) || (flags & (flag::REMOVED | flag::INHERITED_EXCLUDED))) continue;
    if (s.error_text(id) != nullptr || done.nodes.contains(id)) continue;
    if (Runtime::source_binding(s, id)) continue;
    if (!first || id < *first) first = id;
  }
  // Noted when chosen, before the scan has run, so each archive is tried once per epoch whatever
  // the outcome. With ids 12 and 7 both eligible, 7 is returned now and 12 on a later call.
  if (first) done.nodes.insert(*first);
  return first;
}

bool in_keep_list(const std::vector<std::string>& roots, std::string_view path) {
  for (const std::string& root : roots)
    if (same_path(root, path)) return true;
  return false;
}

bool application_busy(const RenderContext& context) {
  if (context.current_task || context.session.scan_running()) return true;
  for (const ContentJob& job : context.content_jobs)
    if (is_running(*job.state)) return true;
  return false;
}

// Starts content work for listed snapshots once their changes have settled. The collection is
// dereferenced unchecked, so the caller has to test has_snapshot() first.
void keep_updated_pass(RenderContext& context, ContentSchedulerState& state, const ContentScheduleFrame& frame,
                       const ContentWorkSetup& setup) {
  const std::vector<SnapshotCollection::Entry> entries = context.session.snapshots->entries;
  const std::vector<std::string> roots = context.keep_content_updated;
  const double t = frame.input_time;
  const bool busy = application_busy(context);
  const std::vector<std::string> storage = content_storage_locations(context);
  // Forgetting roots that left the list means that one added again starts afresh as pending.
  std::erase_if(state.keep_updated, [&](const auto& entry) { return !in_keep_list(roots, entry.first); });
  std::erase_if(state.rescanned, [&](const auto& entry) { return !in_keep_list(roots, entry.first); });

  const std::optional<uint16_t> current = context.session.current_source();
  std::vector<ContentWorkRequest> requests;
  std::vector<std::pair<std::string, std::string>> rescans;  // relative path, label
  for (const SnapshotCollection::Entry& entry : entries) {
    auto guard = entry.handle.try_read();
    if (!guard) {
      // A writer holds it: looked at again on a later frame.
      if (!roots.empty()) context.repaint->request_repaint_after(kKeepUpdatedLook);
      continue;
    }
    if (!*guard) continue;
    const Snapshot& s = ***guard;
    if (!entry.flag || !in_keep_list(roots, s.root_path())) continue;
    const std::array<uint64_t, 4> stamps{s.epoch(), s.mutation_count(), s.content_policy_revision(),
                                         s.content_generation()};
    // A root seen for the first time is pending from now on, so it is worked on after the quiet
    // time even if nothing changes.
    auto [it, inserted] = state.keep_updated.try_emplace(s.root_path(), KeepUpdatedEntry{stamps, t, t, true});
    KeepUpdatedEntry& kept = it->second;
    if (!inserted && kept.stamps != stamps) {
      kept.stamps = stamps;
      // first_change keeps the start of a run of changes, while last_change moves with each one;
      // the two limits below depend on that difference.
      if (!kept.pending) kept.first_change = t;
      kept.last_change = t;
      kept.pending = true;
    }
    // A single change at 10.0 starts work at 10.5. Changes every 0.4 from 10.0 on never leave a
    // quiet 0.5, so the longest wait starts it at 12.0. While the application is busy the entry
    // just stays pending.
    if (!busy && kept.pending && (t - kept.last_change >= kQuietTime || t - kept.first_change >= kLongestWait)) {
      kept.pending = false;
      // Archives are rescanned for the current snapshot only, at most one in each pass.
      if (current == entry.source)
        if (std::optional<NodeId> archive = archive_to_rescan(s, state.rescanned[s.root_path()]))
          rescans.emplace_back(s.relative_path(*archive), unicode::to_lossy(s.full_path(*archive)));
      ContentWorkRequest request;
      request.slot = entry.source;
      request.target.excluded_paths = storage;
      request.target.snapshot = entry.handle;
      request.target.primary = true;
      request.root_path = s.root_path();
      request.content_revision = s.content_revision();
      requests.push_back(std::move(request));
    }
    if (kept.pending) context.repaint->request_repaint_after(kKeepUpdatedLook);
  }
  // Started after the loop, when the read locks taken for the single entries have been released.
  for (auto& [relative, label] : rescans)
    queue_node_scan(context, std::move(relative), std::move(label), NodeScanKind::ArchiveScan, start_scan_task);
  if (requests.empty()) return;
  start_content_work(context, std::move(requests), content_job_kind::keep_updated,
                     archive_secrets(context.state), setup);
  context.repaint->request_repaint();
}

}  // namespace

// Unlike the per-frame code, this waits for the read lock. The epoch and mutation count stored
// here are what try_apply later compares, to drop the rule if the node was changed in between.
void queue_hash_rule_change(RenderContext& context, const SnapshotHandle& snapshot, NodeId node, HashingRule rule) {
  auto guard = snapshot.read();
  if (!guard) return;
  context.state.get_or_create<ContentSchedulerState>().hash_rule_queue.push_back(
      {snapshot, (*guard)->epoch(), (*guard)->mutation_count(), node, rule});
  context.repaint->request_repaint();
}

ContentCloseAction schedule_content_work(RenderContext& context, const ContentScheduleFrame& frame,
                                         const ContentWorkSetup& setup) {
  ContentCloseAction action = ContentCloseAction::none;
  ContentJobRegistry& registry = context.state.get_or_create<ContentJobRegistry>();
  close_handling(context, registry, frame, action);
  watch_closed_snapshots(context, registry);
  // The automatic classification: its own checks decide whether anything
  // starts (a snapshot with nothing to do costs a try-lock and two flags).
  if (!registry.closing) {
    const GroupingData* grouping = context.state.get<GroupingData>();
    if (grouping && grouping->auto_calculate) start_metadata_classification(context, frame.now);
  }
  ContentSchedulerState& state = context.state.get_or_create<ContentSchedulerState>();
  // Runs even while closing, so rules already queued still reach their snapshots.
  apply_hash_rules(context, state, frame);
  std::optional<std::vector<NodeKey>> request =
      std::exchange(context.state.get_or_create<ContentViewState>().pending_hash_request, std::nullopt);
  if (registry.closing) return action;
  if (request) {
    // Copied because the request is moved into the call, and the targets are needed again if it
    // could not start.
    std::vector<NodeKey> targets = *request;
    // A snapshot whose lock stayed taken (a scan or classification batch
    // writing) leaves the user's request for the next frame, which the
    // missed lock asked for, instead of dropping it.
    if (!start_content_duplicates(context, content_mode_hash, std::move(request), setup) &&
        context.session.snapshots && shown_source(context))
      context.state.get_or_create<ContentViewState>().pending_hash_request = std::move(targets);
    // A user request takes up this frame's turn; the keep-updated pass waits for a frame without
    // one.
    return action;
  }
  if (context.session.has_snapshot()) keep_updated_pass(context, state, frame, setup);
  return action;
}

// Gives the folder where snapshots are stored, the portable one if set, so that keep-updated work
// leaves it out. The list is empty when no folder is known or it does not exist; the error_code
// overload makes a failed check count as missing and not throw.
std::vector<std::string> content_storage_locations(const RenderContext& context) {
  std::vector<std::string> out;
  std::optional<std::filesystem::path> folder;
  if (context.portable_snapshot_folder)
    folder = *context.portable_snapshot_folder;
  else
    folder = default_snapshot_dir();
  std::error_code ec;
  if (folder && std::filesystem::exists(*folder, ec)) out.push_back(folder->string());
  return out;
}

}  // namespace qv
