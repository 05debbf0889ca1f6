#include "fsutils/descriptor_table.hpp"

#include <unistd.h>

namespace qv {

bool use_own_descriptor_table() {
  // One call unshares the table and closes the copies in the new one.
  return ::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) == 0;
}

}  // namespace qv
