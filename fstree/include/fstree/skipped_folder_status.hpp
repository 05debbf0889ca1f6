#pragma once
// Texts that tell why a folder's contents are not in a snapshot, and the
// report that copies every issue below a node into a task's log.

#include <optional>
#include <string>

#include "fstree/snapshot_handle.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsutils/task_text.hpp"

namespace qv {

struct SkippedFolderStatus {
  std::string label;    // shown in place of the folder's contents
  std::string tooltip;  // several lines joined by line feeds
  std::optional<NodeId> link_target_node;  // left empty here; views may fill it
  bool is_link = false;
};

// Localised texts of a skip record in the current language.
SkippedFolderStatus skipped_directory_status_texts(const SkippedDirectory& record);

// Appends "<full path>: <error text>" for every error at or below `node`
// (as issues) and "<full path>: <status tooltip>" for every live skipped
// folder there (as plain lines) to the task's log. Takes the read lock itself.
void report_issues_below(TaskLogTarget& log, TaskId task, const SnapshotHandle& handle, NodeId node);

}  // namespace qv
