#pragma once
// Flattening a tree table's forest: the pre-order of the rows restricted
// to expanded rows; a collapsed row's subtree is not visited at all. Walks
// with an explicit stack (depth is outside input). Costs one has-children
// and one default-expansion question per row, and one children list per
// expanded row. A worker passes its cancel flag: once it is set the walk
// stops early and the rows are incomplete (to be dropped).

#include <atomic>
#include <span>
#include <utility>
#include <vector>

#include "app_fs/tree_table/flat_row.hpp"
#include "app_fs/tree_table/tree_row_source.hpp"
#include "app_fs/tree_table/tree_table_state.hpp"

namespace qv {

// Calls `emit(FlatRow<Key>)` for each row in order; a row counts as
// expanded when `expansion(key, default expansion)` is 1.
template <class Key, class Expansion, class Emit>
void flatten_rows_with(std::span<const Key> tops, const TreeRowSource<Key>& source, Expansion&& expansion,
                       const std::atomic<bool>* cancel, Emit&& emit) {
  struct Level {
    std::vector<Key> keys;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{std::vector<Key>(tops.begin(), tops.end()), 0});
  for (size_t emitted = 0; !stack.empty();) {
    Level& level = stack.back();
    if (level.next == level.keys.size()) {
      stack.pop_back();
      continue;
    }
    if (cancel != nullptr && (emitted & 0xfff) == 0 && cancel->load(std::memory_order_relaxed)) break;
    Key key = level.keys[level.next++];
    uint64_t depth = stack.size() - 1;
    bool has = source.has_children(key);
    uint8_t fallback = source.default_expanded(key);
    emit(FlatRow<Key>{key, depth, static_cast<uint8_t>(has), fallback});
    ++emitted;
    if (has && expansion(key, fallback) == 1) {
      Level children;
      source.append_children(key, children.keys);
      stack.push_back(std::move(children));
    }
  }
}

// The same with the state's expansion bytes (stored, else the default).
template <class Key, class Hash, class Emit>
void flatten_rows_each(std::span<const Key> tops, const TreeRowSource<Key>& source,
                       const TreeTableState<Key, Hash>& state, const std::atomic<bool>* cancel, Emit&& emit) {
  flatten_rows_with(
      tops, source, [&](const Key& key, uint8_t fallback) { return state.expansion(key, fallback); }, cancel,
      std::forward<Emit>(emit));
}

template <class Key, class Hash>
FlatRows<Key> flatten_rows(std::span<const Key> tops, const TreeRowSource<Key>& source,
                           const TreeTableState<Key, Hash>& state, const std::atomic<bool>* cancel = nullptr) {
  FlatRows<Key> out;
  std::vector<Key> keys;
  flatten_rows_each(tops, source, state, cancel, [&](const FlatRow<Key>& row) {
    out.rows.push_back(row);
    keys.push_back(row.key);
  });
  out.keys = std::make_shared<const std::vector<Key>>(std::move(keys));
  return out;
}

}  // namespace qv
