/*
 * Replaces the selection's marks as a whole shared, constant object and raises the revision only
 * when the contents differ. marks_applied computes the new map: it reduces the keys to the topmost
 * ones, drops old marks at or below them and writes a mark only where inheritance would give
 * another result. The base marks are only read, so every decision rests on the state before the
 * change.
 */
#include "app_fs/selection/selection_state.hpp"

namespace qv {
namespace {

// Whether the key or one of its ancestors (up to the root) is in `set`.
bool at_or_below(NodeKey key, const NodeKeyMembership& set, const NodeLookup& nodes) {
  for (;;) {
    if (set.contains(key)) return true;
    if (key.node == kRootId) return false;
    auto link = nodes.find(key);
    if (!link || link->parent == key.node) return false;
    key.node = link->parent;
  }
}

}  // namespace

bool SelectionState::replace(MarkMap next) {
  // An equal map keeps both the object and the revision, so a range base that remembers the
  // revision stays usable.
  if (next == marks->marks()) return false;
  marks = std::make_shared<const SelectionMarks>(std::move(next));
  ++revision;
  return true;
}

bool SelectionState::replace_shared(std::shared_ptr<const SelectionMarks> next) {
  // `next` is dereferenced and must not be null.
  if (next == marks || *next == *marks) return false;
  marks = std::move(next);
  ++revision;
  return true;
}

void SelectionState::apply_marks(std::span<const NodeKey> keys, uint8_t value, const NodeLookup& nodes) {
  replace(marks_applied(*marks, keys, value, nodes));
}

std::vector<NodeKey> topmost_keys(const NodeKeyMembership& set, const NodeLookup& nodes) {
  std::vector<NodeKey> out;
  // A folder and a file inside it yield just the folder. A key whose parent cannot be found counts
  // as topmost.
  for (NodeKey key : set.distinct()) {
    bool covered = false;
    if (key.node != kRootId) {
      auto link = nodes.find(key);
      if (link && link->parent != key.node) covered = at_or_below(NodeKey{link->parent, key.source}, set, nodes);
    }
    if (!covered) out.push_back(key);
  }
  return out;
}

MarkMap marks_applied(const SelectionMarks& base, std::span<const NodeKey> keys, uint8_t value,
                      const NodeLookup& nodes) {
  NodeKeyMembership set(keys);
  std::vector<NodeKey> top = topmost_keys(set, nodes);
  std::vector<uint8_t> targets;
  targets.reserve(top.size());
  for (NodeKey key : top) {
    // With 2, a Checked key becomes excluded, while Mixed and Unchecked keys become included.
    uint8_t mark = value == 2 ? (base.check_state(key, nodes) == CheckState::Checked ? kMarkExcluded : kMarkIncluded)
                              : value;
    targets.push_back(mark);
  }

  MarkMap next;
  next.reserve(base.size() + top.size());
  for (const auto& [key, mark] : base.marks())
    if (!at_or_below(key, set, nodes)) next.emplace(key, mark);

  // Only topmost keys get a mark, so each one's parent lies outside every
  // cleared subtree and inherits the same mark before and after.
  for (size_t i = 0; i < top.size(); ++i) {
    NodeKey key = top[i];
    uint8_t mark = targets[i];
    auto link = key.node == kRootId ? std::nullopt : nodes.find(key);
    if (link && link->parent != key.node) {
      // Including a file under an included folder stores nothing, since it inherits that already.
      if (mark != base.effective_mark(NodeKey{link->parent, key.source}, nodes)) next[key] = mark;
    } else if (mark == kMarkIncluded) {
      next[key] = kMarkIncluded;
    }
  }
  return next;
}

}  // namespace qv
