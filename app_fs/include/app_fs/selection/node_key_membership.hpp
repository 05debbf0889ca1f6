#pragma once
// NodeKeyMembership: the distinct keys of a list, asked "is this key among
// them?" many times while marks are applied. A short list is a hash set; a
// long one (select-all over millions of rows) is one bit per node id of
// each snapshot slot it names, which is built and probed several times
// faster than hashing every key. Interface thread only.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fstree/node_key.hpp"

namespace qv {

class NodeKeyMembership {
 public:
  // Lists this long or longer use bit tables.
  static constexpr size_t kDenseFrom = 4096;

  // Reads the keys; the empty key is kept out. The list must outlive this
  // object: when it holds each key once it is used as it stands, else a
  // copy without repeats is made. Costs time in proportion to the list, and
  // memory for a long list in proportion to the largest id per slot / 8.
  explicit NodeKeyMembership(std::span<const NodeKey> keys);

  bool contains(NodeKey key) const;
  // Each key once, in the order of its first appearance in the list.
  std::span<const NodeKey> distinct() const { return distinct_; }

 private:
  struct SlotBits {
    uint16_t source = 0;
    std::vector<uint64_t> words;
  };
  const SlotBits* slot(uint16_t source) const;

  // Keeps key i of the list unless it is empty or seen (`fresh` false).
  void keep(std::span<const NodeKey> keys, size_t i, bool fresh);

  std::span<const NodeKey> distinct_;
  std::vector<NodeKey> copy_;  // the list without repeats, once one is met
  bool copying_ = false;
  NodeKeySet hashed_;            // short lists
  std::vector<SlotBits> dense_;  // long lists: one table per slot
  bool is_dense_ = false;
};

}  // namespace qv
