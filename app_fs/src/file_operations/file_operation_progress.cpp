/*
 * Names the task for an operation kind and guards the touched path keys with the record's mutex,
 * so they can be stored and read from different threads.
 */
#include "app_fs/file_operations/file_operation_progress.hpp"

namespace qv {

std::string_view file_operation_task_name(FileOperationKind kind) {
  switch (kind) {
    case FileOperationKind::Trash: return "task-trash";
    case FileOperationKind::Copy: return "task-copy";
    case FileOperationKind::Move: return "task-move";
    default: return {};
  }
}

bool FileOperationProgress::set_touched(std::vector<TouchedPathKeys> touched) {
  // A second call returns false and leaves the stored keys as they were.
  std::lock_guard lock(mutex);
  if (touched_) return false;
  touched_ = std::move(touched);
  return true;
}

std::optional<std::vector<TouchedPathKeys>> FileOperationProgress::touched() const {
  std::lock_guard lock(mutex);
  return touched_;
}

}  // namespace qv
