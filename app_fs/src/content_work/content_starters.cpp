/*
 * Decides which nodes content work may touch, and starts duplicate search, hashing, content
 * identification and metadata classification from the interface. A starter first asks the matching
 * disabled-reason rule. The two that read snapshots do so with a bounded wait, collect node lists
 * into requests or items, and hand these to the code that runs the work. Their try_ forms give
 * three answers: true for started, false for refused, and none when a snapshot could not be read
 * in time. None is what leads to another attempt on a later frame.
 */
#include "app_fs/content_work/content_starters.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "app_fs/classification_work/classification_work_state.hpp"
#include "app_fs/classification_work/identification_job.hpp"
#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/analysis/content_duplicate_scope.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The longest a frame may wait for the shown snapshots, and the pause before the repaint that
// tries again.
constexpr auto kLockWait = 100ms;
constexpr auto kLockRetry = 16ms;

// The per-node marks of ContentEligibility.
constexpr uint8_t kInTarget = 0x1;
constexpr uint8_t kBelowPackage = 0x2;  // below a folder shown collapsed
constexpr uint8_t kRuleShift = 2;       // two bits: the nearest explicit rule (HashingRule's value)
// The mask is 0x0c: bits 2 and 3 of the mark, clear of the flags around it.
constexpr uint8_t kRuleBits = 0x3 << kRuleShift;
constexpr uint8_t kCollapsed = 0x10;  // the node itself is shown collapsed
constexpr uint8_t kHolds = 0x20;      // the answer of holds()
// Nodes per piece of work on the pool.
constexpr size_t kChunk = size_t{1} << 16;

// A slot or state that was never created counts as not running.
bool identification_running(const RenderContext& context) {
  const IdentificationWorkSlot* slot = context.state.get<IdentificationWorkSlot>();
  return slot && slot->state && slot->state->running() != 0;
}

bool metadata_running(const RenderContext& context) {
  const MetadataClassificationState* state = context.state.get<MetadataClassificationState>();
  return state && state->running != 0;
}

// Dereferences the session's snapshots, so the caller must have ruled out null first.
bool any_acquired(const RenderContext& context) {
  for (const SnapshotCollection::Entry& e : context.session.snapshots->entries)
    if (e.flag) return true;
  return false;
}

}  // namespace

// None means the search may start; otherwise the answer is a message key. A registered job without
// state is passed over.
ContentRuleAnswer find_content_duplicates_disabled_reason(const RenderContext& context) {
  if (!context.session.has_snapshot()) return "content-busy";
  for (const ContentJob& job : context.content_jobs)
    if (job.state && is_running(*job.state)) return "content-busy";
  return std::nullopt;
}

ContentRuleAnswer classify_files_disabled_reason(const RenderContext& context) {
  if (context.session.scan_running() || metadata_running(context) || identification_running(context) ||
      !context.session.snapshots)
    return "classification-unavailable";
  return std::nullopt;
}

// The order of the two tests matters: the classify rule also refuses when there are no snapshots,
// so any_acquired is reached only with a collection to walk.
ContentRuleAnswer identify_contents_disabled_reason(const RenderContext& context) {
  if (classify_files_disabled_reason(context) || !any_acquired(context)) return "classification-unavailable";
  return std::nullopt;
}

