#pragma once
// ContentCoverage: the snapshot's cache of how many included files below
// each folder carry current content evidence. Kept and read by the snapshot
// (Snapshot::folder_coverage) under its own mutex; plain data here.

#include <cstdint>

#include "fstree/id_map.hpp"
#include "fstree/mutation_stamp.hpp"
#include "fstree/node.hpp"

namespace qv {

// The decision of the nearest explicit hashing rule above a folder.
enum class InheritedRule : uint8_t { none = 0, include = 1, exclude = 2 };

struct FolderCoverage {
  uint32_t included = 0;  // files at any depth below that content hashing includes
  uint32_t full = 0;      // of those, the ones whose observation counts
  // The context the totals were computed in: the nearest explicit rule
  // above the folder and whether an ancestor carried EXCLUDE_HASH.
  InheritedRule inherited_rule = InheritedRule::none;
  bool inherited_excluded = false;
};

struct ContentCoverage {
  IdMap<FolderCoverage> folders;  // every live folder the last computation reached
  IdSet dirty;                    // folders to recompute although the stamp did not move
  MutationStamp stamp;            // the snapshot's stamp when last brought up to date
  uint64_t node_count = 0;        // number of node records then
  uint64_t policy_revision = 0;   // content_policy_revision then
};

}  // namespace qv
