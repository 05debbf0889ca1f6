#include "fsclassify/classification_pass.hpp"

#include <algorithm>
#include <memory>

#include "fsclassify/index_draft.hpp"

namespace qv {
namespace {

std::shared_ptr<ClassificationIndex> installed_index(const Snapshot& snapshot) {
  std::lock_guard lock(snapshot.classification().index_mutex());
  return std::dynamic_pointer_cast<ClassificationIndex>(snapshot.classification().index_locked());
}

void install(Snapshot& snapshot, std::shared_ptr<ClassificationIndex> index) {
  std::lock_guard lock(snapshot.classification().index_mutex());
  snapshot.classification().set_index_locked(std::move(index));
}

}  // namespace

ClassificationPassSummary run_classification_pass(Snapshot& snapshot) {
  ClassificationPassSummary summary;
  std::shared_ptr<ClassificationIndex> index;
  if (snapshot.classification_index_is_current()) {
    index = installed_index(snapshot);
  } else {
    IndexDraft draft = IndexDraft::begin(snapshot);
    while (auto id = draft.next_node()) draft.evaluate_node_step(snapshot, *id);
    draft.clear_dirty();
    while (draft.compute_next_folder_totals(snapshot)) {
    }
    summary.evaluated = draft.evaluated();
    summary.totals_computed = draft.totals_computed();
    if (!draft.can_commit(snapshot)) fatal("run_classification_pass: draft not finished under exclusive access");
    index = std::move(draft).finish();
    summary.categories_changed = index->categories_changed();
    summary.installed = true;
    install(snapshot, index);
  }
  if (!index || index->behaviors_applied()) return summary;

  // Bounded by the node count: an index never covers more nodes than the
  // snapshot it is installed in, but a list must not trust that.
  const uint64_t nodes = std::min<uint64_t>(index->covered_nodes(), snapshot.node_count());
  bool exclusion_changed = false;
  if (const auto& pending = index->pending_behaviors()) {
    for (NodeId id : *pending)
      if (id < nodes) index->apply_behaviors_to_node(snapshot, id, exclusion_changed);
  } else {
    for (uint64_t id = 0; id < nodes; ++id)
      index->apply_behaviors_to_node(snapshot, static_cast<NodeId>(id), exclusion_changed);
  }
  snapshot.set_behavior_flags_applied();
  if (exclusion_changed) snapshot.reset_content_coverage();
  snapshot.classification().prune(index->generation());
  index->set_behaviors_applied();
  summary.behaviors_applied = true;
  return summary;
}

}  // namespace qv
