#pragma once
// An allocator whose large blocks arrive with their pages already mapped,
// and the id map that uses it for content evidence.
//
// Fresh storage is mapped page by page on first write. Left alone, those
// faults happen while content passes store evidence under the snapshot's
// mutation gate, where every reader lane waits for them; a content pass
// therefore reserves its evidence maps while planning. With this allocator
// the reservation itself maps every page, in one system call per block
// (MADV_POPULATE_WRITE), which costs far less than a fault per page: on a
// virtual machine about 5 ms instead of 80 ms for 16 MiB. On kernels
// without that call the pages are faulted in on first write, as with
// std::allocator.
//
// Blocks below kPopulateBytes are left alone: they come from the heap's
// already used pages more often than not, and a system call costs more
// than the few faults they can save.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "fstree/id_map.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {

inline constexpr size_t kPopulateBytes = size_t{256} << 10;

template <class T>
struct PrefaultingAllocator {
  using value_type = T;

  PrefaultingAllocator() noexcept = default;
  template <class U>
  PrefaultingAllocator(const PrefaultingAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    T* p = std::allocator<T>{}.allocate(n);
    if (n * sizeof(T) >= kPopulateBytes) populate_pages(p, n * sizeof(T));
    return p;
  }
  void deallocate(T* p, size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }

  template <class U>
  bool operator==(const PrefaultingAllocator<U>&) const noexcept {
    return true;
  }
};

// An IdMap whose reserve() and growth map the new storage at once.
template <class V>
using PrefaultedIdMap =
    absl::flat_hash_map<uint32_t, V, IdHash, std::equal_to<uint32_t>, PrefaultingAllocator<std::pair<const uint32_t, V>>>;

}  // namespace qv
