#pragma once
// The SVG export of the current chart: the command captures the chart's
// settings, a save-file dialog asks for the file, and a worker draws the
// chart from the snapshot under its read lock and writes the image through
// a temporary file, with a task card following it.
//
// Interface thread, except run_svg_export, the worker's body.

#include <cstdint>
#include <string>
#include <string_view>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fscharts/chart_document.hpp"
#include "fstree/snapshot_handle.hpp"

namespace qv {

struct RenderContext;
namespace ui {
class UiContext;
}

struct SvgExportRequest {
  SnapshotHandle snapshot;
  uint64_t expected_identity = 0;  // the snapshot's identity at capture
  uint64_t revision = 0;           // the open snapshots' data revision at capture
  ChartExportSettings settings;
};

// The chart settings of the interface state: view mode, chart root, chart
// data settings, palette mode, the theme's visuals and palette, size format.
ChartExportSettings capture_chart_settings(const RenderContext& app, bool dark);

// The file a chosen name writes: with ".svg" appended when the file name
// has no extension (none, or only a leading dot); `appended` tells which.
struct SvgTarget {
  std::string path;
  bool appended = false;
};
SvgTarget svg_target_path(std::string_view chosen);

// Waits for the filesystem gate, draws the chart (failing with "Export
// source was replaced before generation" when the snapshot's identity
// changed) and writes the file. A name the dialog did not confirm (".svg"
// appended) never replaces an existing file.
Status run_svg_export(const SvgExportRequest& request, const SvgTarget& target, FilesystemJobGuard& gate,
                      TaskHandle& task);

// The export command's step. Nothing happens without a current snapshot.
// When a writer holds the snapshot, a UI job tries again every 50 ms and
// gives up silently once the open snapshots changed.
void start_svg_export(RenderContext& app, bool dark);
void start_svg_export(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
