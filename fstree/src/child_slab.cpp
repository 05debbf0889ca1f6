#include "fstree/child_slab.hpp"

namespace qv {

void ChildSlab::add_block() {
  void* block = std::malloc(kBlockIds * sizeof(NodeId));
  if (!block) throw std::bad_alloc();
  blocks_.emplace_back(static_cast<NodeId*>(block));
  used_in_last_ = 0;
}

}  // namespace qv
