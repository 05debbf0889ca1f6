// Behaviour flags derived from classification rules, and the snapshot's
// accessors of its classification state.
#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

#include "fstree/snapshot.hpp"

namespace qv {
namespace {
// Nodes per slice of the parallel pass over the table.
constexpr NodeId kDerivedStateSlice = 16384;

void sort_unique(std::vector<NodeId>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The ancestor `depth` levels above `id` (the node itself for 0), stopping at the root.
NodeId ancestor_at(std::span<const NodeRecord> nodes, NodeId id, uint64_t depth) {
  NodeId n = id;
  for (uint64_t i = 0; i < depth && i <= nodes.size(); ++i) {
    NodeId parent = nodes[n].parent;
    if (parent == n) break;
    n = parent;
  }
  return n;
}

// Adds the targets of the entry-name rules that `name` (node `id`'s)
// matches; `hits` is scratch, kept by the caller across nodes.
void add_marker_targets(const ClassificationRulesView& rules, std::span<const NodeRecord> nodes, NodeId id,
                        std::string_view name, std::vector<EntryNameHit>& hits, std::vector<NodeId>& targets) {
  if (!rules.admits_name(name)) return;
  hits.clear();
  rules.rules_for_entry_name(name, hits);
  for (const EntryNameHit& h : hits) targets.push_back(ancestor_at(nodes, id, h.depth));
}
}  // namespace

void Snapshot::rebuild_derived_state() {
  reset_content_coverage();
  auto rules = classification_.effective_rules();
  // Every node's name is looked up once: after a scan that is millions of
  // lookups, made side by side in slices of the table (on a large table).
  // Each slice writes only its own nodes' flags and its own target list.
  auto pass = [&](NodeId begin, NodeId end, std::vector<NodeId>& targets) {
    std::vector<EntryNameHit> hits;
    // The names lie far apart in the pool: the offsets, then the bytes, of
    // the names a run of nodes has looked up are fetched before any is read.
    constexpr NodeId kRun = 64;
    constexpr uint32_t kNotLookedUp = flag::REMOVED | flag::INHERITED_EXCLUDED;
    for (NodeId at = begin; at < end; at += kRun) {
      const NodeId stop = std::min<NodeId>(end, at + kRun);
      if (rules) {
        for (NodeId id = at; id != stop; ++id)
          if (!(nodes_[id].flags & kNotLookedUp)) names_.prefetch_offsets(nodes_[id].name);
        for (NodeId id = at; id != stop; ++id)
          if (!(nodes_[id].flags & kNotLookedUp)) __builtin_prefetch(names_.bytes(nodes_[id].name).data());
      }
      for (NodeId id = at; id != stop; ++id) {
        NodeRecord& r = nodes_[id];
        r.flags &= ~(flag::COLLAPSE | flag::INSIDE_COLLAPSED);
        if (r.flags & flag::FOLDER) r.flags &= ~flag::EXCLUDE_HASH;
        if (!rules || (r.flags & kNotLookedUp)) continue;
        add_marker_targets(*rules, nodes_, id, names_.bytes(r.name), hits, targets);
      }
    }
  };
  const auto count = static_cast<NodeId>(nodes_.size());
  std::vector<NodeId> targets;
  if (nodes_.size() <= kPoolPassNodes) {
    pass(0, count, targets);
  } else {
    tbb::combinable<std::vector<NodeId>> found;
    tbb::this_task_arena::isolate([&] {
      tbb::parallel_for(tbb::blocked_range<NodeId>(0, count, kDerivedStateSlice),
                        [&](const tbb::blocked_range<NodeId>& r) { pass(r.begin(), r.end(), found.local()); });
    });
    found.combine_each(
        [&](const std::vector<NodeId>& part) { targets.insert(targets.end(), part.begin(), part.end()); });
  }
  sort_unique(targets);
  if (!rules) targets.clear();
  for (NodeId t : targets) {
    BehaviorFlags b = rules->behavior_of_node(*this, t);
    uint32_t& f = nodes_[t].flags;
    f &= ~(flag::COLLAPSE | flag::EXCLUDE_HASH);
    if (b.collapse) f |= flag::COLLAPSE;
    if (b.exclude_hash) f |= flag::EXCLUDE_HASH;
  }
  // The pass over the table took every inside-collapsed mark away, and only
  // targets can carry the collapse flag now: the live collapsed nodes are
  // among them, in ascending order.
  std::vector<NodeId> collapsed;
  for (NodeId t : targets)
    if ((nodes_[t].flags & (flag::COLLAPSE | flag::REMOVED | flag::INHERITED_EXCLUDED)) == flag::COLLAPSE)
      collapsed.push_back(t);
  constexpr uint32_t kSkip = flag::COLLAPSE | flag::INSIDE_COLLAPSED | flag::REMOVED | flag::INHERITED_EXCLUDED;
  for (NodeId c : collapsed) {
    std::vector<NodeId> stack(children(c).begin(), children(c).end());
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      if (nodes_[n].flags & kSkip) continue;
      nodes_[n].flags |= flag::INSIDE_COLLAPSED;
      if (nodes_[n].flags & flag::FOLDER)
        for (NodeId k : children(n)) stack.push_back(k);
    }
  }
  collapse_marks_stale_ = false;
}

void Snapshot::update_derived_state_for(std::span<const NodeId> ids) {
  update_derived_state(ids, std::nullopt, nullptr);
}

void Snapshot::update_derived_state_for_listing(NodeId folder, std::span<const NodeId> candidates,
                                                const ClassificationRulesView* filtered_with) {
  const NodeId one[] = {folder};
  update_derived_state(one, candidates, filtered_with);
}

void Snapshot::update_derived_state(std::span<const NodeId> ids, std::optional<std::span<const NodeId>> candidates,
                                    const ClassificationRulesView* filtered_with) {
  reset_content_coverage();
  collapse_marks_stale_ = true;
  auto rules = classification_.effective_rules();
  if (!rules) return;
  // A scan calls this for every folder it lists: the lists are kept by the
  // thread instead of allocated for each call.
  thread_local std::vector<NodeId> targets;
  thread_local std::vector<EntryNameHit> hits;
  targets.clear();
  const bool needs_entry_names = rules->behaviors_need_entry_names();
  // The names a listing filtered with these very rules need no second look.
  const bool filtered = candidates && filtered_with == rules.get();
  for (NodeId n : ids) {
    if (n >= nodes_.size()) continue;
    add_marker_targets(*rules, nodes_, n, node_name_bytes(n), hits, targets);
    for (NodeId c : filtered ? *candidates : children(n))
      add_marker_targets(*rules, nodes_, c, node_name_bytes(c), hits, targets);
    // The node's behaviour may change with its new contents. When every
    // behaviour rule needs a name hit at the node, the hits above already
    // made it a target if a rule can hold; without one, a node that has no
    // behaviour flags keeps none. (The root's name in the pool is its path,
    // not the name the rules see.)
    NodeId a = n;
    if (n == kRootId || !needs_entry_names || (nodes_[n].flags & (flag::COLLAPSE | flag::EXCLUDE_HASH)))
      targets.push_back(a);
    for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
      NodeId parent = nodes_[a].parent;
      if (parent == a) break;
      a = parent;
      if (nodes_[a].flags & (flag::COLLAPSE | flag::EXCLUDE_HASH)) targets.push_back(a);
    }
  }
  sort_unique(targets);
  for (NodeId t : targets) {
    BehaviorFlags b = rules->behavior_of_node(*this, t);
    uint32_t& f = nodes_[t].flags;
    f &= ~(flag::COLLAPSE | flag::EXCLUDE_HASH);
    if (b.collapse) f |= flag::COLLAPSE;
    if (b.exclude_hash) f |= flag::EXCLUDE_HASH;
  }
}

std::shared_ptr<ClassificationIndexView> Snapshot::try_classification_index() const {
  std::unique_lock lock(classification_.index_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return nullptr;
  const auto& index = classification_.index_locked();
  if (index && index->node_count() <= nodes_.size() && !index->has_pending_work()) return index;
  return nullptr;
}

bool Snapshot::classification_index_is_current() const {
  std::unique_lock lock(classification_.index_mutex(), std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const auto& index = classification_.index_locked();
  return index && index->generation() == classification_.generation() && index->node_count() == nodes_.size();
}

void Snapshot::set_classification_context(ClassificationContext context) {
  if (context == classification_context_) return;
  classification_context_ = std::move(context);
  classification_.clear();
}

}  // namespace qv
