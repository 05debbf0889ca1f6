/*
 * Derives a node's selection from sparse marks: a node without its own mark takes that of its
 * nearest marked ancestor, or excluded if there is none. check_state also reports Mixed when a
 * descendant carries the opposite mark, using an index that is built from all marks on the first
 * call.
 */
#include "app_fs/selection/selection_marks.hpp"

namespace qv {

std::optional<uint8_t> SelectionMarks::own_mark(NodeKey key) const {
  auto it = marks_.find(key);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

uint8_t SelectionMarks::effective_mark(NodeKey key, const NodeLookup& nodes) const {
  for (;;) {
    if (auto it = marks_.find(key); it != marks_.end()) return it->second;
    if (key.node == kRootId) return kMarkExcluded;
    auto link = nodes.find(key);
    // A node that is its own parent ends the walk, which would otherwise never finish.
    if (!link || link->parent == key.node) return kMarkExcluded;
    key.node = link->parent;
  }
}

void SelectionMarks::build_descendants(const NodeLookup& nodes) const {
  for (const auto& [key, mark] : marks_) {
    if (key.node == kRootId) continue;
    auto link = nodes.find(key);
    if (!link) continue;
    NodeKey a{link->parent, key.source};
    for (;;) {
      Below& below = descendants_[a];
      bool& flag = mark == kMarkIncluded ? below.include : below.exclude;
      if (flag) break;  // every ancestor above has it already
      flag = true;
      if (a.node == kRootId) break;
      auto up = nodes.find(a);
      if (!up || up->parent == a.node) break;
      a.node = up->parent;
    }
  }
}

CheckState SelectionMarks::check_state(NodeKey key, const NodeLookup& nodes) const {
  // Built once per object, so later calls use the tree as the first call's `nodes` showed it.
  std::call_once(descendants_once_, [&] { build_descendants(nodes); });
  uint8_t effective = effective_mark(key, nodes);
  auto it = descendants_.find(key);
  if (effective == kMarkIncluded)
    return it != descendants_.end() && it->second.exclude ? CheckState::Mixed : CheckState::Checked;
  return it != descendants_.end() && it->second.include ? CheckState::Mixed : CheckState::Unchecked;
}

}  // namespace qv
