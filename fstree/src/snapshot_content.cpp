// Hashing rules and the snapshot side of content evidence: observations,
// stale marking, the runtime cell and the checks content work asks of the tree.
#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "fstree/content_item_check.hpp"
#include "fstree/content_rescan_candidate.hpp"
#include "fstree/content_runtime_hooks.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

// A value of 0 is kept as no entry, which hashing_rule reads back as Inherit. Setting the rule a
// node already has returns early and leaves both revisions alone, so work in progress is not
// rejected for a change that changed nothing.
void Snapshot::set_content_state(NodeId id, HashingRule rule) {
  uint8_t value = static_cast<uint8_t>(rule);
  auto it = hash_rules_.find(id);
  uint8_t current = it == hash_rules_.end() ? 0 : it->second;
  if (current == value) return;
  // The early return has ruled out a missing entry here: with value 0 and a different current
  // value, the iterator must point at a stored rule.
  if (value == 0)
    hash_rules_.erase(it);
  else
    hash_rules_[id] = value;
  // content_item_still_current compares this revision with the one recorded in the item, so a rule
  // change on one node also turns away items recorded earlier for other nodes.
  ++content_policy_revision_;
  bump_content_revision();
}

HashingRule Snapshot::hashing_rule(NodeId id) const {
  if (hash_rules_.empty()) return HashingRule::Inherit;
  auto it = hash_rules_.find(id);
  return it == hash_rules_.end() ? HashingRule::Inherit : static_cast<HashingRule>(it->second);
}

// Walks from the node towards the root, and the nearest explicit rule wins. An EXCLUDE_HASH flag
// is remembered but does not end the walk, so a rule further up still overrides it: if file 7
// carries the flag and its parent 3 is set to Include, the answer is Explicit, source 3, hashed
// true. Without a rule on the way, one such flag is enough to exclude the node.
EffectiveHashingRule Snapshot::effective_content_state(NodeId id) const {
  bool excluded = false;
  NodeId n = id;
  // The root is its own parent, which ends the walk. The step limit and the range test also end it
  // if parent links form a loop or point outside the table.
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    if (!hash_rules_.empty()) {
      auto it = hash_rules_.find(n);
      if (it != hash_rules_.end())
        return {EffectiveHashingRule::Explicit, n, it->second == static_cast<uint8_t>(HashingRule::Include)};
    }
    if (nodes_[n].flags & flag::EXCLUDE_HASH) excluded = true;
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
  if (excluded) return {EffectiveHashingRule::ExcludedByBehavior, 0, false};
  return {EffectiveHashingRule::Default, 0, true};
}

bool Snapshot::is_content_source(NodeId id) const {
  uint32_t f = nodes_[id].flags;
  if (f & (flag::FOLDER | flag::SYMLINK | flag::INHERITED_EXCLUDED | flag::REMOVED)) return false;
  if (!effective_content_state(id).hashed) return false;
  const ArchiveMemberBinding* binding = archive_member_binding(id);
  if (!binding && (f & flag::SINGLE_FILE_MEMBER)) return false;
  // A member is read from its container by its stored name; the container
  // itself, like any file, by a path that must name it on disk.
  bool member_part = binding != nullptr;
  // While member_part is true, replaced names are tolerated, since a member is found by its stored
  // name. At the container it turns false, so the names of the container and of the folders above
  // it are tested. The first expanded archive met on the way up must be the one the binding names;
  // a file without a binding that lies below an expanded archive is refused there.
  bool in_container = false;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    uint32_t nf = nodes_[n].flags;
    if ((nf & flag::FOLDER) && (nf & flag::EXPANDED_ARCHIVE) && !in_container) {
      if (!binding || binding->container != n) return false;
      in_container = true;
      member_part = false;
    }
    if (!member_part && name_replaced(n)) return false;
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
  // A bound member whose walk never met its container is refused as well.
  return binding == nullptr || in_container;
}

