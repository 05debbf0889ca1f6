/*
 * Opens files for reading only if they are regular, and works out which path a save should really
 * write to. save_target first lets follow_final_links walk the chain of symbolic links at the end
 * of the path, then checks what stands there.
 */
#include "fsutils/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace qv {

namespace {

// As the kernel's own limit when it resolves a path.
constexpr int kMaxLinks = 40;

}  // namespace

Error not_a_regular_file(std::string_view path) { return Error("Not a regular file: " + std::string(path)); }

Result<UniqueFd> open_regular_file(std::string_view path) {
  // Non-blocking, so that opening a FIFO returns at once; the flag is
  // cleared again for a regular file.
  auto fd = UniqueFd::open(std::string(path), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(std::move(fd.error()));
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return fail(Error::os(errno));
  // Checked on the open descriptor, so the answer holds for the very file that is returned even if
  // the path is replaced meanwhile.
  if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file(path));
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(Error::os(errno));
  return fd;
}

Result<std::string> follow_final_links(std::string_view path) {
  std::string current(path);
  for (int hops = 0;; ++hops) {
    struct stat st;
    // A failed lstat also ends the walk successfully, so a dangling link yields the missing path
    // it points to. The caller must examine the result itself.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (hops == kMaxLinks) return fail(Error::os(ELOOP));
    // The spare byte reveals truncation, which readlink does not report: for a size of 5 the
    // buffer holds 6, and a result of 6 means the link may be longer.
    std::vector<char> buffer(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0) return fail(Error::os(errno));
    if (static_cast<size_t>(n) >= buffer.size()) return fail(Error::os(ENAMETOOLONG));  // grew meanwhile
    std::string target(buffer.data(), static_cast<size_t>(n));
    if (target.empty()) return fail(Error::os(ENOENT));
    if (target.front() != '/') {
      // Relative to the folder that holds the link.
      const size_t slash = current.rfind('/');
      target = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
    }
    current = std::move(target);
  }
}

Result<std::string> save_target(std::string_view path) {
  auto target = follow_final_links(path);
  if (!target) return target;
  struct stat st;
  if (::lstat(target->c_str(), &st) != 0) {
    // A missing target is fine, since a save may create it.
    if (errno == ENOENT) return target;
    return fail(Error::os(errno));
  }
  if (!S_ISREG(st.st_mode)) return fail(not_a_regular_file(path));
  return target;
}

}  // namespace qv
