/*
 * Draws the sidebar of task cards with ImGui, anew each frame from the records TaskManager holds.
 * draw_tasks_sidebar takes the manager's lock once and keeps it while the header, the cards and
 * the performance widget are drawn, so records can be read, changed and erased in place. Drawing a
 * card only collects clicks in a CardResult, which the card's frame applies once the card is
 * complete. Whether the sidebar is open lives in TasksPanelState, shared by the toggle command,
 * the header's "×" and the side panel hooks. tasks_window_pass is a separate entry for the log
 * window's Escape key and the manager's callbacks.
 */
#include "fsviews/tasks_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "app_command.hpp"
#include "app_fs/panels/task_texts.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsutils/format.hpp"
#include "fsviews/performance_widget.hpp"
#include "l10n/messages.hpp"
#include "panel_widgets.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/font_set.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"
#include "uiutils/widgets/list_item.hpp"

namespace qv {

using l10n::tr;

namespace {

constexpr ui::Shortcut toggle_keys[] = {ui::Shortcut{0, 0, 1, 0, 1, ui::Key::T}};

// checked() reads the same flag that run() flips, so the check mark stays right when the panel is
// closed by its own "×" instead.
class ToggleTasksCommand final : public AppCommand {
 public:
  ToggleTasksCommand() : AppCommand("toggle_tasks", "tasks-toggle", "", std::nullopt, toggle_keys) {}
  std::string description() const override { return {}; }
  std::optional<bool> checked(const RenderContext& app) const override { return tasks_sidebar_is_open(app); }
  bool run(RenderContext& app, ui::UiContext& ui) override {
    tasks_sidebar_set_open(app, !tasks_sidebar_is_open(app));
    // The panel may already have had its turn in this frame, so another frame is needed to show
    // the change.
    ui.request_repaint();
    return true;
  }
};

// The weak text colour of the cards.
ui::Color card_weak(bool dark) { return dark ? ui::Color::rgb(165, 167, 176) : ui::Color::rgb(98, 105, 117); }

// The weak tone leaves the switch, so a value outside the enumerators also ends in the weak
// colour. There is no default case, which lets a compiler warn when a tone is added.
ui::Color tone_color(const ui::ThemeVisuals& v, TaskTextTone tone, ui::Color weak) {
  switch (tone) {
    case TaskTextTone::warning:
      return v.warning_text;
    case TaskTextTone::error:
      return v.error_text;
    case TaskTextTone::normal:
      return v.text();
    case TaskTextTone::weak:
      break;
  }
  return weak;
}

// Measures without the isolation marks, so they add nothing to the widths used for right alignment
// and for deciding what fits.
float text_width(std::string_view text) {
  const std::string clean = ui::drop_isolation_marks(text);
  return ImGui::CalcTextSize(clean.data(), clean.data() + clean.size()).x;
}

// Moves the cursor (on the current line) so that `width` ends at `right`,
// never to the left of where it is.
void align_right(float right, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // With the cursor at 100 and `right` at 300, a width of 60 starts at 240. A width of 250 would
  // start at 50, so it stays at 100 and runs past `right` instead of covering what is already
  // drawn.
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width), at.y));
}

// One of the card header's icon buttons: a framed 20 × 20 box with the
// glyph at 14 points in the weak colour, named by `label` for assistive
// technology (no hover text). True when clicked or activated while enabled.
bool card_button(ui::UiContext& ui, ui::Rect rect, const ui::Icon& icon, const std::string& label, bool enabled,
                 ui::Color weak, bool& focus_held) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const uint32_t id = ui::widget_id(label);
  ui::Response r;
  r.rect = rect;
  // A disabled button never reaches interact, so it takes neither clicks nor focus; its response
  // carries just the rectangle for the painting below.
  if (enabled) r = ui::interact(ui, rect, id, ui::SenseClick | ui::SenseFocus);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::WidgetVisuals& w = !enabled ? v.noninteractive : r.hovered ? v.hovered : v.inactive;
  const float alpha = enabled ? 1.0f : v.disabled_alpha;
  list->AddRectFilled(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), w.button_fill.multiplied(alpha).to_imu32(),
                      w.rounding);
  ui::paint_icon(ui, list, rect, icon, weak.multiplied(alpha), 14, 0);
  ui.a11y().describe(id, ui::Role::Button, label, rect, ui::WidgetState{r.hovered, r.has_focus, enabled, false});
  // The buttons of one card share this flag, so it is only ever raised here, never lowered.
  focus_held = focus_held || r.has_focus;
  return enabled && r.clicked;
}

