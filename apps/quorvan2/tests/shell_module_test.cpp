#include "quorvan2/shell_module.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <numbers>

#include "app/application.hpp"
#include "app_fs/save_tracker.hpp"
#include "quorvan2/app_host.hpp"
#include "quorvan2/main_panel.hpp"
#include "quorvan2/modules.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

TEST(Modules, RegisterInTheirFixedOrder) {
  AppBuilder b;
  for (auto& m : ui_modules()) b.register_module(std::move(m));
  const std::vector<std::string> ids = {"shell",         "toolbar",        "tree_view",       "treemap",
                                        "ring_chart",    "duplicates",     "content",         "integrity",
                                        "snapshots",     "snapshot_sidebar", "grouping_panel", "selection_panel",
                                        "tasks_panel",   "archive",        "developer"};
  ASSERT_EQ(b.modules.size(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(b.modules[i]->name(), ids[i]);
  EXPECT_TRUE(b.central_fallback.has_value());
  EXPECT_TRUE(b.save_hook.has_value());
  ASSERT_EQ(b.named_windows.size(), 3u);
  EXPECT_EQ(b.named_windows[0].name, "command_palette");
  EXPECT_EQ(b.named_windows[1].name, "memory_window");
  EXPECT_EQ(b.named_windows[2].name, "save_snapshots_on_close");
  ASSERT_EQ(b.top_bar_entries.size(), 1u) << "the toolbar's entry makes the title bar";
  EXPECT_EQ(b.top_bar_entries[0].id, "toolbar");
}

TEST(DeferClose, AClosePendsWhileSavesRunAndIsSentAgainAfterwards) {
  HeadlessUi h;
  RenderContext app;
  auto& tracker = app.state.get_or_create<SaveTracker>();
  tracker.in_flight = 2;
  std::vector<bool> answers;
  auto step = [&](bool close_requested) {
    h.frame([&](ui::UiContext& ui) {
      ui.viewport_state().close_requested = close_requested;
      answers.push_back(defer_close_while_saving(app, ui));
    });
  };
  step(true);
  EXPECT_EQ(h.viewport().requests, (std::vector<std::string>{"cancel close"}));
  step(false);
  tracker.in_flight = 1;
  step(false);
  tracker.in_flight = 0;
  step(false);
  EXPECT_EQ(h.viewport().requests, (std::vector<std::string>{"cancel close", "close"}));
  step(false);
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_FALSE(tracker.close_pending);

  h.viewport().requests.clear();
  step(true);  // nothing running: the close goes its way
  EXPECT_TRUE(h.viewport().requests.empty());
  EXPECT_FALSE(answers.back());
}

TEST(CentralPanel, ALoadedSnapshotSwitchesToTheTreeOnce) {
  HeadlessUi h;
  RenderContext app;
  app.session.snapshots.emplace().insert(SnapshotCollection::Entry{0, SnapshotHandle::make("/data")});
  app.view_mode = ViewMode::RingChart;
  ShellAppHost host(app);
  h.frame([&](ui::UiContext& ui) { central_panel(host, ui); });
  EXPECT_EQ(app.view_mode, ViewMode::Tree);
  EXPECT_TRUE(h.repaint_due());
  h.frame([&](ui::UiContext& ui) { central_panel(host, ui); });
  EXPECT_FALSE(h.repaint_due()) << "already Tree: no repaint every frame";
}

TEST(WelcomeScreen, ShowsTheHintAndTheHeader) {
  HeadlessUi h;
  RenderContext app;
  ShellAppHost host(app);
  auto draw = [&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
    central_panel(host, ui);
    ImGui::End();
  };
  h.frame(draw);
  const auto* hint = h.ui().a11y().find("Pick a drive or folder to scan");
  ASSERT_NE(hint, nullptr);
  const auto* version = h.ui().a11y().find("v0.18.0");
  const auto* maker = h.ui().a11y().find("Tasven");
  ASSERT_NE(version, nullptr);
  ASSERT_NE(maker, nullptr);
  EXPECT_LT(hint->rect.y1, version->rect.y0);
  EXPECT_LT(version->rect.y1, maker->rect.y0 + 1);
  EXPECT_NEAR((version->rect.x0 + version->rect.x1) / 2, 500, 10) << "centred across";
}

TEST(WelcomeScreen, ArrowAngleAndHeaderSpace) {
  EXPECT_EQ(welcome_arrow_angle(0), 0);
  EXPECT_FLOAT_EQ(welcome_arrow_angle(1), -std::numbers::pi_v<float> / 2);
  EXPECT_EQ(welcome_header_space(100), 0);
  EXPECT_EQ(welcome_header_space(316), 100);
  EXPECT_EQ(welcome_header_space(117.03f), 0.5f) << "0.515 rounds to 16/32";
}

TEST(AppHost, WithViewUpdateClearsTheListCacheAndRepaints) {
  HeadlessUi h;
  RenderContext app;
  ShellAppHost host(app);
  auto owner = std::make_shared<int>(0);
  app.node_list_cache->set_rows(std::shared_ptr<const NodeRowList>(owner, reinterpret_cast<const NodeRowList*>(owner.get())));
  h.frame([&](ui::UiContext& ui) { host.with_view_update(ui, [](RenderContext& a) { a.view_mode = ViewMode::List; }); });
  EXPECT_EQ(app.view_mode, ViewMode::List);
  EXPECT_TRUE(app.node_list_cache->empty());
  EXPECT_TRUE(h.repaint_due());
  EXPECT_EQ(&host.as_any(), &app);
}

}  // namespace
}  // namespace qv