// Fills one byte of marks per node, with kHolds as the final answer. Without a snapshot for the
// slot marks_ stays empty, so holds() is false for any node and eligible_nodes() returns nothing.
ContentEligibility::ContentEligibility(const ContentEligibilityContext& context) {
  const Snapshot* snapshot = context.frame.snapshot(context.slot);
  if (snapshot == nullptr) return;
  const Snapshot& s = *snapshot;
  const size_t count = s.node_count();
  const bool with_targets = context.targets != nullptr;
  const bool show_hidden = context.frame.inputs.show_hidden;
  const bool package_rule = !context.frame.inputs.show_collapsed();
  // When the stored marks are stale, the INSIDE_COLLAPSED flag in the records is not used;
  // kBelowPackage is worked out from the COLLAPSE flags in the pass over parents instead.
  const bool stale_packages = s.collapse_marks_stale();
  // Whether a node with these flags and inherited marks qualifies.
  auto qualifies = [&](uint32_t flags, uint8_t own) {
    // Folders never qualify, and with a target list a node must also be, or lie below, a target.
    // Hashing stops at these two tests; the hidden and package rules apply to the other modes
    // only.
    bool holds = !(with_targets && !(own & kInTarget)) && !(flags & flag::FOLDER);
    if (holds && context.mode != content_mode_hash) {
      if (!show_hidden && (flags & kHiddenMask)) holds = false;
      if (holds && package_rule && !(flags & (flag::COLLAPSE | flag::REMOVED | flag::INHERITED_EXCLUDED))) {
        const bool package = stale_packages ? (own & kBelowPackage) != 0 : (flags & flag::INSIDE_COLLAPSED) != 0;
        // A file inside a package is left out unless the nearest explicit hashing rule, its own or
        // an ancestor's, is Include.
        if (package) holds = ((own & kRuleBits) >> kRuleShift) == static_cast<uint8_t>(HashingRule::Include);
      }
    }
    return holds;
  };
  // The inheriting path further down ORs bits into these bytes, so it relies on them starting at
  // zero.
  resize_for_fill(marks_, count);
  if (!with_targets && s.hash_rules().empty() && !stale_packages) {
    // Nothing to inherit (no targets, no hashing rules, package marks
    // current): each node is decided alone, side by side on the pool. Only
    // the answer is kept.
    const std::span<const NodeRecord> nodes = s.nodes();
    // Isolation keeps this thread, while it waits for the loop, from picking up unrelated pool
    // tasks that could run inside the caller's critical state.
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kChunk), [&](const tbb::blocked_range<size_t>& r) {
        for (size_t n = r.begin(); n < r.end(); ++n) marks_[n] = qualifies(nodes[n].flags, 0) ? kHolds : 0;
      });
    });
    return;
  }
  // Targets of other slots and node ids beyond this snapshot are ignored.
  if (context.targets)
    for (NodeKey t : *context.targets)
      if (t.source == context.slot && t.node < count) marks_[t.node] |= kInTarget;
  // A rule value of 2, for instance, is stored as 0x08.
  for (const auto& [node, rule] : s.hash_rules())
    if (node < count) marks_[node] |= static_cast<uint8_t>((rule & 0x3) << kRuleShift);
  // Parents come before their children: every mark a node inherits is
  // final once its parent has been visited. The answer is decided in the
  // same pass, so asking costs a byte per node instead of a node record.
  for (size_t n = 0; n < count; ++n) {
    const NodeRecord& record = s.node(static_cast<NodeId>(n));
    const uint32_t flags = record.flags;
    uint8_t own = marks_[n];
    // The root has nothing above it, and a parent id that is not smaller than the node's own is
    // not followed, since its marks would not be final yet.
    if (n != 0 && record.parent < n) {
      const uint8_t above = marks_[record.parent];
      own |= above & kInTarget;
      // A collapsed node is not itself below a package, but its children are. If folder 4 is
      // collapsed, its child 5 gets kBelowPackage from kCollapsed, and a child of 5 gets it from
      // 5's own kBelowPackage.
      if (above & (kBelowPackage | kCollapsed)) own |= kBelowPackage;
      // Zero rule bits mean the node has no rule of its own, so the parent's is taken over; a
      // nearer rule thus wins over a farther one.
      if (!(own & kRuleBits)) own |= above & kRuleBits;
    }
    if (flags & flag::COLLAPSE) own |= kCollapsed;
    // Must come after the inheritance above, because the answer reads the target, package and rule
    // bits.
    if (qualifies(flags, own)) own |= kHolds;
    marks_[n] = own;
  }
}

bool ContentEligibility::holds(NodeId node) const { return node < marks_.size() && (marks_[node] & kHolds); }

