#pragma once
// The name order of the name-and-size strategy: every (source, name id)
// pair in use, sorted by the name's bytes, so that equal names of all
// sources (each with its own name pool and ids) stand next to each other.
// Names are compared in place in their pools, byte by byte as unsigned
// values, the shorter first on a common prefix; no case or Unicode folding.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fstree/name_nodes.hpp"
#include "fstree/snapshot.hpp"

namespace qv {

// 8 bytes: one entry per name in use per source, however many nodes bear it.
struct NamePair {
  uint16_t source_position = 0;  // position in the request's source list, not its slot
  NameId name = 0;
};

// A read-locked source with its name-nodes index (held by the caller).
struct NameSource {
  const Snapshot* snapshot = nullptr;
  const NameNodes* index = nullptr;
};

// The pairs whose name at least one node bears (of any kind: removed nodes
// and folders count), sources in list order, name ids ascending. An index
// head outside the index's nodes is fatal. Once `cancel` (may be null) is
// set it stops within 64 Ki names and returns the pairs listed so far: the
// caller tells a cut list by the flag.
std::vector<NamePair> pair_names_by_source(std::span<const NameSource> sources,
                                           const std::atomic<bool>* cancel = nullptr);

// Leaves out, keeping the others' order, every pair that can take part in
// no group: its name is borne by one node of its source and no other pair
// (of any source, or of another id of the same pool) has the same bytes.
// Most names of a tree are such; what remains to sort is small. Hashes the
// names on the oneTBB pool. Once `cancel` (may be null) is set it stops
// within a block of 4096 pairs and leaves the pairs as they were.
void drop_unshared_name_pairs(std::vector<NamePair>& pairs, std::span<const NameSource> sources,
                              const std::atomic<bool>* cancel = nullptr);

// Sorts the pairs by their names' bytes on the oneTBB pool and returns when
// done: true. Pairs with equal names end up in no particular order. The
// work goes in pieces of at most 64 Ki pairs (sorting runs of them, then
// merging runs piece by piece), `cancel` (may be null) looked at before
// each: once it is set the call returns false within a piece, the pairs in
// no useful order. Takes a second buffer of the pairs' size while merging.
bool sort_name_pairs(std::vector<NamePair>& pairs, std::span<const NameSource> sources,
                     const std::atomic<bool>* cancel = nullptr);

// The name bytes of a pair.
inline std::string_view pair_name(std::span<const NameSource> sources, NamePair pair) {
  return sources[pair.source_position].snapshot->name_bytes(pair.name);
}

}  // namespace qv
