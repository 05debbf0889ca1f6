#include "fstree/child_slab.hpp"

#include "fstree/pod_vector.hpp"

namespace qv {

void ChildSlab::add_block() {
  void* block = std::malloc(kBlockIds * sizeof(NodeId));
  if (!block) throw std::bad_alloc();
  // A scan fills the block list by list.
  make_pages_present(block, kBlockIds * sizeof(NodeId));
  blocks_.emplace_back(static_cast<NodeId*>(block));
  used_in_last_ = 0;
}

}  // namespace qv
