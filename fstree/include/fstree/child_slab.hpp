#pragma once
// Storage for the children lists that a folder listing makes: ids handed
// out from a few large blocks instead of one heap block per list.
//
// A scan of a million entries makes about a hundred thousand lists of a
// few ids each. As heap blocks, each carried a header and was rounded up
// to 16 bytes (32 at least): 6.1 MiB for 4.3 MiB of ids, on top of a call
// into the allocator per folder on the scan's update thread. Here a list
// costs its ids.
//
// Space is never given back one list at a time: a list that outgrows its
// room moves to the heap, and a list that goes away leaves its room
// unused. The owner counts what is still used and, when most of the blocks
// is unused, moves the lists into fresh blocks (ChildSlab::compact).
//
// Not thread-safe (the snapshot's locks guard it). The lists that borrow
// from it must not outlive it.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "fstree/child_list.hpp"
#include "fstree/node.hpp"

namespace qv {

class ChildSlab {
 public:
  // Ids per block: 64 KiB, below the size from which the heap maps blocks
  // of their own, so that the blocks reuse heap memory that the scan's
  // passing allocations freed, as the lists' own blocks did.
  static constexpr size_t kBlockIds = size_t{1} << 14;
  // Longer lists get heap blocks of their own: the rest of a block that
  // cannot take a list is left unused, and this keeps that rest small.
  static constexpr size_t kLargestList = kBlockIds / 16;

  // Room for `n` ids (1 <= n <= kLargestList), or null for any other n.
  NodeId* take(size_t n) {
    if (n == 0 || n > kLargestList) return nullptr;
    if (blocks_.empty() || kBlockIds - used_in_last_ < n) add_block();
    NodeId* room = blocks_.back().get() + used_in_last_;
    used_in_last_ += n;
    taken_ += n;
    return room;
  }

  // Ids handed out so far, whether still used or not.
  size_t taken() const { return taken_; }
  // Heap bytes of the blocks.
  size_t heap_bytes() const { return blocks_.size() * kBlockIds * sizeof(NodeId); }

  // Moves every list of `lists` (a range of ChildList, or of pairs whose
  // second is one) that borrows its storage into fresh blocks when less
  // than half of what was handed out is still borrowed, and frees the old
  // blocks. Every list that borrows from this slab must be in the range.
  template <class Range, class ListOf>
  void compact(Range& lists, ListOf list_of) {
    size_t borrowed = 0;
    for (auto& entry : lists) {
      const ChildList& list = list_of(entry);
      if (list.borrows()) borrowed += list.capacity();
    }
    if (taken_ - borrowed <= borrowed || taken_ - borrowed < kBlockIds) return;
    ChildSlab fresh;
    for (auto& entry : lists) {
      ChildList& list = list_of(entry);
      if (list.borrows()) list.move_borrowed(fresh.take(list.capacity()));
    }
    *this = std::move(fresh);
  }

 private:
  void add_block();

  struct Free {
    void operator()(NodeId* block) const { std::free(block); }
  };
  std::vector<std::unique_ptr<NodeId, Free>> blocks_;
  size_t used_in_last_ = 0;
  size_t taken_ = 0;
};

}  // namespace qv
