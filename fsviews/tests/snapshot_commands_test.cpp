/*
 * Checks when the snapshot commands are enabled, which file dialogs they ask for and what they do
 * with the answers. No dialog is shown: an environment variable names an answer file, each request
 * is logged as a JSON line beside it, and the waiting job reads the answer while the pump runs
 * frames. A test therefore runs a command, appends an answer and then pumps. Snapshots, status and
 * running scans are shared through one render context. The last tests need none of this and check
 * how a dialog request is turned into arguments and JSON.
 */
#include "fsviews/snapshot_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "fsviews/snapshots_module.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// `pump` is built from `app`, so it is declared after it and is destroyed before it.
class SnapshotCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    // Without automatic saving a finished scan leaves no save behind for the pump to run.
    app.auto_save.after_scanning = AfterScan::Never;
    for (auto& c : snapshot_commands()) commands.push_back(std::move(c));
    tree.folder("d");
    tree.file("d/a", "alpha");
    // Only the name is set here. The file does not exist until the first `answer()`, which to a
    // command means that the user has not decided yet.
    answers = tree / "answers";
    ::setenv("QUORVAN_DIALOG_ANSWERS", answers.c_str(), 1);
  }
  // The variable belongs to the whole process and would otherwise reach later tests.
  void TearDown() override { ::unsetenv("QUORVAN_DIALOG_ANSWERS"); }

  // Returns a reference, so an unknown id can only be reported by throwing, which fails the test.
  ui::Command& command(std::string_view id) {
    for (auto& c : commands)
      if (c->id() == id) return *c;
    throw std::runtime_error("no command");
  }
  // No value means that the command is enabled.
  std::optional<std::string> reason(std::string_view id) {
    auto r = command(id).disabled_reason(app);
    if (!r) return std::nullopt;
    return r->text;
  }
  bool run(std::string_view id) { return command(id).run(app, h.ui()); }
  // The temporary stream closes at the end of the statement, so the line is on disk before the
  // next frame looks for it.
  void answer(const std::string& line) { std::ofstream(answers, std::ios::app) << line << '\n'; }
  // Returns all requests since the test began, so tests compare sizes to see whether a new dialog
  // was asked for. Before the first request there is no file and the result is empty.
  std::vector<std::string> requests() {
    std::ifstream in(answers + ".requests");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Adds a snapshot without reading a file, so `path` need not exist. It is marked as saved and
  // gets a source number of its own.
  SnapshotHandle open(std::string path) {
    SnapshotHandle h = SnapshotHandle::make(tree.path());
    (*h.read())->mark_saved();
    if (!app.session.snapshots) app.session.snapshots.emplace();
    app.session.snapshots->insert({*app.session.snapshots->take_source(), h, std::move(path), true});
    return h;
  }

  ui::testing::HeadlessUi h;
  RenderContext app;
  testing::JobPump pump{app};
  testing::TempFolder tree;
  std::string answers;
  std::vector<std::unique_ptr<ui::Command>> commands;
};

TEST_F(SnapshotCommandsTest, TheSixInTheModuleOrderWithTheirAnswers) {
  AppBuilder builder;
  SnapshotsModule().register_module(builder);
  std::vector<std::string> ids;
  for (const auto& c : builder.commands.commands()) ids.emplace_back(c->id());
  ASSERT_GE(ids.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 6),
            (std::vector<std::string>{"scan_folder", "load_snapshot", "rescan", "export_snapshot",
                                      "save_all_snapshots", "save_snapshot"}));
  EXPECT_EQ(ids[6], "auto_save_after_scanning_never") << "the auto-save choices follow";
  EXPECT_EQ(command("scan_folder").label(), "Scan folder…");
  EXPECT_EQ(command("rescan").label(), "Full Rescan");
  EXPECT_EQ(ui::format_shortcuts(command("save_all_snapshots").default_shortcuts()), "Ctrl+Alt+S");
}

TEST_F(SnapshotCommandsTest, Availability) {
  // The expected texts have no value where the command is enabled. `save_all` serves for both save
  // commands, which share their reasons.
  struct Case {
    bool loaded;
    bool file_operation;
    bool scanning;
    std::optional<std::string> scan_folder, load_snapshot, rescan, export_snapshot, save_all;
  };
  const std::optional<std::string> on;
  const Case cases[] = {
      {false, false, false, on, on, "Load a snapshot to rescan", "No snapshot loaded", "No snapshot loaded"},
      // The reasons of rescan in their order: no snapshot comes first.
      {false, true, false, "Busy", on, "Load a snapshot to rescan", "No snapshot loaded", "No snapshot loaded"},
      {true, true, false, "Busy", on, "Command in progress", on, on},
      {true, false, true, on, on, on, on, on},  // a running scan makes nothing busy
  };
  for (const Case& c : cases) {
    // A new session drops the snapshot of the case before. The file operation marker lies outside
    // the session and is therefore set in each case.
    app.session = Session{};
    if (c.loaded) open("/s/a.fssz");
    app.file_operation_marker = c.file_operation ? extract_file_operation : no_file_operation;
    app.session.scanning = c.scanning;
    EXPECT_EQ(reason("scan_folder"), c.scan_folder);
    EXPECT_EQ(reason("load_snapshot"), c.load_snapshot);
    EXPECT_EQ(reason("rescan"), c.rescan);
    EXPECT_EQ(reason("export_snapshot"), c.export_snapshot);
    EXPECT_EQ(reason("save_all_snapshots"), c.save_all);
    EXPECT_EQ(reason("save_snapshot"), c.save_all);
  }
}

