/*
 * Checks the application shell from module registration to drawn frames. Most tests put a
 * RenderContext into one state, draw through a headless UI and read back the accessibility
 * records, viewport requests, draw list or repaint flag, as the panels themselves return little to
 * compare. State kept in the context or the UI carries over between frames of a test, so the order
 * of the frames matters in the close, tree switch and arrow tests. Table tests build a fresh UI
 * and context for each case instead.
 */
#include "quorvan2/shell_module.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "app/application.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "l10n/ui_language.hpp"
#include "quorvan2/app_host.hpp"
#include "quorvan2/main_panel.hpp"
#include "quorvan2/modules.hpp"
#include "qvtest/plain_text.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

// Registration order is part of the contract, so a new module or named window has to be entered
// here at its exact position. The size assertions come first because the lines after them index
// into the vectors.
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
  ASSERT_EQ(b.named_windows.size(), 8u);
  EXPECT_EQ(b.named_windows[0].name, "command_palette");
  EXPECT_EQ(b.named_windows[1].name, "memory_window");
  EXPECT_EQ(b.named_windows[2].name, "save_snapshots_on_close");
  EXPECT_EQ(b.named_windows[3].name, "integrity");
  EXPECT_EQ(b.named_windows[4].name, "task_log");
  EXPECT_EQ(b.named_windows[5].name, "archive_passwords");
  EXPECT_EQ(b.named_windows[6].name, "dev_rename");
  EXPECT_EQ(b.named_windows[7].name, "dev_snapshot_properties");
  ASSERT_EQ(b.top_bar_entries.size(), 1u) << "the toolbar's entry makes the title bar";
  EXPECT_EQ(b.top_bar_entries[0].id, "toolbar");
}

// Expected course: the close request with two saves running is cancelled and remembered, the next
// two frames still answer true although nobody asks again, and the frame that finds no save left
// sends the close itself and answers false.
TEST(DeferClose, AClosePendsWhileSavesRunAndIsSentAgainAfterwards) {
  HeadlessUi h;
  RenderContext app;
  auto& tracker = app.state.get_or_create<SaveTracker>();
  tracker.in_flight = 2;
  std::vector<bool> answers;
  // One frame with the given close request. Answers and viewport requests both pile up over the
  // calls, so the later comparisons cover the whole history and would also show a cancel or close
  // sent twice.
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
  // One frame more after the close was sent: the pending flag must be down by now, otherwise every
  // idle frame would send another close.
  step(false);
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true, false, false}));
  EXPECT_FALSE(tracker.close_pending);

  // Emptied so that the next check speaks only of the new request.
  h.viewport().requests.clear();
  step(true);  // nothing running: the close goes its way
  EXPECT_TRUE(h.viewport().requests.empty());
  EXPECT_FALSE(answers.back());
}

// A snapshot file's load in progress.
void load(RenderContext& app, std::string path) {
  CurrentTask task;
  task.path = std::move(path);
  app.current_task = std::move(task);
}

TEST(CentralPanel, ALoadedSnapshotSwitchesToTheTreeOnce) {
  HeadlessUi h;
  RenderContext app;
  app.session.snapshots.emplace().insert(SnapshotCollection::Entry{0, SnapshotHandle::make("/data")});
  // Starts from a mode other than Tree, so the switch and the repaint it asks for can be seen.
  app.view_mode = ViewMode::RingChart;
  ShellAppHost host(app);
  h.frame([&](ui::UiContext& ui) { central_panel(host, ui); });
  EXPECT_EQ(app.view_mode, ViewMode::Tree);
  EXPECT_TRUE(h.repaint_due());
  h.frame([&](ui::UiContext& ui) { central_panel(host, ui); });
  EXPECT_FALSE(h.repaint_due()) << "already Tree: no repaint every frame";
}

