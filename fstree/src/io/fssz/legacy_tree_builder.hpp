#pragma once
// Rebuilds the tree of nodes.bin v3 and v2 from their records. Both store
// the nodes in depth-first pre-order with a child count per node: a stack
// of open nodes gives each record its parent. The child counts only steer
// the stack; they are never compared with the records that follow, and a
// record read while no node is open becomes a child of the root.
//
// The hidden bit of a folder reaches only its direct children, and never
// the children of the root: that is how these versions were read, so a
// file of theirs keeps its look.
//
// What the formats leave open is refused: a table without records, a root
// that is not a folder, a child of a node that is not a folder, a parent id
// at or beyond the metadata's node_count, more records than node ids.

#include "fsutils/error.hpp"
#include "io/fssz/legacy_node_fields.hpp"
#include "io/fssz/loaded_node_table.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class LegacyTreeBuilder {
 public:
  // `format` ("v3", "v2") starts the builder's error texts. `block_size`
  // multiplies allocated blocks (0 counts as 1).
  LegacyTreeBuilder(std::string_view format, uint64_t node_count, uint64_t block_size);

  // Reserves the node list for node_count records, but never for more than
  // `max_records`, the most the member's declared size can hold. Fails with
  // "Reserving {format} nodes" when the memory is not there.
  Status reserve(uint64_t max_records);
  // Appends the next record in file order.
  Status add(const LegacyNodeFields& node);
  // The table; fails when no record was added.
  Result<LoadedNodeTable> finish() &&;

 private:
  struct OpenNode {
    NodeId id = 0;
    uint32_t expected = 0;  // children still announced
    ChildList children;
  };

  Error error(std::string_view what) const;
  void close(OpenNode& node);

  std::string format_;
  uint64_t node_count_;
  uint64_t block_size_;
  LoadedNodeTable table_;
  std::vector<OpenNode> open_;
  // Children of the root, whether it is open or not: records read while
  // nothing is open join them.
  ChildList root_children_;
};

}  // namespace qv
