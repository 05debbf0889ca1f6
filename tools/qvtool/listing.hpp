#pragma once
// The snapshot listing that qvtool scan, rescan and load print, one format
// for all: one line per live node, sorted by relative path bytes (the root
// is "."):
//   <path>\t<d|f|l>\t<size>\t<allocated>\t<files>\t<folders>\t<modified>\t<flags as 0x hex>
// followed by the total line:
//   total\t<root size>\t<live nodes>\t<milliseconds>
// print_side_data writes, after the listing, what the snapshot holds
// besides its nodes, one line each, sorted within each kind (paths as in
// the listing):
//   skipped\t<path>\t<reason>\t<target or ->
//   archive-member\t<path>\t<container path>\t<entry order>\t<duplicate index>\t<member path>
//   context\t<platform byte>
//   location\t<name>\t<path>
//   observation\t<path>\t<size>\t<modified>\t<probe key=True|False,...>\t<fact=value,...>
//   hashing-rule\t<path>\t<include|exclude>
//   content\t<path>\t<digest>\t<bytes>\t<modified>\t<changed>\t<observed>\t<source identity or ->\t<current|stale>
// print_problems writes, for qvtool scan and rescan, one line per live
// node with an error text or a skipped-folder notice (sorted by path):
//   problem\t<path>\t<text>
// Call with at least the snapshot's read lock held.

#include <cstdint>
#include <cstdio>

#include "fstree/snapshot.hpp"

namespace qv::tool {

void print_listing(std::FILE* out, const Snapshot& snapshot);
void print_side_data(std::FILE* out, const Snapshot& snapshot);
void print_total(std::FILE* out, const Snapshot& snapshot, uint64_t milliseconds);
void print_problems(std::FILE* out, const Snapshot& snapshot);

}  // namespace qv::tool
