/*
 * Exports charts to SVG files and checks both the written text and the task card each export
 * leaves. Most tests build a small snapshot in memory, queue the save dialog's answers through an
 * environment variable, set the view mode in the shared RenderContext, start the export and pump
 * jobs until nothing is left to do. The view mode and the answers must be in place before the
 * start. Other tests call the request runner, the target naming and the settings capture directly,
 * and the last one goes through the hook that the treemap module registers.
 */
#include "fsviews/svg_export.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/session.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using testing::JobPump;

// A file that cannot be opened gives an empty string, so a missing export fails the text checks
// instead of throwing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Member order matters: the pump takes a reference to app, and dir, declared first, is destroyed
// last, so the folder outlives whatever the pump still holds.
struct Fixture {
  testing::TempFolder dir;
  RenderContext app;
  JobPump pump{app};
  SnapshotHandle snapshot = SnapshotHandle::make("/r");

  Fixture() {
    {
      // The write access ends with this block; an export started while it is held would only wait.
      auto write = snapshot.write();
      // Two files of 900,000 and 100,000 bytes make a total of 1,000,000, which the ring chart's
      // centre text test expects as "1 MB".
      const NodeId big = (*write)->add_folder_node(test::name(**write, "big"), kRootId, 0);
      (*write)->add_file_node(test::name(**write, "film"), big, 900'000, 0, 0, false, 1, 900'000);
      (*write)->add_file_node(test::name(**write, "note"), kRootId, 100'000, 0, 0, false, 1, 100'000);
    }
    install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/r", snapshot, true);
    app.session.scanning = false;
  }
  // The variable belongs to the whole process, so without this a later test would inherit answers
  // that point into a deleted folder.
  ~Fixture() { ::unsetenv("QUORVAN_DIALOG_ANSWERS"); }

  // The dialogs' answers from now on, one per line.
  void answer(const std::string& lines) {
    ::setenv("QUORVAN_DIALOG_ANSWERS", dir.file("answers-" + std::to_string(++answer_files), lines).c_str(), 1);
  }
  // Copied out of a task record so that it can be read without the lock; name stays a view and
  // must not outlive the text it points to.
  struct Card {
    std::string_view name;
    std::string label;
    TaskOutcome outcome;
    std::optional<std::string> last_issue;
  };
  std::vector<Card> cards() {
    std::vector<Card> out;
    auto lock = pump.tasks().lock();
    for (const TaskRecord& t : lock.tasks()) out.push_back({t.name, t.label, t.outcome, t.last_issue});
    return out;
  }
  // Gives each answer() call a new file, answers-1 and then answers-2, so a second call does not
  // rewrite the first one's lines.
  int answer_files = 0;
};

TEST(SvgExport, BothChartsAreWritten) {
  Fixture f;
  // The / binds tighter than the +, so this joins two full paths, one line for each export. The
  // first has no extension on purpose.
  f.answer(f.dir / "map\n" + f.dir / "ring.svg\n");
  f.app.view_mode = ViewMode::TreeMap;
  start_svg_export(f.app, false);
  ASSERT_TRUE(f.pump.run_until_idle());
  f.app.view_mode = ViewMode::RingChart;
  start_svg_export(f.app, true);
  ASSERT_TRUE(f.pump.run_until_idle());

  const std::string map = read_file(f.dir / "map.svg");
  EXPECT_TRUE(map.starts_with("<svg ")) << "\"map\" is saved as map.svg";
  EXPECT_NE(map.find(">big</text>"), std::string::npos);
  EXPECT_NE(map.find("fill=\"#f1f3f6\"/>"), std::string::npos) << "light panel fill as background";
  const std::string ring = read_file(f.dir / "ring.svg");
  EXPECT_NE(ring.find("<path d=\"M "), std::string::npos);
  EXPECT_NE(ring.find(">1 MB</text>"), std::string::npos);
  EXPECT_NE(ring.find("fill=\"#161825\"/>"), std::string::npos) << "dark panel fill as background";

  const auto cards = f.cards();
  ASSERT_EQ(cards.size(), 2u);
  for (const auto& c : cards) {
    EXPECT_EQ(c.name, "cmd-export-svg-label");
    EXPECT_EQ(c.outcome, TaskOutcome::completed) << c.label << " " << c.last_issue.value_or("");
  }
  // The label holds the final path with the appended extension, not the "map" that was typed.
  EXPECT_EQ(cards[0].label, f.dir / "map.svg");
  // A count left above zero would mean that a finished export still passes for a save in progress.
  EXPECT_EQ(f.app.state.get_or_create<SaveTracker>().in_flight, 0u);
}

