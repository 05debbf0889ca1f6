#pragma once
// How the interface thread reads a snapshot: it waits at most 100 ms for
// the read lock (a scan's writes hold it in short steps), so a frame never
// stalls behind a long write.
//
// A miss is never an answer. A step that needs the lock and misses keeps
// everything it was asked to do and runs again on a later frame
// (retried_step.hpp); only a poisoned snapshot, which no later frame can
// read either, ends it.

#include <algorithm>
#include <chrono>
#include <optional>

#include "fstree/snapshot_handle.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kInterfaceReadWait{100};

namespace detail {
// Set while the steps put off to later frames are tried (retried_step.cpp):
// their bounded reads share it, so that together they wait no longer in a
// frame than one read would.
inline thread_local std::optional<std::chrono::steady_clock::time_point> interface_read_deadline;
}  // namespace detail

// One bounded read: the guard; or none with the error of a poisoned lock
// (a failed writer left it so: it will never be read); or none without an
// error (a writer held the lock past the wait: try again on a later frame).
struct InterfaceRead {
  std::optional<SnapshotHandle::ReadGuard> guard;
  std::optional<Error> poisoned;

  bool missed() const { return !guard && !poisoned; }
  explicit operator bool() const { return guard.has_value(); }
  const Snapshot& operator*() const { return **guard; }
  const Snapshot* operator->() const { return &**guard; }
};

inline InterfaceRead attempt_interface_read(const SnapshotHandle& snapshot) {
  InterfaceRead out;
  std::chrono::nanoseconds wait = kInterfaceReadWait;
  if (const auto& deadline = detail::interface_read_deadline) {
    const auto now = std::chrono::steady_clock::now();
    wait = *deadline > now ? std::min<std::chrono::nanoseconds>(wait, *deadline - now) : std::chrono::nanoseconds(0);
  }
  auto guard = snapshot.try_read_for(wait);
  if (!guard) return out;
  if (!*guard) {
    out.poisoned = std::move(guard->error());
    return out;
  }
  out.guard.emplace(std::move(**guard));
  return out;
}

}  // namespace qv
