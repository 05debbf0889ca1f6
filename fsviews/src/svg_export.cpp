/*
 * Exports the current chart as an SVG file, in steps that pass between the interface thread and a
 * worker. start_svg_export records the snapshot, its epoch and the chart settings and opens the
 * save dialog; export_to takes the answer, starts a task, registers the write and spawns the
 * worker. There run_svg_export waits for the gate, builds the text and writes it, and
 * finish_svg_export closes the task. The epoch ties the steps together: a snapshot replaced in the
 * meantime fails the export. `in_flight` in the SaveTracker goes up in export_to and must come
 * down once in finish_svg_export.
 */
#include "fsviews/svg_export.hpp"

#include <filesystem>

#include "app_fs/desktop/file_dialog.hpp"
#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fsutils/task_text.hpp"
#include "fsutils/unicode.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

void finish_svg_export(RenderContext& app, TaskHandle task, WorkerResult<Status> result) {
  SaveTracker& tracker = app.state.get_or_create<SaveTracker>();
  if (tracker.in_flight > 0) --tracker.in_flight;
  std::optional<std::string> failure;
  // The result holds either a text, when the worker itself failed, or the export's own Status.
  // Both are reduced to one optional message, so there is a single failure path below.
  if (auto* text = std::get_if<std::string>(&result))
    failure = std::move(*text);
  else if (auto& status = std::get<0>(result); !status)
    failure = status.error().display();
  if (!failure) {
    task.finish(TaskOutcome::completed);
    return;
  }
  task.log(truncate_task_text(std::move(*failure)), true);
  task.finish(TaskOutcome::failed);
}

// The dialog's answer: the card, the gate and the worker.
void export_to(RenderContext& app, SvgExportRequest request, std::string chosen) {
  // Resolved before anything else, so the task's label, the gate and the writer all use the same
  // final path.
  SvgTarget target = svg_target_path(chosen);
  TaskHandle task = app.state.get_or_create<TaskManager>().start_task("cmd-export-svg-label",
                                                                      unicode::to_lossy(target.path));
  ++app.state.get_or_create<SaveTracker>().in_flight;
  // Registered before the worker exists and then moved into its callable, so the claim on the path
  // lasts from here through the write.
  FilesystemJobGuard gate =
      FilesystemGate::register_job(filesystem_gate(app.state), {{{FilesystemAccess::Write, target.path}}});
  JobQueue& queue = app.state.get_or_create<JobQueue>();
  const uint64_t generation = queue.begin_job(job_name::snapshot_export);
  spawn_completion_worker<Status>(
      queue, job_name::snapshot_export, generation, app.repaint,
      [request = std::move(request), target = std::move(target), gate = std::move(gate), task]() mutable {
        return run_svg_export(request, target, gate, task);
      },
      [task](RenderContext& ctx, bool, WorkerResult<Status> result) mutable {
        finish_svg_export(ctx, std::move(task), std::move(result));
      });
}

}  // namespace

// Takes the settings by value, so later changes to the view do not reach an export under way.
ChartExportSettings capture_chart_settings(const RenderContext& app, bool dark) {
  ChartExportSettings s = ChartExportSettings::defaults(app.view_mode, dark);
  s.root = app.chart_focus;
  // Search wins over the view mode, and the duplicate finder otherwise forces Files. A search
  // inside the duplicate finder therefore exports as Search.
  s.column_mode = app.column_mode == ColumnMode::Search        ? ColumnMode::Search
                  : app.view_mode == ViewMode::DuplicateFinder ? ColumnMode::Files
                                                               : app.column_mode;
  s.show_files = app.show_files;
  s.show_package_contents = app.show_package_contents;
  s.color_mode = app.color_mode;
  s.show_allocated_size = app.show_allocated_size;
  s.group_filter = app.group_filter;
  s.palette_mode = app.palette_mode;
  s.size_format = app.size_format;
  s.size_base_1000 = app.size_base_1000;
  return s;
}

SvgTarget svg_target_path(std::string_view chosen) {
  const std::filesystem::path path(chosen);
  // Whatever the standard library sees as an extension is kept: "chart" becomes "chart.svg", but
  // "chart.png" and "report.v2" stay as they are. A name such as ".svg" has no extension by that
  // rule and becomes ".svg.svg".
  if (path.has_extension()) return {std::string(chosen), false};
  return {std::string(chosen) + ".svg", true};
}

Status run_svg_export(const SvgExportRequest& request, const SvgTarget& target, FilesystemJobGuard& gate,
                      TaskHandle& task) {
  task.set_status("task-waiting-filesystem");
  Result<bool> granted = FilesystemGate::wait(gate, nullptr);
  // Cleared before the result is checked, so the waiting text also goes away when the wait fails.
  task.clear_status();
  if (!granted) return fail(granted.error().text());
  // The lambda limits the read guard to building the text; it is released before the file is
  // written, so a slow disk does not hold up the snapshot.
  Result<std::string> text = [&]() -> Result<std::string> {
    auto guard = request.snapshot.read();
    if (!guard) return fail(std::move(guard.error()));
    if ((*guard)->epoch() != request.expected_identity) return fail("Export source was replaced before generation");
    return build_chart_svg(**guard, request.settings);
  }();
  if (!text) return fail(std::move(text.error()));
  // The flag is true only for a name as the dialog returned it. With ".svg" added, the path is one
  // the dialog never asked the user about.
  return write_chart_file(target.path, *text, !target.appended);
}

void start_svg_export(RenderContext& app, bool dark) {
  if (!app.has_snapshot()) return;
  std::optional<SnapshotHandle> snapshot = app.session.current_snapshot();
  if (!snapshot) return;
  uint64_t identity = 0;
  {
    std::optional<Result<SnapshotHandle::ReadGuard>> guard = snapshot->try_read();
    // An empty optional means the snapshot is busy. The interface thread does not wait for it but
    // queues a job that tries again about every 50 ms, staying queued as long as it returns true.
    if (!guard) {
      app.repaint->request_repaint();
      app.state.get_or_create<JobQueue>().queue_ui_job(
          [snapshot = *snapshot, revision = app.data_revision, dark](RenderContext& ctx, const JobFrame& frame) {
            if (!snapshot.try_read()) {
              frame.repaint->request_repaint_after(50ms);
              return true;
            }
            // Begins again from the top, which takes a guard of its own. If the data changed while
            // waiting, the request is dropped without a message.
            if (ctx.data_revision == revision) start_svg_export(ctx, dark);
            return false;
          });
      return;
    }
    if (!*guard) return;
    // Read inside this scope so that the guard is gone before the dialog opens, and not held while
    // the user picks a name.
    identity = (**guard)->epoch();
  }
  SvgExportRequest request{*snapshot, identity, app.data_revision, capture_chart_settings(app, dark)};
  app.state.get_or_create<JobQueue>().queue_future_job<FileDialogAnswer>(
      app.repaint, save_file_dialog({"SVG", "svg"}, app.repaint),
      [request = std::move(request)](RenderContext& ctx, FileDialogAnswer answer) mutable {
        // A cancelled dialog gives an empty answer and the request is dropped. Nothing needs
        // undoing, as the task and the counter begin only in export_to.
        if (answer) export_to(ctx, std::move(request), std::move(*answer));
      });
}

void start_svg_export(RenderContext& app, ui::UiContext& ui) { start_svg_export(app, ui.dark_mode()); }

}  // namespace qv
