/*
 * Runs folder scans, rescans and archive scans to their end over temporary folders and checks what
 * they leave on the task card, in the Session and in the save folder. A launched scan takes a
 * card, a cancel flag, a snapshot and a place at the filesystem gate, and carries a ScanCompletion
 * that settles the result. That result reaches the card and the Session while the pump runs
 * frames, so the checks come after run_until_idle. Other tests call finish_scan_job,
 * auto_save_after_scan or start_scan_task directly, to reach states that a real scan gives only by
 * chance of timing.
 */
#include "app_fs/jobs/scan_completion.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/jobs/snapshot_save.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/session.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The tree has four nodes, the root, d, d/a and b, which is where the expected count of 4 comes
// from. Saved snapshots go to a second folder, so they cannot turn up in the scanned tree.
class ScanCompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Failure messages are compared as English text, so the language is pinned.
    l10n::set_ui_language("en-US");
    tree.folder("d");
    tree.file("d/a", "alpha");
    tree.file("b", "bb");
    context.portable_snapshot_folder = saves / "snaps";
    // Saving is off unless a test turns it on, which keeps task-saving cards out of the other
    // tests.
    context.auto_save.after_scanning = AfterScan::Never;
  }

  // What a folder scan's starter does: card, install, gate, job.
  struct Started {
    // The cancel flag is shared with the running job: storing true here reaches the scan.
    TaskHandle task;
    SnapshotHandle snapshot;
    ScanCancelFlag cancel;
  };
  // The default request names no path, so such a scan has no conflict to wait out; tests of the
  // gate pass a Read of the tree.
  Started start_folder_scan(const std::string& path, FilesystemJobRequest request = {}) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    TaskHandle task = scan_task_card(context, path, cancel);
    // Taken before the install, which makes the new snapshot the current one.
    std::optional<SnapshotHandle> replaced = context.session.current_snapshot();
    SnapshotHandle snapshot = SnapshotHandle::make(path);
    EXPECT_TRUE(install_snapshot(context, InstallKind::folder_scan, cancel, path, snapshot, false));
    task.attach_snapshot(snapshot);
    // The completion compares this epoch with the snapshot's own when it runs; if they differ, it
    // leaves the Session alone.
    uint64_t epoch = (*snapshot.read())->epoch();
    // The guard is moved into the job, which then owns the place at the gate. Task, snapshot and
    // cancel flag are copied, since the completion and the test need them too.
    FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(request));
    launch_folder_scan_job(context, FolderScanJob{{std::move(guard), task, snapshot, cancel}, path, nullptr, replaced},
                           ScanCompletion{epoch, task, cancel, snapshot, true, saves / "snaps"});
    return {task, snapshot, cancel};
  }
  // The fields these tests look at, copied under the lock.
  struct Card {
    TaskOutcome outcome;
    bool detached;
    uint64_t item_count;
    std::optional<std::string> last_issue;
  };
  static Card card_of(const TaskRecord& r) { return {r.outcome, r.detached, r.item_count, r.last_issue}; }
  // The temporary lock lasts to the end of the full expression, so the fields are copied before it
  // is released. The card must exist, because the result of find is dereferenced unchecked.
  Card record(const TaskHandle& t) { return card_of(*pump.tasks().lock().find(t.id())); }
  std::vector<Card> cards_named(std::string_view name) {
    auto lock = pump.tasks().lock();
    std::vector<Card> out;
    for (const TaskRecord& t : lock.tasks())
      if (t.name == name) out.push_back(card_of(t));
    return out;
  }
  size_t saved_files() {
    std::error_code ec;
    size_t n = 0;
    // With an error code, a save folder that was never created yields an empty iteration instead
    // of an exception, so "nothing saved" counts as 0.
    for (auto& e : std::filesystem::directory_iterator(saves / "snaps", ec)) n += e.path().extension() == ".fssz";
    return n;
  }

  testing::TempFolder tree, saves;
  RenderContext context;
  // Built from context, so it must be declared after it; members are destroyed in reverse order,
  // which ends the pump before the context and the folders.
  testing::JobPump pump{context};
};

TEST_F(ScanCompletionTest, AFinishedScanCompletesItsCardAndEndsTheSessionScan) {
  Started s = start_folder_scan(tree.path());
  ASSERT_TRUE(pump.run_until_idle());
  Card r = record(s.task);
  EXPECT_EQ(r.outcome, TaskOutcome::completed);
  EXPECT_FALSE(r.detached);
  // Checked against the snapshot and against the fixed number: the first catches a card that was
  // not updated, the second a scan that missed a node.
  EXPECT_EQ(r.item_count, (*s.snapshot.read())->node_count());
  EXPECT_EQ(r.item_count, 4u);
  EXPECT_FALSE(context.session.scan_running());
  EXPECT_EQ(context.session.summary.kind, ScanReport::Kind::completed);
  EXPECT_EQ(context.session.summary.node_count, 4u);
  EXPECT_EQ(saved_files(), 0u);  // policy Never
}

