#pragma once
// The duplicates view's job state (a StateMap resource): the generation of
// its grouping work. A reset advances the generation, so the view drops
// what it had and computes its groups again on its next frame, and a late
// answer of the older work is recognised as stale.
//
// Interface thread only.

#include <cstdint>

namespace qv {

struct DuplicatesJobState {
  uint64_t generation = 0;

  void reset() { ++generation; }
};

}  // namespace qv
