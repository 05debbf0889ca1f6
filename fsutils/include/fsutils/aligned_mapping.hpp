#pragma once
// Anonymous memory that starts on a 2 MiB boundary: the size of a huge
// page, and the unit in which the kernel hands page tables over whole when
// a mapping is moved.

#include <cstddef>

namespace qv {

inline constexpr size_t kAlignedMappingStep = size_t{2} << 20;

// A fresh private read-write mapping of `bytes` (a multiple of
// kAlignedMappingStep) on a kAlignedMappingStep boundary; its pages come on
// first use. Throws std::bad_alloc when there is no room. The caller
// unmaps it with munmap(p, bytes). Any thread.
void* map_on_2mib_boundary(size_t bytes);

}  // namespace qv
