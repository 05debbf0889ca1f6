// Folder coverage: how many included files below each folder carry current
// content evidence. Kept incrementally: a stored or invalidated observation
// adjusts one path to the root; mutations, appended nodes and dirty folders
// make only their folders and ancestors be recomputed, and unchanged sibling
// subtrees keep their totals while the context they inherit is unchanged.
#include <mutex>
#include <shared_mutex>

#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {
namespace {

constexpr uint32_t kNotLive = flag::REMOVED | flag::INHERITED_EXCLUDED;

InheritedRule rule_of(uint8_t stored) {
  return stored == static_cast<uint8_t>(HashingRule::Include) ? InheritedRule::include : InheritedRule::exclude;
}

}  // namespace

void Snapshot::note_coverage_change(NodeId id, bool counted_before, bool counted_now) const {
  if (counted_now == counted_before) return;
  if (nodes_[id].flags & (flag::FOLDER | flag::SYMLINK | kNotLive)) return;
  if (!content_coverage_ || !effective_content_state(id).hashed) return;
  ContentCoverage& cov = *content_coverage_;
  const NodeId parent = nodes_[id].parent;
  if (!(cov.stamp == mutation_stamp() && cov.node_count == nodes_.size() &&
        cov.policy_revision == content_policy_revision_)) {
    cov.dirty.insert(parent);
    return;
  }
  NodeId n = parent;
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    auto it = cov.folders.find(n);
    if (it == cov.folders.end()) {
      // Cannot happen while the cache is current; should it, the totals
      // adjusted so far are thrown away with the whole cache.
      content_coverage_.reset();
      return;
    }
    it->second.full += counted_now ? 1u : static_cast<uint32_t>(-1);
    const NodeId up = nodes_[n].parent;
    if (up == n) break;
    n = up;
  }
}

void Snapshot::reset_content_coverage() {
  std::lock_guard lock(content_coverage_mutex_);
  content_coverage_.reset();
}

std::optional<FolderCoverage> Snapshot::folder_coverage(NodeId folder) const {
  if (folder >= nodes_.size()) fatal("folder coverage asked for a node id beyond the node table");
  std::lock_guard lock(content_coverage_mutex_);
  const ContentCoverage* cov = content_coverage_ ? &*content_coverage_ : nullptr;
  if (!cov || !(cov->stamp == mutation_stamp() && cov->node_count == nodes_.size() &&
                cov->policy_revision == content_policy_revision_ && cov->dirty.empty()))
    update_content_coverage();
  const auto& folders = content_coverage_->folders;
  auto it = folders.find(folder);
  if (it == folders.end()) return std::nullopt;
  return it->second;
}

