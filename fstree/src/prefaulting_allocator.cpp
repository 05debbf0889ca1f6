/*
 * Faults in a range's whole pages ahead of the first write; a failed madvise is ignored, since
 * untouched pages still fault on demand.
 */
#include "fstree/prefaulting_allocator.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace qv {

void populate_pages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Rounds inward: with 4096-byte pages, 100 to 9000 becomes 4096 to 8192.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace qv