TEST(SvgExport, RefusalsAndFailures) {
  Fixture f;
  f.dir.file("taken.svg", "keep");
  // Four answers for the four exports below, in order: a name, an empty line that cancels, a name
  // whose .svg file exists, and a path in a folder that does not exist.
  f.answer(f.dir / "list\n\n" + f.dir / "taken\n" + f.dir / "no/such/folder/x.svg\n");
  f.app.view_mode = ViewMode::List;  // captured while the List view shows
  start_svg_export(f.app, false);
  ASSERT_TRUE(f.pump.run_until_idle());
  f.app.view_mode = ViewMode::TreeMap;
  start_svg_export(f.app, false);  // cancelled: no card
  ASSERT_TRUE(f.pump.run_until_idle());
  start_svg_export(f.app, false);  // "taken" + ".svg" exists and was not confirmed
  ASSERT_TRUE(f.pump.run_until_idle());
  start_svg_export(f.app, false);
  ASSERT_TRUE(f.pump.run_until_idle());

  EXPECT_FALSE(std::ifstream(f.dir / "list.svg").good()) << "no file";
  EXPECT_EQ(read_file(f.dir / "taken.svg"), "keep");
  const auto cards = f.cards();
  // Four exports but three cards, because the cancelled one leaves none; cards[1] is therefore the
  // third export.
  ASSERT_EQ(cards.size(), 3u);
  for (const auto& c : cards) EXPECT_EQ(c.outcome, TaskOutcome::failed) << c.label;
  EXPECT_EQ(cards[0].last_issue, "SVG export requires a chart view");
  EXPECT_TRUE(cards[1].last_issue && cards[1].last_issue->find("exists") != std::string::npos) << *cards[1].last_issue;
  EXPECT_TRUE(cards[2].last_issue.has_value());
  EXPECT_EQ(f.app.state.get_or_create<SaveTracker>().in_flight, 0u);
}

TEST(SvgExport, WaitsForAWriterEvery50Ms) {
  Fixture f;
  f.answer(f.dir / "later.svg\n");
  f.app.view_mode = ViewMode::TreeMap;
  {
    auto held = f.snapshot.write();
    start_svg_export(f.app, false);
    for (int i = 0; i < 3; ++i) f.pump.run_frame();
    const auto afters = f.pump.repaint().after_requests();
    ASSERT_FALSE(afters.empty());
    // While the snapshot is being written the export does not block the frame; it asks for another
    // one 50 ms later and tries again.
    EXPECT_EQ(afters.back(), std::chrono::milliseconds(50));
    EXPECT_TRUE(f.cards().empty()) << "no dialog while the writer holds the snapshot";
  }
  // The write access ended with the block above, so the next retry can read the snapshot and go on
  // to the dialog.
  ASSERT_TRUE(f.pump.run_until_idle());
  EXPECT_TRUE(read_file(f.dir / "later.svg").ends_with("</svg>"));

  // Once the open snapshots change meanwhile, the retry gives up.
  f.answer(f.dir / "never.svg\n");
  {
    auto held = f.snapshot.write();
    start_svg_export(f.app, false);
    f.pump.run_frame();
    // Changed while the export is still waiting, so its next try finds another revision than the
    // one it started with.
    ++f.app.data_revision;
  }
  ASSERT_TRUE(f.pump.run_until_idle());
  EXPECT_FALSE(std::ifstream(f.dir / "never.svg").good());
}

