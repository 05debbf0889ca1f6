#include "fsutils/huge_page_arena.hpp"

#include <sys/mman.h>

#include <new>

#include "fsutils/aligned_mapping.hpp"

namespace qv {
namespace {

constexpr uintptr_t kHugePage = kAlignedMappingStep;

// A fresh mapping of `bytes` (a multiple of kHugePage) on a kHugePage
// boundary, advised to huge pages; its pages come on first use.
void* map_huge(size_t bytes) {
  void* p = map_on_2mib_boundary(bytes);
  // Only advice: where the kernel has no huge pages the pages are small.
  ::madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace

HugePageArena::~HugePageArena() {
  for (const Mapping& m : mappings_) ::munmap(m.data, m.bytes);
}

void* HugePageArena::allocate(size_t bytes, size_t align) {
  if (bytes == 0) bytes = 1;
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  uintptr_t at = (next_ + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
  if (next_ == 0 || at > end_ || end_ - at < bytes) {
    // A new mapping; the rest of the last one stays unused (it was never
    // touched, so it costs address space only).
    const size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    mappings_.reserve(mappings_.size() + 1);
    void* p = map_huge(size);
    mappings_.push_back({p, size});
    at = reinterpret_cast<uintptr_t>(p);
    end_ = at + size;
  }
  next_ = at + bytes;
  return reinterpret_cast<void*>(at);
}

size_t HugePageArena::mapped_bytes() const {
  size_t total = 0;
  for (const Mapping& m : mappings_) total += m.bytes;
  return total;
}

}  // namespace qv
