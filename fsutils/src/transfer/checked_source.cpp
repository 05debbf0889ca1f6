/*
 * Opens a copy's source and returns the descriptor only if it is the entry examined before. The
 * result holds the stat of the opened descriptor, which may be newer than the one passed in.
 */
#include "checked_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsutils/transfer_event.hpp"

namespace qv {

Error source_changed_error() { return Error("The source changed before it could be read", ErrorKind::io); }

Result<CheckedSource> open_checked_source(int dirfd, const char* name, const struct stat& checked) {
  int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (S_ISDIR(checked.st_mode)) flags |= O_DIRECTORY;
  int fd;
  do {
    fd = ::openat(dirfd, name, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link under the name (ELOOP), or no longer a folder (ENOTDIR).
    if (errno == ELOOP || errno == ENOTDIR) return fail(source_changed_error());
    return fail(transfer_os_error(errno));
  }
  // Owned from here, so each later error return closes it.
  CheckedSource out{UniqueFd(fd), {}};
  if (::fstat(fd, &out.st) != 0) return fail(transfer_os_error(errno));
  // Checked on the descriptor, which a rename can no longer redirect.
  if ((out.st.st_mode & S_IFMT) != (checked.st_mode & S_IFMT) || out.st.st_dev != checked.st_dev ||
      out.st.st_ino != checked.st_ino)
    return fail(source_changed_error());
  const int status = ::fcntl(fd, F_GETFL);
  // Only the non-blocking bit is cleared; the other status flags stay.
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return fail(transfer_os_error(errno));
  return out;
}

}  // namespace qv
