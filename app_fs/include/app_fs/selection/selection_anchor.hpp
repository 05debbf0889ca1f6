#pragma once
// SelectionAnchor: where shift-click ranges of one kind of view start, and
// the marks a range is laid over, so that repeated shift-clicks from one
// anchor replace the previous range instead of piling ranges up.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app_fs/selection/selection_marks.hpp"

namespace qv {

struct RangeBase {
  // The table's rows in display order when the base was taken (its shared
  // key list).
  std::shared_ptr<const std::vector<NodeKey>> rows;
  std::shared_ptr<const SelectionMarks> base_marks;
  uint64_t base_revision = 0;
  uint64_t result_revision = 0;  // the selection's revision right after the range was applied
  bool additive = false;
};

struct SelectionAnchor {
  std::optional<RangeBase> range_base;
  std::optional<NodeKey> anchor;
};

}  // namespace qv
