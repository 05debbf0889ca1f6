#pragma once
// A helper program whose exit status and output decide a message (the file
// manager's D-Bus call): started without a shell, its standard output and
// error read through pipes, and its end polled without waiting, so that the
// interface thread can check it once per frame.
//
// One owner thread. Dropping a child that still runs kills it (SIGKILL) and
// reaps it.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

class CapturedChild {
 public:
  struct Exit {
    bool success = false;  // exited with status 0
    int status = 0;        // the wait status as waitpid reports it
    std::string out;
    std::string err;
  };

  // Starts `program` (looked up in PATH when it has no "/") with `args`;
  // standard input is /dev/null. Fails with "<program>: not found" or the
  // system error of the start.
  static Result<CapturedChild> start(std::string_view program, std::span<const std::string> args);

  // Reads whatever output is ready; once the child has ended and both pipes
  // are at their end, its exit (once; later calls answer none).
  std::optional<Exit> poll();

  CapturedChild(CapturedChild&& other) noexcept;
  CapturedChild& operator=(CapturedChild&&) = delete;
  CapturedChild(const CapturedChild&) = delete;
  CapturedChild& operator=(const CapturedChild&) = delete;
  ~CapturedChild();

 private:
  CapturedChild() = default;
  pid_t pid_ = -1;
  UniqueFd out_fd_, err_fd_;
  std::string out_, err_;
  std::optional<int> status_;
};

// The program's path: itself when it holds a "/" and is executable, else the
// first executable of that name along PATH; empty when there is none.
std::string find_program(std::string_view program);

}  // namespace qv
