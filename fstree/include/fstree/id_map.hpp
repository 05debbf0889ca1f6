#pragma once
// Hash maps and sets keyed by node id. Ids are dense small integers, so a
// multiplicative hash spreads them well at the cost of one multiply.

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <bit>
#include <cstdint>

namespace qv {

struct IdHash {
  size_t operator()(uint32_t id) const {
    return std::rotl(static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull, 26);
  }
};

template <class V>
using IdMap = absl::flat_hash_map<uint32_t, V, IdHash>;
using IdSet = absl::flat_hash_set<uint32_t, IdHash>;

}  // namespace qv
