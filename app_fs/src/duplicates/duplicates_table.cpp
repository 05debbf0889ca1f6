#include "app_fs/duplicates_table.hpp"

#include <cstring>

#include "fssnap/content/blake3_hasher.hpp"

namespace qv {

uint64_t duplicate_group_id(const DuplicateGroup& group) {
  Blake3Hasher hasher;
  uint8_t size[8];
  for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(group.size >> (8 * i));
  hasher.update(size, sizeof size);
  if (group.key.kind == DuplicateGroupKey::content)
    hasher.update(group.key.digest.data(), group.key.digest.size());
  else
    hasher.update(group.key_text.data(), group.key_text.size());
  const ContentDigest digest = hasher.finalize();
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | digest[static_cast<size_t>(i)];
  return id == 0 ? 1 : id;
}

DuplicatesTable DuplicatesTable::build(std::shared_ptr<const std::vector<DuplicateGroup>> groups,
                                       std::shared_ptr<const std::vector<size_t>> order) {
  DuplicatesTable table;
  const size_t count = groups ? groups->size() : 0;
  std::vector<DuplicatesRowKey> keys(count);
  table.index.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    keys[i] = DuplicatesRowKey::group(duplicate_group_id((*groups)[i]));
    table.index.insert_or_assign(keys[i], i);
  }
  if (order) {
    table.roots.reserve(order->size());
    for (size_t position : *order) table.roots.push_back(keys.at(position));
  }
  table.built_for = std::move(order);
  table.groups = std::move(groups);
  return table;
}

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
  const DuplicateGroup* group = group_of(key);
  return group && group->members && !group->members->empty();
}

}  // namespace qv
