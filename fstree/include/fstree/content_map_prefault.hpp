#pragma once
// Reserves room in an IdMap and faults in the pages of storage the
// reservation allocated. Fresh storage is mapped page by page on first
// write; left alone, those faults happen while content passes store
// evidence under the snapshot's mutation gate, where every reader lane waits
// for them. Touching the slots here moves that cost to the thread that
// plans the pass.
//
// How: one placeholder entry per slot of capacity, with keys from the top of
// the key range (never node ids), each erased right after it was inserted.
// In freshly grown storage, at most half full, an erase frees its slot for
// good (a tombstone would need sixteen full slots in a row and then costs
// only one slot of room), so the map is as reserve() left it. Storage that was not reallocated is left alone: it may be full
// enough for placeholders to leave tombstones, and its pages are already
// touched. Costs one insert and erase per slot; call it with the map's own
// lock held for writing.

#include <cstdint>
#include <limits>

#include "fstree/id_map.hpp"

namespace qv {

template <class V>
void reserve_prefaulted(IdMap<V>& map, size_t total) {
  const size_t before = map.bucket_count();
  map.reserve(total);
  const size_t slots = map.bucket_count();
  if (slots == before) return;
  uint32_t key = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i < slots; ++i, --key) {
    auto [it, inserted] = map.try_emplace(key);
    if (inserted) map.erase(it);
  }
}

}  // namespace qv