// Brings the cache up to date; the coverage mutex is held by the caller.
void Snapshot::update_content_coverage() const {
  IdSet changed;  // folders whose totals changed
  IdSet whole;    // folders whose whole subtree is recomputed
  auto folder_of = [&](NodeId n) { return (nodes_[n].flags & flag::FOLDER) ? n : nodes_[n].parent; };

  const uint64_t oldest = mutation_count_ - history_.size();
  ContentCoverage* cov = content_coverage_ ? &*content_coverage_ : nullptr;
  if (cov && cov->policy_revision == content_policy_revision_ && cov->stamp.epoch == epoch() &&
      cov->stamp.revision >= oldest && cov->node_count <= nodes_.size()) {
    for (const MutationEntry& e : mutations_since(cov->stamp.revision)) {
      if (e.node >= nodes_.size()) continue;
      const NodeId f = folder_of(e.node);
      changed.insert(f);
      if (e.whole_subtree) whole.insert(f);
    }
    for (NodeId f : cov->dirty)
      if (f < nodes_.size()) changed.insert(f);
    cov->dirty.clear();
    for (uint64_t n = cov->node_count; n < nodes_.size(); ++n) changed.insert(nodes_[n].parent);
  } else {
    content_coverage_.emplace();
    cov = &*content_coverage_;
    cov->folders.reserve(folder_counts_.size() + 1);
    changed.insert(kRootId);
    whole.insert(kRootId);
  }

  // The changed folders with every ancestor.
  IdSet closure;
  for (NodeId f : changed) {
    NodeId n = f;
    for (size_t steps = 0; steps <= nodes_.size() && closure.insert(n).second; ++steps) {
      const NodeId up = nodes_[n].parent;
      if (up == n) break;
      n = up;
    }
  }

  struct Visit {
    NodeId folder;
    InheritedRule rule;  // inherited from above
    bool excluded;
    bool forced;
  };
  struct Done {
    NodeId folder;
    InheritedRule inherited_rule;
    bool inherited_excluded;
    InheritedRule rule;  // the folder's own effective context
    bool excluded;
  };
  // A folder that leaves the tree takes the entries below it along.
  auto forget = [&](NodeId f) {
    if (!cov->folders.erase(f)) return;
    std::vector<NodeId> below(children(f).begin(), children(f).end());
    while (!below.empty()) {
      const NodeId n = below.back();
      below.pop_back();
      if ((nodes_[n].flags & flag::FOLDER) && cov->folders.erase(n))
        for (NodeId c : children(n)) below.push_back(c);
    }
  };
  std::vector<Visit> stack{{kRootId, InheritedRule::none, false, false}};
  std::vector<Done> post;
  const bool any_rule = !hash_rules_.empty();
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    const uint32_t flags = nodes_[v.folder].flags;
    if (flags & kNotLive) {
      forget(v.folder);
      continue;
    }
    InheritedRule rule = v.rule;
    if (any_rule)
      if (auto it = hash_rules_.find(v.folder); it != hash_rules_.end()) rule = rule_of(it->second);
    const bool excluded = (flags & flag::EXCLUDE_HASH) || v.excluded;
    const bool forced = v.forced || whole.contains(v.folder);
    for (NodeId c : children(v.folder)) {
      if (!(nodes_[c].flags & flag::FOLDER)) continue;
      if (forced) {
        stack.push_back({c, rule, excluded, true});
        continue;
      }
      auto entry = cov->folders.find(c);
      if (closure.contains(c) || entry == cov->folders.end() || entry->second.inherited_rule != rule ||
          entry->second.inherited_excluded != excluded)
        stack.push_back({c, rule, excluded, false});
    }
    post.push_back({v.folder, v.rule, v.excluded, rule, excluded});
  }

  // Below before above: every folder after all folders under it.
  std::shared_lock observations(content_observations_mutex_);
  const bool any_observation = !content_observations_.empty();
  // A recount from the root looks at every file: one sequential sweep over
  // the observations into a bit per node costs far less than a lookup per file.
  std::vector<uint64_t> counting;
  if (any_observation && whole.contains(kRootId)) {
    counting.assign((nodes_.size() + 63) / 64, 0);
    for (const auto& [n, o] : content_observations_)
      if (o.counts() && n < nodes_.size()) counting[n / 64] |= uint64_t{1} << (n % 64);
  }
  auto counts = [&](NodeId c) {
    if (!counting.empty()) return ((counting[c / 64] >> (c % 64)) & 1) != 0;
    const PackedObservation* o = content_observations_.find(c);
    return o && o->counts();
  };
  for (size_t i = post.size(); i-- > 0;) {
    const Done& d = post[i];
    FolderCoverage totals{0, 0, d.inherited_rule, d.inherited_excluded};
    for (NodeId c : children(d.folder)) {
      const uint32_t flags = nodes_[c].flags;
      if (flags & kNotLive) {
        // A removed folder loses its entry even when no change named it.
        if (flags & flag::FOLDER) forget(c);
        continue;
      }
      if (flags & flag::FOLDER) {
        if (auto entry = cov->folders.find(c); entry != cov->folders.end()) {
          totals.included += entry->second.included;
          totals.full += entry->second.full;
        }
        continue;
      }
      if (flags & flag::SYMLINK) continue;
      bool included;
      auto own = any_rule ? hash_rules_.find(c) : hash_rules_.end();
      if (own != hash_rules_.end())
        included = own->second == static_cast<uint8_t>(HashingRule::Include);
      else if (d.rule != InheritedRule::none)
        included = d.rule == InheritedRule::include;
      else
        included = !(flags & flag::EXCLUDE_HASH) && !d.excluded;
      if (!included) continue;
      ++totals.included;
      if (any_observation && counts(c)) ++totals.full;
    }
    cov->folders.insert_or_assign(d.folder, totals);
  }

  cov->stamp = mutation_stamp();
  cov->node_count = nodes_.size();
  cov->policy_revision = content_policy_revision_;
}

}  // namespace qv
