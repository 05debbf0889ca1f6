#include "fsutils/malloc_tuning.hpp"

#include <malloc.h>

#include <cstdlib>

namespace qv {

void tune_malloc() {
  if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 2);
  // Setting the threshold turns its growth off.
  if (!std::getenv("MALLOC_MMAP_THRESHOLD_")) ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  if (!std::getenv("MALLOC_TRIM_THRESHOLD_")) ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}

}  // namespace qv
