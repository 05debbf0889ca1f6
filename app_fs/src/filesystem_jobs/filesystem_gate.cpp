/*
 * Decides when a filesystem job may run beside others by comparing the paths they claim. A job
 * registers and receives a guard with an increasing id; try_acquire or wait then resolves its
 * claims, checks them against the other registrations and marks it active. Between conflicting
 * jobs that are both waiting, the lower id goes first. Registrations, epoch and id counter are
 * shared under one mutex, while resolving and comparing paths happen outside it. When a writer
 * that ran releases its guard, the epoch rises and waiting jobs must resolve again.
 */
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"

#include <chrono>
#include <vector>

namespace qv {
namespace {

// A waiter re-tries at least this often, covering a wake-up that came
// between its attempt and its sleep.
constexpr std::chrono::nanoseconds kWaitSlice{50'000'000};

// Tests the written paths of each side against all paths of the other. Writing /a/b conflicts with
// reading /a, because one lies below the other; two reads of /a do not conflict.
bool conflict(const ResolvedJobPaths& a, const ResolvedJobPaths& b) {
  for (const std::string& p : a.write_paths)
    if (path_overlaps_key_set(b.all_keys, p)) return true;
  for (const std::string& p : b.write_paths)
    if (path_overlaps_key_set(a.all_keys, p)) return true;
  return false;
}

}  // namespace

// Moving gate_ leaves the source's pointer empty, so its destructor does not unregister the job
// now held here.
FilesystemJobGuard::FilesystemJobGuard(FilesystemJobGuard&& other) noexcept
    : resolved_epoch_(other.resolved_epoch_),
      request_(std::move(other.request_)),
      folders_(std::move(other.folders_)),
      gate_(std::move(other.gate_)),
      job_id_(other.job_id_) {}

FilesystemJobGuard& FilesystemJobGuard::operator=(FilesystemJobGuard&& other) noexcept {
  if (this != &other) {
    // The job held so far must be unregistered before its id and gate are overwritten.
    release();
    resolved_epoch_ = other.resolved_epoch_;
    request_ = std::move(other.request_);
    folders_ = std::move(other.folders_);
    gate_ = std::move(other.gate_);
    job_id_ = other.job_id_;
  }
  return *this;
}

FilesystemJobGuard::~FilesystemJobGuard() { release(); }

void FilesystemJobGuard::release() {
  if (!gate_) return;
  gate_->unregister(job_id_);
  // Clearing the pointer turns a second release into a no-op.
  gate_.reset();
}

FilesystemJobGuard FilesystemGate::register_job(const std::shared_ptr<FilesystemGate>& gate,
                                                FilesystemJobRequest request,
                                                std::shared_ptr<ClaimFolderCache> folders) {
  uint64_t id;
  {
    std::lock_guard lock(gate->mutex_);
    id = gate->next_job_id_++;
    // Known before any path is resolved, so that readers can pass over other readers without
    // waiting for their resolution.
    gate->registrations_[id].writes = request.writes();
  }
  return FilesystemJobGuard(gate, std::move(request), id, std::move(folders));
}

FilesystemGate::Registration& FilesystemGate::registration(uint64_t job_id) {
  auto it = registrations_.find(job_id);
  if (it == registrations_.end()) fatal("filesystem gate: no registration for a live job guard");
  return it->second;
}

// Makes one attempt without waiting for other jobs. False means try again later; an error means
// the claims could not be resolved.
Result<bool> FilesystemGate::try_acquire(FilesystemJobGuard& guard) {
  if (!guard.gate_) fatal("filesystem gate: attempt with a released job guard");
  FilesystemGate& gate = *guard.gate_;
  const uint64_t id = guard.job_id_;
  uint64_t epoch;
  {
    std::lock_guard lock(gate.mutex_);
    if (gate.registration(id).active) return true;
    epoch = gate.epoch_;
  }

  // Resolving touches the filesystem, so it runs without the lock, and only once per epoch for
  // each guard.
  if (guard.resolved_epoch_ != epoch) {
    auto resolved = resolve_job_paths(guard.request_, guard.folders_.get(), epoch);
    if (!resolved) return fail(std::move(resolved.error()));
    auto shared = std::make_shared<const ResolvedJobPaths>(std::move(*resolved));
    {
      std::lock_guard lock(gate.mutex_);
      gate.registration(id).resolution.emplace(epoch, std::move(shared));
    }
    guard.resolved_epoch_ = epoch;
    // Later jobs may have been turned away because this one had no current resolution.
    gate.changed_.notify_all();
  }

  std::shared_ptr<const ResolvedJobPaths> own;
  std::vector<std::shared_ptr<const ResolvedJobPaths>> ahead;
  {
    std::lock_guard lock(gate.mutex_);
    if (gate.epoch_ != epoch) return false;
    own = gate.registration(id).resolution->second;
    const bool own_writes = !own->write_paths.empty();
    for (const auto& [other_id, other] : gate.registrations_) {
      if (other_id == id) continue;
      // Later jobs hold this one back only once they run.
      if (other_id > id && !other.active) continue;
      // Readers never conflict with readers.
      if (!own_writes && !other.writes) continue;
      // Its paths are unknown, or known only from before the last writer
      // ended: it must resolve again before anything it may conflict with
      // can be decided.
      if (!other.resolution) return false;
      // An active job is exempt: it does not resolve again, so its paths stay those it was granted
      // with.
      if (!other.active && other.resolution->first != epoch) return false;
      ahead.push_back(other.resolution->second);
    }
  }

  for (const auto& other : ahead)
    if (conflict(*own, *other)) return false;

  std::lock_guard lock(gate.mutex_);
  // A writer may have ended during the comparison, which would make the compared paths outdated.
  if (gate.epoch_ != epoch) return false;
  gate.registration(id).active = true;
  return true;
}

Result<bool> FilesystemGate::wait(FilesystemJobGuard& guard, const std::atomic<bool>* cancel) {
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  for (;;) {
    if (cancelled()) return false;
    auto granted = try_acquire(guard);
    if (!granted) return granted;
    if (*granted) return !cancelled();
    {
      std::unique_lock lock(guard.gate_->mutex_);
      // A wake-up promises nothing; the loop makes a full new attempt after a notification or a
      // timeout.
      guard.gate_->changed_.wait_for(lock, kWaitSlice);
    }
    if (cancelled()) return false;
  }
}

uint64_t FilesystemGate::epoch() const {
  std::lock_guard lock(mutex_);
  return epoch_;
}

void FilesystemGate::unregister(uint64_t job_id) {
  // Declared outside the lock's scope so that the removed registration is destroyed after the
  // mutex is free.
  Registration removed;
  {
    std::lock_guard lock(mutex_);
    auto it = registrations_.find(job_id);
    if (it == registrations_.end()) fatal("filesystem gate: no registration for a live job guard");
    removed = std::move(it->second);
    registrations_.erase(it);
    // A writer that ran may have changed what paths resolve to.
    if (removed.active && removed.resolution && !removed.resolution->second->write_paths.empty()) ++epoch_;
  }
  changed_.notify_all();
}

}  // namespace qv
