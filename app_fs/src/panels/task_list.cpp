/*
 * Holds the rules of a task panel: which cards are pinned, their order, the indicator text, the
 * buttons of a card and the effect of using them. apply_card_result records the open log and the
 * held cards, prune_task_pins uses them to decide which pins stay, and task_card_order sorts by
 * those pins.
 */
#include "app_fs/panels/task_list.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "app_fs/panels/task_texts.hpp"
#include "fssnap/content/task_control.hpp"
#include "l10n/messages.hpp"

namespace qv {

void prune_task_pins(TasksPanelState& state, const std::deque<TaskRecord>& tasks) {
  std::unordered_set<TaskId> present;
  present.reserve(tasks.size());
  for (const TaskRecord& t : tasks) present.insert(t.id);
  // Ids of tasks that have left the list go first, so neither set keeps growing with them.
  std::erase_if(state.held_ids, [&](TaskId id) { return !present.contains(id); });
  std::erase_if(state.pinned_ids, [&](TaskId id) { return !present.contains(id); });
  for (const TaskRecord& t : tasks) {
    if (t.running() || t.final_status) {
      // A running task, or one with a final status, is always pinned. Any other keeps a pin it
      // already has while its log is open or its card is held, so the card does not move away
      // during use.
      state.pinned_ids.insert(t.id);
    } else if (state.log_task_id != t.id && !state.held_ids.contains(t.id)) {
      state.pinned_ids.erase(t.id);
    }
  }
}

std::vector<size_t> task_card_order(const std::deque<TaskRecord>& tasks, const TasksPanelState& state) {
  struct Item {
    size_t index;
    bool pinned;
    std::optional<WallTime> ended_at;  // none while pinned: pinned cards never compare by time
  };
  std::vector<Item> items;
  items.reserve(tasks.size());
  for (size_t i = 0; i < tasks.size(); ++i) {
    const bool pinned = state.pinned_ids.contains(tasks[i].id);
    items.push_back({i, pinned, pinned ? std::nullopt : tasks[i].ended_at});
  }
  // Pinned cards come first, then those without an end time, then the latest ended. The index
  // settles ties, which makes the order definite although std::sort is not stable.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.ended_at.has_value() != b.ended_at.has_value()) return !a.ended_at.has_value();
    // Both sides have a value or neither has at this point, so testing one is enough.
    if (a.ended_at && *a.ended_at != *b.ended_at) return *a.ended_at > *b.ended_at;
    return a.index < b.index;
  });
  std::vector<size_t> order;
  order.reserve(items.size());
  for (const Item& item : items) order.push_back(item.index);
  return order;
}

TaskIndicator task_indicator(const std::deque<TaskRecord>& tasks) {
  TaskIndicator out;
  const TaskRecord* only = nullptr;
  double sum = 0;
  bool all_known = true;
  for (const TaskRecord& t : tasks) {
    out.attention = out.attention || t.has_issues;
    if (!t.running()) continue;
    ++out.running;
    // Holds the last running task seen; it is read only when exactly one runs.
    only = &t;
    if (auto f = task_progress_fraction(t))
      sum += *f;
    else
      all_known = false;
  }
  if (out.running == 0)
    out.text = l10n::tr("tasks-title");
  else if (out.running == 1)
    out.text = l10n::tr(only->name) + " (1)";
  else
    out.text = fmt::format("{} ({})", l10n::tr("tasks-title"), out.running);
  // One running task of unknown progress suppresses the mean. Fractions of 0.2 and 0.6 give 40%.
  if (out.running > 0 && all_known) {
    out.mean = sum / static_cast<double>(out.running);
    out.text += fmt::format(" \u00b7 {:.0f}%", *out.mean * 100.0);
  }
  return out;
}

CardButtons card_buttons(const TaskRecord& t) {
  CardButtons b;
  const bool asked = t.cancel_requested || t.cancelling;
  b.pause = t.running() && !asked && t.control != nullptr;
  // Only a task whose job took a cancel action can be cancelled; a pause
  // control alone does not make it one.
  b.cancel = t.running() && static_cast<bool>(t.cancel_handle);
  b.cancel_enabled = b.cancel && !asked;
  return b;
}

void apply_card_result(TaskRecord& t, const CardResult& result, TasksPanelState& state) {
  if (result.view_log) state.log_task_id = t.id;
  // The conditions match those of card_buttons for the pause button, tested again against the
  // record as it is now.
  if (result.pause_toggle && t.running() && !t.cancel_requested && !t.cancelling && t.control) {
    const bool paused = !t.paused;
    t.control->set_paused(paused);
    t.paused = paused;
  }
  if (result.cancel && t.running() && t.cancel_handle) {
    t.cancel_handle();
    // Makes card_buttons withdraw pause and disable cancel while the job winds down.
    t.cancel_requested = true;
  }
  if (result.focus_held)
    state.held_ids.insert(t.id);
  else
    state.held_ids.erase(t.id);
}

}  // namespace qv
