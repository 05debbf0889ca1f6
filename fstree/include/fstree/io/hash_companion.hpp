#pragma once
// What a snapshot file write hands on to the companion file of content
// hashes that is kept beside the snapshot file (its name with ".hashes"
// appended): the hashing state of the written nodes and the identity that
// ties the companion to this very file.

#include "fstree/io/snapshot_metadata.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"

#include <cstdint>
#include <vector>

namespace qv {

// One written node that has a hashing rule of its own. Content evidence of
// the node joins the record once snapshots hold such evidence.
struct ContentRecord {
  uint32_t node_id = 0;  // file node id: the node's position in the saved node stream
  HashingRule rule = HashingRule::Inherit;

  bool operator==(const ContentRecord&) const = default;
};

struct HashCompanion {
  std::vector<ContentRecord> records;  // in node stream order
  SnapshotIdentity identity{};         // the hash_namespace written into the file's metadata
};

}  // namespace qv
