#include "app_fs/jobs/snapshot_save.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/snapshot_deletion.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/session.hpp"
#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SnapshotSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    tree.file("f", "x");
    context.portable_snapshot_folder = out / "snaps";
  }
  // Opens `n` scanned snapshots of the tree, the last one active.
  std::vector<SnapshotHandle> open(int n) {
    std::vector<SnapshotHandle> handles;
    for (int i = 0; i < n; ++i) {
      SnapshotHandle h = SnapshotHandle::make(tree.path());
      EXPECT_TRUE(scan_path(tree.path(), h, nullptr, nullptr));
      install_snapshot(context, InstallKind::folder_scan, nullptr, tree / std::to_string(i), h, true);
      handles.push_back(h);
    }
    context.session.scanning = false;
    return handles;
  }
  struct Card {
    TaskOutcome outcome;
    bool detached;
    std::optional<std::string> last_issue;
    std::optional<std::string_view> result_key;
  };
  std::vector<Card> cards(std::string_view name = "task-saving") {
    auto lock = pump.tasks().lock();
    std::vector<Card> result;
    for (const TaskRecord& t : lock.tasks())
      if (t.name == name) result.push_back({t.outcome, t.detached, t.last_issue, t.result_key});
    return result;
  }
  SaveTracker& tracker() { return context.state.get_or_create<SaveTracker>(); }
  size_t files_in(const fs::path& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".fssz";
    return n;
  }

  testing::TempFolder tree, out;
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(SnapshotSaveTest, SaveCommandsPickTheirSnapshots) {
  queue_save_commands(context, true);
  queue_save_commands(context, false);
  EXPECT_TRUE(cards().empty());  // nothing open

  std::vector<SnapshotHandle> handles = open(3);
  queue_save_commands(context, true);
  EXPECT_EQ(cards().size(), 3u);
  EXPECT_EQ(tracker().in_flight, 3u);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(tracker().in_flight, 0u);
  EXPECT_EQ(files_in(out / "snaps"), 3u);
  for (const Card& c : cards()) EXPECT_EQ(c.outcome, TaskOutcome::completed);
  // The saved files became the open snapshots' paths; the active one's is current.
  for (const auto& e : context.session.snapshots->entries) EXPECT_TRUE(e.path.starts_with(out / "snaps/")) << e.path;
  EXPECT_EQ(context.last_snapshot_path, context.session.snapshots->find(*context.session.snapshots->active)->path);

  // The focused snapshot's source is not open: nothing is saved.
  context.session.snapshots->active.reset();
  context.tree_focus = NodeKey{0, 77};
  queue_save_commands(context, false);
  EXPECT_EQ(cards().size(), 3u);
  // It is: that one.
  context.tree_focus = NodeKey{0, 1};
  queue_save_commands(context, false);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(cards().size(), 4u);
}

TEST_F(SnapshotSaveTest, ExportTargetsTheFssszExtension) {
  struct Case {
    const char* chosen;
    const char* target;
  };
  const Case cases[] = {
      {"/d/report.txt", "/d/report.fssz"}, {"/d/report", "/d/report.fssz"},  {"/d/.cache", "/d/.cache.fssz"},
      {"/d/a.b.c", "/d/a.b.fssz"},         {"/d/snap.fssz", "/d/snap.fssz"},
  };
  for (const Case& c : cases) EXPECT_EQ(export_target_path(c.chosen), c.target) << c.chosen;
}

