#pragma once
// The item commands on one folder or archive of the current snapshot:
// rescan_folder, remove_and_ignore and remove_ignore (the snapshots module
// adds them, in this order) and scan_archive (the archive module). The
// scans queue a node scan request (app_fs/node_scans.hpp); ignoring edits
// the preference ignored_paths_by_root and leaves the folder's contents to
// the shell's pending-ignore step.
//
// Until the views hand over their own view state, a node's snapshot is the
// open snapshot of its source number and the primary source is the only
// open snapshot's, else the Session's active one.
//
// Interface thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/node_command_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

std::vector<std::unique_ptr<ui::NodeCommand>> snapshot_node_commands();
std::unique_ptr<ui::NodeCommand> scan_archive_command();

enum class IgnoreAnswer : uint8_t { ignored, not_ignored, no_node };
// Ignored when the node's error text is exactly "User Ignored" or its
// relative path is listed under its snapshot's root.
IgnoreAnswer is_node_ignored(const RenderContext& app, NodeKey node);

// The key (root path as text) and the relative path text of a node, as
// the ignore list holds them (U+FFFD for invalid UTF-8).
std::pair<std::string, std::string> ignore_entry_of_node(const Snapshot& snapshot, NodeId node);

}  // namespace qv
