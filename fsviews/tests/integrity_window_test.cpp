// The integrity module's registration and its window, frame by frame:
// what the window shows for each state of the root, that its report list
// builds only the rows in view, and that its buttons run their commands.
#include "fsviews/integrity/integrity_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/builder.hpp"
#include "app_fs/integrity_work/integrity_results.hpp"
#include "fssnap/scanner.hpp"
#include "fsviews/integrity_module.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

// Limit given to each run_until_idle call below. Both calls assert the result, so a job that does
// not come to rest ends its test before the counts are read.
constexpr uint64_t kFrames = 50'000'000;

TEST(IntegrityModule, RegistersThreeCommandsTheLoaderAndTheWindow) {
  l10n::set_ui_language("en-US");
  AppBuilder builder;
  IntegrityModule().register_module(builder);
  // In registration order: the loop compares entry i with command i, so reordering the module's
  // registrations fails here even if the set of commands stays the same.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"create_content_baseline", "Create or replace baseline for this root"},
      {"verify_content_baseline", "Verify baseline with fresh reads"},
      {"show_content_integrity", "Show content integrity…"}};
  // Asserted, not expected, because the loop and the checks after it index the list and would read
  // past the end of a shorter one.
  ASSERT_EQ(builder.commands.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const ui::Command& c = *builder.commands.commands()[i];
    EXPECT_EQ(c.id(), expected[i].first);
    EXPECT_EQ(c.label(), expected[i].second);
    EXPECT_EQ(c.description(), "");
    EXPECT_FALSE(c.icon());
    EXPECT_TRUE(c.default_shortcuts().empty());
  }
  EXPECT_EQ(builder.logic_hooks.size(), 1u);
  ASSERT_EQ(builder.named_windows.size(), 1u);
  EXPECT_EQ(builder.named_windows[0].name, "integrity");

  // Disabled without a text, or with the reason.
  RenderContext app;
  // The first command is the create command. With no root its reason is present but has an empty
  // text and is not hidden, so it counts as disabled while giving no explanation.
  const auto& create = *builder.commands.commands()[0];
  ASSERT_TRUE(create.disabled_reason(app));
  EXPECT_EQ(create.disabled_reason(app)->text, "");
  EXPECT_FALSE(create.disabled_reason(app)->hidden);
}

// A report of `records` Changed records with one issue.
std::shared_ptr<const Report> report_of(size_t records, bool issue) {
  auto r = std::make_shared<Report>();
  // A single path component without a slash. The audit source line shows this root as "/data",
  // while the issue line below writes the same path as "data".
  r->audited_root = StoredPath{{StoredPathComponent::text("data")}};
  r->read_bytes = 12345;
  if (issue) r->issues.push_back({StoredPath{{StoredPathComponent::text("data")}}, "Source root unavailable"});
  // Names run f0, f1, ..., so a test can tell from a row's text which record it shows and whether
  // the order was kept.
  for (size_t i = 0; i < records; ++i) {
    VerificationRecord v;
    v.stream = StreamPath::file(StoredPath{{StoredPathComponent::text("f" + std::to_string(i))}});
    v.status = VerificationStatus::Changed;
    r->records.push_back(std::move(v));
  }
  return r;
}

// A null report is allowed and stands for a baseline that has not been verified yet. The Baseline
// is empty, which makes the coverage counts zero.
std::shared_ptr<const IntegrityView> view_with(std::shared_ptr<const Report> report) {
  VerificationState state;
  // The replacement swaps 12 characters for 12, so the id stays 64 long. The window shows just the
  // first 12, "0123456789ab", and the filler would show up if it printed more.
  state.baseline = std::string(64, 'a').replace(0, 12, "0123456789ab");
  return std::make_shared<const IntegrityView>(
      build_integrity_view(std::make_shared<const Baseline>(), std::move(state), std::move(report)));
}

// One app with an open integrity window. The order of members matters: snapshot is initialised
// from tree.path(), so tree has to be declared before it.
struct Window {
  ui::testing::HeadlessUi h;
  testing::TempFolder tree, state_dir;
  RenderContext app;
  SnapshotHandle snapshot = SnapshotHandle::make(tree.path());

