// Headless frames of the memory window with two snapshots: one row per
// snapshot component with the sum of both, the total row equal to the sum
// of the rows, and the working set read from the performance figures.

#include "quorvan2/memory_window.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/panels/memory_breakdown.hpp"
#include "app_fs/panels/memory_size_text.hpp"
#include "app_fs/panels/performance_state.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

TEST(MemoryWindow, TwoSnapshotsRowsAndTotal) {
  l10n::set_ui_language("en-US");
  ui::testing::HeadlessUi h;
  RenderContext app;
  app.session.snapshots.emplace();
  std::vector<MemoryReport> reports;
  for (uint16_t i = 0; i < 2; ++i) {
    auto s = std::make_unique<Snapshot>("/r" + std::to_string(i));
    test::file(*s, "a/b.txt", 10);
    reports.push_back(s->memory_report());
    app.session.snapshots->insert({i, SnapshotHandle(std::move(s)), "/r" + std::to_string(i)});
  }
  // The figures as a finished refresh left them (no thread is started
  // within 500 ms of this start).
  PerformanceState& figures = app.state.get_or_create<PerformanceState>();
  figures.working_set = 3u << 20;
  figures.last_refresh_start = h.ui().clock_now();
  for (int i = 0; i < 2; ++i)
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 700));
      ImGui::Begin("memory", nullptr, ImGuiWindowFlags_NoDecoration);
      memory_window_contents(app, ui);
      ImGui::End();
    });
  auto& a11y = h.ui().a11y();
  EXPECT_NE(a11y.find("Working set: 3.0 MiB"), nullptr);
  const MemoryReport summed = memory_by_source(reports);
  uint64_t total = 0;
  for (const auto& [name, bytes] : summed) {
    EXPECT_NE(a11y.find("Snapshot: " + name), nullptr) << name;
    total += bytes;
  }
  total += 24;  // the duplicate groups row, shown without a search
  ASSERT_NE(a11y.find("Total (estimated):"), nullptr);
  // The label after the total's is its size.
  const auto& records = a11y.records();
  for (size_t i = 0; i + 1 < records.size(); ++i)
    if (records[i].label == "Total (estimated):") {
      EXPECT_EQ(records[i + 1].label, test::plain(format_memory_size(total)));
    }
}

// The duplicates view's kept result reaches the window: its row estimates
// the groups (24 + per group 48 + key text + 8 per member, + 8 per entry of
// the display order) and the total counts it.
TEST(MemoryWindow, TheDuplicateResultIsEstimatedAndCounted) {
  l10n::set_ui_language("en-US");
  ui::testing::HeadlessUi h;
  RenderContext app;
  std::vector<DuplicateGroup> groups(2);
  groups[0].key_text = "report.txt";  // 10 bytes, 3 members
  groups[0].members = std::make_shared<const std::vector<NodeKey>>(3, NodeKey{1, 0});
  groups[1].key_text = "a";  // 1 byte, 2 members
  groups[1].members = std::make_shared<const std::vector<NodeKey>>(2, NodeKey{2, 0});
  duplicate_search_state(app).result = sum_duplicate_groups(std::move(groups), {1, 0});
  const uint64_t estimate = 24 + (48 + 10 + 8 * 3) + (48 + 1 + 8 * 2) + 8 * 2;
  h.frame([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 700));
    ImGui::Begin("memory", nullptr, ImGuiWindowFlags_NoDecoration);
    memory_window_contents(app, ui);
    ImGui::End();
  });
  // Each row's label is followed by its size's.
  auto size_after = [&](std::string_view label) -> std::string {
    const auto& records = h.ui().a11y().records();
    for (size_t i = 0; i + 1 < records.size(); ++i)
      if (records[i].label == label) return records[i + 1].label;
    return "no row " + std::string(label);
  };
  EXPECT_EQ(size_after("Duplicate groups cache"), test::plain(format_memory_size(estimate)));
  EXPECT_EQ(size_after("Total (estimated):"), test::plain(format_memory_size(estimate))) << "the only row";
}

}  // namespace
}  // namespace qv
