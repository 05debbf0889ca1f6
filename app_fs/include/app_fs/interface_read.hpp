#pragma once
// How the interface thread reads a snapshot: it waits at most 100 ms for
// the read lock (a scan's writes hold it in short steps), so a frame never
// stalls behind a long write.

#include <chrono>
#include <optional>

#include "fstree/snapshot_handle.hpp"

namespace qv {

inline constexpr std::chrono::milliseconds kInterfaceReadWait{100};

// The read guard, or none when the lock was not had in time or the
// snapshot is poisoned.
inline std::optional<SnapshotHandle::ReadGuard> interface_read(const SnapshotHandle& snapshot) {
  auto guard = snapshot.try_read_for(kInterfaceReadWait);
  if (!guard || !*guard) return std::nullopt;
  return std::move(**guard);
}

}  // namespace qv