// ---- Observations -----------------------------------------------------------------

namespace {
void check_node(size_t count, NodeId id) {
  if (id >= count) fatal("content state asked for a node id beyond the node table");
}
}  // namespace

// Returns an unpacked copy, so the result stays valid after the lock is let go. An empty result
// means nothing was stored; stale evidence is still returned, with its mark.
std::optional<ContentObservation> Snapshot::content_observation(NodeId id) const {
  check_node(nodes_.size(), id);
  std::shared_lock lock(content_observations_mutex_);
  const PackedObservation* found = content_observations_.find(id);
  if (!found) return std::nullopt;
  return found->unpack();
}

bool Snapshot::has_content_observation(NodeId id) const {
  std::shared_lock lock(content_observations_mutex_);
  return content_observations_.contains(id);
}

size_t Snapshot::content_observation_count() const {
  std::shared_lock lock(content_observations_mutex_);
  return content_observations_.size();
}

// The visitor runs while the shared lock is held. It must not store or mark observations, nor use
// the other accessors here that take the same mutex, because std::shared_mutex must not be locked
// again by a thread that already holds it.
void Snapshot::for_each_content_observation(
    const std::function<void(NodeId, const ContentObservation&)>& visit) const {
  std::shared_lock lock(content_observations_mutex_);
  for (const auto& [id, observation] : content_observations_) visit(id, observation.unpack());
}

// out[i] answers ids[i], so repeated ids each get their own copy. One lock covers the whole batch,
// and the results therefore belong to the same moment.
std::vector<std::optional<ContentObservation>> Snapshot::content_observations(std::span<const NodeId> ids) const {
  std::vector<std::optional<ContentObservation>> out(ids.size());
  for (NodeId id : ids) check_node(nodes_.size(), id);
  std::shared_lock lock(content_observations_mutex_);
  if (content_observations_.empty()) return out;
  for (size_t i = 0; i < ids.size(); ++i)
    if (const PackedObservation* found = content_observations_.find(ids[i])) out[i] = found->unpack();
  return out;
}

void Snapshot::set_content_observation(NodeId id, ContentObservation observation) const {
  const std::pair<NodeId, ContentObservation> one{id, std::move(observation)};
  set_content_observations({&one, 1});
}

// Takes the coverage mutex before the observations mutex, the same order as mark_content_stale;
// reversing it in one of them could deadlock. The ids are checked before the first store, so a bad
// one is caught with nothing written.
void Snapshot::set_content_observations(std::span<const std::pair<NodeId, ContentObservation>> observations) const {
  if (observations.empty()) return;
  for (const auto& [id, observation] : observations) check_node(nodes_.size(), id);
  std::lock_guard coverage(content_coverage_mutex_);
  // Whether each node's evidence counted before and after its store, so
  // that coverage is adjusted after the observations' lock is let go.
  std::vector<std::pair<bool, bool>> counted(observations.size());
  {
    std::unique_lock lock(content_observations_mutex_);
    for (size_t i = 0; i < observations.size(); ++i) {
      const auto& [id, observation] = observations[i];
      const PackedObservation packed = PackedObservation::of(observation);
      auto [stored, inserted] = content_observations_.try_emplace(id, packed);
      // The old evidence must be judged before it is overwritten below. If one batch names a new
      // node twice with counting evidence, the pairs are (false, true) and (true, true), so
      // coverage gains the node once.
      counted[i].first = !inserted && stored->counts();
      if (!inserted) *stored = packed;
      counted[i].second = observation.counts();
    }
  }
  for (size_t i = 0; i < observations.size(); ++i)
    note_coverage_change(observations[i].first, counted[i].first, counted[i].second);
  // The revision moves by the batch size, even where the new evidence equals the old.
  bump_content_revision(observations.size());
}

