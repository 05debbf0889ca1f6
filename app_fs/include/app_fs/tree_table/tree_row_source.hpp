#pragma once
// TreeRowSource: what an instance of the tree table supplies about its
// rows: children, whether a row has children, its parent and its default
// expansion. The top-level keys are handed to the flattening directly.

#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

template <class Key>
class TreeRowSource {
 public:
  virtual ~TreeRowSource() = default;
  virtual bool has_children(const Key& key) const = 0;
  // Appends the row's children in display order.
  virtual void append_children(const Key& key, std::vector<Key>& out) const = 0;
  virtual std::optional<Key> parent(const Key& key) const = 0;
  // 1 when the row starts expanded.
  virtual uint8_t default_expanded(const Key& key) const = 0;
};

}  // namespace qv
