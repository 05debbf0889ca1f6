// The status bar over a real frame: which primary text the application's
// state leads to (no snapshot, an error over everything, the shown roots'
// items and size, the duplicates summary by strategy, a search in flight,
// the chart's hovered item with its size), the free space of the drive
// holding the snapshot file,
// and a write-locked snapshot leaving the bar without view data and
// retrying 16 ms later.

#include "quorvan2/status_bar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "app_fs/app/transitions.hpp"
#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/search/search_state.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Application state plus a second handle to the snapshot it shows. The handle reaches the same
// snapshot as the session's entry, which lets a test lock it from outside while the bar draws.
struct Bar {
  RenderContext app;
  SnapshotHandle handle;

  void open() {
    // Two files and the folder a make the three items the bar counts. The size it shows, 8.19 kB,
    // is not the sum of the 10 and 20 given here.
    auto s = std::make_unique<Snapshot>("/r");
    test::file(*s, "a/b.txt", 10);
    test::file(*s, "c", 20);
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/r"});
    app.session.snapshots->active = 0;
  }
  // Takes the path from state to parts without drawing. Without a snapshot the frame stays null;
  // otherwise it is built with a deadline 100 ms ahead. The inputs get only a raw pointer, so the
  // local shared_ptr has to hold the frame until the parts are made.
  StatusBarParts parts() {
    std::shared_ptr<ViewFrame> frame;
    if (app.has_snapshot()) frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 100ms);
    return status_bar_parts(status_bar_inputs(app, frame.get()));
  }
};

TEST(StatusBar, PrimaryTextFromTheApplicationsState) {
  l10n::set_ui_language("en-US");
  struct Case {
    const char* name;
    std::function<void(Bar&)> setup;
    std::string primary;
    bool error;
    std::optional<std::string> hover_size;
  };
  // Rows that combine states fix the precedence: an error replaces the duplicates summary and the
  // hovered item, and takes the hovered size away with it.
  const Case cases[] = {
      {"nothing open", [](Bar&) {}, "No snapshot loaded", false, std::nullopt},
      {"error without a snapshot", [](Bar& b) { b.app.status_error = "boom"; }, "Error: boom", true, std::nullopt},
      {"roots' items and size", [](Bar& b) { b.open(); }, "3, 8.19 kB", false, std::nullopt},
      {"error over the duplicates",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::DuplicateFinder;
         b.app.status_error = "boom";
       },
       "Error: boom", true, std::nullopt},
      {"duplicates by name",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::DuplicateFinder;
         DuplicateGroups& kept = duplicate_search_state(b.app).result;
         // Two empty groups are enough, as the count comes from the vector's length and the wasted
         // bytes from total_wasted, not from the groups themselves.
         kept.groups = std::make_shared<const std::vector<DuplicateGroup>>(2);
         kept.total_wasted = 100;
       },
       "2 duplicate groups, 100 B wasted", false, std::nullopt},
      {"duplicates by content",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::DuplicateFinder;
         b.app.duplicate_strategy = DuplicateStrategy::Content;
         // The groups are left unset here, which the content summary has to read as 0 groups while
         // still showing the total.
         duplicate_search_state(b.app).result.total_wasted = 100;
       },
       "0 content groups · 100 B redundant logical bytes · observed evidence, savings unknown", false, std::nullopt},
      {"search in flight",
       [](Bar& b) {
         b.open();
         enter_search_mode(b.app);
         b.app.search_text = "b";
         // An engaged but empty in_flight is all that marks the search as running; no search is
         // started.
         b.app.state.get_or_create<SearchState>().in_flight.emplace();
       },
       "Searching…", false, std::nullopt},
      {"the chart's hovered item",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::TreeMap;
         b.app.chart_summary_path = "a/b.txt";
         b.app.chart_summary_size = 10;
       },
       "a/b.txt", false, "10 B"},
      {"a hovered item without a size",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::RingChart;
         b.app.chart_summary_path = "c";
       },
       "c", false, std::nullopt},
      {"error over the hovered item",
       [](Bar& b) {
         b.open();
         b.app.view_mode = ViewMode::TreeMap;
         b.app.chart_summary_path = "c";
         b.app.chart_summary_size = 20;
         b.app.status_error = "boom";
       },
       "Error: boom", true, std::nullopt},
  };
  for (const Case& c : cases) {
    Bar b;
    c.setup(b);
    const StatusBarParts parts = b.parts();
    EXPECT_EQ(test::plain(parts.primary), c.primary) << c.name;
    EXPECT_EQ(parts.error, c.error) << c.name;
    EXPECT_EQ(parts.hover_size, c.hover_size) << c.name;
    // No case sets a drive list or a snapshot file, and free space needs both.
    EXPECT_FALSE(parts.free_space) << c.name;
    const ui::StatusBarLine line = status_bar_line(parts);
    // An error line must differ from every other one: plain is 1 exactly when the case has no
    // error.
    EXPECT_EQ(line.plain == 1, !c.error) << c.name;
  }
}

TEST(StatusBar, FreeSpaceOfTheDriveHoldingTheSnapshotFile) {
  l10n::set_ui_language("en-US");
  Bar b;
  b.open();
  EXPECT_FALSE(b.parts().free_space) << "no drive list yet";
  // Both drives are prefixes of the first path below, and "/" comes first in the list. Getting
  // 8.19 kB (8192) instead of 1 B shows that the longest matching mount wins, not the first.
  DriveInfo root;
  root.path = "/";
  root.available_space = 1;
  DriveInfo home;
  home.path = "/home";
  home.available_space = 8192;
  b.app.state.get_or_create<SidebarState>().drives = std::make_shared<const std::vector<DriveInfo>>(
      std::vector<DriveInfo>{root, home});
  EXPECT_FALSE(b.parts().free_space) << "no snapshot file";
  b.app.last_snapshot_path = "/home/u/s.fssz";
  EXPECT_EQ(b.parts().free_space, "8.19 kB");
  // Shares the letters of /home but not the whole component, so only "/" is left to match.
  b.app.last_snapshot_path = "/homework/s.fssz";
  EXPECT_EQ(b.parts().free_space, "1 B") << "a longer name is not below /home";
}

TEST(StatusBar, AWriteLockedSnapshotGivesReadyAndARetry) {
  l10n::set_ui_language("en-US");
  Bar b;
  b.open();
  // A null frame although a snapshot is open is what the bar has to work with when it cannot read
  // the snapshot.
  EXPECT_EQ(test::plain(status_bar_parts(status_bar_inputs(b.app, nullptr)).primary), "Ready");
  ui::testing::HeadlessUi h;
  auto draw = [&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 40));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    status_bar(b.app, ui);
    ImGui::End();
  };
  // The unlocked frame is the control: 20 ms later nothing is due, so the repaint found at the end
  // can only come from the locked frame.
  h.frame(draw);
  h.clock().advance(20ms);
  EXPECT_FALSE(h.repaint_due());
  {
    // The writer is held for the whole frame on the same thread, so a bar that waited for the lock
    // would never finish drawing. The block ends the lock before the clock moves on.
    auto writer = b.handle.write();
    h.frame(draw);
  }
  // 20 ms lies past the 16 ms retry, so the repaint asked for during the locked frame is due by
  // now.
  h.clock().advance(20ms);
  EXPECT_TRUE(h.repaint_due());
}

}  // namespace
}  // namespace qv
