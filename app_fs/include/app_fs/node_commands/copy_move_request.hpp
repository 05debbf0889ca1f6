#pragma once
// From the targets of copy to and move to to a queued file operation: the
// sources with their selection roots, and the step that runs once the user
// has chosen the destination folder (the folder dialog itself belongs to
// the window). Interface thread only.

#include <string>
#include <vector>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/file_operations/transfer_job.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/selection/node_lookup.hpp"

namespace qv {

// One source per target, in target order: its full path, and the full path
// of its selection root, the topmost of `roots` on its way up (the target
// itself when none is). Targets or roots whose slot is not among `shown`
// are left out. A target whose path is not its path on disk (a display
// name on the way) comes refused with Snapshot::disk_path's error.
std::vector<RequestedSource> copy_move_sources(const std::vector<NodeKey>& targets,
                                               const std::vector<NodeKey>& roots, const SourceNodeLookup& shown);

// The user chose `folder`: refused with the status error text of
// "common-busy" while a scan, a current task or a copy, move or trash runs,
// and of "file-command-source-changed" when a source's slot now holds
// another snapshot than `recorded` (or none); otherwise the operation is
// queued with its task card. True when queued.
bool copy_move_destination_chosen(RenderContext& context, std::vector<RequestedSource> sources,
                                  const OpenSnapshots& recorded, const std::string& folder, bool move);

}  // namespace qv