TEST_F(ScanCompletionTest, CancelledWhileWaitingForTheGate) {
  // This guard lives to the end of the test and is never released early, so the scan's Read of the
  // same path can end only through the cancel flag.
  FilesystemJobGuard writer =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Write, tree.path()}}});
  ASSERT_TRUE(*FilesystemGate::try_acquire(writer));
  Started s = start_folder_scan(tree.path(), {{{FilesystemAccess::Read, tree.path()}}});
  // Lets the launched scan sit at the gate for a few frames, so the cancel meets it while it
  // waits.
  for (int i = 0; i < 3; ++i) pump.run_frame();
  s.cancel->store(true);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(record(s.task).outcome, TaskOutcome::cancelled);
  // Only the root that a new snapshot starts with: the walk never began, which is also why no
  // elapsed time is reported.
  EXPECT_EQ((*s.snapshot.read())->node_count(), 1u);
  EXPECT_EQ(context.session.summary.kind, ScanReport::Kind::stopped);
  EXPECT_FALSE(context.session.summary.elapsed.has_value());
}

TEST_F(ScanCompletionTest, ASupersededScanIsDetachedYetStillAutoSaves) {
  context.auto_save.after_scanning = AfterScan::All;
  // Held at the gate until a newer "scan" job has begun.
  FilesystemJobGuard writer =
      FilesystemGate::register_job(filesystem_gate(context.state), {{{FilesystemAccess::Write, tree.path()}}});
  // The writer must own the gate before the scan registers; otherwise the scan could finish before
  // the newer job begins, and nothing would be superseded.
  ASSERT_TRUE(*FilesystemGate::try_acquire(writer));
  Started s = start_folder_scan(tree.path(), {{{FilesystemAccess::Read, tree.path()}}});
  // Beginning a job under the same name is enough to supersede the first. No work is attached to
  // it, so nothing in this test ends the Session's scan.
  context.state.get_or_create<JobQueue>().begin_job(job_name::scan);
  { FilesystemJobGuard done = std::move(writer); }
  ASSERT_TRUE(pump.run_until_idle());
  Card r = record(s.task);
  EXPECT_EQ(r.outcome, TaskOutcome::completed);
  EXPECT_TRUE(r.detached);
  EXPECT_TRUE(context.session.scan_running());  // unchanged: the newer job owns it
  ASSERT_EQ(cards_named("task-saving").size(), 1u);
  EXPECT_EQ(cards_named("task-saving")[0].outcome, TaskOutcome::completed);
  EXPECT_EQ(saved_files(), 1u);
}

