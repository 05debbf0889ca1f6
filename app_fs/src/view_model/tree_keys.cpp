/*
 * Keyboard rules for the tree: what Enter does, and the search for a row by typed letters. Typed
 * text is cleaned and gathered in a buffer, which becomes the prefix of a TypeAheadMatch.
 * Candidates are then visited in display order and handed to its take(), whose false return ends
 * the visit.
 */
#include "app_fs/view_model/tree_keys.hpp"


#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
EnterAction enter_action(const ViewFrame& frame, NodeKey focused) {
  const bool list = frame.inputs.view_mode == ViewMode::List || frame.inputs.search_mode();
  // names_node comes before the snapshot is dereferenced; a stale focus falls through to the other
  // action.
  if (list && frame.names_node(focused) && (frame.snapshot(focused.source)->node(focused.node).flags & flag::FOLDER))
    return EnterAction::OpenFolder;
  return EnterAction::RevealInFileManager;
}

std::string type_ahead_text(std::span<const char32_t> typed) {
  std::string out;
  for (char32_t c : typed) {
    // Drops control characters, DEL and the C1 range, and also spaces, so a space never enters the
    // buffer.
    if (c < 32 || (c >= 127 && c <= 159) || c == U' ') continue;
    unicode::append_utf8(out, c);
  }
  return out;
}

void type_ahead_append(std::string& buffer, std::optional<MonotonicTime>& last, std::string_view typed,
                       MonotonicTime now) {
  // The second is measured from the last input, not the first, so steady typing keeps extending
  // one prefix.
  if (last && now - *last > std::chrono::seconds(1)) buffer.clear();
  buffer.append(typed);
  last = now;
}

namespace {
bool collapsed_root(const FlatRow<NodeKey>& row, const TreeState::ExpandedMap& expanded) {
  if (row.depth > 0) return false;
  auto it = expanded.find(row.key);
  return it != expanded.end() && it->second == 0;
}
}  // namespace

// Returns false as soon as the visitor does. With usable rows, those below the roots are visited
// with their index; otherwise the visible tree is walked and kNoRow is passed. The roots
// themselves are not candidates.
bool visit_type_ahead_candidates(const ViewFrame& frame, const FlatRows<NodeKey>* rows,
                                 const TreeState::ExpandedMap& expanded,
                                 const std::function<bool(NodeKey, size_t)>& visit) {
  auto walk = [&](NodeKey root) {
    return visit_visible_rows(frame, expanded, root, [&](NodeKey key) { return visit(key, kNoRow); });
  };
  if (!rows || rows->flat) {
    for (const NodeKey& root : frame.roots())
      if (!walk(root)) return false;
    return true;
  }
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    const FlatRow<NodeKey>& row = rows->rows[i];
    if (row.depth > 0) {
      if (!visit(row.key, i)) return false;
    } else if (collapsed_root(row, expanded)) {
      // A collapsed root has no rows below it, yet its children are candidates.
      if (!walk(row.key)) return false;
    }
  }
  return true;
}

// Tells whether the visit above would have to walk the tree, and so must use the same conditions.
bool type_ahead_walks(const ViewFrame& frame, const FlatRows<NodeKey>* rows, const TreeState::ExpandedMap& expanded) {
  if (!rows || rows->flat) return !frame.roots().empty();
  for (const NodeKey& root : frame.roots()) {
    auto it = expanded.find(root);
    if (it != expanded.end() && it->second == 0) return true;
  }
  return false;
}

TypeAheadMatch::TypeAheadMatch(std::string_view buffer, std::optional<NodeKey> focused)
    : prefix_(unicode::to_lower(buffer)), focused_(focused) {}

bool TypeAheadMatch::matches(const ViewFrame& frame, NodeKey key) {
  if (!frame.names_node(key)) return false;
  ++names_read_;
  return unicode::lower_starts_with(frame.snapshot(key.source)->node_name_bytes(key.node), prefix_);
}

// One pass finds the next match with wrap-around. Up to and including the focus, only the first
// match is kept, in before_, and the pass goes on; the first match after the focus is stored in
// after_ and ends it. With matches at rows 2 and 7, focus on 5 finds 7, while focus on 7 leaves
// only 2.
bool TypeAheadMatch::take(const ViewFrame& frame, NodeKey key, size_t row) {
  if (prefix_.empty()) return false;
  if (!past_focus_) {
    // Once before_ is set, the test is skipped and no more names are read until the focus is
    // passed.
    if (!before_ && matches(frame, key)) before_ = Match{key, row};
    if (focused_ && key == *focused_) past_focus_ = true;
    return true;
  }
  if (!matches(frame, key)) return true;
  after_ = Match{key, row};
  return false;
}

}  // namespace qv
