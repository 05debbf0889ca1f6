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
// than the few faults they can save. Blocks of kHugeBlockBytes and more
// start on a 2 MiB boundary and fill whole 2 MiB pages, asked for as huge
// pages: a content pass writes its evidence at random places of maps of
// several MiB, and on a virtual machine the first write to each populated
// 4 KiB page still cost about 12 us (60-70 ms for 16 MiB, under the
// gate), against 1-2 ms with huge pages.
//
// With kWholeHugePages false a large block is not rounded up: it holds
// exactly what was asked for, on huge pages up to its last whole 2 MiB
// page. For storage whose size matters more than the few faults of its
// tail, such as an index that exists twice while it grows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "fstree/id_map.hpp"
#include "fsutils/huge_pages.hpp"

namespace qv {

inline constexpr size_t kPopulateBytes = size_t{256} << 10;
inline constexpr size_t kHugeBlockBytes = size_t{2} << 20;

template <class T, bool kWholeHugePages = true>
struct PrefaultingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = PrefaultingAllocator<U, kWholeHugePages>;
  };

  PrefaultingAllocator() noexcept = default;
  template <class U>
  PrefaultingAllocator(const PrefaultingAllocator<U, kWholeHugePages>&) noexcept {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugeBlockBytes) {
      T* p = std::allocator<T>{}.allocate(n);
      if (bytes >= kPopulateBytes) populate_pages(p, bytes);
      return p;
    }
    const size_t held = kWholeHugePages ? (bytes + kHugeBlockBytes - 1) & ~(kHugeBlockBytes - 1) : bytes;
    void* p = ::operator new(held, std::align_val_t{kHugeBlockBytes});
    populate_huge_pages(p, held);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kHugeBlockBytes)
      std::allocator<T>{}.deallocate(p, n);
    else
      ::operator delete(p, std::align_val_t{kHugeBlockBytes});
  }

  template <class U>
  bool operator==(const PrefaultingAllocator<U, kWholeHugePages>&) const noexcept {
    return true;
  }
};

// An IdMap whose reserve() and growth map the new storage at once.
template <class V>
using PrefaultedIdMap =
    absl::flat_hash_map<uint32_t, V, IdHash, std::equal_to<uint32_t>, PrefaultingAllocator<std::pair<const uint32_t, V>>>;

}  // namespace qv
