#pragma once
// How the interface thread reads a snapshot: it waits at most 100 ms for
// the read lock (a scan's writes hold it in short steps), so a frame never
// stalls behind a long write.
//
// A miss is never an answer. A step that needs the lock and misses keeps
// everything it was asked to do and runs again on a later frame
// (retried_step.hpp); only a poisoned snapshot, which no later frame can
// read either, ends it.

#include <chrono>
#include <optional>

#include "fstree/snapshot_handle.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kInterfaceReadWait{100};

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
  auto guard = snapshot.try_read_for(kInterfaceReadWait);
  if (!guard) return out;
  if (!*guard) {
    out.poisoned = std::move(guard->error());
    return out;
  }
  out.guard.emplace(std::move(**guard));
  return out;
}

// The read guard, or none when the lock was not had in time or the
// snapshot is poisoned (for callers that show what they read and simply
// draw again on the next frame).
inline std::optional<SnapshotHandle::ReadGuard> interface_read(const SnapshotHandle& snapshot) {
  return std::move(attempt_interface_read(snapshot).guard);
}

}  // namespace qv
