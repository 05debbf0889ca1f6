/*
 * Calls the bodies of the scan jobs directly, without launch, pump or completion, and checks the
 * ScanReport they return together with the snapshot and the task card. Each job gets its gate
 * guard, card, snapshot and cancel flag from base. The reports tell three endings apart: completed
 * with a count, stopped with cancelled set and no failure text, and stopped with a failure text
 * and cancelled unset.
 */
#include "app_fs/jobs/scan_job.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

class ScanJobTest : public ::testing::Test {
 protected:
  testing::TempFolder dir;
  std::shared_ptr<FilesystemGate> gate = std::make_shared<FilesystemGate>();
  TaskManager tasks;

  // Registers at the gate at once, so the order of calls decides who waits: a conflicting writer
  // must be registered and acquired before this runs.
  ScanJobBase base(const SnapshotHandle& snapshot, FilesystemJobRequest request = {}) {
    return ScanJobBase{FilesystemGate::register_job(gate, std::move(request)), tasks.start_task("task-scan", "x"),
                       snapshot, std::make_shared<std::atomic<bool>>(false)};
  }
  // The card's status key and whether its log showed the gate wait.
  std::pair<std::optional<std::string_view>, bool> card(TaskId id) {
    auto lock = tasks.lock();
    const TaskRecord& t = *lock.find(id);
    bool waited = false;
    for (const TaskLogEntry& e : t.log) waited |= e.key == "task-waiting-filesystem";
    return {t.status_key, waited};
  }
  // Collects only the log entries marked as issues, so the ordinary waiting line does not count.
  std::vector<std::string> issues(TaskId id) {
    auto lock = tasks.lock();
    std::vector<std::string> out;
    for (const TaskLogEntry& e : lock.find(id)->log)
      if (e.issue) out.push_back(e.text);
    return out;
  }
  size_t node_count(const SnapshotHandle& s) { return (*s.read())->node_count(); }
};

TEST_F(ScanJobTest, FolderScanReportsTheNodeCountAndTitlesTheCard) {
  dir.folder("a");
  dir.file("a/one", "1");
  dir.file("two", "22");
  SnapshotHandle snapshot = SnapshotHandle::make(dir.path());
  ScanJobBase b = base(snapshot);
  // Copied out now, because b is moved into the job on the next line.
  TaskId id = b.task.id();
  ScanReport report = run_folder_scan_job(FolderScanJob{std::move(b), dir.path(), nullptr, std::nullopt});
  EXPECT_EQ(report.kind, ScanReport::Kind::completed);
  EXPECT_EQ(report.node_count, node_count(snapshot));
  EXPECT_EQ(report.node_count, 4u);
  EXPECT_FALSE(report.cancelled);
  EXPECT_TRUE(report.elapsed.has_value());
  // The waiting line is logged even when nothing conflicts, and the status key is cleared again by
  // the end.
  EXPECT_EQ(card(id), std::pair(std::optional<std::string_view>(), true));
  // Taken after card and node_count have returned; it must stay while detail_text is read, as find
  // points into the locked list.
  auto lock = tasks.lock();
  ASSERT_TRUE(lock.find(id)->detail_text.has_value());
  EXPECT_TRUE(lock.find(id)->detail_text->find(dir.path()) != std::string::npos) << *lock.find(id)->detail_text;
}

TEST_F(ScanJobTest, CancelledWhileAConflictingWriterHoldsTheGate) {
  dir.file("f", "x");
  // An earlier job writing the folder.
  FilesystemJobGuard writer = FilesystemGate::register_job(gate, {{{FilesystemAccess::Write, dir.path()}}});
  ASSERT_TRUE(*FilesystemGate::try_acquire(writer));
  SnapshotHandle snapshot = SnapshotHandle::make(dir.path());
  ScanJobBase b = base(snapshot, {{{FilesystemAccess::Read, dir.path()}}});
  ScanCancelFlag cancel = b.cancel;
  TaskId id = b.task.id();
  // b is moved in because the job owns its guard, and the lambda is mutable so that it can move b
  // on.
  auto job = std::async(std::launch::async, [&, b = std::move(b)]() mutable {
    return run_folder_scan_job(FolderScanJob{std::move(b), dir.path(), nullptr, std::nullopt});
  });
  // The timeout shows that the job is blocked. This and the next check do not return on failure:
  // an early return would destroy the future, whose destructor waits for a job that nobody has
  // cancelled.
  EXPECT_EQ(job.wait_for(150ms), std::future_status::timeout);
  EXPECT_EQ(card(id).first, "task-waiting-filesystem");
  cancel->store(true);
  ScanReport report = job.get();
  EXPECT_EQ(report.kind, ScanReport::Kind::stopped);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.failure_text.has_value());
  EXPECT_FALSE(report.elapsed.has_value());
  EXPECT_EQ(node_count(snapshot), 1u);  // untouched
  // A cancel is no failure, so it leaves no issue in the log.
  EXPECT_TRUE(issues(id).empty());
  EXPECT_FALSE(card(id).first.has_value());
}

TEST_F(ScanJobTest, RescanOfAFolderDeletedOnDisk) {
  l10n::set_ui_language("en-US");
  dir.folder("gone");
  dir.file("gone/f", "x");
  SnapshotHandle snapshot = SnapshotHandle::make(dir.path());
  // Fills the snapshot directly, so the rescan has a node for the folder that is then deleted.
  ASSERT_TRUE(scan_path(dir.path(), snapshot, nullptr, nullptr));
  size_t before = node_count(snapshot);
  NodeId gone = *(*snapshot.read())->lookup_path("gone");
  std::filesystem::remove_all(dir / "gone");
  ScanReport report = run_folder_rescan_job(FolderRescanJob{base(snapshot), gone, nullptr});
  EXPECT_EQ(report.kind, ScanReport::Kind::stopped);
  EXPECT_EQ(report.failure_text, "Folder path no longer exists");
  EXPECT_FALSE(report.cancelled);
  // The failed rescan leaves the old nodes of the folder in the snapshot.
  EXPECT_EQ(node_count(snapshot), before);
}

TEST_F(ScanJobTest, EncryptedArchiveWithoutPasswordWaitsInTheSecrets) {
  // The source folder is removed again, so the secret can only be reached through the encrypted
  // archive.
  auto made = testing::run_command("cd " + dir.path() +
                                   " && mkdir d && printf secret > d/f && zip -qr -P pw a.zip d && rm -r d");
  ASSERT_EQ(made.status, 0);
  std::string archive = dir / "a.zip";
  SnapshotHandle snapshot = SnapshotHandle::make(archive);
  auto secrets = std::make_shared<ArchiveSecrets>();
  ScanReport report =
      run_archive_scan_job(ArchiveScanJob{base(snapshot), archive, secrets, kRootId, /*take_disk_info=*/true});
  EXPECT_EQ(report.kind, ScanReport::Kind::stopped);
  EXPECT_EQ(report.failure_text, "Archive requires a password: " + archive);
  // The job does not ask for the password itself; it reports the failure and queues the path once.
  EXPECT_EQ(secrets->take_pending(), std::vector<std::string>{archive});
}

}  // namespace
}  // namespace qv
