#pragma once
// SelectionMarks: the explicit marks of a selection. A mark includes a node
// with everything below it (1) or excludes it (0); every other node takes
// the mark of its nearest marked ancestor, and a node without one is not
// selected. Once installed in a SelectionState a value is never changed:
// a change copies the map, edits the copy and installs it.
//
// The marks stay minimal (normal form): an explicit mark always differs
// from what the node would inherit, and the root only ever carries 1.
//
// Interface thread only, except that an installed value may be read from
// several threads: the map of marked ancestors that check_state() needs is
// built once, under a one-time guard, on the first query.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "app_fs/selection/node_lookup.hpp"
#include "fstree/node_key.hpp"

namespace qv {

inline constexpr uint8_t kMarkExcluded = 0;
inline constexpr uint8_t kMarkIncluded = 1;

// What a checkbox shows. Stored values.
enum class CheckState : uint8_t { Unchecked = 0, Mixed = 1, Checked = 2 };
// The check-state byte of a table row that has no checkbox.
inline constexpr uint8_t kNoCheckbox = 255;

using MarkMap = absl::flat_hash_map<NodeKey, uint8_t, NodeKeyHash>;

class SelectionMarks {
 public:
  SelectionMarks() = default;
  explicit SelectionMarks(MarkMap marks) : marks_(std::move(marks)) {}
  SelectionMarks(const SelectionMarks&) = delete;
  SelectionMarks& operator=(const SelectionMarks&) = delete;

  const MarkMap& marks() const { return marks_; }
  size_t size() const { return marks_.size(); }
  bool empty() const { return marks_.empty(); }
  // The explicit mark of the key, if it has one.
  std::optional<uint8_t> own_mark(NodeKey key) const;
  // Same entries with the same marks.
  bool operator==(const SelectionMarks& other) const { return marks_ == other.marks_; }

  // 1 when the node is selected (its own mark, else its nearest marked
  // ancestor's), else 0. A missing node or the root without a mark gives 0.
  uint8_t effective_mark(NodeKey key, const NodeLookup& nodes) const;
  // What the node's checkbox shows: Checked or Unchecked by its effective
  // mark, Mixed when something strictly below it carries the other mark.
  // The first call builds the map of marked ancestors with `nodes`; later
  // calls reuse it.
  CheckState check_state(NodeKey key, const NodeLookup& nodes) const;

 private:
  struct Below {
    bool include = false;  // some node strictly below carries mark 1
    bool exclude = false;  // some node strictly below carries mark 0
  };
  using DescendantMarks = absl::flat_hash_map<NodeKey, Below, NodeKeyHash>;
  void build_descendants(const NodeLookup& nodes) const;

  MarkMap marks_;
  mutable std::once_flag descendants_once_;
  mutable DescendantMarks descendants_;
};

}  // namespace qv
