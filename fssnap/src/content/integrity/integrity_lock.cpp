/*
 * Takes an exclusive flock on a whole file without waiting: a lock held elsewhere comes back at
 * once as the caller's busy text, and a successful acquire moves the open descriptor into the
 * returned IntegrityLock.
 */
#include "fssnap/content/integrity/integrity_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace qv {

Status lock_exclusive_now(int fd, std::string_view busy_text) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail(std::string(busy_text));
    // The busy text stays the message; the OS error becomes its cause.
    return fail(Error(std::string(busy_text)).with_cause(Error::os(errno)));
  }
}

Result<IntegrityLock> IntegrityLock::acquire(const std::string& path, std::string_view busy_text) {
  auto fd = UniqueFd::open(path, O_RDWR | O_CREAT, 0666);
  if (!fd) return fail(std::move(fd.error()));
  if (auto locked = lock_exclusive_now(fd->get(), busy_text); !locked) return fail(std::move(locked.error()));
  return IntegrityLock(std::move(*fd));
}

}  // namespace qv