void Snapshot::reserve_content_observations(size_t more) const {
  std::unique_lock lock(content_observations_mutex_);
  content_observations_.reserve(content_observations_.size() + more, nodes_.size());
}

// Stale evidence stays stored but no longer counts towards coverage, hence the false passed on
// below. A node without evidence is left alone. The content revision is not bumped here;
// refresh_content_state does that once for its whole batch.
void Snapshot::mark_content_stale(NodeId id) {
  std::lock_guard coverage(content_coverage_mutex_);
  bool counted_before;
  {
    std::unique_lock lock(content_observations_mutex_);
    PackedObservation* found = content_observations_.find(id);
    if (!found) return;
    counted_before = found->counts();
    found->mark_stale();
  }
  note_coverage_change(id, counted_before, false);
}

// ---- Stale marking ------------------------------------------------------------------

void Snapshot::refresh_content_state(NodeId id, bool subtree) {
  check_node(nodes_.size(), id);
  // Held for the whole operation: the cell never empties, this keeps it alive.
  std::shared_ptr<ContentRuntimeHooks> runtime = content_runtime_shared();
  bool any_observation;
  {
    std::shared_lock lock(content_observations_mutex_);
    any_observation = !content_observations_.empty();
  }
  // The common case for scans and removals: nothing to invalidate anywhere.
  if (!any_observation && (!runtime || runtime->is_idle())) return;

  std::vector<NodeId> work;
  IdSet seen;
  auto add = [&](NodeId n) {
    if (seen.insert(n).second) work.push_back(n);
  };
  // Nodes the runtime tracks are fetched once as a set, so the walk can test each node cheaply.
  // The shared lock ends with this block, which it must, because mark_content_stale later takes
  // the same mutex exclusively.
  if (subtree) {
    IdSet tracked;
    if (runtime)
      for (NodeId n : runtime->tracked_nodes()) tracked.insert(n);
    std::shared_lock lock(content_observations_mutex_);
    std::vector<NodeId> stack{id};
    while (!stack.empty()) {
      NodeId n = stack.back();
      stack.pop_back();
      // A hard link is taken even without evidence of its own, since another link in its group may
      // have some. Nodes that turn out to have none are filtered out further down.
      if ((nodes_[n].flags & flag::HARDLINK) || tracked.contains(n) || content_observations_.contains(n)) add(n);
      for (NodeId c : children(n)) stack.push_back(c);
    }
  } else {
    add(id);
  }

  // Hard links of one file share its content: a group lists all its members.
  const size_t direct = work.size();
  // The bound is the length before partners are appended, so the partners are not expanded in
  // turn. Access goes by index because add may reallocate the vector.
  for (size_t i = 0; i < direct; ++i) {
    NodeId n = work[i];
    if (!(nodes_[n].flags & flag::HARDLINK)) continue;
    if (const HardlinkMember* m = hardlinks_.member(n))
      for (NodeId partner : hardlinks_.members_of(m->group)) add(partner);
  }

  {
    std::shared_lock lock(content_observations_mutex_);
    std::erase_if(work, [&](NodeId n) {
      return !content_observations_.contains(n) && !(runtime && runtime->is_tracked(n));
    });
  }
  if (work.empty()) return;
  // Rebuilt from the filtered list, so that the set again holds exactly the nodes in work before
  // members are added.
  seen = IdSet(work.begin(), work.end());
  for (NodeId n : work) mark_content_stale(n);

  // Members of an archive are read through the archive file: they go with it.
  bool holds_container = subtree;
  for (size_t i = 0; i < work.size() && !holds_container; ++i)
    holds_container = archive_containers_.contains(work[i]);
  // For a subtree the bindings are always searched: a container below id may have been filtered
  // out for lack of evidence, yet its members are still found through the descendant test.
  if (holds_container) {
    std::vector<NodeId> members;
    for (const auto& [member, binding] : archive_bindings_) {
      if (seen.contains(binding.container) ||
          (subtree && binding.container < nodes_.size() && is_same_or_descendant(nodes_, id, binding.container)))
        members.push_back(member);
    }
    for (NodeId m : members) {
      if (seen.insert(m).second) work.push_back(m);
      mark_content_stale(m);
    }
  }

  // The runtime is given the generation that is about to become current: at generation 4 it is
  // told 5, and the next line makes that true.
  if (runtime) runtime->invalidate(work, content_generation_ + 1);
  ++content_generation_;
  bump_content_revision();
}

