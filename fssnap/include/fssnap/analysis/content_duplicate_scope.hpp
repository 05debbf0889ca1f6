#pragma once
// ContentDuplicateScope: the nodes the content strategy of the duplicate
// finder may consider, each with the epoch its snapshot had when the node
// was chosen. Built once by the find-content-duplicates command, then
// shared read-only with the duplicates view and the finder.
//
// Per snapshot slot one epoch and one bit per node id, so a scope over
// 10,000,000 nodes costs about 1.25 MB instead of a hash map entry per node.
// Lookups are O(number of slots).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fstree/node_key.hpp"

namespace qv {

class ContentDuplicateScope {
 public:
  // Adds a slot chosen at `epoch` whose node ids lie below `node_count`.
  // A slot added twice stops the program ("content scope slot added twice").
  void add_source(uint16_t slot, uint64_t epoch, size_t node_count);
  // Puts a node of an added slot into the scope; a slot never added or an
  // id beyond its node count stops the program ("content scope node outside its source").
  void insert(NodeKey key);
  // insert() for each of `nodes` under `slot`, finding the slot once.
  void insert_all(uint16_t slot, std::span<const NodeId> nodes);

  // The epoch of the node's slot when the node is in the scope.
  std::optional<uint64_t> epoch_of(NodeKey key) const;
  bool contains(NodeKey key) const { return epoch_of(key).has_value(); }
  // Nodes in the scope, over every slot.
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes held by the node bits.
  size_t memory_bytes() const;

  // Equal when both hold the same nodes with the same epochs.
  friend bool operator==(const ContentDuplicateScope& a, const ContentDuplicateScope& b);

 private:
  struct Source {
    uint16_t slot = 0;
    uint64_t epoch = 0;
    size_t node_count = 0;
    std::vector<uint64_t> bits;
  };
  const Source* find(uint16_t slot) const;
  Source& source_of(uint16_t slot, NodeId node);
  void set_bit(Source& source, NodeId node);
  std::vector<Source> sources_;
  size_t size_ = 0;
};

}  // namespace qv
