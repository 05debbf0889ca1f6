/*
 * Lays out the memory window: the measured memory of the process, then estimated rows with their
 * total and a footnote. memory_window_contents polls figures kept in PerformanceState and builds
 * the breakdown within a time limit, asking for another frame while either is unfinished. Rows
 * pair a text on the left with a size on the right, and both go through label, which also reports
 * them for accessibility.
 */
#include "quorvan2/memory_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/panels/memory_breakdown.hpp"
#include "app_fs/panels/memory_size_text.hpp"
#include "app_fs/panels/performance_state.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/list_item.hpp"

namespace qv {

using l10n::tr;

namespace {

void label(ui::UiContext& ui, std::string_view text, std::optional<ui::Color> color = std::nullopt) {
  const std::string shown = ui::drop_isolation_marks(text);
  // The push and the pop hang on the same condition, as ImGui's style stack must stay balanced.
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, color->to_imu32());
  // Takes the text as a plain range, so a percent sign in it is not read as a format.
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  if (color) ImGui::PopStyleColor();
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(shown), ui::Role::Label, shown, ui::Rect{a.x, a.y, b.x, b.y}, {});
}

void row(ui::UiContext& ui, std::string_view text, uint64_t bytes, std::optional<ui::Color> color) {
  // The right edge is taken before the label moves the cursor.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  label(ui, text, color);
  const std::string size = format_memory_size(bytes);
  ImGui::SameLine();
  // Right-aligned unless the text is in the way: with the edge at 300, a size 50 wide goes to 250,
  // but if the cursor after the text is already at 278 it stays there rather than overlap.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - ImGui::CalcTextSize(size.c_str()).x));
  label(ui, size);
}

}  // namespace

void memory_breakdown_row(ui::UiContext& ui, std::string_view text, uint64_t bytes) {
  row(ui, text, bytes, std::nullopt);
}

void memory_total_row(ui::UiContext& ui, uint64_t total) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  row(ui, tr("memory-total-estimated"), total, v.active.foreground.color);
}

void memory_window_contents(RenderContext& app, ui::UiContext& ui) {
  PerformanceState& figures = app.state.get_or_create<PerformanceState>();
  figures.poll_system_figures(ui.clock_now());
  // The figures arrive from a refresh thread: look again when it may be done.
  if (figures.refreshing()) ui.request_repaint_after(std::chrono::milliseconds(500));
  MemoryWindowState& state = app.state.get_or_create<MemoryWindowState>();
  // The duplicates view's kept result: shared lists, read without copying.
  const DuplicateGroups duplicates = duplicate_search_state(app).groups();
  // The breakdown gets a deadline 100 ms from now, so that a large one need not hold up the frame;
  // retry asks for a new try about 16 ms later.
  const MemoryBreakdown breakdown =
      memory_breakdown(app, state, std::chrono::steady_clock::now() + std::chrono::milliseconds(100), &duplicates);
  if (breakdown.retry) ui.request_repaint_after(std::chrono::milliseconds(16));
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  label(ui, tr("memory-heading"), v.active.foreground.color);
  if (figures.working_set)
    label(ui, tr("memory-rss-line", {{"size", format_memory_size(*figures.working_set)}}));
  else
    label(ui, tr("memory-rss-unavailable"));
  ImGui::Dummy(ImVec2(0, 8));
  label(ui, tr("memory-breakdown-heading"), v.active.foreground.color);
  // With no rows, the separator and the total are left out too.
  if (!breakdown.rows.empty()) {
    for (const auto& [text, bytes] : breakdown.rows) memory_breakdown_row(ui, text, bytes);
    ImGui::Separator();
    memory_total_row(ui, breakdown.total);
  }
  ImGui::Dummy(ImVec2(0, 4));
  ui::add_text_item(ui, tr("memory-footnote"));
}

}  // namespace qv