TEST(SvgExport, ReplacedSourceIsNotDrawn) {
  Fixture f;
  f.app.view_mode = ViewMode::TreeMap;
  uint64_t identity = (*f.snapshot.read())->epoch();
  // An epoch one higher than the snapshot's own makes the request look as if it was made for
  // different data.
  SvgExportRequest request{f.snapshot, identity + 1, 0, capture_chart_settings(f.app, false)};
  TaskHandle task = f.pump.tasks().start_task("cmd-export-svg-label", "x");
  FilesystemJobGuard gate = FilesystemGate::register_job(std::make_shared<FilesystemGate>(), {});
  Status s = run_svg_export(request, {f.dir / "x.svg", false}, gate, task);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "Export source was replaced before generation");
  EXPECT_FALSE(std::ifstream(f.dir / "x.svg").good());
}

TEST(SvgExport, TargetNames) {
  struct Case {
    const char* chosen;
    const char* path;
    bool appended;
  };
  // A missing extension is appended and any existing one is kept, even .png. A leading dot, as in
  // .hidden, is not an extension, nor is a dot in a folder name such as a.b.
  const Case cases[] = {{"/t/chart", "/t/chart.svg", true},
                        {"/t/chart.png", "/t/chart.png", false},
                        {"/t/.hidden", "/t/.hidden.svg", true},
                        {"/t/a.b/chart", "/t/a.b/chart.svg", true},
                        {"chart.svg", "chart.svg", false}};
  for (const auto& c : cases) {
    const SvgTarget t = svg_target_path(c.chosen);
    EXPECT_EQ(t.path, c.path);
    EXPECT_EQ(t.appended, c.appended) << c.chosen;
  }
}

TEST(SvgExport, CapturesTheChartSettings) {
  Fixture f;
  f.app.view_mode = ViewMode::RingChart;
  f.app.chart_focus = 1;
  f.app.show_files = false;
  f.app.palette_mode = PaletteMode::Extension;
  f.app.size_base_1000 = false;
  const ChartExportSettings s = capture_chart_settings(f.app, true);
  EXPECT_EQ(s.view_mode, ViewMode::RingChart);
  // The chart's root is the focused node, so a zoomed chart is exported as it is shown.
  EXPECT_EQ(s.root, 1u);
  EXPECT_FALSE(s.show_files);
  EXPECT_EQ(s.palette_mode, PaletteMode::Extension);
  EXPECT_FALSE(s.size_base_1000);
  EXPECT_TRUE(s.visuals.dark_mode);
  // Palette and visuals must come from the same theme, since the panel fill is also the exported
  // background.
  EXPECT_EQ(s.palette.target, s.visuals.panel_fill);
}

}  // namespace
}  // namespace qv

#include "app_fs/app/command_hooks.hpp"
#include "fsviews/treemap_module.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

TEST(SvgExport, TheTreemapModuleAnswersTheExportCommand) {
  AppBuilder builder;
  // The module object is gone after this statement, so the hook has to work from what it left in
  // the builder.
  TreemapModule().register_module(builder);
  const CommandHooks* hooks = builder.resources.get<CommandHooks>();
  ASSERT_NE(hooks, nullptr);
  ASSERT_TRUE(hooks->start_svg_export);

  Fixture f;
  f.answer(f.dir / "hooked\n");
  f.app.view_mode = ViewMode::RingChart;
  ui::testing::HeadlessUi h;
  // No dark flag is passed to the hook; it has to take the theme from the UI.
  h.ui().set_dark_mode(false);
  hooks->start_svg_export(f.app, h.ui());
  ASSERT_TRUE(f.pump.run_until_idle());
  const std::string ring = read_file(f.dir / "hooked.svg");
  EXPECT_NE(ring.find("fill=\"#f1f3f6\"/>"), std::string::npos) << "the toolkit's light theme";
}

}  // namespace
}  // namespace qv
