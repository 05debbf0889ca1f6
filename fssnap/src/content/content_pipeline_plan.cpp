// Planning a content pass: one pass over each target's scope selects the
// file nodes to read, and size groups with their distinct file identities
// decide which of them can have a same-content partner at all.
#include <algorithm>

#include <fmt/format.h>

#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/maintenance_index.hpp"
#include "fsutils/error.hpp"

namespace qv {
namespace {

// A file as a possible duplicate partner, packed into one number: hard
// links of one group are one file. (target, hardlink flag, node or group id)
using Identity = uint64_t;

Identity identity(uint64_t target, bool hardlink, uint32_t id) {
  return (target << 33) | (static_cast<uint64_t>(hardlink) << 32) | id;
}

std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Component-wise: "/a/b" lies at or below "/a", "/ab" does not.
bool at_or_below(std::string_view path, std::string_view base) {
  path = trimmed(path);
  base = trimmed(base);
  if (!path.starts_with(base)) return false;
  return path.size() == base.size() || base == "/" || path[base.size()] == '/';
}

Identity identity_of(const Snapshot& s, uint64_t target, NodeId node) {
  if (s.flags(node) & flag::HARDLINK)
    if (const HardlinkMember* m = s.hardlinks().member(node)) return identity(target, true, m->group);
  return identity(target, false, node);
}

// From this many bytes of planned items on (about 20,000 items), planning
// and the lanes use huge pages.
constexpr size_t kArenaFromBytes = size_t{1} << 20;

bool below_any(const Snapshot& s, NodeId node, const IdSet& excluded) {
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    if (excluded.contains(node)) return true;
    const NodeId up = s.node(node).parent;
    if (up == node) return false;
    node = up;
  }
  return false;
}

}  // namespace

