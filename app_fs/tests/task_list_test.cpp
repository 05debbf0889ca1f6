// The task list as the panel orders it, the toolbar indicator, the
// progress fraction and what a card's buttons do.

#include "app_fs/panels/task_list.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app_fs/panels/task_texts.hpp"
#include "fssnap/content/task_control.hpp"
#include "l10n/ui_language.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

const WallTime kWall = WallTime{} + 1000000s;

// A list of records (they are move-only).
template <class... R>
std::deque<TaskRecord> list_of(R... records) {
  std::deque<TaskRecord> out;
  (out.push_back(std::move(records)), ...);
  return out;
}

TaskRecord running(TaskId id, std::string_view name = "task-scan") {
  TaskRecord t;
  t.id = id;
  t.name = name;
  return t;
}

void finish(TaskRecord& t, std::chrono::seconds at, TaskOutcome outcome = TaskOutcome::completed) {
  t.outcome = outcome;
  t.ended_at = kWall + at;
  t.duration = 1s;
}

std::vector<TaskId> order_ids(std::deque<TaskRecord>& tasks, TasksPanelState& state) {
  prune_task_pins(state, tasks);
  std::vector<TaskId> ids;
  for (size_t i : task_card_order(tasks, state)) ids.push_back(tasks[i].id);
  return ids;
}

TEST(TaskList, CardOrderAndPinning) {
  TasksPanelState state;
  std::deque<TaskRecord> tasks = list_of(running(1), running(2), running(3));
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{1, 2, 3}));
  // B finishes: it leaves the pins and goes after A and C.
  finish(tasks[1], 10s);
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{1, 3, 2}));
  EXPECT_FALSE(state.pinned_ids.contains(2));
  // C finishes later than B: newest first.
  finish(tasks[2], 20s);
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{1, 3, 2}));
  // Equal finish times keep creation order.
  finish(tasks[2], 10s);
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{1, 2, 3}));
  // A final status keeps a finished task at the top, in creation order.
  finish(tasks[0], 30s);
  tasks[1].final_status = "task-rescan-required";
  tasks.push_back(running(4));
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{2, 4, 1, 3}));
}

TEST(TaskList, HeldAndLoggedCardsStayPinnedAfterTheyFinish) {
  TasksPanelState state;
  std::deque<TaskRecord> tasks = list_of(running(1), running(2), running(3));
  order_ids(tasks, state);
  state.held_ids.insert(1);
  state.log_task_id = 2;
  for (auto& t : tasks) finish(t, 5s);
  tasks[2].ended_at = kWall + 9s;
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{1, 2, 3}));
  // A finished task is never added to the pins: once let go it stays down.
  state.held_ids.clear();
  state.log_task_id.reset();
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{3, 1, 2}));
  state.held_ids.insert(1);
  EXPECT_EQ(order_ids(tasks, state), (std::vector<TaskId>{3, 1, 2}));
  // Ids of removed tasks are pruned from both sets.
  tasks.clear();
  order_ids(tasks, state);
  EXPECT_TRUE(state.held_ids.empty());
  EXPECT_TRUE(state.pinned_ids.empty());
}

TEST(TaskList, ProgressFraction) {
  struct Case {
    const char* what;
    std::optional<uint32_t> percent;
    std::optional<uint64_t> total;
    uint64_t processed;
    std::optional<CopyProgress> copy;
    uint64_t bytes;
    std::optional<float> fraction;
  } cases[] = {
      {"percent", 40, 10, 9, {}, 0, 0.4f},
      {"percent above 100", 140, {}, 0, {}, 0, 1.0f},
      {"items", {}, 8, 2, {}, 0, 0.25f},
      {"items beyond the total", {}, 8, 9, {}, 0, 1.0f},
      {"zero total", {}, 0, 0, {}, 0, std::nullopt},
      {"nothing known", {}, {}, 5, {}, 0, std::nullopt},
      {"copy bytes", 90, {}, 0, CopyProgress{4, 200, {}, 1}, 50, 0.25f},
      {"copy files", {}, {}, 0, CopyProgress{4, 0, {}, 1}, 50, 0.25f},
      {"copy without totals", 90, 10, 5, CopyProgress{}, 50, std::nullopt},
  };
  for (const Case& c : cases) {
    TaskRecord t = running(1);
    t.percent = c.percent;
    t.total = c.total;
    t.item_count = c.processed;
    t.copy_progress = c.copy;
    t.bytes_done = c.bytes;
    EXPECT_EQ(task_progress_fraction(t), c.fraction) << c.what;
  }
}

