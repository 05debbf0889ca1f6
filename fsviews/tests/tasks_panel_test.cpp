// Headless frames of the tasks panel: the header's close and "Clear
// finished" (a log window on a removed task closes), the card buttons, a
// card whose button holds the focus staying pinned, no menu on a card, the progress fill
// behind a card, the log window (Escape only when frontmost, Copy, viewing
// clears the issue mark, a path link revealing in the tree), the toolbar
// indicator and the toggle command.

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsviews/tasks_panel.hpp"
#include "fsviews/tasks_panel_module.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/fake_clock.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

struct Panel {
  ui::testing::HeadlessUi h;
  testing::FakeClock clock;
  RenderContext app;
  TaskManager tasks{clock.task_clock()};  // shares its list with the StateMap's copy
  bool draw_log = true;
  bool popup_open = false;  // after the last frame: any popup
  float width = 340;

  Panel() {
    app.state.insert(tasks);
    l10n::set_ui_language("en-US");
    tasks_sidebar_set_open(app, true);
  }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      tasks_window_pass(app, ui);
      ImGui::SetNextWindowPos(ImVec2(600, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 700));
      ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      if (tasks_sidebar_is_open(app)) draw_tasks_sidebar(app, ui);
      draw_task_indicator(app, ui);
      ImGui::End();
      if (draw_log) draw_task_log_window(app, ui);
      popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  const ui::WidgetRecord* widget(std::string_view label) { return h.ui().a11y().find(label); }
  std::vector<ui::WidgetRecord> all(std::string_view label) {
    std::vector<ui::WidgetRecord> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.label == label) out.push_back(r);
    return out;
  }
  void click(const ui::WidgetRecord* w) {
    ASSERT_NE(w, nullptr);
    h.click((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    frames(3);
  }
  void click(std::string_view label) { click(widget(label)); }
  TaskId start(std::string_view name, std::string label) { return tasks.start_task(name, std::move(label)).id(); }
  TaskRecord record(TaskId id) {
    auto lock = tasks.lock();
    TaskRecord* t = lock.find(id);
    TaskRecord copy;
    if (t) {
      copy.id = t->id;
      copy.outcome = t->outcome;
      copy.has_issues = t->has_issues;
      copy.paused = t->paused;
      copy.cancel_requested = t->cancel_requested;
    }
    return copy;
  }
  // Card titles top to bottom.
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& r : h.ui().a11y().records())
      if (r.role == ui::Role::Label && r.label.starts_with("Scan ")) out.push_back(r.label);
    return out;
  }
};

TEST(TasksPanel, ToggleCommandAndCloseButton) {
  RenderContext app;
  auto command = toggle_tasks_command();
  EXPECT_EQ(ui::format_shortcuts(command->default_shortcuts()), "Ctrl+Shift+T");
  EXPECT_EQ(command->checked(app), false);  // no state yet: closed
  ui::testing::HeadlessUi h;
  command->run(app, h.ui());
  EXPECT_EQ(command->checked(app), true);
  command->run(app, h.ui());
  EXPECT_EQ(command->checked(app), false);
  // The window pass creates no TaskManager.
  h.frame([&](ui::UiContext& ui) { tasks_window_pass(app, ui); });
  EXPECT_EQ(app.state.get<TaskManager>(), nullptr);

  Panel p;
  p.frames();
  p.click(p.widget("Close"));
  EXPECT_FALSE(tasks_sidebar_is_open(p.app));
}

// The header's title never runs under its buttons: in a panel at its
// minimum width the long German "Clear finished" leaves no room for it.
TEST(TasksPanel, TheHeaderTitleOnlyWhereItFitsBesideTheButtons) {
  struct Case {
    const char* language;
    float width;
    const char* title;
    const char* clear;
    bool title_shown;
  };
  for (const Case& c : {Case{"en-US", 340, "Tasks", "Clear finished", true},
                        Case{"en-US", 248, "Tasks", "Clear finished", true},
                        Case{"de-DE", 340, "Aufgaben", "Abgeschlossene entfernen", true},
                        Case{"de-DE", 248, "Aufgaben", "Abgeschlossene entfernen", false},
                        // Below the panel's minimum the button's label is cut, not its frame.
                        Case{"de-DE", 150, "Aufgaben", "Abgeschlossene entfernen", false}}) {
    Panel p;
    l10n::set_ui_language(c.language);
    p.width = c.width;
    p.frames();
    const ui::WidgetRecord* clear = p.widget(c.clear);
    ASSERT_NE(clear, nullptr) << c.language << " " << c.width;
    EXPECT_LE(clear->rect.x1, 600 + c.width) << c.language << " " << c.width;
    EXPECT_GE(clear->rect.x0, 600) << c.language << " " << c.width;
    std::vector<ui::WidgetRecord> titles = p.all(c.title);  // the toolbar's indicator has the same text
    std::erase_if(titles, [](const ui::WidgetRecord& r) { return r.role != ui::Role::Label; });
    EXPECT_EQ(titles.size(), c.title_shown ? 1u : 0u) << c.language << " " << c.width;
    for (const ui::WidgetRecord& title : titles) EXPECT_LE(title.rect.x1, clear->rect.x0) << c.language << " " << c.width;
  }
  l10n::set_ui_language("en-US");
}

