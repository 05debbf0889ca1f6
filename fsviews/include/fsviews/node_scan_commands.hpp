#pragma once
// The item commands on one folder or archive of the current snapshot:
// rescan_folder, remove_and_ignore and remove_ignore (the snapshots module
// adds them, in this order) and scan_archive (the archive module). The
// scans queue a node scan request (app_fs/jobs/node_scans.hpp); ignoring edits
// the preference ignored_paths_by_root and leaves the folder's contents to
// the shell's pending-ignore step.
//
// They act on what the calling view shows (its ViewFrame, whose read locks
// they rely on): a node's snapshot is the shown snapshot of its source
// number. Only the primary snapshot is edited: the Session's current one
// when the view shows several side by side, else the view's own.
//
// Interface thread only.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/node_commands/node_command_context.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "uiutils/command.hpp"

namespace qv {

std::vector<std::unique_ptr<ui::NodeCommand>> snapshot_node_commands();
std::unique_ptr<ui::NodeCommand> scan_archive_command();

enum class IgnoreAnswer : uint8_t { ignored, not_ignored, no_node };
// Ignored when the node's error text is exactly "User Ignored" or its
// relative path is listed under its snapshot's root in `ignored` (the
// preference ignored_paths_by_root); no node for the empty key or a node
// the view does not show.
IgnoreAnswer is_node_ignored(const ViewFrame& view, NodeKey node,
                             const std::map<std::string, std::vector<std::string>>& ignored);

// The key (root path as text) and the relative path text of a node, as
// the ignore list holds them (U+FFFD for invalid UTF-8).
std::pair<std::string, std::string> ignore_entry_of_node(const Snapshot& snapshot, NodeId node);

}  // namespace qv