std::vector<NodeId> ContentEligibility::eligible_nodes() const {
  // Counted per chunk, then each chunk writes its ids at its own offset.
  const size_t chunks = (marks_.size() + kChunk - 1) / kChunk;
  std::vector<size_t> first(chunks + 1, 0);
  auto chunk_range = [&](size_t c) { return std::pair(c * kChunk, std::min(marks_.size(), (c + 1) * kChunk)); };
  std::vector<NodeId> out;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      const auto [begin, end] = chunk_range(c);
      size_t n = 0;
      for (size_t i = begin; i < end; ++i) n += (marks_[i] & kHolds) != 0;
      // Each task writes only its own slot, so the counts need no lock. They sit one place to the
      // right, ready for the running sum.
      first[c + 1] = n;
    });
    // Turns counts into offsets: counts 3, 0, 5 give 0, 3, 3, 8, so chunk 2 writes from index 3
    // and the total is 8.
    for (size_t c = 0; c < chunks; ++c) first[c + 1] += first[c];
    resize_for_fill(out, first[chunks]);
    tbb::parallel_for(size_t{0}, chunks, [&](size_t c) {
      const auto [begin, end] = chunk_range(c);
      // The ranges written by the chunks do not overlap, and the ids come out in ascending order,
      // as a serial loop would give them.
      NodeId* to = out.data() + first[c];
      for (size_t i = begin; i < end; ++i)
        if (marks_[i] & kHolds) *to++ = static_cast<NodeId>(i);
    });
  });
  return out;
}

// Builds one request per readable snapshot. The frame must stay alive during the call, as the
// snapshots are reached through it; targets may be null for no restriction.
ContentWorkPlan plan_content_work(const std::vector<SnapshotCollection::Entry>& entries, const ViewFrame& frame,
                                  uint8_t mode, const std::vector<NodeKey>* targets) {
  ContentWorkPlan plan;
  if (mode == content_mode_find) plan.scope = std::make_shared<ContentDuplicateScope>();
  for (const SnapshotCollection::Entry& entry : entries) {
    const Snapshot* s = frame.snapshot(entry.source);
    if (s == nullptr) continue;
    std::vector<NodeId> nodes = ContentEligibility({frame, entry.source, targets, mode}).eligible_nodes();
    if (plan.scope) {
      // In a search a snapshot with no eligible nodes still joins the scope and gets a request; in
      // other modes it is skipped.
      plan.scope->add_source(entry.source, s->epoch(), s->node_count());
      plan.scope->insert_all(entry.source, nodes);
    } else if (nodes.empty()) {
      continue;
    }
    ContentWorkRequest request;
    request.slot = entry.source;
    request.target.snapshot = entry.handle;
    // Hashing treats each requested snapshot as primary; otherwise only flagged entries are. Being
    // primary decides later whether a root is remapped and whether the revision is watched.
    request.target.primary = mode == content_mode_hash || entry.flag;
    request.target.scope_epoch = s->epoch();
    request.target.scope_revision = s->mutation_count();
    // The list is moved away here, so the scope above has to take its ids first.
    request.target.scope = std::move(nodes);
    request.root_path = s->root_path();
    // Taken before the work starts, so finish_content_work can tell by comparison whether the
    // content changed.
    request.content_revision = s->content_revision();
    plan.requests.push_back(std::move(request));
  }
  return plan;
}

// Null has two meanings: nothing is shown, or the frame missed its deadline. Only the second asks
// for a repaint.
std::shared_ptr<ViewFrame> timed_shown_frame(RenderContext& context) {
  const MonotonicTime deadline = std::chrono::steady_clock::now() + kLockWait;
  const std::optional<uint16_t> shown = shown_source(context);
  if (!shown) return nullptr;
  std::shared_ptr<ViewFrame> frame = build_view_frame(context, *shown, deadline);
  if (!frame) context.repaint->request_repaint_after(kLockRetry);
  return frame;
}

