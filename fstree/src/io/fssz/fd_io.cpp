/*
 * Repeats pread and pwrite until the whole range is transferred, with pread_exact built on
 * pread_full to turn a short read into an error.
 */
#include "io/fssz/fd_io.hpp"

#include <cerrno>
#include <unistd.h>

namespace qv::fd_io {

Result<size_t> pread_full(int fd, void* data, size_t size, uint64_t offset) {
  auto* out = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // An interrupted call has moved nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    // End of file counts as success here, and the caller learns of it only by comparing the
    // returned count with size.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

Status pread_exact(int fd, void* data, size_t size, uint64_t offset) {
  auto got = pread_full(fd, data, size, offset);
  if (!got) return fail(std::move(got.error()));
  if (*got != size) return fail("Unexpected end of file");
  return {};
}

Status pwrite_all(int fd, const void* data, size_t size, uint64_t offset) {
  const auto* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    // pwrite never returns 0 for a non-empty regular-file write; guard against looping anyway.
    if (n == 0) return fail(Error::os(EIO));
    // After 4 of 10 bytes, the next call writes the remaining 6 at offset + 4.
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace qv::fd_io
