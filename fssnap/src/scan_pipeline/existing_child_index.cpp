/*
 * Files node ids in lists under a key of name and folder flag; taking an id removes it, and a list
 * that runs empty is erased with its key.
 */
#include "fssnap/existing_child_index.hpp"

#include "fsutils/error.hpp"

namespace qv {

void ExistingChildIndex::insert(NameId name, bool is_folder, NodeId id) { ids_[key(name, is_folder)].push_back(id); }

std::optional<NodeId> ExistingChildIndex::take_any(NameId name, bool is_folder) {
  auto it = ids_.find(key(name, is_folder));
  if (it == ids_.end()) return std::nullopt;
  NodeId id = it->second.back();
  it->second.pop_back();
  // No empty list stays behind, so back() above finds an id.
  if (it->second.empty()) ids_.erase(it);
  return id;
}

std::span<const NodeId> ExistingChildIndex::ids(NameId name, bool is_folder) const {
  auto it = ids_.find(key(name, is_folder));
  if (it == ids_.end()) return {};
  return {it->second.data(), it->second.size()};
}

NodeId ExistingChildIndex::take(NameId name, bool is_folder, size_t position) {
  auto it = ids_.find(key(name, is_folder));
  if (it == ids_.end() || position >= it->second.size()) fatal("existing child index: no id at that position");
  auto& list = it->second;
  NodeId id = list[position];
  // The last id fills the gap, so positions can change after a take: from [4, 7, 9], taking
  // position 0 leaves [9, 7].
  list[position] = list.back();
  list.pop_back();
  if (list.empty()) ids_.erase(it);
  return id;
}

void ExistingChildIndex::drain_into(std::vector<NodeId>& out) {
  for (auto& [k, list] : ids_) out.insert(out.end(), list.begin(), list.end());
  ids_.clear();
}

}  // namespace qv