// With nothing loaded the central area shows what runs, first match wins:
// the snapshot file being loaded, the running file operation, the first
// scan; with none of them the welcome screen. The text stands in the
// middle of the area, the welcome screen's hint is gone.
TEST(CentralPanel, ShowsWhatRunsWhileNothingIsLoaded) {
  // The expected texts are the English ones, so the language is set before anything is drawn.
  l10n::set_ui_language("en-US");
  const std::string welcome = "Pick a drive or folder to scan";
  struct Case {
    const char* name;
    std::function<void(RenderContext&)> setup;
    std::string shown;
  };
  // The single-state rows pin each text to its marker value. The last two rows set two states at
  // once to pin the precedence: a load wins over a move, and a move wins over a scan.
  const Case cases[] = {
      {"nothing runs", [](RenderContext&) {}, welcome},
      {"a load", [](RenderContext& a) { load(a, "/data/big.fssz"); }, "Loading big.fssz\u2026"},
      {"a trash", [](RenderContext& a) { a.file_operation_marker = 0; }, "Moving to Trash..."},
      {"a copy", [](RenderContext& a) { a.file_operation_marker = 1; }, "Copying..."},
      {"an extraction", [](RenderContext& a) { a.file_operation_marker = 3; }, "Extracting..."},
      {"an eject", [](RenderContext& a) { a.file_operation_marker = 4; }, "Ejecting drive\u2026"},
      {"a scan", [](RenderContext& a) { a.session.scanning = true; }, "Scanning..."},
      {"a load during a move",
       [](RenderContext& a) {
         a.file_operation_marker = 2;
         load(a, "/data/big.fssz");
       },
       "Loading big.fssz\u2026"},
      {"a move during a scan",
       [](RenderContext& a) {
         a.session.scanning = true;
         a.file_operation_marker = 2;
       },
       "Moving..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessUi h;
    RenderContext app;
    c.setup(app);
    ShellAppHost host(app);
    h.frame([&](ui::UiContext& ui) {
      // A window of known place and size, 1000 by 700 at the origin, puts the middle at 500, 350
      // for the checks below.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1000, 700));
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
      central_panel(host, ui);
      ImGui::End();
    });
    const ui::WidgetRecord* text = h.ui().a11y().find(c.shown);
    ASSERT_NE(text, nullptr);
    // The remaining checks are for progress texts only: the welcome case must show the hint, and
    // its hint is not expected in the middle.
    if (c.shown == welcome) continue;
    EXPECT_EQ(h.ui().a11y().find(welcome), nullptr);
    EXPECT_NEAR((text->rect.x0 + text->rect.x1) / 2, 500, 20) << "centred across";
    EXPECT_NEAR((text->rect.y0 + text->rect.y1) / 2, 350, 10) << "centred down";
  }
}

TEST(CentralPanel, LoadingAndProgressTexts) {
  l10n::set_ui_language("en-US");
  // The name is the last path component, with a trailing slash ignored. A byte that is not valid
  // UTF-8 becomes U+FFFD. Where no usable name exists, as for "/" or a path ending in "..", the
  // whole path is shown, and an empty path leaves the name out.
  const std::pair<std::string, std::string> loads[] = {
      {"/data/big.fssz", "Loading big.fssz\u2026"},
      {"big.fssz", "Loading big.fssz\u2026"},
      {"/data/saved/", "Loading saved\u2026"},
      {"/data/b\xff.fssz", "Loading b\uFFFD.fssz\u2026"},
      {"/", "Loading /\u2026"},
      {"/data/..", "Loading /data/..\u2026"},
      {"", "Loading\u2026"},
  };
  for (const auto& [path, text] : loads) EXPECT_EQ(test::plain(loading_text(path)), text) << path;
  // 7 stands for a value outside the known kinds: it gets the text of kind 0 instead of an empty
  // one.
  const std::pair<uint8_t, std::string> operations[] = {
      {0, "Moving to Trash..."}, {1, "Copying..."},         {2, "Moving..."},
      {3, "Extracting..."},      {4, "Ejecting drive\u2026"}, {7, "Moving to Trash..."},
  };
  // The kind is printed as an int because a uint8_t would be streamed as a character.
  for (const auto& [kind, text] : operations) EXPECT_EQ(operation_progress_text(kind), text) << int(kind);
}

// The status bar along the bottom edge: not while nothing is loaded or
// running, shown while a load runs or a snapshot is open, never while
// anything is selected (the selection panel has the edge then). Seen as
// the height left to the central area.
TEST(StatusBarPanel, ShownWhileSomethingIsOpenOrLoadingAndNothingIsSelected) {
  l10n::set_ui_language("en-US");
  // Both helpers are captured by reference in the last case, which needs an open snapshot and a
  // selection together: the selection alone has to hide the bar there.
  auto open = [](RenderContext& a) {
    a.session.snapshots.emplace().insert(SnapshotCollection::Entry{0, SnapshotHandle::make("/data")});
  };
  auto select = [](RenderContext& a) { a.selection.replace(MarkMap{{NodeKey{0, 0}, kMarkIncluded}}); };
  struct Case {
    const char* name;
    std::function<void(RenderContext&)> setup;
    bool shown;
  };
  const Case cases[] = {
      {"nothing", [](RenderContext&) {}, false},
      {"a load", [](RenderContext& a) { load(a, "/data/big.fssz"); }, true},
      {"a copy", [](RenderContext& a) { a.file_operation_marker = 1; }, true},
      {"an open snapshot", open, true},
      {"an open snapshot with a selection",
       [&](RenderContext& a) {
         open(a);
         select(a);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessUi h;
    // Written by the central fallback during the frame. It starts at 0, so the check for a
    // positive height also proves that the fallback was drawn.
    float central = 0;
    AppBuilder b;
    b.add_panel(PanelSlot::Bottom, status_bar_panel);
    b.set_central_fallback([&](RenderContext&, ui::UiContext&) { central = ImGui::GetContentRegionAvail().y; });
    // The builder is moved in, so the panel and the fallback have to be registered before this.
    // The case's state is set afterwards on the application's own context, as that is the one the
    // frame reads.
    Application application(RenderContext{}, std::move(b), std::nullopt);
    c.setup(application.context());
    h.frame([&](ui::UiContext& ui) { application.ui(ui, FrameInfo{}); });
    EXPECT_GT(central, 0);
    // The 10 pixels are slack between the two outcomes: a central area within 10 of the full
    // height counts as no bar, anything lower as a bar taking its share.
    EXPECT_EQ(central < HeadlessUi::height - 10, c.shown) << central;
  }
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
  // The version is spelled out, so this line has to change whenever the header shows another one.
  const auto* version = h.ui().a11y().find("v0.18.0");
  const auto* maker = h.ui().a11y().find("Tasven");
  ASSERT_NE(version, nullptr);
  ASSERT_NE(maker, nullptr);
  // y grows downwards, so the order from the top is hint, version, maker. The one pixel of slack
  // below allows the two header lines to touch.
  EXPECT_LT(hint->rect.y1, version->rect.y0);
  EXPECT_LT(version->rect.y1, maker->rect.y0 + 1);
  EXPECT_NEAR((version->rect.x0 + version->rect.x1) / 2, 500, 10) << "centred across";
}

// The hint's arrow turns with the drives panel, a few frames each way: the
// angle of its glyph quad (top edge) read from the draw list frame by frame.
TEST(WelcomeScreen, ArrowTurnsOverFramesWhenTheDrivesPanelOpensAndCloses) {
  HeadlessUi h;
  bool shown = false;
  float angle = 0;
  auto draw = [&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 100));
    ImGui::Begin("hint", nullptr, ImGuiWindowFlags_NoDecoration);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The vertex count before the call marks where the hint's own vertices start. Reading the
    // arrow from there relies on its glyph quad being the first thing the hint draws: changing
    // that order would make the angle come from another shape.
    const int first = list->VtxBuffer.Size;
    welcome_hint(shown, ui);
    if (list->VtxBuffer.Size >= first + 4) {
      const ImVec2 a = list->VtxBuffer[first].pos, b = list->VtxBuffer[first + 1].pos;
      // The first two vertices are the ends of the quad's top edge, so an upright glyph gives 0.
      // With y growing downwards a quarter turn to the left, where that edge points up, gives
      // minus pi/2.
      angle = std::atan2(b.y - a.y, b.x - a.x);
    } else {
      ADD_FAILURE() << "no arrow drawn";
    }
    ImGui::End();
  };
  // Frames until nothing asks for another one; the angle of each.
  auto run = [&] {
    std::vector<float> angles;
    for (int i = 0; i < 30; ++i) {
      h.frame(draw);
      angles.push_back(angle);
      if (!h.repaint_due()) return angles;
    }
    ADD_FAILURE() << "the arrow never comes to rest";
    return angles;
  };
  const float quarter = std::numbers::pi_v<float> / 2;
  // A first run with the panel closed lets the arrow settle, so the opening run below starts from
  // a known 0.
  auto settled = run();
  EXPECT_NEAR(settled.back(), 0, 1e-5);

  std::vector<std::vector<float>> runs;
  for (bool open : {true, false}) {
    shown = open;
    const auto angles = run();
    const float target = open ? -quarter : 0;
    EXPECT_NEAR(angles.back(), target, 1e-4) << "open " << open;
    // Counts frames clearly between both ends, leaving out angles within 0.001 of either. A jump
    // straight to the target would count 0 and fail.
    int between = 0;
    for (std::size_t i = 1; i < angles.size(); ++i) {
      // Always towards the target, never past it.
      if (open) EXPECT_LE(angles[i], angles[i - 1] + 1e-5) << i;
      else EXPECT_GE(angles[i], angles[i - 1] - 1e-5) << i;
      if (angles[i] > -quarter + 1e-3 && angles[i] < -1e-3) ++between;
    }
    EXPECT_GE(between, 2) << "turns over several frames, open " << open;
    EXPECT_LE(angles.size(), 10u) << "a short animation, open " << open;
    runs.push_back(angles);
  }
  // The angles drawn, each once, from where it starts (the last angle of the
  // run before).
  auto path = [](float from, const std::vector<float>& angles) {
    std::vector<float> out{from};
    for (float a : angles)
      if (std::fabs(a - out.back()) > 1e-5) out.push_back(a);
    return out;
  };
  const auto opening = path(0, runs[0]);
  const auto closing = path(-quarter, runs[1]);
  // Eased out when opening: the first step is the largest; closing goes the
  // same way back.
  ASSERT_GE(opening.size(), 4u);
  // Opening angles fall, so both differences are positive: the first step on the left, the last
  // one on the right. With at least four angles these are different steps.
  EXPECT_GT(opening[0] - opening[1], opening[opening.size() - 2] - opening.back());
  ASSERT_EQ(closing.size(), opening.size());
  // Closing is compared against opening read backwards: its first angle, minus a quarter turn,
  // with the last one of opening. The equal sizes asserted before keep both indices in range.
  for (std::size_t i = 0; i < opening.size(); ++i)
    EXPECT_NEAR(closing[i], opening[opening.size() - 1 - i], 1e-4) << i;
}

// The header values fit half of the height above 116, never below 0, rounded to 1/32: 316 leaves
// 200 and gives 100, while 100 is too low and gives 0. Multiples of 1/32 are exact in a float,
// which is why plain equality works here.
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
  // The cache only needs something non-null to hold. The aliasing shared_ptr below shares
  // ownership of this int while carrying its address as a row list, so releasing it destroys an
  // int, and nothing may read rows through it.
  auto owner = std::make_shared<int>(0);
  app.node_list_cache->set_rows(std::shared_ptr<const NodeRowList>(owner, reinterpret_cast<const NodeRowList*>(owner.get())));
  // The change itself touches only the view mode. The emptied cache and the repaint checked below
  // therefore come from with_view_update and not from the callback.
  h.frame([&](ui::UiContext& ui) { host.with_view_update(ui, [](RenderContext& a) { a.view_mode = ViewMode::List; }); });
  EXPECT_EQ(app.view_mode, ViewMode::List);
  EXPECT_TRUE(app.node_list_cache->empty());
  EXPECT_TRUE(h.repaint_due());
  // Compares addresses: the host hands out the caller's context, not a copy of it.
  EXPECT_EQ(&host.as_any(), &app);
}

}  // namespace
}  // namespace qv