bool Snapshot::has_content_state() const {
  {
    std::shared_lock lock(content_observations_mutex_);
    if (!content_observations_.empty()) return true;
  }
  const ContentRuntimeHooks* runtime = content_runtime();
  return runtime && !runtime->is_idle();
}

std::vector<NodeId> Snapshot::in_flight_read_nodes() const {
  const ContentRuntimeHooks* runtime = content_runtime();
  return runtime ? runtime->in_flight_read_nodes() : std::vector<NodeId>{};
}

// A source bound in the runtime decides alone, whether or not it matches. Without one, stored
// evidence must be fresh and agree on identity, size, mtime and change time. Archive members and
// expanded archives have no such fallback and do not match. A missing mtime never matches, since
// two absent times would otherwise compare equal.
bool Snapshot::content_evidence_matches(NodeId id, const NativeSource* fresh) const {
  check_node(nodes_.size(), id);
  if (!fresh) return false;
  if (const ContentRuntimeHooks* runtime = content_runtime())
    if (std::optional<NativeSource> bound = runtime->source_binding(id)) return *bound == *fresh;
  if (archive_member_binding(id) || (nodes_[id].flags & flag::EXPANDED_ARCHIVE)) return false;
  std::optional<ContentObservation> o = content_observation(id);
  return o && !o->stale && o->source_identity == content_source_identity(*fresh) &&
         o->stamp.logical_size == fresh->stamp.logical_size && fresh->stamp.mtime &&
         fresh->stamp.mtime == o->stamp.mtime && o->stamp.change_time == fresh->stamp.change_time;
}

// ---- Runtime cell -------------------------------------------------------------------

std::shared_ptr<ContentRuntimeHooks> Snapshot::content_runtime_shared() const {
  // Looking at the pointer first spares callers the mutex while no runtime exists.
  if (!content_runtime()) return nullptr;
  std::lock_guard lock(content_runtime_mutex_);
  return content_runtime_;
}

// The cell is tested again under the mutex, so threads that race here run the factory once and
// share its result. The factory runs with that mutex held and must not come back for the runtime
// through this function.
ContentRuntimeHooks& Snapshot::content_runtime_or_create(
    const std::function<std::shared_ptr<ContentRuntimeHooks>()>& make) const {
  if (ContentRuntimeHooks* existing = content_runtime()) return *existing;
  std::lock_guard lock(content_runtime_mutex_);
  if (!content_runtime_) {
    content_runtime_ = make();
    if (!content_runtime_) fatal("content runtime factory returned nothing");
    // Published after the shared pointer is set, with release order, so a reader that loads the
    // pointer with acquire order sees a finished object.
    content_runtime_ptr_.store(content_runtime_.get(), std::memory_order_release);
  }
  return *content_runtime_;
}

// ---- Checks for content work --------------------------------------------------------

