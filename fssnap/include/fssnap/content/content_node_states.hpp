#pragma once
// ContentNodeStates: how far a content job got with each node it planned,
// keyed by (node id, snapshot slot).
//
// A job plans most of the files of a snapshot or the files of a few
// subtrees, whose ids lie close together. So the states are bytes in pages
// of consecutive node ids, a page made when its first node is set and freed
// when its last entry goes: about one byte per planned node instead of a
// hash map entry (20 bytes and more). A lookup is O(number of slots).
//
// Not synchronised: ContentJobState's mutex guards it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

// How far a job got with one node (a stored value of the views' status lines).
enum class ContentNodeState : uint8_t {
  queued = 0,
  sampling = 1,      // prefix sample being read
  reading = 2,       // full content being read
  sampled = 3,       // prefix digest only, full read to follow
  stored = 4,        // evidence stored
  failed = 5,        // kept after the job
  unsupported = 6,   // kept after the job
  rejected = 7,      // dropped as unique after its sample; kept after the job
};

// (node id, snapshot slot)
struct ContentNodeKey {
  NodeId node = 0;
  uint16_t slot = 0;
  bool operator==(const ContentNodeKey&) const = default;
  template <class H>
  friend H AbslHashValue(H h, const ContentNodeKey& k) {
    return H::combine(std::move(h), k.node, k.slot);
  }
};

class ContentNodeStates {
 public:
  // Sets (or replaces) the node's state. A state above `rejected` stops the
  // program ("content node state out of range").
  void set(ContentNodeKey key, ContentNodeState state);
  // The node's state; none when the job holds none for it.
  std::optional<ContentNodeState> find(ContentNodeKey key) const;
  // Keeps only the entries whose state is one of `kept` (cost: the pages held).
  void keep_only(std::initializer_list<ContentNodeState> kept);
  void clear();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Every entry by slot, then node id (cost: the pages held; for tests and logs).
  std::vector<std::pair<ContentNodeKey, ContentNodeState>> entries() const;
  // Bytes held by the pages and their directories.
  size_t memory_bytes() const;

 private:
  static constexpr size_t kPageIds = 1024;
  struct Page {
    uint32_t used = 0;
    uint8_t bytes[kPageIds] = {};  // state + 1; 0 is "none"
  };
  struct Slot {
    uint16_t slot = 0;
    std::vector<std::unique_ptr<Page>> pages;  // by node id / kPageIds
  };
  Slot* find_slot(uint16_t slot);
  const Slot* find_slot(uint16_t slot) const;

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace qv
