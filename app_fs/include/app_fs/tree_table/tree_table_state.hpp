#pragma once
// TreeTableState: what one tree table keeps from frame to frame: the
// expansion map, the cached flattened rows, the focused row (with its
// remembered position) and a pending scroll request. Its owner (the
// RenderContext) keeps one per table; interface thread only.
//
// The expansion map is shared by reference count with whatever holds it
// from an earlier frame and is never changed while shared: a change works
// in place when this state holds the only reference and on a copy
// otherwise. The cached rows are replaced whole, never changed.
//
// The focused row's place is remembered; a focused key elsewhere is
// searched for in place only in rows of up to kFocusScanRows, larger ones
// go to the state's FocusLookup (focus_lookup.hpp).

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "app_fs/tree_table/flat_row.hpp"
#include "app_fs/tree_table/focus_lookup.hpp"

namespace qv {

// Where a focused row is placed when it has to scroll. Stored values.
inline constexpr uint8_t kScrollTop = 0;
inline constexpr uint8_t kScrollCentre = 1;
inline constexpr uint8_t kScrollBottom = 2;
inline constexpr uint8_t kScrollNone = 255;

template <class Key, class Hash>
struct TreeTableState {
  using ExpandedMap = absl::flat_hash_map<Key, uint8_t, Hash>;

  std::optional<uint64_t> cached_focus_index;
  std::shared_ptr<ExpandedMap> expanded = std::make_shared<ExpandedMap>();
  std::shared_ptr<const FlatRows<Key>> cached_rows;
  std::optional<Key> focused;
  uint8_t scroll_pending = 0;
  uint8_t scroll_alignment = kScrollNone;
  // Searches large rows for a focused key off this thread; shared by the
  // copies of the state, made when first needed.
  std::shared_ptr<FocusLookup<Key, Hash>> focus_lookup;

  // The row's expansion: the map's value, else `fallback`.
  uint8_t expansion(const Key& key, uint8_t fallback) const {
    auto it = expanded->find(key);
    return it == expanded->end() ? fallback : it->second;
  }
  // The map's value for the key, if it holds one.
  std::optional<uint8_t> stored_expansion(const Key& key) const {
    auto it = expanded->find(key);
    if (it == expanded->end()) return std::nullopt;
    return it->second;
  }

  // Sets the key's expansion byte, copying the map first when it is
  // shared, and drops the cached rows. False, changing nothing, when the
  // map already holds that value.
  bool set_expanded(const Key& key, uint8_t value) {
    if (auto it = expanded->find(key); it != expanded->end() && it->second == value) return false;
    if (expanded.use_count() > 1) expanded = std::make_shared<ExpandedMap>(*expanded);
    (*expanded)[key] = value;
    cached_rows.reset();
    return true;
  }

  // The focused row's position in `rows`: the remembered one when it still
  // names the focused key, else (in rows of up to kFocusScanRows only) a
  // linear search whose hit is remembered. None in larger rows when the
  // remembered place does not hold: settle_focus asks the lookup.
  std::optional<size_t> focus_index(const FlatRows<Key>& rows) {
    if (!focused) return std::nullopt;
    if (cached_focus_index && *cached_focus_index < rows.size() && rows.key(*cached_focus_index) == *focused)
      return static_cast<size_t>(*cached_focus_index);
    if (rows.size() > kFocusScanRows) return std::nullopt;
    auto at = index_of(rows, *focused);
    if (at) cached_focus_index = *at;
    return at;
  }

  void focus(const Key& key, std::optional<size_t> index = std::nullopt) {
    focused = key;
    cached_focus_index = index;
  }

  void request_scroll(uint8_t alignment) {
    scroll_pending = 1;
    scroll_alignment = alignment;
  }

  // A linear search: callers keep to rows of up to kFocusScanRows.
  static std::optional<size_t> index_of(const FlatRows<Key>& rows, const Key& key) {
    const auto& keys = *rows.keys;
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) return std::nullopt;
    return static_cast<size_t>(it - keys.begin());
  }
};

}  // namespace qv
