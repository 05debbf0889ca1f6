#pragma once
// The answer of a rule for one node: the rule holds, does not hold, or
// cannot be decided from what the snapshot knows (unread content, a
// missing observation, an incomplete listing, the unseen parent of the
// scanned root). Stored values: observations keep probe results as these
// bytes; never renumber.

#include <cstdint>

namespace qv {

enum class PredicateResult : uint8_t {
  no = 0,
  unknown = 1,
  yes = 2,
};

// no <-> yes; unknown stays unknown.
constexpr PredicateResult negate(PredicateResult r) {
  return static_cast<PredicateResult>(2 - static_cast<uint8_t>(r));
}

}  // namespace qv
