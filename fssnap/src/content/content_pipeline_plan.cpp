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

// A file as a possible duplicate partner: hard links of one group are one file.
struct Identity {
  uint64_t target = 0;
  bool hardlink = false;
  uint64_t id = 0;
  bool operator==(const Identity&) const = default;
};

// Whether a size has at least two distinct identities; only that matters.
struct SizeIdentities {
  Identity first;
  bool several = false;
  void add(const Identity& identity) {
    if (!(identity == first)) several = true;
  }
};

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
    if (const HardlinkMember* m = s.hardlinks().member(node)) return {target, true, m->group};
  return {target, false, node};
}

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

  absl::flat_hash_map<uint64_t, SizeIdentities> identities;
  auto add_identity = [&](uint64_t size, const Identity& identity) {
    auto [it, fresh] = identities.try_emplace(size, SizeIdentities{identity, false});
    if (!fresh) it->second.add(identity);
  };
  std::vector<ContentWorkItem> grouped;  // the size groups' items, in planning order
  std::vector<ContentWorkItem> direct;   // members inside archives, read before the groups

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
        add_identity(size, identity_of(s, t, node));
        ContentWorkItem item{nullptr, t, size, sequence, node, static_cast<uint8_t>(binding ? 1 : 0)};
        if (duplicates_only && (flags & flag::SINGLE_FILE_MEMBER))
          direct.push_back(std::move(item));
        else
          grouped.push_back(std::move(item));
      } else {
        std::optional<ContentObservation> o = s.content_observation(node);
        if (!o || o->stale || (!(flags & flag::SINGLE_FILE_MEMBER) && o->stamp.logical_size != size)) {
          ++p.stats_.offline_unknown;
          continue;
        }
        p.full_evidence_sizes_.insert(o->stamp.logical_size);
        ++p.stats_.offline_observations;
        add_identity(o->stamp.logical_size, identity_of(s, t, node));
      }
    }
  }

  for (const auto& [size, ids] : identities)
    if (ids.several) p.duplicate_sizes_.insert(size);

  // Both lists are in planning order, which is item order: targets in turn,
  // each in scope order.
  std::vector<ContentWorkItem> first;
  if (direct.empty()) {
    if (duplicates_only) {
      first.reserve(grouped.size());
      for (ContentWorkItem& item : grouped)
        if (p.duplicate_sizes_.contains(item.size)) first.push_back(std::move(item));
    } else {
      first = std::move(grouped);
    }
  } else {
    first = std::move(direct);
    p.deferred_ = std::move(grouped);
  }
  // Room for the evidence the pass may store, made now rather than by
  // growing the maps under their locks while readers wait.
  std::vector<size_t> per_target(p.targets_.size());
  for (const ContentWorkItem& item : first) ++per_target[item.target];
  for (const ContentWorkItem& item : p.deferred_) ++per_target[item.target];
  for (uint64_t t = 0; t < p.targets_.size(); ++t) {
    if (per_target[t] == 0) continue;
    auto guard = p.targets_[t].snapshot.read();
    (*guard)->reserve_content_observations(per_target[t]);
    Runtime::of(**guard).reserve_bindings(per_target[t]);
  }

  auto& lanes = duplicates_only ? p.sampling_ : p.full_;
  for (ContentWorkItem& item : first) lanes[item.lane].push_back(std::move(item));
  p.stats_.planned = first.size();
  p.stats_.full_reads_planned = duplicates_only ? 0 : first.size();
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
