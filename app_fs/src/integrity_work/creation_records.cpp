/*
 * Collects the hashing rules and expanded archives of a snapshot in one walk over its nodes, with
 * paths as lists of names below the root. A rule goes to the unstorable list when its own path, or
 * that of the archive holding it, fails the stored path check.
 */
#include "app_fs/integrity_work/creation_records.hpp"

#include "fssnap/content/integrity/integrity_inventory.hpp"
#include "fssnap/content/integrity/stored_path.hpp"
#include "fstree/node.hpp"

namespace qv {
namespace {

std::vector<std::string> names_of(const Snapshot& s, NodeId id) {
  // The root has no names, so a rule on it is recorded with an empty list.
  return id == kRootId ? std::vector<std::string>{} : path_component_texts(s.relative_path(id));
}

// Whether every name can be a stored Text component.
bool storable(const std::vector<std::string>& names) {
  StoredPath path;
  for (const std::string& n : names) path.components.push_back(StoredPathComponent::text(n));
  return check_stored_path(path).has_value();
}

}  // namespace

CreationRecords creation_records(const Snapshot& s) {
  CreationRecords out;
  out.root_is_folder = (s.flags(kRootId) & flag::EXPANDED_ARCHIVE) == 0;
  for (NodeId id = 0; id < s.node_count(); ++id) {
    const uint32_t flags = s.flags(id);
    if (flags & kNotLiveMask) continue;
    const HashingRule rule = s.hashing_rule(id);
    // A collapsed node counts as ruled even if it inherits its rule. One node can yield both a
    // rule and an expanded archive.
    const bool ruled = rule != HashingRule::Inherit || (flags & flag::COLLAPSE);
    const bool expanded = (flags & flag::FOLDER) && (flags & flag::EXPANDED_ARCHIVE);
    if (!ruled && !expanded) continue;
    std::vector<std::string> names = names_of(s, id);
    if (ruled) {
      HashRuleRecord record{names, rule, (flags & flag::COLLAPSE) != 0, (flags & flag::FOLDER) != 0, std::nullopt};
      if (const ArchiveMemberBinding* b = s.archive_member_binding(id))
        record.member = RuleMemberLocation{names_of(s, b->container), b->entry_index, b->member_path};
      if (storable(record.names) && (!record.member || storable(record.member->archive_names)))
        out.hash_rules.push_back(std::move(record));
      else
        out.unstorable.push_back(s.relative_path(id));
    }
    // The names can be moved here because the rule record above took a copy.
    if (expanded) out.expanded_archives.push_back(std::move(names));
  }
  return out;
}

std::string unstorable_rule_warning(const std::string& relative) {
  return "Hashing rule left out, its path has no stored form: " + relative;
}

}  // namespace qv