namespace {

// None (nothing started) when the shown snapshots could not be read in time.
std::optional<bool> try_start_content_duplicates(RenderContext& context, uint8_t mode,
                                                 std::optional<std::vector<NodeKey>> targets, ContentWorkSetup setup) {
  // Only a search is refused while another content job runs; hashing does not ask this rule.
  if (mode == content_mode_find && find_content_duplicates_disabled_reason(context)) return false;
  if (!context.session.snapshots) return false;
  // A copy, so later changes to the session's list cannot alter the plan being made.
  const std::vector<SnapshotCollection::Entry> entries = context.session.snapshots->entries;
  std::shared_ptr<ViewFrame> frame = timed_shown_frame(context);
  if (!frame) {
    // Tells the two null cases apart: nothing shown is a final refusal, a missed deadline is worth
    // another try.
    if (!shown_source(context)) return false;
    return std::nullopt;
  }

  // Targets count only for hashing. Null means no restriction, whereas an empty list lets no node
  // through.
  const std::vector<NodeKey>* target_list = mode == content_mode_hash && targets ? &*targets : nullptr;
  ContentWorkPlan plan = plan_content_work(entries, *frame, mode, target_list);
  // Nothing below reads the snapshots through the frame, so it is let go before the work starts.
  frame.reset();

  context.duplicate_strategy = DuplicateStrategy::Content;
  if (mode == content_mode_find)
    context.content_scope = std::move(plan.scope);
  else
    context.content_scope.reset();
  start_content_work(context, std::move(plan.requests), mode, archive_secrets(context.state), std::move(setup));
  context.repaint->request_repaint();
  return true;
}

}  // namespace

bool start_content_duplicates(RenderContext& context, uint8_t mode, std::optional<std::vector<NodeKey>> targets,
                              ContentWorkSetup setup) {
  // Targets and setup are passed as copies, because setup is needed again below if this attempt
  // misses.
  if (std::optional<bool> started = try_start_content_duplicates(context, mode, targets, setup)) return *started;
  // A hashing request is kept by the scheduler, which calls again.
  if (mode != content_mode_find) return false;
  // A writer holds a shown snapshot: the search starts on a later frame.
  retry_on_later_frames(context, [setup = std::move(setup)](RenderContext& ctx, bool) {
    // A refusal is an answer too, so it ends the retries just as a start does; only a missed read
    // keeps them going.
    return try_start_content_duplicates(ctx, content_mode_find, std::nullopt, setup).has_value();
  });
  // True here means accepted: the search itself may still be waiting for its frame.
  return true;
}

namespace {

// None (nothing started) when an acquired snapshot could not be read in time.
std::optional<bool> try_start_identify_contents(RenderContext& context, MonotonicTime now) {
  if (identify_contents_disabled_reason(context)) return false;
  std::vector<IdentificationWorkItem> items;
  for (const SnapshotCollection::Entry& entry : context.session.snapshots->entries) {
    if (!entry.flag) continue;
    InterfaceRead read = attempt_interface_read(entry.handle);
    // Drops the items gathered so far. Nothing has been started yet, so the next attempt can begin
    // from the first entry again.
    if (read.missed()) return std::nullopt;
    if (!read) continue;
    const Snapshot& s = *read;
    IdentificationWorkItem item;
    item.snapshot = entry.handle;
    item.epoch = s.epoch();
    // Asked once per snapshot, so that one without bindings is spared a lookup for each node.
    const bool bindings = !s.archive_member_bindings().empty();
    constexpr uint32_t skipped = flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED;
    for (NodeId n = 0; n < s.node_count(); ++n) {
      if (s.node(n).flags & skipped) continue;
      if (bindings && s.archive_member_binding(n) != nullptr) continue;
      item.nodes.push_back(n);
    }
    items.push_back(std::move(item));
  }
  start_identification_run(context, std::move(items), filesystem_gate(context.state), now);
  context.repaint->request_repaint();
  return true;
}

}  // namespace

bool start_identify_contents(RenderContext& context, MonotonicTime now) {
  if (std::optional<bool> started = try_start_identify_contents(context, now)) return *started;
  // A writer holds a snapshot: the whole run starts on a later frame, so
  // that no snapshot is left out of it.
  retry_on_later_frames(context, [now](RenderContext& ctx, bool) {
    return try_start_identify_contents(ctx, now).has_value();
  });
  return true;
}

// A refusal returns before the state is touched. Otherwise the suppression and the last finish are
// cleared before the start, so the new run does not begin with values left by an earlier one.
bool start_classify_files(RenderContext& context, MonotonicTime now) {
  if (classify_files_disabled_reason(context)) return false;
  MetadataClassificationState& state = context.state.get_or_create<MetadataClassificationState>();
  state.suppressed = 0;
  state.last_finished.reset();
  start_metadata_classification(context, now);
  context.repaint->request_repaint();
  return true;
}

}  // namespace qv