// The header row: title on the left, the action buttons from the right.
CardResult draw_card_header(ui::UiContext& ui, const TaskRecord& task, ui::Color weak, float card_right) {
  CardResult result;
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const CardButtons shown = card_buttons(task);
  const float h = ImGui::GetFrameHeight();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(0.0f, card_right - at.x);
  const float cy = at.y + h * 0.5f;
  float right = card_right;
  // Hands out the next 20 point box and moves 4 points further left. With card_right at 300 the
  // first box spans 280 to 300 and the second 256 to 276. A button that is not shown makes no
  // call, so it leaves no gap.
  auto next = [&] {
    const ui::Rect r{right - 20, cy - 10, right, cy + 10};
    right -= 20 + 4;
    return r;
  };
  if (shown.pause) {
    const bool resume = task.paused;
    // The result says that the button was clicked, not which state is wanted; `resume` picks just
    // the icon and the label.
    result.pause_toggle = card_button(ui, next(), resume ? ui::icons::resume : ui::icons::pause,
                                      tr(resume ? "task-resume" : "task-pause"), true, weak, result.focus_held);
  }
  if (shown.cancel)
    result.cancel = card_button(ui, next(), ui::icons::close, tr("app-btn-cancel"), shown.cancel_enabled, weak,
                                result.focus_held);
  result.view_log = card_button(ui, next(), ui::icons::view_log, tr("tasks-view-log"), true, weak, result.focus_held);
  // The title in what is left, cut with "…".
  const float room = std::max(0.0f, right - at.x);
  const std::string title = ui::drop_isolation_marks(task_card_title(task));
  const ui::Elided cut = ui::elide_at_font_size(ui.fonts(), title, room);
  const float text_h = ImGui::GetTextLineHeight();
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, cy - text_h * 0.5f), v.active.foreground.color.to_imu32(),
                                      cut.text.data(), cut.text.data() + cut.text.size());
  // Assistive technology gets the whole title, not the cut one.
  ui.a11y().describe(ui::widget_id(title), ui::Role::Label, title, ui::Rect{at.x, at.y, at.x + room, at.y + h}, {});
  // The title goes straight to the draw list, which takes no layout space. This item claims the
  // row, so the next row starts below it.
  ImGui::Dummy(ImVec2(width, h));
  return result;
}

// A caption and a value on one row (value at the right end), or the value
// below the caption when both do not fit.
void caption_value_row(ui::UiContext& ui, const CaptionValue& row, ui::Color strong, ui::Color weak, float right) {
  // Taken before the caption is drawn, because drawing moves the cursor.
  const float available = right - ImGui::GetCursorScreenPos().x;
  const float c = text_width(row.caption), w = text_width(row.value);
  recorded_label(ui, row.caption, strong);
  if (!caption_value_fits(c, w, available)) {
    recorded_label(ui, row.value, weak);
    return;
  }
  if (row.value.empty()) return;
  ImGui::SameLine();
  align_right(right, w);
  recorded_label(ui, row.value, weak);
}

void status_row(ui::UiContext& ui, const TaskRecord& task, ui::Color weak, float right) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const TaskStatusRow row = task_status_row(task, ui.now());
  bool first = true;
  // The first piece must not call SameLine, or it would join the row above. Which piece comes
  // first depends on whether there is a spinner.
  auto same_line = [&] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (row.spinner) {
    same_line();
    ui::spinner(ui, 12);
  }
  same_line();
  recorded_label(ui, row.status, tone_color(v, row.status_tone, weak));
  if (row.percent) {
    same_line();
    recorded_label(ui, *row.percent, weak);
  }
  if (row.results) {
    same_line();
    recorded_label(ui, *row.results, weak);
  }
  if (row.issues) {
    same_line();
    recorded_label(ui, *row.issues, v.warning_text);
  }
  if (row.time) {
    same_line();
    // When the pieces before it leave too little room, the time follows them directly instead of
    // moving back over them.
    align_right(right, text_width(*row.time));
    recorded_label(ui, *row.time, weak);
  }
}

