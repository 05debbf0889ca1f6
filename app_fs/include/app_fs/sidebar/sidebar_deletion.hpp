#pragma once
// The request side of deleting saved snapshot files from the sidebar: the
// menus set SidebarState::pending_delete; the dialog asks whether Delete
// may be pressed and, once it is, confirms.
//
// Interface thread only.

#include <string>
#include <vector>

#include "app_fs/render_context.hpp"

namespace qv {

// Whether every requested path is free (no load, save or deletion of it).
bool snapshot_deletion_allowed(RenderContext& context, const std::vector<std::string>& paths);

// The confirmed request: does nothing (false) unless every path is a file
// of the current snapshot listing (as paths) and free. Otherwise starts the
// "snapshot_delete" job on the paths in path order, each once; it unlinks
// each path and the path + ".hashes", nothing else.
bool confirm_snapshot_deletion(RenderContext& context, const std::vector<std::string>& paths);

// The deletion list: path order (component by component), equal paths once.
std::vector<std::string> snapshot_deletion_list(std::vector<std::string> paths);

}  // namespace qv
