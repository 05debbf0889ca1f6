/*
 * Gives each duplicate group a 64-bit id hashed from its size and its digest or key text, and
 * bundles the groups with their display order and total waste. The ids follow the order of the
 * groups vector, not the display order.
 */
#include "fssnap/analysis/duplicate_group.hpp"

#include "fssnap/content/blake3_hasher.hpp"

namespace qv {

uint64_t duplicate_group_id(const DuplicateGroup& group) {
  Blake3Hasher hasher;
  uint8_t size[8];
  // Lowest byte first, so the id does not depend on the machine's byte order.
  for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(group.size >> (8 * i));
  hasher.update(size, sizeof size);
  if (group.key.kind == DuplicateGroupKey::content)
    hasher.update(group.key.digest.data(), group.key.digest.size());
  else
    hasher.update(group.key_text.data(), group.key_text.size());
  const ContentDigest digest = hasher.finalize();
  uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = (id << 8) | digest[static_cast<size_t>(i)];
  // Zero is never handed out as an id.
  return id == 0 ? 1 : id;
}

DuplicateGroups sum_duplicate_groups(std::vector<DuplicateGroup> groups, std::vector<size_t> display_order) {
  DuplicateGroups out;
  auto ids = std::make_shared<std::vector<uint64_t>>();
  ids->reserve(groups.size());
  for (const DuplicateGroup& g : groups) {
    out.total_wasted += g.wasted;
    ids->push_back(duplicate_group_id(g));
  }
  out.ids = std::move(ids);
  out.groups = std::make_shared<const std::vector<DuplicateGroup>>(std::move(groups));
  out.display_order = std::make_shared<const std::vector<size_t>>(std::move(display_order));
  return out;
}

}  // namespace qv