// Places everything by screen coordinates and must therefore leave the cursor at the header's
// lower left corner itself. It needs the caller's lock because "Clear finished" erases records.
void draw_tasks_header(RenderContext& app, ui::UiContext& ui, TaskManager::Lock& lock, TasksPanelState& state) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float row = 28;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(top, ImVec2(top.x + width, top.y + row + 8), v.faint_background.to_imu32());
  // From the right: "×", then "Clear finished"; the title only where it
  // fits left of them (a narrow panel in a long language leaves it out).
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string title = tr("tasks-title");
  const std::string clear = tr("tasks-clear");
  const float close_w = text_width("\u00d7") + style.FramePadding.x * 2;
  // A panel drawn narrower than its minimum (a window narrower than the
  // side panels need, even sharing a column) cuts the button's label with
  // "…" rather than its frame.
  const float clear_room = std::max(0.0f, width - 20 - close_w - style.ItemSpacing.x - style.FramePadding.x * 2);
  const ui::Elided clear_cut = ui::elide_at_font_size(ui.fonts(), clear, clear_room);
  const float clear_w = text_width(clear_cut.text) + style.FramePadding.x * 2;
  const float y = top.y + (row - ImGui::GetTextLineHeight()) * 0.5f;
  const float clear_x = top.x + width - 10 - close_w - style.ItemSpacing.x - clear_w;
  if (top.x + 10 + text_width(title) + style.ItemSpacing.x <= clear_x) {
    ImGui::SetCursorScreenPos(ImVec2(top.x + 10, y));
    recorded_label(ui, title, v.active.foreground.color);
  }
  ImGui::SetCursorScreenPos(ImVec2(top.x + width - 10 - close_w, y));
  const std::string close_hint = tr("tasks-close");
  if (recorded_small_button(ui, "\u00d7", close_hint)) state.visible = false;
  ui::hover_text_last_item(close_hint);
  ImGui::SetCursorScreenPos(ImVec2(clear_x, y));
  // ImGui forms the ID from "###" onwards, so the button keeps its identity while a changing panel
  // width cuts the label differently.
  const bool clear_clicked = clear_cut.cut ? recorded_small_button(ui, clear_cut.text + "###tasks-clear", clear)
                                            : recorded_small_button(ui, clear);
  if (clear_cut.cut) ui::hover_text_last_item(clear);
  // Happens before draw_tasks_sidebar computes the card order, so no index there can point at an
  // erased record.
  if (clear_clicked) std::erase_if(lock.tasks(), [](const TaskRecord& t) { return !t.running(); });
  const float bottom = top.y + row + 8;
  // Centred half a point above the bottom, the one point line fills the header's last row: with
  // bottom at 36 it covers 35 to 36.
  list->AddLine(ImVec2(top.x, bottom - 0.5f), ImVec2(top.x + width, bottom - 0.5f),
                v.noninteractive.border.color.to_imu32(), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  (void)app;
}

// Draws one card with its margins and, behind it, the progress fill. The fill needs the card's
// height, known only after drawing, so a background slot is opened before the content and filled
// afterwards.
void draw_task_card_frame(ui::UiContext& ui, TaskRecord& task, bool decimal, TasksPanelState& state) {
  const bool dark = ui.dark_mode();
  // A task that is not running has no fraction and so gets no fill, whatever progress it had
  // reached.
  const std::optional<float> fraction = task.running() ? task_progress_fraction(task) : std::nullopt;
  const ui::Color fill = dark ? ui::Color{8, 22, 37, 40} : ui::Color{4, 13, 24, 28};
  ui::BackgroundSlot slot;
  slot.begin();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Replaces the zero vertical spacing that the sidebar sets between cards with 2 points between
  // the rows of a card.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  ImGui::SetCursorScreenPos(ImVec2(top.x + 10, top.y + 8));
  ImGui::BeginGroup();
  // The item width carries the card's right edge to draw_task_card. In a panel 340 wide the
  // content runs from 10 to 330.
  ImGui::PushItemWidth(std::max(1.0f, width - 20));
  const CardResult result = draw_task_card(ui, task, decimal);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // Right after EndGroup the last item is the whole group, so this is the lower edge of the card's
  // content plus its margin.
  const float bottom = ImGui::GetItemRectMax().y + 8;
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(width, 0));
  // With a width of 340 and a fraction of 0.25 the fill is 85 wide.
  if (fraction) slot.fill(ui::Rect{top.x, top.y, top.x + width * *fraction, bottom}, fill.to_imu32());
  slot.end();
  // Applied only now, so the record does not change halfway through drawing its card.
  apply_card_result(task, result, state);
  ImGui::Separator();
}

}  // namespace

