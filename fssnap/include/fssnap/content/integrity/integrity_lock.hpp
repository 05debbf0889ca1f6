#pragma once
// Exclusive advisory locks of the integrity store (flock on the whole
// file, taken without waiting). A second taker fails at once, whether it
// is another process or another open of the same file in this process.
// The lock lasts as long as the object; dropping it releases the lock.
// Lock files are created when missing (mode 0666 before the umask), never
// written and never removed.

#include <string>
#include <string_view>

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

// Takes the exclusive lock on the open file without waiting. Errors:
// `busy_text` when the lock is held elsewhere; `busy_text` with the
// system's error as cause for any other failure.
Status lock_exclusive_now(int fd, std::string_view busy_text);

class IntegrityLock {
 public:
  // Opens (creating, never truncating) `path` and locks it. Errors: the
  // system's error of the open, or those of lock_exclusive_now.
  static Result<IntegrityLock> acquire(const std::string& path, std::string_view busy_text);

 private:
  explicit IntegrityLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace qv