TEST_F(ScanCompletionTest, AfterScanningPolicyAgainstTheDrive) {
  struct Case {
    AfterScan policy;
    // A drive without information is treated like a fixed one: Removable does not save it, while
    // All saves in all three states.
    std::optional<bool> removable;  // none: no drive information
    bool saves;
  };
  const Case cases[] = {
      {AfterScan::Never, true, false},
      {AfterScan::Never, false, false},
      {AfterScan::Never, std::nullopt, false},
      {AfterScan::Removable, true, true},
      {AfterScan::Removable, false, false},
      {AfterScan::Removable, std::nullopt, false},
      {AfterScan::All, true, true},
      {AfterScan::All, false, true},
      {AfterScan::All, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // A new snapshot for each case, so drive information cannot carry over.
    SnapshotHandle snapshot = SnapshotHandle::make(tree.path());
    if (c.removable) {
      DriveInfo drive;
      drive.path = "/";
      drive.is_removable = *c.removable;
      (*snapshot.write())->set_disk_info(drive);
    }
    context.auto_save.after_scanning = c.policy;
    // Cards of earlier cases stay in the list, so the difference is compared: after Removable has
    // saved once, the fixed drive expects 1 - 1 = 0.
    size_t before = cards_named("task-saving").size();
    // The card is counted before the pump runs, so it has to be added within this call.
    auto_save_after_scan(context, snapshot, saves / "snaps");
    EXPECT_EQ(cards_named("task-saving").size() - before, c.saves ? 1u : 0u)
        << static_cast<int>(c.policy) << " " << (c.removable ? (*c.removable ? "removable" : "fixed") : "none");
    ASSERT_TRUE(pump.run_until_idle());
  }
}

TEST_F(ScanCompletionTest, RescanOfADeletedFolderFailsWithItsMessage) {
  // This scan only gives the Session a snapshot in which d has a node to rescan.
  start_folder_scan(tree.path());
  ASSERT_TRUE(pump.run_until_idle());
  SnapshotHandle snapshot = *context.session.current_snapshot();
  // The id comes from the snapshot and not from the disk, so it still names d after the folder is
  // deleted.
  NodeId d = *(*snapshot.read())->lookup_path("d");
  std::filesystem::remove_all(tree / "d");
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  TaskHandle task = scan_task_card(context, tree / "d", cancel);
  // A rescan keeps the installed snapshot, so the scanning state is set by hand. Without it the
  // last check would pass even if the completion did nothing.
  context.session.scanning = true;
  context.session.install_kind = InstallKind::rescan;
  context.session.scan_cancel = cancel;
  uint64_t epoch = (*snapshot.read())->epoch();
  launch_folder_rescan_job(
      context,
      FolderRescanJob{
          {FilesystemGate::register_job(filesystem_gate(context.state), {}), task, snapshot, cancel}, d, nullptr},
      ScanCompletion{epoch, task, cancel, snapshot, true, std::nullopt});
  ASSERT_TRUE(pump.run_until_idle());
  Card r = record(task);
  EXPECT_EQ(r.outcome, TaskOutcome::failed);
  EXPECT_EQ(r.last_issue, "Folder path no longer exists");
  EXPECT_FALSE(context.session.scan_running());
}

TEST_F(ScanCompletionTest, ArchiveFileAsSnapshotNeverAutoSavesAndAPasswordWaits) {
  // Under this policy a finished folder scan would be saved, so the empty task-saving list at the
  // end shows that these completions, given no save folder, save nothing.
  context.auto_save.after_scanning = AfterScan::All;
  // Both archives hold the folder d, and only a.zip is encrypted. The zip tool must be installed;
  // the status check stops the test if it is not.
  ASSERT_EQ(testing::run_command("cd " + tree.path() + " && zip -qr -P pw a.zip d && zip -qr plain.zip d").status, 0);
  for (std::string name : {"a.zip", "plain.zip"}) {
    std::string archive = tree / name;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    TaskHandle task = scan_task_card(context, archive, cancel);
    SnapshotHandle snapshot = SnapshotHandle::make(archive);
    install_snapshot(context, InstallKind::archive_scan, cancel, archive, snapshot, false);
    uint64_t epoch = (*snapshot.read())->epoch();
    launch_archive_scan_job(
        context,
        ArchiveScanJob{{FilesystemGate::register_job(filesystem_gate(context.state), {}), task, snapshot, cancel},
                       archive,
                       archive_secrets(context.state),
                       kRootId,
                       true},
        ScanCompletion{epoch, task, cancel, snapshot, false, std::nullopt});
    ASSERT_TRUE(pump.run_until_idle());
    Card r = record(task);
    // A missing password ends the card as failed and leaves the path in the shared secrets, from
    // where it can be asked for. The plain archive runs next with the same secrets and completes.
    if (name == "a.zip") {
      EXPECT_EQ(r.outcome, TaskOutcome::failed);
      EXPECT_EQ(r.last_issue, "Archive requires a password: " + archive);
      EXPECT_EQ(archive_secrets(context.state)->take_pending(), std::vector<std::string>{archive});
    } else {
      EXPECT_EQ(r.outcome, TaskOutcome::completed);
    }
  }
  EXPECT_TRUE(cards_named("task-saving").empty());
}

// The classification pass or a content job takes the snapshot's write
// lock right after a scan: the completion waits for it frame by frame, and
// the window asked to close meanwhile closes once it has run.
TEST_F(ScanCompletionTest, ACompletionThatMeetsABusySnapshotWaitsAndTheWindowStillCloses) {
  // Keeps saving out of the close, so the loop below measures the wait for the completion.
  context.auto_save.on_close = OnClose::Never;
  Started s = start_folder_scan(tree.path());
  context.state.get<JobQueue>()->join_workers();  // the completion waits in the channel
  // Taken after the workers have joined, so the lock holds up the completion and not the scan
  // itself.
  testing::WriteHold busy(s.snapshot, 500ms);
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  // The limit is real time, like the hold: 500 ms against 2 s. The pump's clock instead moves 16
  // ms with each pass, however short the pass was.
  for (bool first = true; !closed && std::chrono::steady_clock::now() - start < 2s; first = false) {
    pump.run_frame();
    pump.clock().advance(16ms);
    closed = autosave_edited_snapshots(context, AutosaveFrame{pump.clock().now(), first}).close;
  }
  EXPECT_TRUE(closed) << "the window closes within 2 s";
  EXPECT_FALSE(busy.held()) << "not before the snapshot was free";
  EXPECT_FALSE(context.session.scan_running());
  Card r = record(s.task);
  EXPECT_EQ(r.outcome, TaskOutcome::completed);
  EXPECT_FALSE(r.detached);
  EXPECT_EQ(r.item_count, 4u);
}

// A waiting completion that then finds another generation of its snapshot
// (reloaded meanwhile) changes nothing, saves nothing and says so.
TEST_F(ScanCompletionTest, AWaitingCompletionThatFindsAnotherEpochSaysSo) {
  context.auto_save.after_scanning = AfterScan::All;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  TaskHandle task = scan_task_card(context, tree.path(), cancel);
  SnapshotHandle snapshot = SnapshotHandle::make(tree.path());
  ASSERT_TRUE(install_snapshot(context, InstallKind::folder_scan, cancel, tree.path(), snapshot, false));
  // One above the real epoch acts as a reload. It is read before the hold below, since a read
  // would block on the write lock.
  const uint64_t other_epoch = (*snapshot.read())->epoch() + 1;
  ScanReport report;
  report.kind = ScanReport::Kind::completed;
  report.node_count = 1;
  {
    // The hold lasts only for this block: finish_scan_job has to return while the lock is taken,
    // and the pump runs the completion after the block has ended.
    testing::WriteHold busy(snapshot, 5s);
    finish_scan_job(context, true, ScanCompletion{other_epoch, task, cancel, snapshot, true, saves / "snaps"},
                    std::move(report));
    EXPECT_EQ(record(task).outcome, TaskOutcome::running) << "put off, not decided";
  }
  ASSERT_TRUE(pump.run_until_idle());
  Card r = record(task);
  EXPECT_EQ(r.outcome, TaskOutcome::completed);
  EXPECT_TRUE(r.detached);
  EXPECT_TRUE(context.session.scan_running()) << "the Session is not this scan's to finish";
  EXPECT_TRUE(cards_named("task-saving").empty());
  // The record found below lies in the locked list, so the lock is kept until its log has been
  // read.
  auto lock = pump.tasks().lock();
  const TaskRecord* t = lock.find(task.id());
  ASSERT_TRUE(t);
  bool said = false;
  for (const auto& line : t->log) said = said || line.text.find("Snapshot was replaced") != std::string::npos;
  EXPECT_TRUE(said);
}

// A scan that left its snapshot poisoned (a writer failed) still ends the
// Session's scanning state, or the window could never close.
TEST_F(ScanCompletionTest, APoisonedSnapshotStillEndsTheSessionScan) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  TaskHandle task = scan_task_card(context, tree.path(), cancel);
  SnapshotHandle snapshot = SnapshotHandle::make(tree.path());
  ASSERT_TRUE(install_snapshot(context, InstallKind::folder_scan, cancel, tree.path(), snapshot, false));
  const uint64_t epoch = (*snapshot.read())->epoch();
  try {
    // The guard needs a name: it is then still alive when the exception unwinds the block, and
    // that is what poisons the lock. A temporary would be gone before the throw.
    auto w = snapshot.write();
    throw std::runtime_error("the scan's writer fails");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(snapshot.poisoned());
  ScanReport report;
  // The text is the only thing set in the report, and it is enough for the card to end as failed.
  report.failure_text = "Snapshot lock poisoned";
  finish_scan_job(context, true, ScanCompletion{epoch, task, cancel, snapshot, true, saves / "snaps"},
                  std::move(report));
  EXPECT_FALSE(context.session.scan_running());
  EXPECT_EQ(record(task).outcome, TaskOutcome::failed);
}

TEST_F(ScanCompletionTest, StartScanTaskRefusals) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    NodeId node;
    std::optional<std::string> status;
  };
  // The second and third cases have no snapshot either, yet do not give the first message: a
  // running scan and a running file operation are tested before the snapshot.
  const Case cases[] = {
      {"no snapshot", [] {}, 0, "No snapshot available for archive scan"},
      {"a scan runs", [&] { context.session.scanning = true; }, 0, "A scan is already in progress"},
      {"a file operation runs: silent", [&] { context.file_operation_marker = 1; }, 0, std::nullopt},
      {"node beyond the snapshot",
       [&] {
         // A new snapshot holds just the root, id 0, so id 1 is the first one beyond it. The
         // install also marks a scan as running; unless that is cleared, the refusal would be the
         // one about a scan in progress.
         install_snapshot(context, InstallKind::folder_scan, nullptr, "/r", SnapshotHandle::make("/r"), false);
         context.session.scanning = false;
       },
       1, "Scan target no longer exists in the snapshot"},
  };
  for (const Case& c : cases) {
    RenderContext fresh;
    // A fresh Session drops the snapshot and scanning flag of the case before. The marker and the
    // status text lie outside the Session and are reset separately.
    std::swap(context.session, fresh.session);
    context.file_operation_marker = no_file_operation;
    context.status_error.reset();
    c.prepare();
    start_scan_task(context, c.node);
    EXPECT_EQ(context.status_error, c.status) << c.what;
  }
  // A refusal comes before the card is made, so four refused starts leave none.
  EXPECT_TRUE(cards_named("task-scan").empty());
}

}  // namespace
}  // namespace qv
