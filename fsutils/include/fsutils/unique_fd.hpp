#pragma once
// An owned file descriptor: closed when it goes out of scope. Move-only.

#include "fsutils/error.hpp"

#include <sys/types.h>

#include <string>

namespace qv {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // Closes the descriptor, ignoring errors; call close() where they matter.
  ~UniqueFd();

  // open(2) with O_CLOEXEC added, retried when interrupted by a signal. The
  // error is the system's description of errno alone (kind io); callers put
  // their own text in front of it.
  static Result<UniqueFd> open(const std::string& path, int flags, mode_t mode = 0666);

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor and reports a failure of close(2) (a delayed write
  // error on some file systems). The descriptor is released either way.
  Status close();

 private:
  int fd_ = -1;
};

}  // namespace qv