  Window() {
    l10n::set_ui_language("en-US");
    h.ui().a11y().set_recording(true);
    app.portable_snapshot_folder = state_dir.path();
    // The flag that the window's close button clears. Without it the frames would draw nothing and
    // the lookups would find no widgets.
    app.state.get_or_create<IntegrityState>().window_open = true;
  }
  void open_root() {
    // Scans before inserting, so the window first meets the root with its tree already filled.
    // Files a test wants in the scan must be written before this call.
    EXPECT_TRUE(scan_path(tree.path(), snapshot, nullptr, nullptr));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({*app.session.snapshots->take_source(), snapshot, tree.path(), true});
  }
  // Call this after each change to the app and before reading records, since the records describe
  // what was drawn. Several frames give a click and the layout time to take effect.
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) h.frame([this](ui::UiContext& ui) { draw_integrity_window(app, ui); });
  }
  const ui::WidgetRecord* record(std::string_view label) { return h.ui().a11y().find(label); }
  // Keeps the recorded order, so comparing the whole list checks the order of the lines as well as
  // the absence of extra ones.
  std::vector<std::string> labels(ui::Role role) {
    std::vector<std::string> out;
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == role) out.push_back(r.label);
    return out;
  }
};

constexpr std::string_view kNoBaseline =
    "Create a baseline with fresh full reads to record the contents future checks will verify.";
constexpr std::string_view kCreate = "Create or replace baseline for this root";
// The whole coverage line is matched, so all six counts have to be zero.
constexpr std::string_view kZero =
    "0 expected · 0 verified · 0 changed · 0 missing · 0 unavailable · 0 excluded";

TEST(IntegrityWindow, ItsCloseButtonClosesIt) {
  Window w;
  w.frames();
  // Shows that the window was drawn to begin with; otherwise the empty records at the end would
  // prove nothing.
  EXPECT_FALSE(w.h.ui().a11y().records().empty());
  // The title bar's close button, at the right end of the 700-point window.
  w.h.click(150 + 700 - 14, 80 + 9);
  w.frames();
  EXPECT_FALSE(w.app.state.get_or_create<IntegrityState>().window_open);
  EXPECT_TRUE(w.h.ui().a11y().records().empty()) << "a closed window draws nothing";
}

TEST(IntegrityWindow, WithoutABaseline) {
  // No active root: no root line; the create button is disabled.
  Window w;
  w.frames();
  EXPECT_EQ(w.labels(ui::Role::Label), std::vector<std::string>{std::string(kNoBaseline)});
  // The record is null if the button was not drawn, so this has to stop the test before the next
  // line dereferences it.
  ASSERT_TRUE(w.record(kCreate));
  EXPECT_FALSE(w.record(kCreate)->state.enabled);

  // A root without results: its path, and create enabled while creating may run.
  w.open_root();
  w.frames();
  EXPECT_EQ(w.labels(ui::Role::Label), (std::vector<std::string>{w.tree.path(), std::string(kNoBaseline)}));
  EXPECT_TRUE(w.record(kCreate)->state.enabled);
  w.app.session.scanning = true;
  w.frames();
  EXPECT_FALSE(w.record(kCreate)->state.enabled);

  // A job's error stays shown.
  w.app.state.get_or_create<IntegrityState>().last_error = "Baseline creation is already in use";
  // Set directly, without running a job. The error line goes between the root's path and the hint
  // and does not replace the hint.
  w.frames();
  EXPECT_EQ(w.labels(ui::Role::Label), (std::vector<std::string>{w.tree.path(), "Baseline creation is already in use",
                                                                  std::string(kNoBaseline)}));
}

