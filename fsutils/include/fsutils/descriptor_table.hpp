#pragma once
// A descriptor table for one busy thread.
//
// While threads share the process's descriptor table, the kernel takes the
// table's lock for every open and close, and counts a reference on the file
// for every call on a descriptor. Threads that open, read and close files
// by the thousand (the listing workers, the content reader lanes) queue on
// that lock; with a table of its own a thread does neither.

#include <array>
#include <cstddef>

namespace qv {

// Gives the calling thread a copy of the process's descriptor table, then
// closes every copied descriptor except the standard streams (the task log
// writes to standard error), so that a file another thread closes is not
// held open by the copy. Descriptors the thread opens afterwards are its
// own, and those it leaves open are closed when it ends. It must not hand
// them to another thread (a thread pool included): there the same number
// names another file or none. Returns
// whether the thread now has a table of its own; on a kernel that refuses,
// and in thread sanitizer builds, it goes on sharing the process's table. Call at the start of a thread the
// caller started itself.
bool use_own_descriptor_table();
// Whether use_own_descriptor_table gave the calling thread a table of its
// own: then every descriptor from 3 on is one the thread opened itself.
bool has_own_descriptor_table();

// Descriptors that one thread is done with, closed together: in a table of
// its own the numbers a thread frees are the ones it takes next, so the
// files it opens one after the other hold consecutive numbers, and a run
// of them takes one system call instead of one each. On a thread that
// shares the process's table a descriptor is closed at once (the numbers
// between two of this thread's may be another thread's). Belongs to one
// thread: the numbers it holds mean nothing on another.
class DeferredCloses {
 public:
  static constexpr size_t kCapacity = 64;

  DeferredCloses() = default;
  DeferredCloses(DeferredCloses&& other) noexcept : fds_(other.fds_), count_(other.count_) { other.count_ = 0; }
  DeferredCloses& operator=(DeferredCloses&& other) noexcept;
  DeferredCloses(const DeferredCloses&) = delete;
  DeferredCloses& operator=(const DeferredCloses&) = delete;
  ~DeferredCloses() { flush(); }

  // Closes `fd` now, or with the next flush on a thread with a table of
  // its own (at once when kCapacity are waiting). Negative: nothing.
  void close(int fd);
  // Closes every waiting descriptor.
  void flush();
  size_t waiting() const { return count_; }

 private:
  std::array<int, kCapacity> fds_{};
  size_t count_ = 0;
};

}  // namespace qv
