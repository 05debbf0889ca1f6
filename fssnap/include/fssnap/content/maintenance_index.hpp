#pragma once
// Content maintenance: keeping content evidence current means re-examining,
// after the disk or the snapshot changed, only the file nodes that could
// have gained or lost a same-content partner: the members of every size
// group that a changed, added, removed or invalidated file left or joined.
//
// The MaintenanceIndex (kept in the snapshot's content Runtime) holds every
// hashable file node with the size it is grouped under, the nodes of every
// size and the children each folder had when last visited.

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <vector>

#include "fstree/id_map.hpp"
#include "fstree/mutation_stamp.hpp"
#include "fstree/node.hpp"

namespace qv {

class Snapshot;

struct MaintenanceIndex {
  MutationStamp stamp;  // the snapshot's stamp when last brought up to date
  uint64_t policy = 0;  // content_policy_revision then
  uint64_t len = 0;     // number of node records then
  IdMap<uint64_t> entries;                         // indexed file node -> size it is grouped under
  IdMap<std::vector<NodeId>> children;             // visited folder -> its children then
  absl::flat_hash_map<uint64_t, IdSet> sizes;      // size -> indexed nodes; never an empty set
};

// Brings the snapshot's index up to date, incrementally from the change
// history, the nodes invalidated since the last pass and the nodes appended
// since, or by a rebuild from the root (first pass, another epoch, a
// hashing rule changed, or more changes than the history holds). Returns,
// in ascending order, every node of every size group that a re-examined
// node left or joined; every indexed node when an archive member lacks
// current evidence. Creates the snapshot's runtime when needed.
// The caller holds the snapshot's read lock; runs on the calling thread.
std::vector<NodeId> maintain_content_index(const Snapshot& snapshot);

}  // namespace qv
