#include "app_fs/view_model/tree_keys.hpp"

#include <algorithm>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
EnterAction enter_action(const ViewFrame& frame, NodeKey focused) {
  const bool list = frame.inputs.view_mode == ViewMode::List || frame.inputs.search_mode();
  if (list && frame.names_node(focused) && (frame.snapshot(focused.source)->node(focused.node).flags & flag::FOLDER))
    return EnterAction::OpenFolder;
  return EnterAction::RevealInFileManager;
}

std::string type_ahead_text(std::span<const char32_t> typed) {
  std::string out;
  for (char32_t c : typed) {
    if (c < 32 || (c >= 127 && c <= 159) || c == U' ') continue;
    unicode::append_utf8(out, c);
  }
  return out;
}

void type_ahead_append(std::string& buffer, std::optional<MonotonicTime>& last, std::string_view typed,
                       MonotonicTime now) {
  if (last && now - *last > std::chrono::seconds(1)) buffer.clear();
  buffer.append(typed);
  last = now;
}

std::vector<NodeKey> type_ahead_candidates(const ViewFrame& frame, const TreeState& state) {
  std::vector<NodeKey> out;
  if (frame.inputs.tree_rows() && state.cached_rows && !state.cached_rows->flat) {
    const FlatRows<NodeKey>& rows = *state.cached_rows;
    out.reserve(rows.size());
    for (const FlatRow<NodeKey>& row : rows.rows)
      if (row.depth > 0) out.push_back(row.key);
    // A collapsed root still offers its children.
    bool collapsed_root = false;
    for (const NodeKey& root : frame.roots()) collapsed_root |= state.expansion(root, 1) == 0;
    if (!collapsed_root) return out;
    out.clear();
  }
  for (const NodeKey& root : frame.roots()) collect_visible_rows(frame, *state.expanded, root, out);
  return out;
}

std::optional<NodeKey> type_ahead_find(const ViewFrame& frame, std::span<const NodeKey> candidates,
                                       std::optional<NodeKey> focused, std::string_view buffer) {
  if (candidates.empty() || buffer.empty()) return std::nullopt;
  const std::string prefix = unicode::to_lower(buffer);
  size_t start = 0;
  if (focused) {
    auto it = std::find(candidates.begin(), candidates.end(), *focused);
    if (it != candidates.end()) start = static_cast<size_t>(it - candidates.begin()) + 1;
  }
  const size_t n = candidates.size();
  const size_t steps = n;  // wraps round to the focus itself
  for (size_t i = 0; i < steps; ++i) {
    const NodeKey key = candidates[(start + i) % n];
    if (!frame.names_node(key)) continue;
    const std::string name = unicode::to_lower(frame.snapshot(key.source)->node_name(key.node));
    if (name.starts_with(prefix)) return key;
  }
  return std::nullopt;
}

}  // namespace qv