TEST(TasksPanel, ClearFinishedKeepsTheRunningAndClosesALogOfARemovedTask) {
  Panel p;
  const TaskId a = p.start("task-scan", "/a");
  const TaskId b = p.start("task-scan", "/b");
  const TaskId c = p.start("task-scan", "/c");
  const TaskId d = p.start("task-scan", "/d");
  p.tasks.finish_task(b, TaskOutcome::completed);
  p.tasks.finish_task(d, TaskOutcome::failed);
  p.app.state.get_or_create<TasksPanelState>().log_task_id = b;
  p.frames();
  EXPECT_EQ(p.titles().size(), 4u + 1u);  // the log window's title label too
  p.click("Clear finished");
  p.frames(2);
  EXPECT_EQ(p.titles(), (std::vector<std::string>{"Scan a", "Scan c"}));
  EXPECT_FALSE(p.app.state.get<TasksPanelState>()->log_task_id);
  EXPECT_EQ(p.record(a).outcome, TaskOutcome::running);
  EXPECT_EQ(p.record(c).outcome, TaskOutcome::running);
}

TEST(TasksPanel, CardButtons) {
  Panel p;
  // As the content work starts its card: a cancel action and the control.
  auto control = std::make_shared<TaskControl>();
  const TaskId hashing = p.tasks.start_task("task-content-hash", "/data", [control] { control->cancel(); }).id();
  p.tasks.set_task_handle(hashing, control);
  const TaskId plain = p.start("task-load", "/x.fssz");
  p.frames();
  EXPECT_NE(p.widget("Pause"), nullptr);
  EXPECT_EQ(p.all("Cancel").size(), 1u) << "the load cannot be cancelled";
  EXPECT_EQ(p.all("View log").size(), 2u);
  p.click("Pause");
  EXPECT_TRUE(p.record(hashing).paused);
  EXPECT_TRUE(control->is_paused());
  ASSERT_NE(p.widget("Resume"), nullptr);
  p.click("Cancel");
  EXPECT_TRUE(p.record(hashing).cancel_requested);
  EXPECT_TRUE(control->is_cancelled());
  p.frames();
  // Cancel asked: pause hidden, cancel shown disabled.
  EXPECT_EQ(p.widget("Resume"), nullptr);
  ASSERT_NE(p.widget("Cancel"), nullptr);
  EXPECT_FALSE(p.widget("Cancel")->state.enabled);
  // A finished task shows only the view-log button.
  p.tasks.finish_task(hashing, TaskOutcome::cancelled);
  p.tasks.finish_task(plain, TaskOutcome::completed);
  p.frames();
  EXPECT_EQ(p.widget("Cancel"), nullptr);
  EXPECT_EQ(p.all("View log").size(), 2u);
}

