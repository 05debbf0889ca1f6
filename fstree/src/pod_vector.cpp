#include "fstree/pod_vector.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace qv::pod_vector_detail {
namespace {

constexpr size_t kPage = 4096;
// How far past the end pages are made present: small next to the tables,
// large enough that a table of a million nodes asks a few hundred times.
constexpr size_t kAhead = size_t{128} << 10;
// Below this a block lives among other heap blocks and is not worth a call.
constexpr size_t kSmallest = size_t{64} << 10;

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Cleared when the kernel does not know the request.
std::atomic<bool> g_supported{true};

}  // namespace

size_t make_present(void* data, size_t used, size_t capacity, size_t present) {
  if (capacity < kSmallest || !g_supported.load(std::memory_order_relaxed)) return capacity;
  const auto base = reinterpret_cast<uintptr_t>(data);
  // Whole pages that hold bytes of the block; the first and last may be
  // shared with neighbouring heap blocks, which a write request leaves as
  // they are.
  const uintptr_t from = (base + present) & ~(kPage - 1);
  const uintptr_t end = base + std::min(capacity, used + kAhead);
  const uintptr_t to = (end + kPage - 1) & ~(kPage - 1);
  // A failure only leaves the pages to fault in as usual; a kernel that
  // does not know the request is not asked again.
  if (to > from && ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
    g_supported.store(false, std::memory_order_relaxed);
  return end - base;
}

}  // namespace qv::pod_vector_detail
