#pragma once
// Saving open snapshots in the background, from the interface thread: the
// save commands, the auto-save after scanning and the export to a chosen
// file. Each save has a "task-saving" card titled with the snapshot and a
// job "snapshot_save" whose worker (save_job.hpp) waits for its turn and
// writes the file; its completion finishes the card and the save tracker's
// bookkeeping. A save whose snapshot was replaced or closed meanwhile
// still completes; its card is then marked detached.
//
// Every read of a snapshot here is the interface's bounded read. A step
// that misses it (the start, the completion, the auto-save's look at the
// drive, the recording of the saved path) is put off to a later frame
// (retried_step.hpp) and counts as in flight in the SaveTracker meanwhile,
// so the window stays open until it has run.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_fs/jobs/save_job.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/unique_function.hpp"

namespace qv {

struct RenderContext;

// How a save was asked for: it decides what its completion does besides
// finishing the card.
enum class SaveRoad : uint8_t {
  command,      // save_snapshot, save_all_snapshots: the path is recorded on the open snapshot
  after_scan,   // as command, and a failure also notes "task-save-failed" on the card
  export_file,  // export_snapshot: nothing is recorded
};

// Starts one save job. A File target whose path is not free (path_is_free)
// is refused: its card fails at once with the issue line "Busy"; so is a
// snapshot whose lock is poisoned, with that error.
void start_save_task(RenderContext& context, const SnapshotHandle& snapshot, SaveTarget target,
                     SaveRoad road = SaveRoad::command);

// The save commands: the focused snapshot (all false) or every open one,
// each into the snapshot folder (portable mode's, else the default).
void queue_save_commands(RenderContext& context, bool all);

// After a scan completed: saves the snapshot into `folder` (none: the
// default snapshot folder) when the after-scanning policy asks for it:
// All always, Removable when the snapshot's drive is removable (a snapshot
// without drive information only under All), Never not.
void auto_save_after_scan(RenderContext& context, const SnapshotHandle& snapshot,
                          std::optional<std::filesystem::path> folder);

// The file an export chosen as `chosen` writes: its extension set to
// "fssz" ("report.txt" → "report.fssz", "report" and ".cache" gain ".fssz").
std::string export_target_path(std::string_view chosen);

// The export dialog's answer: saves to export_target_path(chosen). When
// that changed the name and the file exists, the card fails with
// "Destination already exists: {path}": only the file the dialog confirmed
// is ever replaced.
void start_export_save(RenderContext& context, const SnapshotHandle& snapshot, std::string_view chosen);

// After a successful save of `snapshot` at `epoch`: when it is still that
// snapshot and open, its entry's path becomes `path`, and when it is the
// current snapshot (no replacing load and no scan under way), so does the
// RenderContext's last snapshot path. It waits for its read as long as it
// takes, frame by frame; put off and then finding the snapshot replaced,
// it says so on `card` (the save's card), or without one in the task log
// of the interface thread.
void record_saved_snapshot_path(RenderContext& context, const SnapshotHandle& snapshot, uint64_t epoch,
                                std::string path, std::optional<TaskHandle> card = std::nullopt);

// Installed by the saved-snapshots list (the sidebar): lists the snapshot
// folder again. The save and deletion completions call it.
struct SnapshotFileListRefresh {
  UniqueFunction<void(RenderContext&)> refresh;
};
void refresh_snapshot_file_list(RenderContext& context);

}  // namespace qv
