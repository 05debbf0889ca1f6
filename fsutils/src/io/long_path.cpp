#include "fsutils/long_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace qv {

int open_at(int dirfd, const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(dirfd, path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

namespace {

// Opens the folders of `path` up to a remainder shorter than PATH_MAX and
// returns a descriptor of the last one (AT_FDCWD when none was needed),
// with `rest` set to that remainder; -1 with errno on failure.
int open_prefix(const std::string& path, std::string_view& rest) {
  rest = path;
  int base = AT_FDCWD;
  while (rest.size() >= PATH_MAX) {
    // The last separator that leaves a piece the kernel takes.
    const size_t cut = rest.substr(0, PATH_MAX - 1).rfind('/');
    if (cut == std::string_view::npos) {
      if (base != AT_FDCWD) ::close(base);
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string piece(rest.substr(0, cut == 0 ? 1 : cut));
    const int next = open_at(base, piece.c_str(), O_PATH | O_DIRECTORY, 0);
    const int saved = errno;
    if (base != AT_FDCWD) ::close(base);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    base = next;
    rest.remove_prefix(cut + 1);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (rest.empty()) rest = ".";
  }
  return base;
}

}  // namespace

int open_path(const std::string& path, int flags, mode_t mode) {
  int fd = open_at(AT_FDCWD, path.c_str(), flags, mode);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  std::string_view rest;
  const int base = open_prefix(path, rest);
  if (base < 0) return -1;
  fd = open_at(base, std::string(rest).c_str(), flags, mode);
  const int saved = errno;
  if (base != AT_FDCWD) ::close(base);
  errno = saved;
  return fd;
}

int lstat_path(const std::string& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  std::string_view rest;
  const int base = open_prefix(path, rest);
  if (base < 0) return -1;
  const int rc = ::fstatat(base, std::string(rest).c_str(), &st, AT_SYMLINK_NOFOLLOW);
  const int saved = errno;
  if (base != AT_FDCWD) ::close(base);
  errno = saved;
  return rc;
}

}  // namespace qv
