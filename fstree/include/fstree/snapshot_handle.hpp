#pragma once
// SnapshotHandle: a snapshot shared by reference count behind a
// reader/writer lock that does not starve writers (a waiting writer stops
// new readers), so a scan's write holds get through while views and
// searches read. A failure (exception) inside a write hold marks the
// snapshot poisoned: later lock attempts report "Snapshot lock poisoned"
// rather than hand out a half-changed tree.
//
// MutationGate: a separate, shared mutex that keeps a save from interleaving
// with a long mutation. Order: gate first, then the handle's lock.

#include <pthread.h>

#include <chrono>
#include <memory>
#include <optional>

#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

class MutationGate {
 public:
  class Guard {
   public:
    explicit Guard(std::shared_ptr<MutationGate> gate);
    ~Guard();
    Guard(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;

   private:
    std::shared_ptr<MutationGate> gate_;
    int exceptions_ = 0;
  };

  // Locks the gate; "Snapshot mutation gate poisoned" when an earlier holder failed.
  static Result<Guard> lock(std::shared_ptr<MutationGate> gate);
  // Never waits: none while another holder has the gate; else as lock.
  static std::optional<Result<Guard>> try_lock(std::shared_ptr<MutationGate> gate);
  // Locks the gate even when an earlier holder failed: for work that only
  // reads the snapshot and writes a new file from it (the auto-save).
  static Guard lock_ignoring_poison(std::shared_ptr<MutationGate> gate);
  bool poisoned() const;

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

class WeakSnapshotHandle;

class SnapshotHandle {
 public:
  class ReadGuard {
   public:
    ReadGuard(ReadGuard&& other) noexcept;
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();
    const Snapshot& operator*() const { return *snapshot_; }
    const Snapshot* operator->() const { return snapshot_; }

   private:
    friend class SnapshotHandle;
    ReadGuard(pthread_rwlock_t* lock, const Snapshot* snapshot) : lock_(lock), snapshot_(snapshot) {}
    pthread_rwlock_t* lock_;
    const Snapshot* snapshot_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& other) noexcept;
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard();
    Snapshot& operator*() const { return *snapshot_; }
    Snapshot* operator->() const { return snapshot_; }

   private:
    friend class SnapshotHandle;
    WriteGuard(struct SharedSnapshot* shared);
    struct SharedSnapshot* shared_;
    Snapshot* snapshot_;
    int exceptions_;
  };

  SnapshotHandle() = default;
  explicit SnapshotHandle(std::unique_ptr<Snapshot> snapshot);
  static SnapshotHandle make(std::string_view root_path);

  explicit operator bool() const { return shared_ != nullptr; }
  bool same_as(const SnapshotHandle& other) const { return shared_ == other.shared_; }
  // A handle that does not keep the snapshot alive.
  WeakSnapshotHandle downgrade() const;
  long use_count() const { return shared_.use_count(); }

  // Blocks until the lock is free.
  Result<ReadGuard> read() const;
  Result<WriteGuard> write() const;
  // Never waits: none while a writer holds or waits for the lock.
  std::optional<Result<ReadGuard>> try_read() const;
  // Waits at most `timeout` (the interface uses 100 ms); none on timeout.
  std::optional<Result<ReadGuard>> try_read_for(std::chrono::nanoseconds timeout) const;
  std::optional<Result<WriteGuard>> try_write() const;
  // A non-waiting attempt first, then one that waits at most `timeout`
  // (background passes use 25 ms slices between checks of their pause and
  // cancel gate); none when the lock was not had by then.
  std::optional<Result<WriteGuard>> try_write_for(std::chrono::nanoseconds timeout) const;
  bool poisoned() const;

  std::shared_ptr<MutationGate> mutation_gate() const;

  // Determines the volume of `root_path` (before any lock), then replaces the
  // snapshot's disk information under the write lock.
  Status set_disk_info(std::string_view root_path) const;

  // The node itself when it is a folder, else its parent; none when the read
  // lock could not be had within 100 ms (`timed_out` set) or the id is unknown.
  std::optional<NodeId> try_containing_folder(NodeId id, bool* timed_out) const;

 private:
  friend class WeakSnapshotHandle;
  std::shared_ptr<struct SharedSnapshot> shared_;
};

// Names a snapshot without keeping it alive (a job's watch of the snapshots
// it works on). Any thread.
class WeakSnapshotHandle {
 public:
  WeakSnapshotHandle() = default;
  // The snapshot while some SnapshotHandle still holds it, else none.
  std::optional<SnapshotHandle> lock() const;
  // Whether `handle` is the snapshot this names (and it still exists).
  bool refers_to(const SnapshotHandle& handle) const;

 private:
  friend class SnapshotHandle;
  std::weak_ptr<struct SharedSnapshot> weak_;
};

// The mounted disk whose mount point holds `path` with the most components
// (mount_table.hpp), described by volume_description, with the block size
// of the file system holding `path` itself (statvfs of the path; absent
// when that fails). None when no disk holds it. Reads the mount table
// afresh on every call; never fails; any thread.
std::optional<DriveInfo> volume_of_path(std::string_view path);
std::optional<DriveInfo> volume_of_path(std::string_view path, const struct MountTableSource& source);

// Finds a rescannable node for a relative path: a folder (or, with
// `want_archive`, an expanded archive), with the epoch and mutation count
// read under the same lock.
struct RescanTarget {
  NodeId node;
  uint64_t epoch;
  uint64_t mutation_count;
};
std::optional<RescanTarget> resolve_rescan_target(const SnapshotHandle& handle, std::string_view path,
                                                  bool want_archive, const std::atomic<bool>* cancel);

}  // namespace qv
