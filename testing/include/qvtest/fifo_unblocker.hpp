#pragma once
// For tests that put a FIFO where a file is expected: should the code under
// test block on it (in open or in read), the FIFO's writing end is opened
// after a grace period, a little data written and the end closed again, so
// that the reader comes free and the test fails instead of hanging. Does
// nothing unless a FIFO stands at the path.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qv::testing {

class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string path, std::chrono::seconds grace = std::chrono::seconds(10))
      : thread_([this, path = std::move(path), grace] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, grace, [&] { return done_; })) return;
          struct stat st {};
          if (::lstat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
          // ENXIO while no reader has the FIFO open: nothing is blocked on it.
          const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) return;
          blocked_ = true;
          // The reader may be gone again before the write: no SIGPIPE then.
          sigset_t pipe_signal;
          sigemptyset(&pipe_signal);
          sigaddset(&pipe_signal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
          const char bytes[4096] = {};
          [[maybe_unused]] const ssize_t written = ::write(fd, bytes, sizeof bytes);
          ::close(fd);
        }) {}
  FifoUnblocker(const FifoUnblocker&) = delete;
  FifoUnblocker& operator=(const FifoUnblocker&) = delete;
  ~FifoUnblocker() { blocked(); }

  // Ends the watch; whether a reader was found blocked on the FIFO.
  bool blocked() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return blocked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool blocked_ = false;
  std::thread thread_;
};

}  // namespace qv::testing
