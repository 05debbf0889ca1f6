/*
 * Drives a classification pass from draft to installed index to node flags. The listed nodes must
 * be evaluated before folder totals are computed, since evaluation queues the folders and totals
 * read the new entries; only then can the draft be committed. The stage functions can stop when a
 * budget is spent and be called again, as their position is kept in the draft or in the caller's
 * counter. run_classification_pass() runs all stages in one go without a limit.
 */
#include "fsclassify/classification_pass.hpp"

#include <algorithm>
#include <limits>
#include <memory>

namespace qv {
namespace {

std::shared_ptr<ClassificationIndex> installed_index(const Snapshot& snapshot) {
  std::lock_guard lock(snapshot.classification().index_mutex());
  return std::dynamic_pointer_cast<ClassificationIndex>(snapshot.classification().index_locked());
}

}  // namespace

bool evaluate_listed_nodes(IndexDraft& draft, const Snapshot& snapshot, const PassBudget& budget) {
  if (!draft.continue_plan(snapshot, budget)) return false;
  for (;;) {
    if (draft.node_stage_over()) {
      // The node stage is over, so the list's entries have all been handed out and it can be
      // emptied for a later plan.
      draft.clear_dirty();
      return true;
    }
    if (budget.spent()) return false;
    if (std::optional<NodeId> id = draft.next_node())
      if (!draft.evaluate_node_step(snapshot, *id, budget)) return false;
  }
}

bool compute_queued_folder_totals(IndexDraft& draft, const Snapshot& snapshot, const PassBudget& budget) {
  for (;;) {
    // Tested before the budget, so finished work is reported as finished even when the budget is
    // spent.
    if (draft.depth_limit() == 0) return true;
    if (budget.spent()) return false;
    if (!draft.compute_next_folder_totals(snapshot)) return true;
  }
}

std::shared_ptr<ClassificationIndex> commit_index_draft(const Snapshot& snapshot, IndexDraft&& draft) {
  // The draft is consumed even when the commit is refused and null is returned.
  IndexDraft taken = std::move(draft);
  if (!taken.can_commit(snapshot)) return nullptr;
  std::shared_ptr<ClassificationIndex> index = std::move(taken).finish();
  snapshot.install_classification_index(index);
  return index;
}

BehaviorChunk apply_behavior_chunk(Snapshot& snapshot, ClassificationIndex& index, uint64_t& next, uint64_t limit) {
  // An index of more nodes than the snapshot holds would write past the node table.
  if (index.covered_nodes() > snapshot.node_count()) return BehaviorChunk::refused;
  const std::optional<std::vector<NodeId>>& pending = index.pending_behaviors();
  const uint64_t length = pending ? pending->size() : index.covered_nodes();
  // Written to avoid overflow in next + limit. With length 10, next 4 and limit 3, 6 nodes remain
  // and end is 7; with the largest limit, end is 10. A next beyond length leaves an empty range.
  const uint64_t end = length - std::min(length, next) > limit ? next + limit : length;
  bool exclusion_changed = false;
  for (; next < end; ++next) {
    const NodeId id = pending ? (*pending)[next] : static_cast<NodeId>(next);
    index.apply_behaviors_to_node(snapshot, id, exclusion_changed);
  }
  snapshot.set_behavior_flags_applied();
  if (exclusion_changed) snapshot.reset_content_coverage();
  if (next < length) return BehaviorChunk::more;
  // Reached only after the last chunk; a partial run keeps the change records and leaves the index
  // marked as not applied.
  snapshot.classification().prune(index.generation());
  index.set_behaviors_applied();
  return BehaviorChunk::done;
}

ClassificationPassSummary run_classification_pass(Snapshot& snapshot) {
  ClassificationPassSummary summary;
  std::shared_ptr<ClassificationIndex> index;
  if (snapshot.classification_index_is_current()) {
    index = installed_index(snapshot);
  } else {
    IndexDraft draft = IndexDraft::begin(snapshot);
    const PassBudget unlimited;
    evaluate_listed_nodes(draft, snapshot, unlimited);
    compute_queued_folder_totals(draft, snapshot, unlimited);
    summary.evaluated = draft.evaluated();
    summary.totals_computed = draft.totals_computed();
    index = commit_index_draft(snapshot, std::move(draft));
    if (!index) fatal("run_classification_pass: draft not finished under exclusive access");
    summary.categories_changed = index->categories_changed();
    summary.installed = true;
  }
  // A current index may still have behaviours to apply, so this is reached on both paths. An index
  // with none left ends the pass here.
  if (!index || index->behaviors_applied()) return summary;
  uint64_t next = 0;
  summary.behaviors_applied =
      apply_behavior_chunk(snapshot, *index, next, std::numeric_limits<uint64_t>::max()) == BehaviorChunk::done;
  return summary;
}

}  // namespace qv