namespace {

// Whether s.full_path(id) is `expected`, matched name by name from the end
// without building the path: this runs for every stored piece of evidence
// while the lanes wait for the mutation gate. Names that would make joining
// them ambiguous (empty, or ending in "/") fall back to full_path.
bool full_path_is(const Snapshot& s, NodeId id, std::string_view expected) {
  // With root "/data" and expected "/data/a/b", node b leaves "/data/a/", its parent a leaves
  // "/data/", and that must be the root plus one slash. If the root already ends in a slash, as
  // "/" does, the rest must equal it exactly.
  std::string_view rest = expected;
  bool below = false;  // a deeper name was matched: a "/" joins it to this one
  NodeId n = id;
  for (size_t steps = 0; steps <= s.node_count() && n < s.node_count(); ++steps) {
    const NodeId parent = s.node(n).parent;
    if (parent == n) break;  // the root contributes no name
    const std::string_view name = s.node_name_bytes(n);
    if (name.empty() || name.back() == '/') return s.full_path(id) == expected;
    if (below) {
      if (!rest.ends_with('/')) return false;
      rest.remove_suffix(1);
    }
    if (!rest.ends_with(name)) return false;
    rest.remove_suffix(name.size());
    below = true;
    n = parent;
  }
  const std::string_view root = s.root_path();
  if (root.empty()) return rest.empty();
  if (root.back() == '/') return rest == root;
  return rest.size() == root.size() + 1 && rest.starts_with(root) && rest.back() == '/';
}

}  // namespace

// Looks up the node's present invalidation number and passes it on; without a runtime it is 0. The
// other overload suits callers that already have the number.
bool content_item_still_current(const ContentItemRecord& item, const Snapshot& s, const ContentReadFacts& read) {
  const ContentRuntimeHooks* runtime = s.content_runtime();
  return content_item_still_current(item, s, read, runtime ? runtime->read_invalidation(item.node) : 0);
}

bool content_item_still_current(const ContentItemRecord& item, const Snapshot& s, const ContentReadFacts& read,
                                uint64_t invalidation_now) {
  if (s.epoch() != item.epoch) return false;
  if (item.node >= s.node_count()) return false;
  const NodeId parent = s.node(item.node).parent;
  // The parent is asked about too, so a recorded change that affects the folder also rejects the
  // item.
  if (s.affected_since(item.epoch, item.revision, item.node) || s.affected_since(item.epoch, item.revision, parent))
    return false;
  if (s.flags(item.node) & (flag::REMOVED | flag::INHERITED_EXCLUDED)) return false;
  // For an archive member it is the container's path that must still hold, because the bytes are
  // read from that file.
  const NodeId source = item.member_container.value_or(item.node);
  if (source >= s.node_count()) return false;
  const std::string& current_path = item.current_path_is_read_path ? item.read_path : item.current_path;
  if (!full_path_is(s, source, current_path)) {
    // An archive that is the root itself is named by the root path.
    if (!(item.member_container && *item.member_container == kRootId && s.root_path() == current_path))
      return false;
  }
  if (s.content_policy_revision() != item.policy_revision) return false;
  if (invalidation_now != item.invalidation) return false;
  if (read.archive_member != item.member_container.has_value()) return false;
  if (read.archive_member && read.member_index != item.member_index) return false;
  if (read.path != item.read_path) return false;
  // The size read must equal the size the item was made with, except for items inside an archive.
  return read.logical_size == item.node_size || item.inside_archive;
}

// Gathers copies of what is known about a node, so the candidate does not depend on the tree
// afterwards. Archive members, removed nodes and excluded nodes give no candidate; an id beyond
// the table is fatal.
std::optional<ContentRescanCandidate> content_rescan_candidate(const Snapshot& s, NodeId node) {
  if (node >= s.node_count()) fatal("content rescan asked for a node id beyond the node table");
  if (s.archive_member_binding(node) || (s.flags(node) & (flag::REMOVED | flag::INHERITED_EXCLUDED)))
    return std::nullopt;
  ContentRescanCandidate c;
  c.relative_path = s.relative_path(node);
  c.observation = s.content_observation(node);
  if (const ContentRuntimeHooks* runtime = s.content_runtime()) c.binding = runtime->source_binding(node);
  c.is_folder = s.flags(node) & flag::FOLDER;
  c.hashing_rule = static_cast<uint8_t>(s.hashing_rule(node));
  return c;
}

}  // namespace qv
