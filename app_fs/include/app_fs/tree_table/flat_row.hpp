#pragma once
// FlatRow and FlatRows: a tree table's forest flattened into the rows it
// shows, in display order. In the flat mode of the list views the rows are
// the view's own shared key list (every row at depth 0, without children,
// collapsed), read in place instead of copied.

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

template <class Key>
struct FlatRow {
  Key key{};
  uint64_t depth = 0;  // 0 for a top-level row
  uint8_t has_children = 0;
  // The expansion while the table's expansion map holds no value for the key.
  uint8_t default_expanded = 0;

  bool operator==(const FlatRow&) const = default;
};

template <class Key>
struct FlatRows {
  // Tree mode: one record per row. Empty in flat mode.
  std::vector<FlatRow<Key>> rows;
  // The keys of all rows in row order; never null. In flat mode the only
  // storage, shared with the view that made it.
  std::shared_ptr<const std::vector<Key>> keys = std::make_shared<const std::vector<Key>>();
  bool flat = false;

  size_t size() const { return keys->size(); }
  bool empty() const { return keys->empty(); }
  const Key& key(size_t i) const { return (*keys)[i]; }
  FlatRow<Key> row(size_t i) const { return flat ? FlatRow<Key>{(*keys)[i], 0, 0, 0} : rows[i]; }

  // Rows over a view's flat key list.
  static FlatRows over_keys(std::shared_ptr<const std::vector<Key>> list) {
    FlatRows out;
    if (list) out.keys = std::move(list);
    out.flat = true;
    return out;
  }
};

}  // namespace qv