TEST_F(SnapshotSaveTest, ExportsOfOneFileRunOneAtATime) {
  SnapshotHandle h = open(1)[0];
  auto held = MutationGate::lock(h.mutation_gate());  // the first export waits behind it
  start_export_save(context, h, out / "report.txt");
  start_export_save(context, h, out / "report.fssz");
  std::vector<Card> c = cards();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1].outcome, TaskOutcome::failed);
  EXPECT_EQ(c[1].last_issue, "Busy");
  EXPECT_EQ(tracker().in_flight, 1u);  // a refused save never counts
  { auto release = std::move(*held); }
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(cards()[0].outcome, TaskOutcome::completed);
  EXPECT_TRUE(fs::exists(out / "report.fssz"));
  EXPECT_EQ(context.session.snapshots->entries[0].path, tree / "0");  // an export records nothing
  // Once done, exporting there again works; a name the dialog did not
  // confirm is not replaced.
  start_export_save(context, h, out / "report.fssz");
  start_export_save(context, h, out / "report.txt");
  ASSERT_TRUE(pump.run_until_idle());
  c = cards();
  EXPECT_EQ(c[2].outcome, TaskOutcome::completed);
  EXPECT_EQ(c[3].outcome, TaskOutcome::failed);
  EXPECT_EQ(c[3].last_issue, "Destination already exists: " + out / "report.fssz");
  EXPECT_TRUE(tracker().paths.empty());
}

TEST_F(SnapshotSaveTest, ASnapshotClosedBeforeItsSaveCompletes) {
  SnapshotHandle h = open(1)[0];
  auto held = MutationGate::lock(h.mutation_gate());
  queue_save_commands(context, false);
  install_snapshot(context, InstallKind::folder_scan, nullptr, "/other", SnapshotHandle::make("/other"), false);
  context.session.scanning = false;
  { auto release = std::move(*held); }
  ASSERT_TRUE(pump.run_until_idle());
  Card c = cards()[0];
  EXPECT_EQ(c.outcome, TaskOutcome::completed);
  EXPECT_TRUE(c.detached);
  EXPECT_EQ(files_in(out / "snaps"), 1u);
  EXPECT_EQ(context.session.snapshots->entries[0].path, "/other");
  EXPECT_FALSE(context.last_snapshot_path.has_value());
}

// A save command's completion that meets its snapshot write-held waits
// for it: the card is not taken for detached, and the saved path is
// recorded (the one step that waits for its read) once the lock is free.
TEST_F(SnapshotSaveTest, ABusySnapshotPutsTheCompletionOffAndThePathIsStillRecorded) {
  SnapshotHandle h = open(1)[0];
  queue_save_commands(context, false);
  context.state.get<JobQueue>()->join_workers();  // written; the completion waits in the channel
  {
    testing::WriteHold busy(h, 5s);
    pump.run_frame();
    EXPECT_EQ(cards()[0].outcome, TaskOutcome::running) << "put off";
    EXPECT_EQ(tracker().in_flight, 1u) << "the window stays open for it";
  }
  ASSERT_TRUE(pump.run_until_idle());
  Card c = cards()[0];
  EXPECT_EQ(c.outcome, TaskOutcome::completed);
  EXPECT_FALSE(c.detached);
  const std::string& path = context.session.snapshots->entries[0].path;
  EXPECT_TRUE(path.starts_with(out / "snaps/")) << path;
  EXPECT_EQ(context.last_snapshot_path, path);
  EXPECT_EQ(tracker().in_flight, 0u);
}

// Recording a saved path waits for its read as long as a writer holds the
// snapshot; the close sequence does not complete meanwhile. A record that
// then finds another generation of the snapshot says so on the save's card.
TEST_F(SnapshotSaveTest, RecordingASavedPathWaitsForItsRead) {
  SnapshotHandle h = open(1)[0];
  const uint64_t epoch = (*h.read())->epoch();
  context.auto_save.on_close = OnClose::Never;
  {
    testing::WriteHold busy(h, 5s);
    record_saved_snapshot_path(context, h, epoch, "/saved/a.fssz");
    EXPECT_EQ(context.session.snapshots->entries[0].path, tree / "0") << "not yet";
  }
  // Free again, the record not yet run: a close asked now waits for it.
  EXPECT_FALSE(autosave_edited_snapshots(context, AutosaveFrame{pump.clock().now(), true}).close);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(context.session.snapshots->entries[0].path, "/saved/a.fssz");
  EXPECT_EQ(context.last_snapshot_path, "/saved/a.fssz");
  EXPECT_TRUE(autosave_edited_snapshots(context, AutosaveFrame{pump.clock().now(), false}).close);

  TaskHandle card = pump.tasks().start_task("task-saving", "x");
  {
    testing::WriteHold busy(h, 5s);
    record_saved_snapshot_path(context, h, epoch + 1, "/saved/b.fssz", card);
  }
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(context.session.snapshots->entries[0].path, "/saved/a.fssz");
  EXPECT_EQ(pump.tasks().lock().find(card.id())->log.back().text,
            "Snapshot was replaced before the saved file could be recorded: /saved/b.fssz");
  EXPECT_EQ(tracker().in_flight, 0u);
}

