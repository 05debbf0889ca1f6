/*
 * Caps glibc malloc at two arenas, unless MALLOC_ARENA_MAX is set.
 */
#include "fsutils/malloc_arenas.hpp"

#include <malloc.h>

#include <cstdlib>

namespace qv {

void limit_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  ::mallopt(M_ARENA_MAX, 2);
}

}  // namespace qv
