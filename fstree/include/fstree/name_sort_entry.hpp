#pragma once
// (text, id) pairs for sorting long lists by a text key: each text is looked
// up or built once per id, and the sort then compares pairs without touching
// the snapshot.

#include <cstdint>
#include <span>
#include <string_view>

#include "fstree/lowercased_pool.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

// A view of the lowercased name (or sort text) of one node, and the node.
// Trivial, 16 bytes: vectors of them are made without initialising.
struct NameSortEntry {
  const char* name_data;
  uint32_t name_size;
  NodeId id;

  std::string_view name() const { return {name_data, name_size}; }
};

// Fills out[i] with the lowercased name of ids[i] (a view into `lower`) and
// ids[i], in parallel on the oneTBB pool; returns when all are written.
// `out` must be exactly as long as `ids` (fatal otherwise); every id must be
// below the node count and its name covered by `lower`. The entries view
// `lower`, which must outlive them.
void collect_name_key_pairs(std::span<const NodeId> ids, const Snapshot& snapshot, const LowercasedPool& lower,
                            std::span<NameSortEntry> out);

}  // namespace qv
