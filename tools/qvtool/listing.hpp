#pragma once
// The snapshot listing that qvtool scan, rescan and load print, one format
// for all: one line per live node, sorted by relative path bytes (the root
// is "."):
//   <path>\t<d|f|l>\t<size>\t<allocated>\t<files>\t<folders>\t<modified>\t<flags as 0x hex>
// followed by the total line:
//   total\t<root size>\t<live nodes>\t<milliseconds>
// Call with at least the snapshot's read lock held.

#include <cstdint>
#include <cstdio>

#include "fstree/snapshot.hpp"

namespace qv::tool {

void print_listing(std::FILE* out, const Snapshot& snapshot);
void print_total(std::FILE* out, const Snapshot& snapshot, uint64_t milliseconds);

}  // namespace qv::tool
