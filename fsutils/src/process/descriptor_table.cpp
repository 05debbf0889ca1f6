#include "fsutils/descriptor_table.hpp"

#include <unistd.h>

namespace qv {
namespace {

thread_local bool own_table = false;

}  // namespace

bool has_own_descriptor_table() { return own_table; }

bool use_own_descriptor_table() {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer follows descriptors by number for the whole
  // process: two tables' equal numbers would look like one descriptor
  // raced on. Its builds keep the shared table.
  return false;
#else
  // One call unshares the table and closes the copies in the new one.
  own_table = ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
  return own_table;
#endif
}

}  // namespace qv
