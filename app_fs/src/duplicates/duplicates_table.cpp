/*
 * Builds the tree of duplicate groups and their members and answers lookups on it. `index` maps a
 * group's key to its position, which is valid for both `groups` and `with_members`, while `roots`
 * holds the keys in display order.
 */
#include "app_fs/duplicates/duplicates_table.hpp"

namespace qv {

DuplicatesTable DuplicatesTable::build(std::shared_ptr<const std::vector<DuplicateGroup>> groups,
                                       std::shared_ptr<const std::vector<size_t>> order,
                                       const std::shared_ptr<const std::vector<uint64_t>>& ids) {
  DuplicatesTable table;
  const size_t count = groups ? groups->size() : 0;
  // Ready-made ids are used only when there is one for each group; otherwise each id is computed.
  const bool given = ids && ids->size() == count;
  std::vector<DuplicatesRowKey> keys(count);
  table.index.reserve(count);
  table.with_members.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const DuplicateGroup& group = (*groups)[i];
    keys[i] = DuplicatesRowKey::group(given ? (*ids)[i] : duplicate_group_id(group));
    // If two groups share a key, the later position wins.
    table.index.insert_or_assign(keys[i], i);
    table.with_members[i] = group.members && !group.members->empty();
  }
  if (order) {
    table.roots.reserve(order->size());
    // at() throws on a position beyond the groups instead of reading past the end.
    for (size_t position : *order) table.roots.push_back(keys.at(position));
  }
  table.built_for = std::move(order);
  table.groups = std::move(groups);
  return table;
}

// The pointer leads into the shared group list, so it must not outlive that list.
const DuplicateGroup* DuplicatesTable::group_of(const DuplicatesRowKey& key) const {
  if (!key.is_group()) return nullptr;
  auto it = index.find(key);
  return it == index.end() ? nullptr : &(*groups)[it->second];
}

std::vector<DuplicatesRowKey> DuplicatesTable::children(const DuplicatesRowKey& key) const {
  std::vector<DuplicatesRowKey> out;
  const DuplicateGroup* group = group_of(key);
  if (!group || !group->members) return out;
  out.reserve(group->members->size());
  for (const NodeKey& member : *group->members) out.push_back(DuplicatesRowKey::member(member));
  return out;
}

bool DuplicatesTable::has_children(const DuplicatesRowKey& key) const {
  if (!key.is_group()) return false;
  auto it = index.find(key);
  return it != index.end() && with_members[it->second];
}

}  // namespace qv