std::unique_ptr<ui::Command> toggle_tasks_command() { return std::make_unique<ToggleTasksCommand>(); }

// Only looks the state up, as the context is const: no state yet means closed.
bool tasks_sidebar_is_open(const RenderContext& app) {
  const TasksPanelState* state = app.state.get<TasksPanelState>();
  return state && state->visible;
}

void tasks_sidebar_set_open(RenderContext& app, bool open) { app.state.get_or_create<TasksPanelState>().visible = open; }

// Draws the card's rows and reports the clicks without acting on them. The caller must have pushed
// an item width, because the right edge is derived from it.
CardResult draw_task_card(ui::UiContext& ui, const TaskRecord& task, bool decimal) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const ui::Color weak = card_weak(ui.dark_mode());
  // The card's right edge: the item width its frame sets.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
  if (task.paused) recorded_label(ui, tr("task-paused"), weak);
  const CardResult result = draw_card_header(ui, task, weak, right);
  // The four coverage rows appear only for a task that has such a source.
  if (const ContentTaskCoverage* c = task.live_source.get()) {
    recorded_label(ui,
                   tr("content-coverage-scope",
                      {{"eligible", c->eligible}, {"candidates", c->candidates}, {"aliases", c->aliases}}),
                   weak);
    recorded_label(ui, tr("content-bytes", {{"bytes", format_size(task.bytes_done, SizeFormat::Auto, decimal)}}),
                   weak);
    recorded_label(ui, tr("content-coverage",
                          {{"observed", c->observed}, {"offline", c->offline}, {"unknown", c->unknown}}));
    recorded_label(ui,
                   tr("content-coverage-skipped", {{"excluded", c->excluded},
                                                   {"unsupported", c->unsupported},
                                                   {"rejected", c->rejected},
                                                   {"failed", c->failed}}),
                   weak);
  }
  if (auto row = task_progress_row(task, decimal, ui.now()))
    caption_value_row(ui, *row, v.active.foreground.color, weak, right);
  status_row(ui, task, weak, right);
  return result;
}

void draw_tasks_sidebar(RenderContext& app, ui::UiContext& ui) {
  TaskManager& manager = app.state.get_or_create<TaskManager>();
  TasksPanelState& state = app.state.get_or_create<TasksPanelState>();
  // No vertical spacing, so header, cards and separators touch.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  {
    TaskManager::Lock lock = manager.lock();
    draw_tasks_header(app, ui, lock, state);
    std::deque<TaskRecord>& tasks = lock.tasks();
    // Comes after the header, whose "Clear finished" may just have removed records.
    prune_task_pins(state, tasks);
    // The order holds positions in `tasks`, so no record may be added or removed before the loop
    // ends; the lock stays held for that.
    const std::vector<size_t> order = task_card_order(tasks, state);
    // Keeps 80 points at the bottom for the separator and the performance widget. The test below
    // matters because ImGui takes a child height of 0 as "all that is left", which would give the
    // cards that reserved space.
    const float height = std::max(0.0f, ImGui::GetContentRegionAvail().y - 80.0f);
    if (height > 0) {
      ImGui::BeginChild("##task_cards", ImVec2(0, height), false);
      for (size_t index : order) {
        TaskRecord& task = tasks[index];
        // The task's id, not its position, keeps the widget IDs of a card stable when the order
        // changes.
        ImGui::PushID(static_cast<int>(task.id));
        draw_task_card_frame(ui, task, app.size_base_1000, state);
        ImGui::PopID();
      }
      // ImGui wants EndChild whatever BeginChild returned, which is why the result is not tested.
      ImGui::EndChild();
    }
    ImGui::Separator();
    draw_performance_widget(app, ui);
  }
  ImGui::PopStyleVar();
}

// Creates no manager: until something else has made one, there are no callbacks to run.
void tasks_window_pass(RenderContext& app, ui::UiContext& ui) {
  // draw_task_log_window makes the same call. Once one of them has closed the log, the other finds
  // no task id and returns at once.
  close_task_log_on_escape(app, ui);
  if (TaskManager* manager = app.state.get<TaskManager>()) manager->for_each_callback();
}

}  // namespace qv
