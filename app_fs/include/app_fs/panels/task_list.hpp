#pragma once
// What the tasks panel decides about the task list as a whole, without
// drawing: its own state (shown, the log window's task, the pinned and
// held cards), which cards stay at the top and in what order the cards
// come, what the toolbar's task indicator says, and what a card's buttons
// do to its task. Pure over the list the caller holds locked.
//
// Interface thread (TasksPanelState is a StateMap resource).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app_fs/tasks/task_record.hpp"

namespace qv {

struct TasksPanelState {
  std::optional<TaskId> log_task_id;       // the task the log window shows; none: closed
  std::unordered_set<TaskId> pinned_ids;   // listed at the top
  std::unordered_set<TaskId> held_ids;     // a card button of theirs had the keyboard focus
  bool visible = false;                    // the side panel is shown
};

// Drops ids of tasks that are gone, pins running tasks and tasks with a
// final status, and unpins other finished tasks unless they are held or
// shown in the log window (those keep what they had).
void prune_task_pins(TasksPanelState& state, const std::deque<TaskRecord>& tasks);

// The cards' order as list positions: pinned tasks first in creation
// order, then the others, newest end first (equal ends in creation order).
std::vector<size_t> task_card_order(const std::deque<TaskRecord>& tasks, const TasksPanelState& state);

// The toolbar's task indicator.
struct TaskIndicator {
  std::string text;           // "Tasks", "Scan (1)", "Tasks (2) · 50%"
  size_t running = 0;         // spinner and a repaint after 150 ms while not 0
  std::optional<double> mean; // the mean progress of the running tasks, when every one is known
  bool attention = false;     // some task has unread issues: the dot
};
TaskIndicator task_indicator(const std::deque<TaskRecord>& tasks);

// What the buttons of a card reported this frame.
struct CardResult {
  bool focus_held = false;
  bool view_log = false;
  bool cancel = false;
  bool pause_toggle = false;
  // The four flags as one value: focus_held in the lowest byte, then
  // view_log, cancel, pause_toggle.
  uint32_t bits() const {
    return uint32_t(focus_held) | uint32_t(view_log) << 8 | uint32_t(cancel) << 16 | uint32_t(pause_toggle) << 24;
  }
};

// The buttons a card's header shows.
struct CardButtons {
  bool pause = false;   // pause or resume (by `paused`)
  bool cancel = false;
  bool cancel_enabled = false;
};
CardButtons card_buttons(const TaskRecord& task);

// Carries out a card's report on its task and the panel's state: the log
// window opens on it, a pause toggles (running, no cancel or stop asked,
// with a pause control), a cancel is asked for (running, with a handle),
// and the held set follows the focus.
void apply_card_result(TaskRecord& task, const CardResult& result, TasksPanelState& state);

}  // namespace qv
