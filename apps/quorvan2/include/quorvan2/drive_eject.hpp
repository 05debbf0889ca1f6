#pragma once
// Ejecting a drive: the request waits in the StateMap (EjectState) until
// the window step starts its job; the job waits for the filesystem gate
// (so no disk job on the drive is still running) and ends the eject.
//
// This platform has no ejection service here (no udisks2 daemon, no gvfs):
// the job never ejects and always ends as a failed task with one of its
// fixed messages, shown in the task card and the status bar. Nothing in
// the interface offers an eject (the sidebar's eject button is disabled);
// start_drive_eject sets one up for tests.
//
// Interface thread only, except the job body, which owns its request.

#include <optional>
#include <string>
#include <vector>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fstree/drive_info.hpp"

namespace qv {

namespace ui {
class UiContext;
}
struct RenderContext;

inline constexpr std::string_view drive_eject_job = "drive_eject";
inline constexpr std::string_view eject_volume_changed = "The mounted volume changed before ejection";
inline constexpr std::string_view eject_unsupported = "Drive ejection is unsupported on this platform";

// What the job takes with it.
struct EjectRequest {
  FilesystemJobGuard gate;
  // The volume expected at the mount path; none when it is not known.
  std::optional<std::string> expected_volume;
  std::vector<DriveInfo> drives;  // not read by this platform's job
  TaskLogSinkPtr log_sink;        // installed on the job's thread
};

// A StateMap resource from the request until the eject ends.
struct EjectState {
  std::optional<EjectRequest> pending;  // until the window step starts the job
  std::string drive_path;               // the drive's mount path
  TaskHandle task;
  bool close_requested = false;  // the window's close waits for the end
};

// The job's outcome: none = ejected; else the message and, when the
// platform found them, the files still open on the drive.
struct EjectFailure {
  std::string message;
  std::optional<std::vector<std::string>> open_files;
};
using EjectOutcome = std::optional<EjectFailure>;

// The job body (its own thread): waits for the gate, then fails with the
// gate's error text, else eject_volume_changed when a volume is expected,
// else eject_unsupported. The request's guard is released before it
// returns.
EjectOutcome run_eject_job(EjectRequest request);

// The eject step of the window steps, every frame while an EjectState
// exists: holds back a close of the window until the eject ends; waits
// (a frame again after 100 ms) while the sidebar lists drives or checks
// locations; then starts the job once. Also closes the window after an
// eject that held a close back has ended.
void drive_eject_step(RenderContext& context, ui::UiContext& ui);

// The job's completion: a stale one (a newer eject began) is dropped;
// otherwise the eject ends with the failure's message, and a list of open
// files gets its own "task-eject-diagnostics" card.
void finish_eject_job(RenderContext& context, EjectOutcome outcome, bool is_current);

// Ends the eject: removes the EjectState; a message goes, cut to the task
// text limit, into the card as an issue and whole into status_error, and
// the card fails; without one it completes. The file-operation marker is
// cleared; a held-back close is sent next frame.
void finish_eject(RenderContext& context, std::optional<std::string> message);

// Sets an eject of the drive at `mount_path` up as its starter would: an
// EjectState with a "side-eject-drive" card labelled with the path, a gate
// registration writing the path, the marker eject_file_operation.
void start_drive_eject(RenderContext& context, std::string mount_path, std::optional<std::string> expected_volume);

}  // namespace qv
