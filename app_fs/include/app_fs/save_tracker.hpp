#pragma once
// The save bookkeeping (a StateMap resource): the snapshot saves, exports,
// SVG exports and snapshot file deletions in flight, the paths they write
// or remove, and whether a window close waits for them.

#include <cstdint>
#include <set>
#include <string>

namespace qv {

struct SaveTracker {
  std::set<std::string> paths;
  uint32_t in_flight = 0;
  bool close_pending = false;
};

}  // namespace qv
