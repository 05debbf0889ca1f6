/*
 * Writes a snapshot to a named file or to a new file in a folder and returns the path written. The
 * worker enters through run_save_job, which waits for the filesystem gate if the job carries a
 * guard, then calls save_snapshot_file. That one locks the snapshot's mutation gate, checks the
 * identity under a read guard and writes while holding both.
 */
#include "app_fs/jobs/save_job.hpp"

#include <chrono>

#include "fstree/io/snapshot_file.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

double milliseconds(std::chrono::steady_clock::duration d) {
  if (d < std::chrono::steady_clock::duration::zero()) return 0.0;
  return std::chrono::duration<double, std::milli>(d).count();
}

Result<std::string> write_target(const Snapshot& snapshot, const SaveTarget& target) {
  if (const auto* file = std::get_if<SaveToFile>(&target)) {
    auto written = write_fssz(snapshot, file->path);
    if (!written) return fail(std::move(written.error()));
    // The companion is made from what write_fssz returned, so it comes second. If it fails, the
    // save is reported as failed although the snapshot file has already been written.
    if (Status st = write_hash_companion(std::move(*written), file->path); !st) return fail(std::move(st.error()));
    return file->path;
  }
  auto placed = create_snapshot_file(snapshot, std::get<SaveToFolder>(target).folder);
  if (!placed) return fail(std::move(placed.error()));
  return placed->string();
}

}  // namespace

Result<std::string> save_snapshot_file(const SnapshotHandle& snapshot, uint64_t expected_identity,
                                       const SaveTarget& target) {
  auto t0 = std::chrono::steady_clock::now();
  // The first read only fetches the gate and ends with its block. Waiting for the gate with the
  // read still held could deadlock with a mutation that owns the gate and needs to write the
  // snapshot.
  std::shared_ptr<MutationGate> gate;
  {
    auto guard = snapshot.read();
    if (!guard) return fail(std::move(guard.error()));
    gate = snapshot.mutation_gate();
  }
  auto held = MutationGate::lock(gate);
  if (!held) return fail(std::move(held.error()));
  auto guard = snapshot.read();
  if (!guard) return fail(std::move(guard.error()));
  // The snapshot may have been replaced while this waited for the gate, so the identity is checked
  // under the same guard that the write uses.
  if ((*guard)->epoch() != expected_identity) return fail("Snapshot was replaced before saving");
  auto t1 = std::chrono::steady_clock::now();
  Result<std::string> saved = write_target(**guard, target);
  auto t2 = std::chrono::steady_clock::now();
  // Logged for a failed write too; wait_ms covers both reads and the gate, save_ms the write
  // alone.
  emit_task_log(task_log_level::info, std::nullopt, "snapshot-save wait_ms={:.3f} save_ms={:.3f}",
                milliseconds(t1 - t0), milliseconds(t2 - t1));
  return saved;
}

Result<std::string> run_save_job(SaveJob job) {
  TaskLogSinkScope sink(make_task_log_sink(job.task));
  if (job.gate_guard) {
    job.task.set_status("task-waiting-filesystem");
    // No cancel flag is passed, so unlike a scan this wait has no cancelled outcome to handle,
    // only an error.
    Result<bool> granted = FilesystemGate::wait(*job.gate_guard, nullptr);
    if (!granted) return fail(std::move(granted.error()));
    job.task.set_status("task-saving");
  }
  return save_snapshot_file(job.snapshot, job.expected_identity, job.target);
}

}  // namespace qv
