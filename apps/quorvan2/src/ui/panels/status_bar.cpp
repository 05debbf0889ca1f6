/*
 * Builds and draws the status bar anew each frame. status_bar fetches the view frame of the shown
 * source, status_bar_inputs gathers values from it and the context, and the texts made from those
 * pass through status_bar_line into one compacting row. A missing view frame is normal: the bar is
 * then drawn from the context alone.
 */
#include "quorvan2/status_bar.hpp"

#include <imgui.h>

#include <chrono>
#include <cmath>

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {

using namespace std::chrono_literals;

StatusBarInputs status_bar_inputs(RenderContext& app, const ViewFrame* frame) {
  StatusBarInputs in;
  in.status_error = app.status_error;
  in.has_snapshot = app.has_snapshot();
  in.snapshot_path = app.last_snapshot_path;
  in.size_format = app.size_format;
  in.size_base_1000 = app.size_base_1000;
  in.hover_text = app.chart_summary_path;
  in.hover_size = app.chart_summary_size;
  in.search_in_progress = app.search_in_progress();
  // The sidebar keeps the host's drive list (listed off this thread); a
  // handful of entries, copied each frame.
  if (const SidebarState* sidebar = app.state.get<SidebarState>(); sidebar && sidebar->drives)
    for (const DriveInfo& drive : *sidebar->drives) in.drives.push_back({drive.path, drive.available_space});
  // Without a frame the view and the duplicate figures keep their initial values.
  if (!frame) return in;
  StatusBarView view;
  view.view_mode = frame->inputs.view_mode;
  view.search_query = frame->search_text.has_value();
  // Points into the context's results, so these inputs must be used before the results change;
  // status_bar does so within one call.
  view.search_output = app.search_results ? &*app.search_results : nullptr;
  view.files = frame->files;
  view.folders = frame->folders;
  view.root_size = frame->total;
  view.size_format = frame->inputs.size_format;
  view.size_base_1000 = frame->inputs.decimal_sizes;
  in.view = view;
  if (view.view_mode == ViewMode::DuplicateFinder) {
    const DuplicateGroups groups = duplicate_search_state(app).groups();
    in.duplicates_by_content = app.duplicate_strategy == DuplicateStrategy::Content;
    // The group list may be absent, which counts as 0 groups.
    in.duplicate_groups = groups.groups ? groups.groups->size() : 0;
    in.duplicate_bytes = groups.total_wasted;
  }
  return in;
}

ui::StatusBarLine status_bar_line(const StatusBarParts& parts) {
  ui::StatusBarLine line;
  line.plain = parts.error ? 0 : 1;
  line.status_text = parts.primary;
  line.size_text = parts.hover_size;
  line.free_space_text = parts.free_space;
  return line;
}

void status_bar(RenderContext& app, ui::UiContext& ui) {
  const auto deadline = std::chrono::steady_clock::now() + 100ms;
  // Declared out here so that the frame outlives the raw pointer given to status_bar_inputs.
  std::shared_ptr<ViewFrame> frame;
  if (app.session.snapshots && !app.session.snapshots->empty())
    if (const std::optional<uint16_t> slot = shown_source(app)) {
      frame = build_view_frame(app, *slot, deadline);
      // Not built by the deadline: this frame's bar goes without it, and a new try follows in
      // about 16 ms.
      if (!frame) ui.request_repaint_after(16ms);
    }
  const StatusBarParts parts = status_bar_parts(status_bar_inputs(app, frame.get()));
  const std::vector<ui::RowItem> items = ui::status_bar_items(status_bar_line(parts));
  // The row's texts centred in the bar's height.
  const float room = ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeight();
  // Rounded down to a whole offset, so 7 spare points move the row by 3. A bar no taller than the
  // line leaves it where it is.
  if (room > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::floor(room * 0.5f));
  ui::compacting_row(ui, items);
}

}  // namespace qv
