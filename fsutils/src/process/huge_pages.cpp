/*
 * Gets large memory blocks backed by pages early and, where the kernel agrees, by huge ones.
 * Failures of madvise are ignored, since the memory works without it and faults in on first use.
 */
#include "fsutils/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace qv {

namespace {
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
}  // namespace

void prefer_huge_pages(void* data, size_t bytes) {
  if (bytes < 4 * kHugePage) return;
  // Only whole 2 MiB units inside the block are advised: a block at 3 MiB of 9 MiB in length gives
  // 4 to 12 MiB.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void populate_huge_pages(void* data, size_t bytes) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  // The advice must precede the populating, because a page's size is chosen when it is faulted in.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  populate_pages(data, bytes);
}

void populate_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Overwrites one byte in every 4 KiB with zero, so it must run before the block holds data. It
// returns after all workers are joined, by the destruction of the vector.
void fault_in_parallel(void* data, size_t bytes) {
  constexpr size_t kLeast = size_t{64} << 20;
  constexpr size_t kPage = 4096;
  if (bytes < kLeast) return;
  auto* bytes_at = static_cast<volatile unsigned char*>(data);
  const size_t stripes = (bytes + kHugePage - 1) / kHugePage;
  // hardware_concurrency may return 0, which the clamp turns into one thread.
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (size_t t = 0; t < threads; ++t)
    workers.emplace_back([=] {
      // Every 4 KiB page, in 2 MiB stripes dealt out in turn: whichever
      // page size the kernel chose, each fault happens on one thread.
      for (size_t s = t; s < stripes; s += threads) {
        // The last stripe may be shorter than 2 MiB, so its end is cut to the block's.
        const size_t end = std::min(bytes, (s + 1) * kHugePage);
        for (size_t at = s * kHugePage; at < end; at += kPage) bytes_at[at] = 0;
      }
    });
}

}  // namespace qv
