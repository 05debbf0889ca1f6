/*
 * Deletes snapshot files and their hash companions once the filesystem gate lets it, and returns
 * how many paths were fully deleted. A path that fails is logged on the task and does not stop the
 * rest.
 */
#include "app_fs/jobs/snapshot_delete_job.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fstree/io/hash_companion.hpp"
#include "fstree/replaced_name.hpp"

namespace qv {

Error snapshot_delete_error(std::string_view path, int errnum) {
  // The path as text on one line: a line feed in a name must not split the issue line.
  return Error("Failed to delete snapshot " + displayable_name(path) + ": " + std::strerror(errnum), ErrorKind::io);
}

uint64_t run_snapshot_delete_job(SnapshotDeleteJob job) {
  job.task.set_status("task-waiting-filesystem");
  Result<bool> granted = FilesystemGate::wait(job.gate_guard, nullptr);
  job.task.clear_status();
  if (!granted) {
    job.task.log(truncate_task_text(granted.error().text()), true);
    return 0;
  }
  uint64_t deleted = 0;
  uint64_t processed = 0;
  for (const std::string& path : job.paths) {
    ++processed;
    // The snapshot goes first, so if it cannot be removed its companion stays with it. A companion
    // that never existed (ENOENT) does not spoil the deletion.
    if (::unlink(path.c_str()) != 0) {
      job.task.log(truncate_task_text(snapshot_delete_error(path, errno).text()), true);
    } else if (::unlink(hash_companion_path(path).c_str()) == 0 || errno == ENOENT) {
      ++deleted;
    } else {
      job.task.log(truncate_task_text(std::strerror(errno)), true);
    }
    job.task.update_running([&](TaskRecord& t) {
      // With three paths of which one fails, item_count ends at 3 and done at 2.
      t.item_count = processed;
      t.done = deleted;
    });
  }
  return deleted;
}

}  // namespace qv
