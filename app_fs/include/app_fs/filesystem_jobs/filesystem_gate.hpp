#pragma once
// The application's registry of disk jobs. A job declares the paths it will
// read or write, registers, and waits until no conflicting job is ahead of
// it or running. Two jobs conflict when a path one of them writes is equal
// to, above or below any path of the other, comparing absolute, resolved,
// case- and Unicode-normalised forms. Conflicting jobs run one after another
// in registration order; the others run side by side, and a job that
// conflicts with nothing ahead of it may start before earlier waiting jobs.
//
// When a running job that writes ends, the epoch grows and every waiting
// job resolves its paths again before it can start (the disk may have
// changed under them).
//
// Thread-safe. The gate's mutex is a leaf lock held only for map lookups
// and updates, never while paths are resolved or compared.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app_fs/filesystem_jobs/claim_resolution.hpp"
#include "app_fs/filesystem_jobs/filesystem_job_request.hpp"
#include "fsutils/error.hpp"

namespace qv {

class FilesystemGate;

// A job's place at the gate, owned by the job from registration to its end
// (whether it ran, failed, was refused or was cancelled). Destroying it
// removes the registration and wakes the waiting jobs. Move-only.
class FilesystemJobGuard {
 public:
  FilesystemJobGuard(FilesystemJobGuard&& other) noexcept;
  FilesystemJobGuard& operator=(FilesystemJobGuard&& other) noexcept;
  FilesystemJobGuard(const FilesystemJobGuard&) = delete;
  FilesystemJobGuard& operator=(const FilesystemJobGuard&) = delete;
  ~FilesystemJobGuard();

  uint64_t job_id() const { return job_id_; }
  const FilesystemJobRequest& request() const { return request_; }
  // The epoch of this job's last stored resolution; none before the first.
  std::optional<uint64_t> resolved_epoch() const { return resolved_epoch_; }

 private:
  friend class FilesystemGate;
  FilesystemJobGuard(std::shared_ptr<FilesystemGate> gate, FilesystemJobRequest request, uint64_t job_id,
                     std::shared_ptr<ClaimFolderCache> folders)
      : request_(std::move(request)), folders_(std::move(folders)), gate_(std::move(gate)), job_id_(job_id) {}
  void release();

  std::optional<uint64_t> resolved_epoch_;
  FilesystemJobRequest request_;
  std::shared_ptr<ClaimFolderCache> folders_;
  std::shared_ptr<FilesystemGate> gate_;
  uint64_t job_id_ = 0;
};

class FilesystemGate {
 public:
  FilesystemGate() = default;
  FilesystemGate(const FilesystemGate&) = delete;
  FilesystemGate& operator=(const FilesystemGate&) = delete;

  // Registers a job; ids follow the order of registration. Touches no disk
  // and never fails. Called by the job's starter before its thread starts.
  // `folders` (may be null) is shared by the many one-entry jobs of a run:
  // their claims' folders are resolved once per epoch (claim_resolution.hpp);
  // each job is still registered and checked against the others on its own.
  static FilesystemJobGuard register_job(const std::shared_ptr<FilesystemGate>& gate, FilesystemJobRequest request,
                                         std::shared_ptr<ClaimFolderCache> folders = nullptr);

  // One attempt: true when the job may start (also when it already had),
  // false when a conflicting job is ahead of it or running, or an error when
  // a declared path cannot be made absolute. Resolves the job's paths at
  // most once per epoch; never waits for other jobs.
  static Result<bool> try_acquire(FilesystemJobGuard& guard);

  // Attempts until granted: true when granted, false when `cancel` (may be
  // null) was seen set, or the error of try_acquire. Between attempts sleeps
  // on the gate for at most 50 ms, woken early when a job ends or stores a
  // resolution. A job granted while its flag was set meanwhile returns
  // false but stays registered until its guard is destroyed. Call on the
  // job's worker thread before touching the disk.
  static Result<bool> wait(FilesystemJobGuard& guard, const std::atomic<bool>* cancel);

  // Grows by one whenever a running job that writes ends.
  uint64_t epoch() const;

 private:
  friend class FilesystemJobGuard;

  struct Registration {
    // Epoch of the resolution and the paths; absent until first resolved.
    std::optional<std::pair<uint64_t, std::shared_ptr<const ResolvedJobPaths>>> resolution;
    bool active = false;
    bool writes = false;
  };

  void unregister(uint64_t job_id);
  Registration& registration(uint64_t job_id);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t next_job_id_ = 0;
  uint64_t epoch_ = 0;
  std::map<uint64_t, Registration> registrations_;
};

}  // namespace qv
