/*
 * Carries a drive eject from request to result through state kept in the RenderContext.
 * start_drive_eject registers a write claim on the mount path and stores an EjectState holding the
 * pending request. drive_eject_step, run with the UI, hands that request to a worker once the
 * sidebar's drive work is over. The worker waits for the claim and returns an outcome, which
 * finish_eject_job passes on to finish_eject; that removes the state, ends the task and asks for a
 * repaint. On this platform the job unmounts nothing and ends with a message.
 */
#include "quorvan2/drive_eject.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fsutils/task_log.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

// Set by finish_eject when the eject held a close of the window back.
struct EjectClosePending {};

// The diagnostics job of a list of open files: this platform has nothing
// to look up, so it only gives the card its end.
void start_eject_diagnostics(RenderContext& context, std::string drive_path, std::vector<std::string> files) {
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("task-eject-diagnostics", std::move(drive_path));
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  const uint64_t generation = queue.begin_job("eject_diagnostics");
  try {
    spawn_completion_worker<bool>(
        queue, "eject_diagnostics", generation, context.repaint,
        [sink = make_task_log_sink(task), files = std::move(files)]() mutable {
          TaskLogSinkScope scope(std::move(sink));
          files.clear();
          return true;
        },
        [task](RenderContext&, bool is_current, WorkerResult<bool>) mutable {
          if (is_current) task.finish(TaskOutcome::completed);
        });
  } catch (const std::system_error& e) {
    // No worker means no completion, so the task has to be ended here or it would stay running.
    task.log(truncate_task_text(e.what()), true);
    task.finish(TaskOutcome::failed);
  }
}

// The sidebar is refreshing its drive list or checking its locations.
bool sidebar_drive_work_running(RenderContext& context) {
  // get does not create the state: without a sidebar there is no drive work to wait for.
  const SidebarState* sidebar = context.state.get<SidebarState>();
  return sidebar && (sidebar->drive_thread.running() || sidebar->availability.busy);
}

}  // namespace

EjectOutcome run_eject_job(EjectRequest request) {
  TaskLogSinkScope sink(std::move(request.log_sink));
  // This wait can block, so it belongs on the worker. Its own error becomes the message; after a
  // successful wait the message depends only on whether the request names an expected volume.
  const Result<bool> waited = FilesystemGate::wait(request.gate, nullptr);
  std::string message;
  if (!waited)
    message = waited.error().display();
  else
    message = request.expected_volume ? eject_volume_changed : eject_unsupported;
  { const FilesystemJobGuard released = std::move(request.gate); }  // unregisters before the completion
  // The empty second field means no list of open files, so finish_eject_job starts no diagnostics
  // for this outcome.
  return EjectFailure{std::move(message), std::nullopt};
}

void drive_eject_step(RenderContext& context, ui::UiContext& ui) {
  // Handled before the EjectState lookup because finish_eject has already removed that state when
  // it leaves this mark. remove also clears the mark, so it closes the window once.
  if (context.state.remove<EjectClosePending>()) ui.viewport().close();
  EjectState* eject = context.state.get<EjectState>();
  if (eject == nullptr) return;
  // A close during an eject is put off, not lost: it is cancelled now and remembered until
  // finish_eject.
  if (ui.viewport_state().close_requested) {
    eject->close_requested = true;
    ui.viewport().cancel_close();
  }
  // The request stays pending while the sidebar works. The timed repaint brings this step back
  // even when no input arrives.
  if (sidebar_drive_work_running(context)) {
    context.repaint->request_repaint_after(std::chrono::milliseconds(100));
    return;
  }
  if (!eject->pending) return;
  EjectRequest request = std::move(*eject->pending);
  // A moved-from optional still counts as set; without the reset the next step would start a
  // second job with an emptied request.
  eject->pending.reset();
  JobQueue& queue = context.state.get_or_create<JobQueue>();
  const uint64_t generation = queue.begin_job(drive_eject_job);
  try {
    spawn_completion_worker<EjectOutcome>(
        queue, drive_eject_job, generation, context.repaint,
        [request = std::move(request)]() mutable { return run_eject_job(std::move(request)); },
        [](RenderContext& ctx, bool is_current, WorkerResult<EjectOutcome> result) {
          // The result holds either a text or an outcome. The text becomes a failure, so both ends
          // go through finish_eject_job.
          if (auto* stop = std::get_if<std::string>(&result))
            finish_eject_job(ctx, EjectFailure{std::move(*stop), std::nullopt}, is_current);
          else
            finish_eject_job(ctx, std::move(std::get<EjectOutcome>(result)), is_current);
        });
  } catch (const std::system_error& e) {
    // No thread: the request (and its gate registration) went with the
    // refused body; the eject ends here.
    finish_eject(context, std::string(e.what()));
  }
}

void finish_eject_job(RenderContext& context, EjectOutcome outcome, bool is_current) {
  // An outdated completion must not end an EjectState that may belong to a later eject.
  if (!is_current) return;
  if (!outcome) {
    finish_eject(context, std::nullopt);
    return;
  }
  const EjectState* eject = context.state.get<EjectState>();
  // Copied first, since finish_eject removes the state that owns the path.
  std::string drive_path = eject ? eject->drive_path : std::string();
  finish_eject(context, std::move(outcome->message));
  if (outcome->open_files) start_eject_diagnostics(context, std::move(drive_path), std::move(*outcome->open_files));
}

void finish_eject(RenderContext& context, std::optional<std::string> message) {
  // Taking the state out first means a second call finds nothing and leaves the status error and
  // marker alone.
  std::optional<EjectState> eject = context.state.remove<EjectState>();
  if (!eject) return;  // a completion without its eject (cannot happen on the paths above)
  TaskOutcome outcome = TaskOutcome::completed;
  if (message) {
    // Logged before the message is moved into status_error.
    eject->task.log(truncate_task_text(*message), true);
    context.status_error = std::move(*message);
    outcome = TaskOutcome::failed;
  }
  eject->task.finish(outcome);
  context.file_operation_marker = no_file_operation;
  // The wish to close outlives the removed state as this mark; the repaint below brings the step
  // that acts on it.
  if (eject->close_requested) context.state.get_or_create<EjectClosePending>();
  context.repaint->request_repaint();
}

void start_drive_eject(RenderContext& context, std::string mount_path, std::optional<std::string> expected_volume) {
  TaskHandle task = context.state.get_or_create<TaskManager>().start_task("side-eject-drive", mount_path);
  FilesystemJobRequest claims;
  claims.claims.push_back({FilesystemAccess::Write, mount_path});
  // The claim is registered at once, not when the worker starts, so it also holds while the step
  // waits for the sidebar.
  EjectRequest request{FilesystemGate::register_job(filesystem_gate(context.state), std::move(claims)),
                       std::move(expected_volume), {}, make_task_log_sink(task)};
  // mount_path is moved only here, after the task and the claim have taken it.
  EjectState state{std::move(request), std::move(mount_path), task, false};
  context.state.insert(std::move(state));
  context.file_operation_marker = eject_file_operation;
}

}  // namespace qv
