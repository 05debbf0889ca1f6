#pragma once
// The tasks panel: the side panel "tasks_sidebar" listing every task of
// the TaskManager as a card (running and otherwise notable ones on top,
// the rest newest first) above the performance widget; the "task_log"
// window with one task's summary and log lines; the toolbar's task
// indicator; the window pass that runs the tasks' refresh callbacks; and
// the command toggle_tasks. Texts, order and actions are app_fs's
// (panels/task_texts.hpp, panels/task_list.hpp); this draws them.
//
// Interface thread only. Each drawing holds the TaskManager's list lock
// for its whole duration and calls nothing that takes it again.

#include <memory>

#include "app/builder.hpp"
#include "app_fs/panels/task_list.hpp"
#include "app_fs/tasks/task_record.hpp"

namespace qv {

// The command toggle_tasks (Shift+Command+T): shows or hides the panel.
std::unique_ptr<ui::Command> toggle_tasks_command();

// The panel's open state (false while its state does not exist yet).
bool tasks_sidebar_is_open(const RenderContext& app);
void tasks_sidebar_set_open(RenderContext& app, bool open);

// The panel body: header with "Clear finished" and "×", the cards, a
// separator and the performance widget.
void draw_tasks_sidebar(RenderContext& app, ui::UiContext& ui);

// One card's contents (paused note, header row, coverage lines, progress
// row, status row); what its buttons reported.
CardResult draw_task_card(ui::UiContext& ui, const TaskRecord& task, bool decimal_sizes);

// The "task_log" window of TasksPanelState::log_task_id.
void draw_task_log_window(RenderContext& app, ui::UiContext& ui);
// Escape while the log window is frontmost closes it (the press is consumed).
void close_task_log_on_escape(RenderContext& app, ui::UiContext& ui);

// The toolbar's task indicator button, and its size this frame (the
// measure of its item in the toolbar's row).
void draw_task_indicator(RenderContext& app, ui::UiContext& ui);
ui::ItemSize task_indicator_size(RenderContext& app, ui::UiContext& ui);

// Every frame: Escape for the log window, then the tasks' refresh
// callbacks (when a TaskManager exists; none is created here).
void tasks_window_pass(RenderContext& app, ui::UiContext& ui);

}  // namespace qv
