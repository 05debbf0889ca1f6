#include "app_fs/jobs/load_job.hpp"

#include "app_fs/session/snapshot_task_title.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

SnapshotLoadResult run_snapshot_load_job(SnapshotLoadJob job) {
  TaskLogSinkScope sink(make_task_log_sink(job.task));
  job.task.set_status("task-waiting-filesystem");
  Result<bool> granted = FilesystemGate::wait(job.gate_guard, nullptr);
  job.task.clear_status();
  if (!granted) return fail(std::move(granted.error()));
  // Loading derives the archive flag of every file, and the flags the rules
  // give folders, from the built-in rules: without them in place (a window
  // that has not scanned yet) each loaded archive would stop being one.
  install_builtin_classification_rules();
  SnapshotLoadResult loaded = read_fssz(job.path, *job.progress);
  if (loaded) {
    const Snapshot& s = **loaded;
    std::optional<std::string_view> name;
    if (s.disk_info()) name = s.disk_info()->label;
    std::string title = snapshot_task_title(name, s.root_path());
    job.task.update_running([&](TaskRecord& t) { t.detail_text = std::move(title); });
  }
  return loaded;
}

}  // namespace qv