// The auto-save after a scan looks at the drive with the bounded read; a
// busy snapshot puts the look off instead of saving nothing.
TEST_F(SnapshotSaveTest, TheAutoSaveAfterAScanWaitsToSeeTheDrive) {
  SnapshotHandle h = open(1)[0];
  DriveInfo drive;
  drive.path = "/";
  drive.is_removable = true;
  (*h.write())->set_disk_info(drive);
  context.auto_save.after_scanning = AfterScan::Removable;
  {
    testing::WriteHold busy(h, 5s);
    auto_save_after_scan(context, h, out / "snaps");
    EXPECT_TRUE(cards().empty());
  }
  ASSERT_TRUE(pump.run_until_idle());
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_EQ(cards()[0].outcome, TaskOutcome::completed);
  EXPECT_EQ(files_in(out / "snaps"), 1u);
}

TEST_F(SnapshotSaveTest, AFailedAutoSaveNotesItOnTheCard) {
  SnapshotHandle h = open(1)[0];
  context.auto_save.after_scanning = AfterScan::All;
  fs::create_directories(out / "blocked");
  std::ofstream(out / "blocked/snaps") << "a file where the folder should be";
  auto_save_after_scan(context, h, out / "blocked/snaps");
  queue_save_commands(context, false);  // a command save into the same place fails without the note
  context.portable_snapshot_folder = out / "blocked/snaps";
  queue_save_commands(context, false);
  ASSERT_TRUE(pump.run_until_idle());
  std::vector<Card> c = cards();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].outcome, TaskOutcome::failed);
  EXPECT_EQ(c[0].result_key, "task-save-failed");
  EXPECT_EQ(c[1].outcome, TaskOutcome::completed);
  EXPECT_EQ(c[2].outcome, TaskOutcome::failed);
  EXPECT_FALSE(c[2].result_key.has_value());
  EXPECT_EQ(tracker().in_flight, 0u);
}

TEST_F(SnapshotSaveTest, DeletionOutcomesAndBusyPaths) {
  struct Case {
    const char* what;
    std::vector<bool> exist;
    TaskOutcome outcome;
  };
  const Case cases[] = {
      {"all removed", {true, true}, TaskOutcome::completed},
      {"one missing", {true, false, true}, TaskOutcome::issues},
      {"none removed", {false, false}, TaskOutcome::failed},
  };
  SnapshotHandle h = open(1)[0];
  int refreshed = 0;
  context.state.insert(SnapshotFileListRefresh{[&refreshed](RenderContext&) { ++refreshed; }});
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.exist.size(); ++i) {
      paths.push_back(out / (std::string(c.what) + std::to_string(i) + ".fssz"));
      if (c.exist[i]) std::ofstream(paths.back()) << "x";
    }
    ASSERT_TRUE(start_snapshot_delete_job(context, paths, c.what)) << c.what;
    // Meanwhile an export to one of them is refused, and so is a second deletion.
    start_export_save(context, h, paths[0]);
    EXPECT_EQ(cards().back().last_issue, "Busy") << c.what;
    EXPECT_FALSE(start_snapshot_delete_job(context, {paths[0]}, "again")) << c.what;
    ASSERT_TRUE(pump.run_until_idle());
    EXPECT_EQ(cards("side-delete").back().outcome, c.outcome) << c.what;
  }
  EXPECT_EQ(refreshed, 3);
  EXPECT_EQ(tracker().in_flight, 0u);
  EXPECT_TRUE(tracker().paths.empty());
}

}  // namespace
}  // namespace qv
