#pragma once
// The locks an edit of a snapshot takes on the interface thread, none of
// them waited for: the read lock (released again once the mutation gate's
// handle is taken), the mutation gate, then the write lock. Busy when any
// is held elsewhere (try again on a later frame); dropped when a lock is
// poisoned or the read-locked check says the edit no longer applies.
//
// Interface thread only. Destroying the result releases the write lock,
// then the gate.

#include <functional>
#include <optional>

#include "fstree/snapshot_handle.hpp"

namespace qv {

struct SnapshotEditLock {
  enum class State : uint8_t { dropped, busy, locked };
  State state = State::dropped;
  std::optional<MutationGate::Guard> gate;
  std::optional<SnapshotHandle::WriteGuard> write;  // declared after the gate: released first

  Snapshot& snapshot() const { return **write; }
};

// `applies`, when given, is asked under the read lock.
SnapshotEditLock try_lock_for_edit(const SnapshotHandle& handle,
                                   const std::function<bool(const Snapshot&)>& applies = {});

}  // namespace qv