TEST_F(SnapshotCommandsTest, ScanFolderAsksForAFolderThenScansIt) {
  EXPECT_TRUE(run("scan_folder"));
  ASSERT_EQ(requests(), std::vector<std::string>{R"({"kind":"folder","title":null,"filters":[]})"});
  pump.run_frame();
  pump.run_frame();
  EXPECT_FALSE(app.session.scan_running()) << "no answer yet: the dialog stays open";
  answer(tree.path());
  pump.run_frame();
  EXPECT_TRUE(app.session.scan_running());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_TRUE(app.has_snapshot());

  // A file operation started while the dialog was open: the folder is
  // dropped without a word.
  EXPECT_TRUE(run("scan_folder"));
  // Set after the dialog was opened and before its answer, so the command was enabled when it ran
  // and the check has to be made again when the folder arrives.
  app.file_operation_marker = extract_file_operation;
  answer(tree / "d");
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(app.status_error);
  EXPECT_NE(app.session.path, tree / "d");

  // Cancelled: nothing.
  app.file_operation_marker = no_file_operation;
  EXPECT_TRUE(run("scan_folder"));
  answer("cancel");
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(app.status_error);
  EXPECT_NE(app.session.path, tree / "d");
}

TEST_F(SnapshotCommandsTest, LoadAndExportDialogsOfferTheSnapshotFilter) {
  int cleared = 0;
  app.state.insert(SidebarNoticeHook{[&](RenderContext&) { ++cleared; }});
  EXPECT_TRUE(run("load_snapshot"));
  answer(tree / "missing.fssz");
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(cleared, 1);
  // The raw string needs its own delimiter because the filter name ends in a parenthesis and a
  // quote, which would close a plain one.
  const std::string fssz = R"x("filters":[{"name":"FileSystem Snapshot (FSSZ)","patterns":["*.fssz"]}]})x";
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], R"({"kind":"open","title":null,)" + fssz);

  open("/s/a.fssz");
  open("/s/b.fssz");
  app.session.snapshots->active.reset();
  // Two snapshots, no focus, no current source: enabled, acts, no dialog.
  EXPECT_TRUE(run("export_snapshot"));
  // With two snapshots and none active there is nothing definite to export: the command counts as
  // run but leaves neither a job nor a second request.
  EXPECT_EQ(app.state.get_or_create<JobQueue>().pending_ui_jobs(), 0u);
  EXPECT_EQ(requests().size(), 1u);

  app.session.snapshots->active = 1;
  EXPECT_TRUE(run("export_snapshot"));
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1], R"({"kind":"save","title":null,)" + fssz);
  answer("cancel");
  answer("cancel");
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotCommandsTest, RescanScansTheCurrentRootAgain) {
  EXPECT_FALSE(run("rescan")) << "disabled without a snapshot";
  open(tree / "saved.fssz");
  app.last_snapshot_path = tree / "saved.fssz";
  app.session.path = tree.path();
  // An old error, to show that starting a rescan clears it.
  app.status_error = "old";
  EXPECT_TRUE(run("rescan"));
  EXPECT_FALSE(app.status_error);
  EXPECT_TRUE(app.session.scan_running());
  ASSERT_TRUE(pump.run_until_idle());

  // Two snapshots and no current one: nothing to rescan.
  open("/s/b.fssz");
  app.session.snapshots->active.reset();
  // Enabled, since snapshots are loaded, but without a current one it returns false and says why
  // in the status. Disabled, as at the start of this test, it returns false too.
  EXPECT_FALSE(run("rescan"));
  EXPECT_EQ(app.status_error, "No snapshot loaded to rescan");
}

// A current snapshot that a writer holds is no missing snapshot: the
// rescan waits for it and then starts.
TEST_F(SnapshotCommandsTest, RescanWaitsForABusySnapshot) {
  SnapshotHandle current = open(tree / "saved.fssz");
  app.last_snapshot_path = tree / "saved.fssz";
  app.session.path = tree.path();
  {
    // The writer holds the snapshot until the end of this block. The command already counts as run
    // here, and the first frame after the release starts the scan.
    testing::WriteHold busy(current, 5s);
    EXPECT_TRUE(run("rescan"));
    EXPECT_FALSE(app.status_error) << "not \"No snapshot loaded to rescan\"";
    EXPECT_FALSE(app.session.scan_running()) << "not yet";
  }
  pump.run_frame();
  EXPECT_TRUE(app.session.scan_running());
  EXPECT_FALSE(app.status_error);
  ASSERT_TRUE(pump.run_until_idle());
}

// A missing title leaves its argument out. Each filter becomes one argument, the name and its
// patterns parted by a bar and the patterns by spaces; only saving asks before overwriting.
TEST(FileDialogs, ZenityArguments) {
  struct Case {
    FileDialogRequest request;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{FileDialogKind::folder, std::nullopt, {}}, {"--file-selection", "--directory"}},
      {{FileDialogKind::open, std::string("Pick"), {{"Archive", {"*.[zZ][iI][pP]", "*.7z"}}, {"All Files", {"*"}}}},
       {"--file-selection", "--title=Pick", "--file-filter=Archive | *.[zZ][iI][pP] *.7z", "--file-filter=All Files | *"}},
      {{FileDialogKind::save, std::nullopt, {{"S", {"*.fssz"}}}},
       {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=S | *.fssz"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zenity_arguments(c.request), c.args);
}

TEST(FileDialogs, RequestLinesQuoteTheirTexts) {
  // The title holds a real line break and the filter name one backslash. In the raw string below
  // they appear escaped, which keeps each request on a single line of the log. A filter without
  // patterns gives an empty list.
  FileDialogRequest r{FileDialogKind::open, std::string("a \"b\"\n"), {{"x\\y", {}}}};
  EXPECT_EQ(file_dialog_request_json(r),
            R"({"kind":"open","title":"a \"b\"\n","filters":[{"name":"x\\y","patterns":[]}]})");
}

}  // namespace
}  // namespace qv
