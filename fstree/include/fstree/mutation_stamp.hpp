#pragma once
#include <cstdint>

namespace qv {

// Epoch (the name pool's identity) and revision (mutation count) of a
// snapshot's change history. A reader records one when it starts and later
// asks Snapshot::affected_since() whether its results may be outdated.
struct MutationStamp {
  uint64_t epoch = 0;
  uint64_t revision = 0;
  bool operator==(const MutationStamp&) const = default;
};

}  // namespace qv
