#pragma once
// The shell's item commands on files and folders, in their registration
// order: reveal_in_file_manager, copy_path, open_in_terminal, copy_to,
// move_to, trash, expand_all, collapse_all. They read the calling view's
// frame (its snapshots are read-locked while it lives) and keep no state.
//
// Reveal waits for the file manager's D-Bus call in a UI job polled every
// frame (never in the frame itself); copy to and move to ask for the
// destination with a folder-dialog job; the trash and transfers run as
// file operations with their task cards.
//
// Interface thread only.

#include <memory>
#include <vector>

#include "app_fs/node_commands/node_command_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

std::vector<std::unique_ptr<ui::NodeCommand>> file_node_commands();

// extract_to, which the archive module registers: shown only in snapshots
// of an archive; writes the clicked member, folder or whole archive into a
// folder the user picks (below it under the member's name, the archive's
// without its last extension).
std::unique_ptr<ui::NodeCommand> extract_to_command();

// The run step of copy_to (`move` false) and move_to: when available, queues
// the folder dialog titled with the command's label, whose answer queues the
// operation (ordinary entries) or the extraction (archive members). Whether
// the command was available.
bool start_copy_move_job(NodeCommandContext& context, bool move);

}  // namespace qv
