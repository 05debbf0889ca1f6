/*
 * Tries to take a snapshot's mutation gate and then its write lock without waiting, and reports
 * busy if a lock on the way is held elsewhere.
 */
#include "app_fs/session/snapshot_edit_lock.hpp"

#include "fstree/snapshot.hpp"

namespace qv {

SnapshotEditLock try_lock_for_edit(const SnapshotHandle& handle, const std::function<bool(const Snapshot&)>& applies) {
  using State = SnapshotEditLock::State;
  SnapshotEditLock lock;
  auto busy = [&lock]() -> SnapshotEditLock {
    lock.gate.reset();
    lock.state = State::busy;
    return std::move(lock);
  };
  // The read guard must be gone before try_write below, which it would block, so only the gate
  // leaves this scope.
  std::shared_ptr<MutationGate> gate;
  {
    auto read = handle.try_read();
    if (!read) return busy();
    if (!*read) return lock;
    if (applies && !applies(***read)) return lock;
    gate = handle.mutation_gate();
  }
  auto gate_guard = MutationGate::try_lock(gate);
  if (!gate_guard) return busy();
  if (!*gate_guard) return lock;  // poisoned
  lock.gate.emplace(std::move(**gate_guard));
  auto write = handle.try_write();
  if (!write) return busy();
  if (!*write) {
    lock.gate.reset();
    return lock;
  }
  lock.write.emplace(std::move(**write));
  lock.state = State::locked;
  return lock;
}

}  // namespace qv
