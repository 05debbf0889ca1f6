/*
 * Draws the floating window on the content integrity of the active snapshot's root: its baseline,
 * its coverage and the latest report. draw_integrity_window first gathers what is shown into a
 * WindowFrame, and report_view draws from that. A clicked button is only noted in the WindowFrame;
 * the action runs once the window is finished, so the data does not change halfway through the
 * drawing.
 */
#include "fsviews/integrity/integrity_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app_fs/integrity_work/integrity_commands.hpp"
#include "app_fs/integrity_work/integrity_report_rows.hpp"
#include "app_fs/integrity_work/integrity_results.hpp"
#include "app_fs/theme/theme_visuals.hpp"
#include "fsviews/integrity_module.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {
namespace {

// Reads ImGui's last item, so it must be called before another item is drawn.
ui::Rect last_item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  return ui::Rect{min.x, min.y, max.x, max.y};
}

// A wrapped line of text, in `color` when given.
void label(ui::UiContext& ui, std::string_view message, std::optional<ui::Color> color = std::nullopt) {
  const std::string text = ui::drop_isolation_marks(message);
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color->to_imu32());
  // The text goes in as an argument and not as the format, so percent signs in paths are shown as
  // they are.
  ImGui::TextWrapped("%s", text.c_str());
  if (color) ImGui::PopStyleColor();
  ui.a11y().describe(ImGui::GetID(text.c_str()), ui::Role::Label, text, last_item_rect(), {});
}

// A command's button, enabled only while the command may run; true when clicked.
bool command_button(RenderContext& app, ui::UiContext& ui, IntegrityAction action) {
  // The text is taken from the command itself, so the button and the command carry the same label.
  const std::string text = integrity_command(action)->label();
  const bool enabled = !integrity_disabled_reason(app, action).has_value();
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::EndDisabled();
  ui.a11y().describe(ImGui::GetID(text.c_str()), ui::Role::Button, text, last_item_rect(),
                     ui::WidgetState{ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled), false, enabled});
  return clicked && enabled;
}

// The latest report's records, one line each; only the rows in view are built.
void report_list(ui::UiContext& ui, const Report& report) {
  const float row_height = ImGui::GetTextLineHeightWithSpacing();
  // With rows of 17 points, three records give 3 * 17 + 4 = 55 points; a long report stops at the
  // limit and scrolls inside the child.
  const float height =
      std::min(integrity_report_max_height, row_height * static_cast<float>(report.records.size()) + 4.0f);
  ImGui::BeginChild("integrity_report", ImVec2(0, height), false);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(report.records.size()), row_height);
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      IntegrityReportRow row = integrity_report_row(report, static_cast<size_t>(i));
      row.text = ui::drop_isolation_marks(row.text);
      // Rows can have equal texts, so the index keeps their ids apart. The "row" id below is also
      // distinct only because of it.
      ImGui::PushID(i);
      // One text line high: with the item spacing this equals row_height, which the clipper uses
      // to place the rows it skips.
      ImGui::Selectable(row.text.c_str(), false, 0, ImVec2(0, ImGui::GetTextLineHeight()));
      const bool hovered = ImGui::IsItemHovered();
      ui.a11y().describe(ImGui::GetID("row"), ui::Role::Row, row.text, last_item_rect(), ui::WidgetState{hovered});
      if (hovered) ImGui::SetTooltip("%s", row.hover.c_str());
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// What one drawing of the window shows, plus the action it asked for.
struct WindowFrame {
  std::optional<std::string> error;
  std::optional<std::string> root;
  // Null when the root has no integrity view. The shared pointer keeps the view alive for the
  // whole drawing.
  std::shared_ptr<const IntegrityView> view;
  // Written by report_view and read after the window has ended.
  std::optional<IntegrityAction> pending;
};

// Shows as much as there is: without a view only the create button, with a view also the coverage
// and the verify button, and with a report its details as well.
void report_view(RenderContext& app, ui::UiContext& ui, WindowFrame& frame) {
  const ui::ThemeVisuals visuals = ui::theme_visuals(!ui.dark_mode());
  if (frame.root) label(ui, *frame.root);
  if (frame.error) label(ui, *frame.error, visuals.error_text);
  if (!frame.view) {
    label(ui, l10n::tr("integrity-no-baseline"));
    if (command_button(app, ui, IntegrityAction::create)) frame.pending = IntegrityAction::create;
    return;
  }
  const IntegrityView& view = *frame.view;
  // The first 12 characters of the baseline are shown; a shorter one is shown whole.
  label(ui, l10n::tr("integrity-version", {{"version", view.state.baseline.substr(0, 12)}}));
  const FolderIntegrity* total = view.folder("");
  // When the view has no entry for the empty path, the text is made from a default
  // FolderIntegrity.
  label(ui, integrity_coverage_text(total ? *total : FolderIntegrity{}));
  if (command_button(app, ui, IntegrityAction::create)) frame.pending = IntegrityAction::create;
  ImGui::SameLine();
  if (command_button(app, ui, IntegrityAction::verify)) frame.pending = IntegrityAction::verify;
  if (!view.report) return;
  const Report& report = *view.report;
  ImGui::Separator();
  // The audited root is stored without its leading "/"; it is shown as the
  // absolute path it was.
  label(ui, l10n::tr("integrity-audit-source", {{"source", "/" + stored_path_text(report.audited_root)}}));
  label(ui, l10n::tr("integrity-read-bytes", {{"bytes", std::to_string(report.read_bytes)}}));
  for (const BaselineIssue& issue : report.issues)
    label(ui, stored_path_text(issue.path) + ": " + issue.message, visuals.warning_text);
  report_list(ui, report);
}

}  // namespace

void draw_integrity_window(RenderContext& app, ui::UiContext& ui) {
  IntegrityState& state = app.state.get_or_create<IntegrityState>();
  if (!state.window_open) return;
  WindowFrame frame;
  frame.root = active_snapshot_root(app);
  // Views are stored by root path, so one is found only under exactly the active root's path.
  if (frame.root && !app.integrity_views.empty())
    if (auto it = app.integrity_views.find(*frame.root); it != app.integrity_views.end()) frame.view = it->second;
  frame.error = state.last_error;
  bool open = true;
  ui::FloatingWindowOptions options;
  options.x = 150;
  options.y = 80;
  options.width = 700;
  options.height = 460;
  // ImGui takes the window's id from the part after "###", so a title in another language is still
  // the same window.
  ui::floating_window(ui, l10n::tr("integrity-title") + "###integrity", &open, options,
                      [&] { report_view(app, ui, frame); });
  // Stored before the pending action runs, so a change that the action makes to window_open is not
  // overwritten.
  app.state.get_or_create<IntegrityState>().window_open = open;
  if (frame.pending) run_integrity_action(app, *frame.pending);
}

}  // namespace qv
