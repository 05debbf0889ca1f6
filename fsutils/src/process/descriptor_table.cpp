#include "fsutils/descriptor_table.hpp"

#include <unistd.h>

#include <algorithm>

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

DeferredCloses& DeferredCloses::operator=(DeferredCloses&& other) noexcept {
  if (this != &other) {
    flush();
    fds_ = other.fds_;
    count_ = other.count_;
    other.count_ = 0;
  }
  return *this;
}

void DeferredCloses::close(int fd) {
  if (fd < 0) return;
  if (!own_table) {
    ::close(fd);
    return;
  }
  fds_[count_++] = fd;
  if (count_ == fds_.size()) flush();
}

void DeferredCloses::flush() {
  std::sort(fds_.begin(), fds_.begin() + count_);
  for (size_t i = 0; i < count_;) {
    size_t end = i + 1;
    while (end < count_ && fds_[end] == fds_[end - 1] + 1) ++end;
    if (end - i == 1)
      ::close(fds_[i]);
    else
      ::close_range(static_cast<unsigned>(fds_[i]), static_cast<unsigned>(fds_[end - 1]), 0);
    i = end;
  }
  count_ = 0;
}

}  // namespace qv
