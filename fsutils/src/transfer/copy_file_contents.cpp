/*
 * Copies one open file into another through a caller-owned buffer, and sets mode and times only
 * after the last byte is written. A failure returns at once and leaves what was already written in
 * place.
 */
#include "copy_file_contents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fsutils/copy_entry.hpp"

namespace qv {

namespace {

// A nanosecond field outside 0 to 999,999,999 would make futimens refuse both times, so UTIME_OMIT
// leaves just that one unchanged.
timespec time_or_omit(const timespec& t) {
  if (t.tv_nsec >= 0 && t.tv_nsec < 1'000'000'000) return t;
  return timespec{0, UTIME_OMIT};
}

}  // namespace

Status copy_file_contents(std::vector<uint8_t>& buffer, int source_fd, int destination_fd, uint64_t& file_bytes,
                          CopyContext& context, const struct stat& source) {
  buffer.resize(kCopyChunkBytes);
  for (;;) {
    ssize_t n = ::read(source_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(transfer_os_error(errno));
    }
    if (n == 0) break;
    size_t done = 0;
    while (done < static_cast<size_t>(n)) {
      ssize_t w = ::write(destination_fd, buffer.data() + done, static_cast<size_t>(n) - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(transfer_os_error(errno));
      }
      if (w == 0) return fail(Error("failed to write whole buffer", ErrorKind::io));
      done += static_cast<size_t>(w);
    }
    file_bytes += static_cast<uint64_t>(n);
    if (auto go = report_transfer_event(context, TransferEvent::bytes_copied(static_cast<uint64_t>(n))); !go)
      return go;
  }
  // The mode follows the data because a write can clear the set-user-ID and set-group-ID bits; the
  // times come last because a later write would renew the modification time.
  while (::fchmod(destination_fd, source.st_mode & 07777) != 0)
    if (errno != EINTR) return fail(transfer_os_error(errno));
  const timespec times[2] = {time_or_omit(source.st_atim), time_or_omit(source.st_mtim)};
  if (::futimens(destination_fd, times) != 0) return fail(transfer_os_error(errno));
  return {};
}

}  // namespace qv
