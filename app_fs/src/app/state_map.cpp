/*
 * Moves one map's entries into another, where an incoming entry replaces its namesake.
 */
#include "app_fs/state_map.hpp"

#include "fsutils/error.hpp"

namespace qv {

void StateMap::absorb(StateMap& other) {
  for (auto& [key, slot] : other.entries_) entries_[key] = std::move(slot);
  other.entries_.clear();
}

void StateMap::type_mismatch() { fatal("TypeId key matches stored type"); }

}  // namespace qv