ContentPipeline ContentPipeline::plan(std::vector<ContentTarget> targets, uint8_t mode) {
  ContentPipeline p;
  p.mode_ = mode;
  p.targets_ = std::move(targets);
  p.alias_table_ = std::make_shared<ContentAliasTable>();
  const bool duplicates_only = mode == content_mode::duplicates || mode == content_mode::keep_updated;

  for (const ContentTarget& t : p.targets_) {
    auto guard = t.snapshot.read();
    if (!guard) fatal("content planning found a target snapshot poisoned");
    p.root_paths_.emplace_back((*guard)->root_path());
  }
  for (const ContentTarget& t : p.targets_) {
    auto guard = t.snapshot.read();
    p.activity_.emplace_back((*guard)->content_activity());
  }
  if (mode == content_mode::keep_updated) {
    for (ContentTarget& t : p.targets_) {
      if (!t.primary || t.scope) continue;
      auto guard = t.snapshot.read();
      t.scope_epoch = (*guard)->epoch();
      t.scope_revision = (*guard)->mutation_count();
      t.scope = maintain_content_index(**guard);
    }
  }
  for (const ContentTarget& t : p.targets_) {
    auto guard = t.snapshot.read();
    const Snapshot& s = **guard;
    p.stamps_.push_back({s.epoch(), s.mutation_count(), s.content_policy_revision(), s.content_generation()});
  }

  // Only duplicate finding asks which sizes have two distinct identities
  // (full passes read every candidate). The (size, identity) pairs are
  // sorted afterwards: on millions of files a sequential list and one sort
  // cost far less than a hash table touched at random.
  //
  // A pass over many files keeps this list, and its lanes, on huge
  // pages: each fresh 4 KiB page would cost a fault on its first write
  // (see huge_page_arena.hpp). The list goes with `scratch` at the end of
  // planning; the lanes keep their arena for the pass.
  //
  // The size groups' items go straight to where they wait: into the
  // sampling lanes, where those whose size has no partner are dropped in
  // place afterwards (a separate list of them cost a mapping of fresh huge
  // pages of its own), or, where archive members may be read first, into
  // the deferred list whole, since a member's evidence can give any size a
  // partner. Only a file with a member binding can be such a member.
  size_t candidates = 0;
  bool members_possible = false;
  for (const ContentTarget& t : p.targets_) {
    auto guard = t.snapshot.read();
    candidates += t.scope ? t.scope->size() : (*guard)->node_count();
    members_possible = members_possible || (t.primary && !(*guard)->archive_member_bindings().empty());
  }
  std::shared_ptr<HugePageArena> scratch;
  if (candidates * sizeof(ContentWorkItem) >= kArenaFromBytes) {
    scratch = std::make_shared<HugePageArena>();
    const ArenaAllocator<ContentWorkItem> lanes(std::make_shared<HugePageArena>());
    for (auto* pair : {&p.sampling_, &p.full_})
      for (WorkLane& lane : *pair) lane = WorkLane(lanes);
  }
  std::vector<std::pair<uint64_t, Identity>, ArenaAllocator<std::pair<uint64_t, Identity>>> identities{
      ArenaAllocator<std::pair<uint64_t, Identity>>(scratch)};
  std::vector<ContentWorkItem> direct;  // members inside archives, read before the groups
  if (p.targets_.size() >= (uint64_t{1} << 31)) fatal("content planning given more targets than it can number");
  if (duplicates_only) identities.reserve(candidates);
  // Room only: its pages are touched as items arrive.
  if (duplicates_only && members_possible) p.deferred_.reserve(candidates);

  for (uint64_t t = 0; t < p.targets_.size(); ++t) {
    const ContentTarget& target = p.targets_[t];
    auto guard = target.snapshot.read();
    const Snapshot& s = **guard;
    const uint64_t count = s.node_count();
    if (target.scope && target.scope_epoch != s.epoch()) {
      p.stats_.failed += target.scope->size();
      continue;
    }
    bool root_excluded = false;
    IdSet excluded_nodes;
    for (const std::string& path : target.excluded_paths) {
      if (at_or_below(s.root_path(), path)) root_excluded = true;
      if (std::optional<NodeId> n = s.node_for_full_path(path)) excluded_nodes.insert(*n);
    }
    const IdSet& expanded = s.archive_containers();
    const uint64_t scope_length = target.scope ? target.scope->size() : count;
    for (uint64_t sequence = 0; sequence < scope_length; ++sequence) {
      const NodeId node = target.scope ? (*target.scope)[sequence] : static_cast<NodeId>(sequence);
      if (node >= count) fatal("content planning met a node id beyond the node table");
      const uint32_t flags = s.flags(node);
      if (flags & (flag::FOLDER | flag::INHERITED_EXCLUDED | flag::REMOVED)) continue;
      if (root_excluded || (flags & flag::SYMLINK) || !s.effective_content_state(node).hashed) {
        ++p.stats_.excluded;
        continue;
      }
      const ArchiveMemberBinding* binding = s.archive_member_binding(node);
      if (!excluded_nodes.empty() && below_any(s, binding ? binding->container : node, excluded_nodes)) {
        ++p.stats_.excluded;
        continue;
      }
      ++p.stats_.considered;
      const uint64_t size = s.node(node).size;
      if (target.primary) {
        if ((mode == content_mode::keep_updated && expanded.contains(node)) || !s.is_content_source(node)) {
          ++p.stats_.unsupported;
          continue;
        }
        ContentWorkItem item{nullptr, t, size, sequence, node, static_cast<uint8_t>(binding ? 1 : 0)};
        if (!duplicates_only) {
          // Every candidate is read in full, in planning order (item order).
          p.full_[item.lane].push_back(std::move(item));
          continue;
        }
        identities.emplace_back(size, identity_of(s, t, node));
        if (flags & flag::SINGLE_FILE_MEMBER)
          direct.push_back(std::move(item));
        else if (members_possible)
          p.deferred_.push_back(std::move(item));
        else
          p.sampling_[item.lane].push_back(std::move(item));
      } else {
        std::optional<ContentObservation> o = s.content_observation(node);
        if (!o || o->stale || (!(flags & flag::SINGLE_FILE_MEMBER) && o->stamp.logical_size != size)) {
          ++p.stats_.offline_unknown;
          continue;
        }
        p.full_evidence_sizes_.insert(o->stamp.logical_size);
        ++p.stats_.offline_observations;
        if (duplicates_only) identities.emplace_back(o->stamp.logical_size, identity_of(s, t, node));
      }
    }
  }

  std::sort(identities.begin(), identities.end());
  for (size_t i = 0; i < identities.size();) {
    size_t end = i + 1;
    while (end < identities.size() && identities[end].first == identities[i].first) ++end;
    // Sorted: two distinct identities of one size differ at its ends.
    if (identities[end - 1].second != identities[i].second) p.duplicate_sizes_.insert(identities[i].first);
    i = end;
  }
  identities.clear();
  identities.shrink_to_fit();

  // Every list is in planning order, which is item order: targets in turn,
  // each in scope order.
  if (!duplicates_only) {
    // Already in the full-read lanes.
  } else if (!direct.empty()) {
    for (ContentWorkItem& item : direct) p.sampling_[item.lane].push_back(std::move(item));
  } else if (members_possible) {
    // No member after all: the groups need not wait.
    for (ContentWorkItem& item : p.deferred_)
      if (p.duplicate_sizes_.contains(item.size)) p.sampling_[item.lane].push_back(std::move(item));
    p.deferred_ = {};
  } else {
    for (WorkLane& lane : p.sampling_)
      std::erase_if(lane, [&](const ContentWorkItem& item) { return !p.duplicate_sizes_.contains(item.size); });
  }
  const uint64_t planned = p.sampling_[0].size() + p.sampling_[1].size() + p.full_[0].size() + p.full_[1].size();
  p.stats_.planned = planned;
  p.stats_.full_reads_planned = duplicates_only ? 0 : planned;

  // Room for the evidence the pass may store, made now rather than by
  // growing the maps under their locks while readers wait.
  std::vector<size_t> per_target(p.targets_.size());
  for (const auto* lanes : {&p.sampling_, &p.full_})
    for (const auto& lane : *lanes)
      for (const ContentWorkItem& item : lane) ++per_target[item.target];
  for (const ContentWorkItem& item : p.deferred_) ++per_target[item.target];
  for (uint64_t t = 0; t < p.targets_.size(); ++t) {
    if (per_target[t] == 0) continue;
    auto guard = p.targets_[t].snapshot.read();
    (*guard)->reserve_content_observations(per_target[t]);
    Runtime::of(**guard).reserve_bindings(per_target[t], (*guard)->node_count());
  }
  return p;
}

std::array<uint64_t, 13> ContentPipelineStats::totals() const {
  return {considered,        excluded,  unsupported,       reused_observations, offline_observations,
          offline_unknown,   planned,   promoted,          full_observations,   alias_evidence,
          prefix_rejected,   failed,    bytes_read};
}

std::string ContentPipelineStats::line() const {
  return fmt::format(
      "Full observations: {}; reused observations: {}; offline observations: {}; offline unknown: {}; excluded: "
      "{}; unsupported: {}; prefix-rejected: {}; failed: {}; bytes read: {}",
      full_observations, reused_observations, offline_observations, offline_unknown, excluded, unsupported,
      prefix_rejected, failed, bytes_read);
}

}  // namespace qv
