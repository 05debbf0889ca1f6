// Hashing rules and the snapshot side of content evidence.
#include "fstree/snapshot.hpp"

namespace qv {

void Snapshot::set_content_state(NodeId id, HashingRule rule) {
  uint8_t value = static_cast<uint8_t>(rule);
  auto it = hash_rules_.find(id);
  uint8_t current = it == hash_rules_.end() ? 0 : it->second;
  if (current == value) return;
  if (value == 0)
    hash_rules_.erase(it);
  else
    hash_rules_[id] = value;
  bump_content_change_count();
  ++hash_rules_revision_;
}

HashingRule Snapshot::hashing_rule(NodeId id) const {
  if (hash_rules_.empty()) return HashingRule::Inherit;
  auto it = hash_rules_.find(id);
  return it == hash_rules_.end() ? HashingRule::Inherit : static_cast<HashingRule>(it->second);
}

EffectiveHashingRule Snapshot::effective_content_state(NodeId id) const {
  bool excluded = false;
  NodeId n = id;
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
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    uint32_t nf = nodes_[n].flags;
    if ((nf & flag::FOLDER) && (nf & flag::EXPANDED_ARCHIVE)) return binding && binding->container == n;
    NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
  return binding == nullptr;
}

// Content evidence is recorded by content hashing; a snapshot without it
// holds no evidence, no reads in flight and no coverage to refresh.
bool Snapshot::has_content_state() const { return false; }
void Snapshot::refresh_content_state(NodeId, bool) {}
void Snapshot::reset_content_coverage() {}
std::vector<NodeId> Snapshot::in_flight_read_nodes() const { return {}; }

}  // namespace qv
