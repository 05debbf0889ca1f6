#include "fstree/pod_vector.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "fsutils/aligned_mapping.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv::pod_vector_detail {
namespace {

constexpr uintptr_t kPage = 4096;
// How far past the end pages are made present: what is made present
// ahead counts in the scan's peak memory, and eight pages a request take
// most of what a request saves.
constexpr size_t kAhead = size_t{32} << 10;
// Below this a block lives among other heap blocks and is not worth a call.
constexpr size_t kSmallest = size_t{64} << 10;

}  // namespace

size_t make_present(void* data, size_t used, size_t capacity, size_t present) {
  if (capacity < kSmallest) return capacity;
  const auto base = reinterpret_cast<uintptr_t>(data);
  // Whole pages only (populate_pages leaves the pages shared with other
  // heap blocks alone); the page the range ends in is the next call's first.
  const uintptr_t from = (base + present) & ~(kPage - 1);
  const uintptr_t to = (base + std::min(capacity, used + kAhead)) & ~(kPage - 1);
  if (to <= from) return capacity;  // only the block's last, partial page is left
  populate_pages(reinterpret_cast<void*>(from), to - from);
  return to - base;
}

void* map_aligned(size_t bytes) {
  static_assert(kMappingStep == kAlignedMappingStep);
  return map_on_2mib_boundary(bytes);
}

GrownMapping grow_mapping(void* data, size_t old_bytes, size_t used, size_t bytes) {
  // In place when the addresses after the mapping are free.
  void* p = ::mremap(data, old_bytes, bytes, 0);
  if (p != MAP_FAILED) return {p, true};
  // mremap takes one mapping only. Advice given to a part of the table
  // (huge pages for the part a file justified, say) splits it in two,
  // and then neither growth in place nor a move can work (EFAULT): the
  // table is copied instead.
  const bool split = errno == EFAULT;
  void* target = map_aligned(bytes);
  if (!split) {
    // Onto a boundary of its own: the new range is taken first, so that
    // the move lands where the kernel hands the page tables over whole.
    p = ::mremap(data, old_bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (p != MAP_FAILED) return {p, true};
    // A failed move may have unmapped the target already.
    ::munmap(target, bytes);
    target = map_aligned(bytes);
  }
  std::memcpy(target, data, used);
  ::munmap(data, old_bytes);
  return {target, false};
}

void unmap(void* data, size_t bytes) { ::munmap(data, bytes); }

}  // namespace qv::pod_vector_detail
