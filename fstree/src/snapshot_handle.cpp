/*
 * Shares one tree between threads behind a reader-writer lock and hands out guards that release it
 * when they go out of scope. Handles own the shared state together, and weak handles can find it
 * again while it lives. A separate mutation gate lets callers serialise longer changes without
 * holding the tree lock. Both locks become poisoned when a holder, for the tree a writer, is left
 * by an exception, and ordinary locking then returns an error. The end of the code uses these
 * guards to resolve nodes and paths and to record the volume a root lies on.
 */
#include "fstree/snapshot_handle.hpp"


#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "fstree/mount_table.hpp"

namespace qv {

// Tree guards are given raw pointers into this object, so a handle must outlive them. The gate has
// its own shared pointer and can outlive the tree.
struct SharedSnapshot {
  pthread_rwlock_t lock;
  std::unique_ptr<Snapshot> snapshot;
  std::atomic<bool> poisoned{false};
  std::shared_ptr<MutationGate> gate = std::make_shared<MutationGate>();

  explicit SharedSnapshot(std::unique_ptr<Snapshot> s) : snapshot(std::move(s)) {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // Waiting writers block new readers, so a steady stream of readers
    // cannot starve the scanner's write holds.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~SharedSnapshot() { pthread_rwlock_destroy(&lock); }
};

namespace {
Error poisoned_error() { return Error("Snapshot lock poisoned"); }
}  // namespace

// ---- MutationGate ----------------------------------------------------------

MutationGate::Guard::Guard(std::shared_ptr<MutationGate> gate)
    : gate_(std::move(gate)), exceptions_(std::uncaught_exceptions()) {}

// Moving empties the other gate pointer, so just one of the two guards unlocks.
MutationGate::Guard::Guard(Guard&& other) noexcept : gate_(std::move(other.gate_)), exceptions_(other.exceptions_) {}

MutationGate::Guard::~Guard() {
  if (!gate_) return;
  // Compares with the count taken when the guard was made. Made at 0 and destroyed at 1, it is
  // being unwound and poisons the gate; made at 1 inside a cleanup and destroyed at 1, it ended
  // normally. The flag is set before the unlock so the next holder sees it.
  if (std::uncaught_exceptions() > exceptions_) gate_->poisoned_ = true;
  gate_->mutex_.unlock();
}

Result<MutationGate::Guard> MutationGate::lock(std::shared_ptr<MutationGate> gate) {
  gate->mutex_.lock();
  if (gate->poisoned_) {
    // No guard exists yet on this path, so the mutex has to be released by hand.
    gate->mutex_.unlock();
    return fail("Snapshot mutation gate poisoned");
  }
  return Guard(std::move(gate));
}

// Gives access to a poisoned gate as well. The poison stays set, so later calls to lock still
// fail.
MutationGate::Guard MutationGate::lock_ignoring_poison(std::shared_ptr<MutationGate> gate) {
  gate->mutex_.lock();
  return Guard(std::move(gate));
}

// An empty result means someone else holds the gate; an error inside the result means it was free
// but poisoned.
std::optional<Result<MutationGate::Guard>> MutationGate::try_lock(std::shared_ptr<MutationGate> gate) {
  if (!gate->mutex_.try_lock()) return std::nullopt;
  if (gate->poisoned_) {
    gate->mutex_.unlock();
    return Result<Guard>(fail("Snapshot mutation gate poisoned"));
  }
  return Result<Guard>(Guard(std::move(gate)));
}

bool MutationGate::poisoned() const { return poisoned_; }

// ---- Guards ------------------------------------------------------------------

SnapshotHandle::ReadGuard::ReadGuard(ReadGuard&& other) noexcept : lock_(other.lock_), snapshot_(other.snapshot_) {
  other.lock_ = nullptr;
}

SnapshotHandle::ReadGuard::~ReadGuard() {
  if (lock_) pthread_rwlock_unlock(lock_);
}

SnapshotHandle::WriteGuard::WriteGuard(SharedSnapshot* shared)
    : shared_(shared), snapshot_(shared->snapshot.get()), exceptions_(std::uncaught_exceptions()) {}

SnapshotHandle::WriteGuard::WriteGuard(WriteGuard&& other) noexcept
    : shared_(other.shared_), snapshot_(other.snapshot_), exceptions_(other.exceptions_) {
  other.shared_ = nullptr;
}

SnapshotHandle::WriteGuard::~WriteGuard() {
  if (!shared_) return;
  // Unwinding out of a write hold may have left the tree half-changed.
  if (std::uncaught_exceptions() > exceptions_) shared_->poisoned = true;
  pthread_rwlock_unlock(&shared_->lock);
}

// ---- Handle --------------------------------------------------------------------

SnapshotHandle::SnapshotHandle(std::unique_ptr<Snapshot> snapshot)
    : shared_(std::make_shared<SharedSnapshot>(std::move(snapshot))) {}

WeakSnapshotHandle SnapshotHandle::downgrade() const {
  WeakSnapshotHandle weak;
  weak.weak_ = shared_;
  return weak;
}

std::optional<SnapshotHandle> WeakSnapshotHandle::lock() const {
  SnapshotHandle handle;
  handle.shared_ = weak_.lock();
  if (!handle.shared_) return std::nullopt;
  return handle;
}

// Compares ownership instead of locking the weak pointer, so no extra reference is taken. An empty
// handle never matches.
bool WeakSnapshotHandle::refers_to(const SnapshotHandle& handle) const {
  return handle.shared_ && !weak_.owner_before(handle.shared_) && !handle.shared_.owner_before(weak_) &&
         !weak_.expired();
}

SnapshotHandle SnapshotHandle::make(std::string_view root_path) {
  return SnapshotHandle(std::make_unique<Snapshot>(root_path));
}

bool SnapshotHandle::poisoned() const { return shared_->poisoned; }

// Waits without a limit. The guard is built before the poison test, so the error return releases
// the lock through its destructor; the other locking methods below rely on the same order.
Result<SnapshotHandle::ReadGuard> SnapshotHandle::read() const {
  pthread_rwlock_rdlock(&shared_->lock);
  ReadGuard guard(&shared_->lock, shared_->snapshot.get());
  if (shared_->poisoned) return fail(poisoned_error());
  return guard;
}

Result<SnapshotHandle::WriteGuard> SnapshotHandle::write() const {
  pthread_rwlock_wrlock(&shared_->lock);
  WriteGuard guard(shared_.get());
  if (shared_->poisoned) return fail(poisoned_error());
  return guard;
}

// As with the gate, an empty result means the lock was not available and an inner error means it
// is poisoned.
std::optional<Result<SnapshotHandle::ReadGuard>> SnapshotHandle::try_read() const {
  if (pthread_rwlock_tryrdlock(&shared_->lock) != 0) return std::nullopt;
  ReadGuard guard(&shared_->lock, shared_->snapshot.get());
  if (shared_->poisoned) return Result<ReadGuard>(std::unexpected(poisoned_error()));
  return Result<ReadGuard>(std::move(guard));
}

namespace {

// CLOCK_MONOTONIC now plus `timeout`, as the timed lock calls take it.
timespec monotonic_deadline(std::chrono::nanoseconds timeout) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The nanoseconds must stay below one second: 100 ms added to a clock at 950,000,000 ns gives
  // 1,050,000,000, so one second is carried and 50,000,000 remain.
  auto ns = timeout.count() + deadline.tv_nsec;
  deadline.tv_sec += ns / 1000000000;
  deadline.tv_nsec = ns % 1000000000;
  return deadline;
}

}  // namespace

std::optional<Result<SnapshotHandle::ReadGuard>> SnapshotHandle::try_read_for(std::chrono::nanoseconds timeout) const {
  // The plain attempt comes first, so a free lock costs no clock call. The wait uses the monotonic
  // clock, which setting the system time does not shift.
  if (pthread_rwlock_tryrdlock(&shared_->lock) != 0) {
    timespec deadline = monotonic_deadline(timeout);
    if (pthread_rwlock_clockrdlock(&shared_->lock, CLOCK_MONOTONIC, &deadline) != 0) return std::nullopt;
  }
  ReadGuard guard(&shared_->lock, shared_->snapshot.get());
  if (shared_->poisoned) return Result<ReadGuard>(std::unexpected(poisoned_error()));
  return Result<ReadGuard>(std::move(guard));
}

std::optional<Result<SnapshotHandle::WriteGuard>> SnapshotHandle::try_write() const {
  if (pthread_rwlock_trywrlock(&shared_->lock) != 0) return std::nullopt;
  WriteGuard guard(shared_.get());
  if (shared_->poisoned) return Result<WriteGuard>(std::unexpected(poisoned_error()));
  return Result<WriteGuard>(std::move(guard));
}

std::optional<Result<SnapshotHandle::WriteGuard>> SnapshotHandle::try_write_for(
    std::chrono::nanoseconds timeout) const {
  if (pthread_rwlock_trywrlock(&shared_->lock) != 0) {
    timespec deadline = monotonic_deadline(timeout);
    if (pthread_rwlock_clockwrlock(&shared_->lock, CLOCK_MONOTONIC, &deadline) != 0) return std::nullopt;
  }
  WriteGuard guard(shared_.get());
  if (shared_->poisoned) return Result<WriteGuard>(std::unexpected(poisoned_error()));
  return Result<WriteGuard>(std::move(guard));
}

std::shared_ptr<MutationGate> SnapshotHandle::mutation_gate() const { return shared_->gate; }

Status SnapshotHandle::set_disk_info(std::string_view root_path) const {
  // The mount table is read before the write lock is taken, so slow system calls do not hold up
  // readers.
  std::optional<DriveInfo> info = volume_of_path(root_path);
  auto guard = write();
  if (!guard) return fail(guard.error());
  (*guard)->set_disk_info(std::move(info));
  return {};
}

// Waits at most about 100 ms. The flag tells a timeout from the other empty results, which are a
// poisoned lock and an unknown id. A folder answers with itself, anything else with its parent.
std::optional<NodeId> SnapshotHandle::try_containing_folder(NodeId id, bool* timed_out) const {
  if (timed_out) *timed_out = false;
  auto guard = try_read_for(std::chrono::milliseconds(100));
  if (!guard) {
    if (timed_out) *timed_out = true;
    return std::nullopt;
  }
  if (!*guard) return std::nullopt;
  const Snapshot& s = ***guard;
  if (!s.contains(id)) return std::nullopt;
  return (s.node(id).flags & flag::FOLDER) ? id : s.node(id).parent;
}

std::optional<RescanTarget> resolve_rescan_target(const SnapshotHandle& handle, std::string_view path,
                                                  bool want_archive, const std::atomic<bool>* cancel) {
  auto guard = handle.read();
  if (!guard) return std::nullopt;
  const Snapshot& s = **guard;
  auto node = s.lookup_path(path, cancel);
  if (!node) return std::nullopt;
  uint32_t f = s.node(*node).flags;
  bool fits = want_archive ? (f & flag::EXPANDED_ARCHIVE) : (f & flag::FOLDER);
  // Cancellation is tested once more after the lookup, so a target found too late is not returned.
  if (!fits || (cancel && cancel->load())) return std::nullopt;
  // Node, epoch and mutation count are read under the same hold, so the caller can later tell
  // whether the tree has changed since this id was found.
  return RescanTarget{*node, s.epoch(), s.mutation_count()};
}

// ---- Volumes ------------------------------------------------------------------------

std::optional<DriveInfo> volume_of_path(std::string_view path, const MountTableSource& source) {
  // Picks the deepest mounted disk for the path, so a disk mounted inside another wins over the
  // outer one. No match gives an empty result, while a failed space query just leaves the block
  // size from the description.
  std::vector<MountedDisk> disks = read_mounted_disks(source);
  const MountedDisk* disk = deepest_mounted_disk(disks, path);
  if (!disk) return std::nullopt;
  DriveInfo info = volume_description(*disk);
  if (std::optional<VolumeSpace> space = volume_space(source, std::string(path)))
    info.allocation_block_size = space->block_size;
  return info;
}

std::optional<DriveInfo> volume_of_path(std::string_view path) { return volume_of_path(path, MountTableSource{}); }

}  // namespace qv
