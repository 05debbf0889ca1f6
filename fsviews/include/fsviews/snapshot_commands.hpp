#pragma once
// The six snapshot commands, in the order the snapshots module registers
// them: scan_folder, load_snapshot, rescan, export_snapshot,
// save_all_snapshots, save_snapshot. The three that need a file or folder
// queue a dialog job; the scan, load or save starts from its answer on a
// later frame.
//
// Interface thread only. The command objects hold no state.

#include <memory>
#include <optional>
#include <vector>

#include "app/dialogs/file_dialog.hpp"
#include "app_fs/render_context.hpp"
#include "uiutils/command.hpp"

namespace qv {

std::vector<std::unique_ptr<ui::Command>> snapshot_commands();

// "common-busy" while a file operation runs; else none. scan_folder's and
// start_archive_scan's availability; their dialog jobs ask again before
// they start anything.
std::optional<ui::DisabledReason> busy_disabled_reason(const RenderContext& app);

// The snapshot file dialogs' one filter ("dialog-filter-fssz", *.fssz).
FileDialogFilter fssz_filter();

// The dialog answers of scan_folder and load_snapshot: a folder is scanned
// in place of the open snapshots unless a file operation runs by now
// (then it is dropped without a word); a file is loaded in their place.
void scan_chosen_folder(RenderContext& app, std::string folder);
void load_chosen_snapshot(RenderContext& app, std::string file);

}  // namespace qv