TEST(IntegrityWindow, ResultsWithAndWithoutAReport) {
  Window w;
  // Results are looked up by root path, so the views below are stored under the same tree.path()
  // that open_root gave the snapshot.
  w.open_root();
  // A baseline without entries and no report: version, zero coverage, buttons, nothing below.
  w.app.integrity_views[w.tree.path()] = view_with(nullptr);
  w.frames();
  EXPECT_EQ(w.labels(ui::Role::Label),
            (std::vector<std::string>{w.tree.path(), "Baseline version 0123456789ab", std::string(kZero)}));
  EXPECT_EQ(w.labels(ui::Role::Button),
            (std::vector<std::string>{std::string(kCreate), "Verify baseline with fresh reads"}));
  EXPECT_TRUE(w.labels(ui::Role::Row).empty());

  // An empty report: its source and byte count, an empty list.
  w.app.integrity_views[w.tree.path()] = view_with(report_of(0, false));
  w.frames();
  EXPECT_EQ(w.labels(ui::Role::Label),
            (std::vector<std::string>{w.tree.path(), "Baseline version 0123456789ab", std::string(kZero),
                                      "Latest audit source: /data", "Freshly read bytes: 12345"}));
  EXPECT_TRUE(w.labels(ui::Role::Row).empty());

  // Issues, then one row per record.
  w.app.integrity_views[w.tree.path()] = view_with(report_of(2, true));
  w.frames();
  const std::vector<std::string> labels = w.labels(ui::Role::Label);
  // Five lines as in the empty report above, plus one for the issue. The size is asserted because
  // labels[5] is read next.
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[5], "data: Source root unavailable");
  EXPECT_EQ(w.labels(ui::Role::Row), (std::vector<std::string>{"Changed · f0", "Changed · f1"}));
}

TEST(IntegrityWindow, ALongReportBuildsOnlyTheRowsInView) {
  Window w;
  w.open_root();
  w.app.integrity_views[w.tree.path()] = view_with(report_of(10'000, false));
  w.frames();
  const std::vector<std::string> rows = w.labels(ui::Role::Row);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Changed · f0");
  // Far below the 10,000 records: rows out of view must not be built, or a long report would cost
  // its full length in every frame.
  EXPECT_LT(rows.size(), 30u);
  // Row positions are measured from the first row, which makes the check independent of where the
  // list sits in the window. The 20 points of slack leave room for a last row that is only partly
  // in view.
  const float top = w.record("Changed · f0")->rect.y0;
  for (const ui::WidgetRecord& r : w.h.ui().a11y().records()) {
    if (r.role != ui::Role::Row) continue;
    EXPECT_LE(r.rect.y1 - top, integrity_report_max_height + 20.0f);
  }
}

TEST(IntegrityWindow, ButtonsRunTheirCommands) {
  Window w;
  // Declared after the window, whose app it refers to, so it is destroyed first.
  testing::JobPump pump{w.app};
  // Each file contains its own name. The temporary stream closes at the end of the statement, so
  // the contents are written out before the scan.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(w.tree / name) << name;
  w.open_root();
  w.frames();
  const ui::WidgetRecord* create = w.record(kCreate);
  ASSERT_TRUE(create);
  w.h.click((create->rect.x0 + create->rect.x1) / 2, (create->rect.y0 + create->rect.y1) / 2);
  w.frames(2);
  IntegrityState& state = w.app.state.get_or_create<IntegrityState>();
  // Checked before the pump runs: the click has started the job, but nothing has driven it to its
  // end yet.
  EXPECT_TRUE(state.busy);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_FALSE(state.last_error);
  w.frames();
  // Creating a baseline only records what to expect, so the three files count as expected and none
  // as verified.
  EXPECT_TRUE(w.record("3 expected · 0 verified · 0 changed · 0 missing · 0 unavailable · 0 excluded"));

  // Changes both length and content, from the 5 bytes "b.txt" to 9 bytes. The snapshot is not
  // scanned again, so the change has to be found by the verification's own reads.
  std::ofstream(w.tree / "b.txt") << "rewritten";
  const ui::WidgetRecord* verify = w.record("Verify baseline with fresh reads");
  ASSERT_TRUE(verify);
  ASSERT_TRUE(verify->state.enabled);
  w.h.click((verify->rect.x0 + verify->rect.x1) / 2, (verify->rect.y0 + verify->rect.y1) / 2);
  w.frames(2);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  w.frames();
  // The three expected files split into two verified, a.txt and c.txt, and one changed, which also
  // gets a row of its own.
  EXPECT_TRUE(w.record("3 expected · 2 verified · 1 changed · 0 missing · 0 unavailable · 0 excluded"));
  EXPECT_TRUE(w.record("Changed · b.txt"));
}

}  // namespace
}  // namespace qv