TEST(TaskList, Indicator) {
  l10n::set_ui_language("en-US");
  auto at = [](TaskRecord t, uint32_t percent) {
    t.percent = percent;
    return t;
  };
  std::deque<TaskRecord> none;
  TaskIndicator i = task_indicator(none);
  EXPECT_EQ(i.text, "Tasks");
  EXPECT_EQ(i.running, 0u);
  EXPECT_FALSE(i.mean);
  EXPECT_FALSE(i.attention);

  i = task_indicator(list_of(running(1)));
  EXPECT_EQ(i.text, "Scan (1)");
  EXPECT_FALSE(i.mean);

  i = task_indicator(list_of(at(running(1), 25), at(running(2, "task-load"), 75)));
  EXPECT_EQ(i.text, "Tasks (2) \u00b7 50%");
  EXPECT_EQ(i.mean, 0.5);

  i = task_indicator(list_of(at(running(1), 25), running(2)));
  EXPECT_EQ(i.text, "Tasks (2)");
  EXPECT_FALSE(i.mean);

  i = task_indicator(list_of(at(running(1, "task-load"), 100)));
  EXPECT_EQ(i.text, "Load snapshot (1) \u00b7 100%");
  EXPECT_EQ(i.mean, 1.0);

  // A finished task with unread issues shows the dot while nothing runs.
  TaskRecord done = running(1);
  finish(done, 1s, TaskOutcome::issues);
  done.has_issues = true;
  i = task_indicator(list_of(std::move(done)));
  EXPECT_EQ(i.text, "Tasks");
  EXPECT_TRUE(i.attention);
}

TEST(TaskList, CardButtonsAndActions) {
  TasksPanelState state;
  int cancels = 0;
  TaskRecord t = running(7, "task-content-hash");
  t.control = std::make_shared<TaskControl>();
  EXPECT_TRUE(card_buttons(t).pause);
  // A pause control alone makes no task cancellable: no cancel is offered,
  // and a cancel report does nothing.
  EXPECT_FALSE(card_buttons(t).cancel);
  apply_card_result(t, CardResult{false, false, true, false}, state);
  EXPECT_FALSE(t.cancel_requested);
  EXPECT_FALSE(t.control->is_cancelled());
  t.cancel_handle = [&] { ++cancels; };
  EXPECT_TRUE(card_buttons(t).cancel_enabled);

  // Pause and resume through the control.
  apply_card_result(t, CardResult{false, false, false, true}, state);
  EXPECT_TRUE(t.paused);
  EXPECT_TRUE(t.control->is_paused());
  apply_card_result(t, CardResult{true, false, false, true}, state);
  EXPECT_FALSE(t.paused);
  EXPECT_TRUE(state.held_ids.contains(7));

  // Cancel: the handle is called; afterwards pause does nothing and the
  // cancel button is shown disabled, the pause button hidden.
  apply_card_result(t, CardResult{false, true, true, false}, state);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(t.cancel_requested);
  EXPECT_EQ(state.log_task_id, 7u);
  EXPECT_FALSE(state.held_ids.contains(7));
  apply_card_result(t, CardResult{false, false, false, true}, state);
  EXPECT_FALSE(t.paused);
  EXPECT_FALSE(card_buttons(t).pause);
  EXPECT_TRUE(card_buttons(t).cancel);
  EXPECT_FALSE(card_buttons(t).cancel_enabled);

  // A finished task shows no pause or cancel, and its buttons do nothing.
  TaskRecord f = running(8);
  f.cancel_handle = [&] { ++cancels; };
  finish(f, 1s);
  EXPECT_FALSE(card_buttons(f).cancel);
  apply_card_result(f, CardResult{false, false, true, true}, state);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(f.cancel_requested);
  // A running task without a handle offers no cancel.
  EXPECT_FALSE(card_buttons(running(9)).cancel);
  EXPECT_EQ((CardResult{true, false, true, false}.bits()), 0x00010001u);
}

}  // namespace
}  // namespace qv
