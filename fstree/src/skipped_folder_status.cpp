#include "fstree/skipped_folder_status.hpp"

#include <algorithm>

#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {

SkippedFolderStatus skipped_directory_status_texts(const SkippedDirectory& record) {
  using l10n::tr;
  l10n::language_loader_init();
  SkippedFolderStatus s;
  switch (record.reason) {
    case SkipReason::Link: {
      s.is_link = true;
      std::string destination;
      if (record.target) {
        std::string target = unicode::to_lossy(*record.target);
        s.label = target;
        destination = tr("tree-link-destination", {{"target", target}});
      } else {
        s.label = tr("tree-link-destination-unavailable");
        destination = s.label;
      }
      s.tooltip = tr("tree-folder-link") + "\n" + destination + "\n" + tr("tree-link-not-scanned");
      break;
    }
    case SkipReason::ReparsePoint:
      s.label = tr("tree-folder-not-scanned");
      s.tooltip = s.label + "\n" + tr("tree-special-folder-not-scanned");
      break;
    case SkipReason::CrossFilesystemMount:
      s.label = tr("tree-folder-not-scanned");
      s.tooltip = s.label + "\n" + tr("tree-mount-not-scanned");
      break;
  }
  return s;
}

namespace {
void append_line(TaskLogTarget& log, TaskId task, const std::string& path, std::string_view text, bool issue) {
  std::string line = truncate_task_text(path + ": " + std::string(text));
  std::optional<size_t> path_length;
  if (line.size() >= path.size() + 2 && line.compare(0, path.size(), path) == 0 &&
      line.compare(path.size(), 2, ": ") == 0)
    path_length = path.size();
  log.log(task, std::move(line), path_length, issue);
}
}  // namespace

void report_issues_below(TaskLogTarget& log, TaskId task, const SnapshotHandle& handle, NodeId node) {
  auto guard = handle.read();
  if (!guard) return;
  const Snapshot& s = **guard;
  if (!s.contains(node)) return;
  // Ordered by node id so that the report reads the same every time.
  std::vector<NodeId> ids;
  for (const auto& [id, text] : s.errors()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (NodeId id : ids)
    if (is_same_or_descendant(s.nodes(), node, id))
      append_line(log, task, unicode::to_lossy(s.full_path(id)), *s.error_text(id), true);
  ids.clear();
  for (const auto& [id, rec] : s.skipped_directories()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (NodeId id : ids)
    if (!is_removed(s.node(id).flags) && is_same_or_descendant(s.nodes(), node, id))
      append_line(log, task, unicode::to_lossy(s.full_path(id)),
                  skipped_directory_status_texts(*s.skipped_directory(id)).tooltip, false);
}

}  // namespace qv
