// The toolbar's task indicator: a button that says how many tasks run and
// how far they got, marks unread issues with a dot and shows or hides the
// tasks panel.

#include <imgui.h>

#include <algorithm>

#include "app_fs/tasks/task_manager.hpp"
#include "fsviews/tasks_panel.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {

namespace {

// The button's width for its text: the icon slot, the gap and the text
// inside the frame padding, at least 150 points.
float indicator_width(const std::string& text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The 16 is the icon slot drawn in draw_task_indicator and must change with it. With padding and
  // spacing of 4, a text of 100 needs 128 and gets the minimum of 150, while one of 140 gets 168.
  const float content = 16 + style.ItemInnerSpacing.x + ImGui::CalcTextSize(text.c_str()).x;
  return std::max(150.0f, content + style.FramePadding.x * 2);
}

}  // namespace

// Builds the text just as draw_task_indicator does, isolation marks removed, so the size reported
// here agrees with the one drawn.
ui::ItemSize task_indicator_size(RenderContext& app, ui::UiContext&) {
  TaskManager& manager = app.state.get_or_create<TaskManager>();
  TaskManager::Lock lock = manager.lock();
  const std::string text = ui::drop_isolation_marks(task_indicator(lock.tasks()).text);
  return {indicator_width(text), ImGui::GetFrameHeight()};
}

void draw_task_indicator(RenderContext& app, ui::UiContext& ui) {
  TaskManager& manager = app.state.get_or_create<TaskManager>();
  TasksPanelState& state = app.state.get_or_create<TasksPanelState>();
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // Needed to read the task list, and held until the function returns, so the drawing below should
  // stay short.
  TaskManager::Lock lock = manager.lock();
  const TaskIndicator indicator = task_indicator(lock.tasks());
  const std::string text = ui::drop_isolation_marks(indicator.text);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = ImGui::GetFrameHeight();
  const float width = indicator_width(text);
  const uint32_t id = ui::widget_id("##task_indicator");
  // Taken before the click is handled: the fill, the accessibility state and the toggle all work
  // from this value, and a click shows from the next frame.
  const bool visible = state.visible;
  const ui::Response r = ui::allocate(ui, width, height, id, ui::SenseClick | ui::SenseFocus);
  const ui::Rect b = r.rect;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float rounding = v.inactive.rounding;
  // An open panel outranks hovering, so the button keeps its selected look under the pointer.
  const ui::Color fill = visible ? v.selection_fill : r.hovered ? v.hovered.button_fill : v.inactive.button_fill;
  list->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x1, b.y1), ui::faded(fill), rounding);
  // Without a mean no bar is drawn, which differs from a bar at 0.
  if (indicator.mean) {
    // Clamped so the bar cannot leave the button: 0.25 on a width of 160 fills 40 points, and 1.2
    // counts as full.
    const float mean = static_cast<float>(std::clamp(*indicator.mean, 0.0, 1.0));
    const ui::Color progress = ui.dark_mode() ? ui::Color{8, 22, 37, 40} : ui::Color{4, 13, 24, 28};
    // A partial bar ends inside the button, where its right edge must be straight; only a full one
    // meets the rounded corners there.
    const ImDrawFlags corners = mean >= 1.0f ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersLeft;
    list->AddRectFilled(ImVec2(b.x0, b.y0), ImVec2(b.x0 + b.width() * mean, b.y1), ui::faded(progress), rounding,
                        corners);
  }
  // The icon slot: a spinner while tasks run, else the tasks glyph.
  const float cy = (b.y0 + b.y1) * 0.5f;
  const ui::Rect slot{b.x0 + style.FramePadding.x, cy - 8, b.x0 + style.FramePadding.x + 16, cy + 8};
  if (indicator.running > 0) {
    ui::paint_spinner(ui, list, slot);
  } else {
    ui::paint_icon(ui, list, slot, ui::icons::tasks, v.text(), 16, 0);
  }
  // The text starts after padding, slot and spacing, the same sum that indicator_width allows for.
  list->AddText(ImVec2(slot.x1 + style.ItemInnerSpacing.x, cy - ImGui::GetTextLineHeight() * 0.5f), ui::faded(v.text()),
                text.c_str());
  if (indicator.attention)
    list->AddCircleFilled(ImVec2(b.x1 - 8, b.y0 + 8), 3.0f, ui::faded(v.warning_text));
  ui.a11y().describe(id, ui::Role::Button, text, b, ui::WidgetState{r.hovered, r.has_focus, true, visible});
  if (r.clicked) state.visible = !visible;
  // The spinner and the bar have to move without any input, so frames are requested about every
  // 150 ms, but only while tasks run. An idle indicator asks for none.
  if (indicator.running > 0) ui.request_repaint_after(std::chrono::milliseconds(150));
}

}  // namespace qv