// Cards have no menu: a right click anywhere on one opens nothing and asks
// nothing of its task; a card's buttons act on that card's task alone.
TEST(TasksPanel, ARightClickOpensNoMenuAndACardsButtonsActOnItsOwnTask) {
  Panel p;
  std::vector<TaskId> ids;
  std::vector<std::shared_ptr<TaskControl>> controls;
  for (const char* path : {"/one", "/two"}) {
    auto control = std::make_shared<TaskControl>();
    ids.push_back(p.tasks.start_task("task-content-hash", path, [control] { control->cancel(); }).id());
    p.tasks.set_task_handle(ids.back(), control);
    controls.push_back(control);
  }
  p.frames();
  for (std::string_view text : {"Content hashing one", "Running", "Content hashing two"}) {
    const ui::WidgetRecord* w = p.widget(text);
    ASSERT_NE(w, nullptr) << text;
    p.h.click((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2, 1);
    p.frames();
    EXPECT_FALSE(p.popup_open) << text;
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_FALSE(p.record(ids[i]).paused) << i;
    EXPECT_FALSE(p.record(ids[i]).cancel_requested) << i;
  }
  // The second card's buttons: the ones on the line of its title.
  auto on_second = [&](std::string_view label) -> const ui::WidgetRecord* {
    const ui::WidgetRecord* title = p.widget("Content hashing two");
    if (!title) return nullptr;
    const float second = title->rect.y0;
    for (const ui::WidgetRecord& r : p.h.ui().a11y().records())
      if (r.role == ui::Role::Button && r.label == label && std::abs(r.rect.y0 - second) < 4) return &r;
    return nullptr;
  };
  p.click(on_second("Pause"));
  p.click(on_second("Cancel"));
  EXPECT_FALSE(p.record(ids[0]).paused);
  EXPECT_FALSE(p.record(ids[0]).cancel_requested);
  EXPECT_FALSE(controls[0]->is_cancelled());
  EXPECT_TRUE(p.record(ids[1]).paused);
  EXPECT_TRUE(p.record(ids[1]).cancel_requested);
  EXPECT_TRUE(controls[1]->is_cancelled());
}

TEST(TasksPanel, AFocusedFinishedCardStaysPinned) {
  Panel p;
  const TaskId first = p.start("task-scan", "/first");
  const TaskId second = p.start("task-scan", "/second");
  p.tasks.finish_task(first, TaskOutcome::completed);
  p.clock.advance(1s);
  p.frames();
  EXPECT_EQ(p.titles(), (std::vector<std::string>{"Scan second", "Scan first"}));
  // A click on the running card's view-log button gives it the focus; the
  // log window is not drawn here, so the card stays held by its focus.
  p.draw_log = false;
  p.click(&p.all("View log").front());
  p.frames();
  ASSERT_TRUE(p.app.state.get<TasksPanelState>()->held_ids.contains(second));
  p.app.state.get<TasksPanelState>()->log_task_id.reset();
  p.tasks.finish_task(second, TaskOutcome::completed);
  p.frames();
  // Finished later, it would go first anyway; a newer finished task shows
  // that it stays where the pins put it.
  const TaskId third = p.start("task-scan", "/third");
  p.clock.advance(1s);
  p.tasks.finish_task(third, TaskOutcome::completed);
  p.frames();
  EXPECT_EQ(p.titles(), (std::vector<std::string>{"Scan second", "Scan third", "Scan first"}));
}

TEST(TasksPanel, TheProgressFillLiesBehindTheCard) {
  Panel p;
  const TaskId t = p.start("task-load", "/x.fssz");
  p.tasks.update_running(t, [](TaskRecord& r) { r.percent = 50; });
  p.frames();
  const ui::WidgetRecord* title = p.widget("Load x.fssz");
  ASSERT_NE(title, nullptr);
  const float y = title->rect.y0 + 2;
  // The fill covers the left half of the card (600 … 940 minus the scroll
  // area's edges), not the right half.
  const auto left = p.h.filled_at(610, y);
  const auto right = p.h.filled_at(800, y);
  ASSERT_TRUE(left);
  EXPECT_NE(left, right);
  p.tasks.update_running(t, [](TaskRecord& r) { r.percent = 100; });
  p.frames();
  EXPECT_EQ(p.h.filled_at(800, y), left);
}

TEST(TaskLog, EscapeOnlyWhenFrontmostCopyAndIssues) {
  Panel p;
  const TaskId t = p.start("task-copy", "/a/report.pdf \u2192 /dest");
  p.tasks.log(t, "/a/report.pdf: permission denied", 13, true);
  p.tasks.finish_task(t, TaskOutcome::issues);
  p.frames();
  ASSERT_TRUE(p.record(t).has_issues);
  p.click("View log");
  p.frames(2);
  ASSERT_EQ(p.app.state.get<TasksPanelState>()->log_task_id, t);
  EXPECT_FALSE(p.record(t).has_issues);  // viewed: read
  EXPECT_NE(p.widget("Task log \u00b7 Copy report.pdf"), nullptr);
  // Copy: the summary, a line feed, then the lines.
  p.click("Copy to clipboard");
  const std::string copied = test::plain(p.h.clipboard());
  EXPECT_TRUE(copied.starts_with("/a/report.pdf \u2192 /dest\n"));
  EXPECT_NE(copied.find("\nStarted: 2023-11-14 22:13:2"), std::string::npos);
  EXPECT_NE(copied.find("  /a/report.pdf: permission denied"), std::string::npos);
  // Escape while another window is frontmost leaves it open: a click in
  // the panel below the log window.
  p.h.click(900, 680);
  p.frames();
  p.h.key(ui::Key::Escape);
  p.frames(2);
  EXPECT_TRUE(p.app.state.get<TasksPanelState>()->log_task_id);
  // Frontmost: Escape closes it.
  p.click(p.widget("Task log \u00b7 Copy report.pdf"));
  p.frames();
  p.h.key(ui::Key::Escape);
  p.frames(2);
  EXPECT_FALSE(p.app.state.get<TasksPanelState>()->log_task_id);
}

TEST(TaskLog, APathLinkRevealsInTheTreeWithHiddenFilesOn) {
  Panel p;
  auto s = std::make_unique<Snapshot>("/data");
  const NodeId hidden = test::file(*s, ".cache/blob", 10, 0, flag::HIDDEN_NAME);
  SnapshotHandle handle(std::move(s));
  p.app.session.snapshots.emplace();
  p.app.session.snapshots->insert({0, handle, "/data"});
  p.app.session.snapshots->active = 0;
  p.app.column_mode = ColumnMode::Search;
  const TaskId t = p.start("task-scan", "/data");
  p.tasks.log(t, "/data/.cache/blob: could not read", 17, true);
  p.tasks.log(t, "/elsewhere/x: gone", 12, true);
  p.app.state.get_or_create<TasksPanelState>().log_task_id = t;
  p.frames();
  ASSERT_NE(p.widget("/data/.cache/blob"), nullptr);
  EXPECT_EQ(p.widget("/data/.cache/blob")->role, ui::Role::Link);
  EXPECT_EQ(p.widget("/elsewhere/x"), nullptr);  // not in an open snapshot: plain text
  p.click("/data/.cache/blob");
  EXPECT_EQ(p.app.tree_focus, (NodeKey{hidden, 0}));
  EXPECT_TRUE(p.app.show_hidden_files);
  EXPECT_EQ(p.app.column_mode, ColumnMode::Size);
  EXPECT_EQ(p.app.view_mode, ViewMode::Tree);
  EXPECT_FALSE(p.app.state.get<TasksPanelState>()->log_task_id);
}

TEST(TaskIndicator, TogglesThePanel) {
  Panel p;
  tasks_sidebar_set_open(p.app, false);
  p.frames();
  p.click("Tasks");
  EXPECT_TRUE(tasks_sidebar_is_open(p.app));
  ASSERT_NE(p.widget("Tasks"), nullptr);
  p.start("task-scan", "/a");
  p.frames();
  const ui::WidgetRecord* indicator = p.widget("Scan (1)");
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->state.selected);
  p.click(indicator);
  EXPECT_FALSE(tasks_sidebar_is_open(p.app));
}

