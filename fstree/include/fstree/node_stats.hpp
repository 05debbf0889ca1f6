#pragma once
#include <cstdint>

namespace qv {

// Totals of a node within a grouping (category or extension).
struct NodeStats {
  uint64_t allocated = 0;
  uint64_t logical = 0;
  uint32_t files = 0;
  uint32_t folders = 0;
  bool operator==(const NodeStats&) const = default;
};

}  // namespace qv
