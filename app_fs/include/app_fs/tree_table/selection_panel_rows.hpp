#pragma once
// The rows and column widths of the selection panel's table: its rows are
// the entries of the selection summary (inclusions, the exceptions inside
// them, the inclusions inside those), an entry without a stored expansion
// counting as expanded.

#include <algorithm>
#include <span>
#include <vector>

#include "app_fs/selection/node_lookup.hpp"
#include "app_fs/tree_table/flatten_rows.hpp"
#include "app_fs/tree_table/tree_row_source.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"
#include "fstree/node_key.hpp"

namespace qv {

using NodeTableState = TreeTableState<NodeKey, NodeKeyHash>;

// The summary's entry tree as the table reads it.
class SelectionEntryTree {
 public:
  virtual ~SelectionEntryTree() = default;
  virtual std::span<const NodeKey> top_level() const = 0;
  // The entry's child entries in the summary's order (empty for a key
  // that is not an entry).
  virtual std::span<const NodeKey> children(NodeKey entry) const = 0;
  virtual bool is_entry(NodeKey key) const = 0;
};

// The table's row source: entries and their child entries; a row's parent
// is its node's parent in its snapshot (the table's repair finds the
// nearest ancestor that is a row).
class SelectionPanelRowSource final : public TreeRowSource<NodeKey> {
 public:
  SelectionPanelRowSource(const SelectionEntryTree& entries, const NodeLookup& nodes)
      : entries_(entries), nodes_(nodes) {}
  bool has_children(const NodeKey& key) const override { return !entries_.children(key).empty(); }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    auto list = entries_.children(key);
    out.insert(out.end(), list.begin(), list.end());
  }
  std::optional<NodeKey> parent(const NodeKey& key) const override {
    if (key.node == kRootId) return std::nullopt;
    auto link = nodes_.find(key);
    if (!link) return std::nullopt;
    return NodeKey{link->parent, key.source};
  }
  uint8_t default_expanded(const NodeKey&) const override { return 1; }

 private:
  const SelectionEntryTree& entries_;
  const NodeLookup& nodes_;
};

inline FlatRows<NodeKey> flatten_selection_rows(const SelectionEntryTree& entries, const NodeLookup& nodes,
                                                const NodeTableState& state) {
  SelectionPanelRowSource source(entries, nodes);
  return flatten_rows<NodeKey, NodeKeyHash>(entries.top_level(), source, state);
}

// A focused key that is no longer an entry moves to its nearest ancestor
// entry; none when the walk passes the root or meets a missing node.
inline void settle_selection_panel_focus(NodeTableState& state, const SelectionEntryTree& entries,
                                         const NodeLookup& nodes) {
  if (!state.focused || entries.is_entry(*state.focused)) return;
  NodeKey at = *state.focused;
  state.focused.reset();
  state.cached_focus_index.reset();
  while (at.node != kRootId) {
    auto link = nodes.find(at);
    if (!link || link->parent == at.node) return;
    at.node = link->parent;
    if (entries.is_entry(at)) {
      state.focused = at;
      return;
    }
  }
}

// Widths of the size and button columns for the panel's available width;
// the label column takes the rest.
struct SelectionPanelWidths {
  float size = 0;
  float button = 0;
  bool operator==(const SelectionPanelWidths&) const = default;
};
inline SelectionPanelWidths selection_panel_widths(float available) {
  double a = available;
  return {static_cast<float>(std::min(0.3 * a, 260.0)), static_cast<float>(std::min(std::max(0.25 * a, 90.0), 150.0))};
}

}  // namespace qv