// The toolbar item the module registers: its measure is the size the
// button then takes, for the short text (the 150-point minimum) and a long
// one.
TEST(TaskIndicator, TheToolbarItemMeasuresWhatItDraws) {
  AppBuilder builder;
  TasksPanelModule().register_module(builder);
  const ToolbarExtensions& items = builder.toolbar_extensions();
  EXPECT_TRUE(items.first.empty());
  ASSERT_EQ(items.second.size(), 1u);
  Panel p;
  for (int more : {0, 1, 30}) {
    const int running = more;
    for (int i = 0; i < more; ++i) p.start("task-scan", "/a");
    ui::ItemSize measured;
    ImVec2 drawn;
    for (int f = 0; f < 2; ++f)
      p.h.frame([&](ui::UiContext& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
        measured = items.second[0].measure(p.app, ui);
        ImGui::BeginGroup();
        items.second[0].draw(p.app, ui);
        ImGui::EndGroup();
        drawn = ImGui::GetItemRectSize();
        ImGui::End();
      });
    EXPECT_FLOAT_EQ(drawn.x, measured.width) << running;
    EXPECT_FLOAT_EQ(drawn.y, measured.height) << running;
    EXPECT_GE(measured.width, 150.0f) << running;
  }
}

}  // namespace
}  // namespace qv
