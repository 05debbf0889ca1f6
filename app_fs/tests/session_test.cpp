/*
 * Checks how install_snapshot and finish_scan change a RenderContext: the open snapshots and their
 * source numbers, the focus, the running scan's cancel flag, the archive target and the recorded
 * summary. The tests call both functions directly on a fresh context, with snapshots made from
 * just a root path and no real scan behind them. Replaced or closed snapshots are released by
 * workers of the JobQueue kept in the context's state, so a test that looks at reference counts
 * has to join those workers first.
 */
#include "app_fs/session/session.hpp"

#include <gtest/gtest.h>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"

namespace qv {
namespace {

// Installing with a flag other than the current one stops the scan behind the current one, so a
// new_flag() passed inline makes that install count as a new scan.
ScanCancelFlag new_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Flattens the collection to (source, path) pairs in its own order, so one comparison covers
// numbering, order and paths. Without a collection the result is empty.
std::vector<std::pair<uint16_t, std::string>> open_entries(const RenderContext& c) {
  std::vector<std::pair<uint16_t, std::string>> out;
  if (c.session.snapshots)
    for (const auto& e : c.session.snapshots->entries) out.emplace_back(e.source, e.path);
  return out;
}

// Sources are numbered in the order of opening: /a gets 0, /b gets 1, and the second /a gets 2
// instead of taking over 0. A last argument of true keeps the others open, except one with the
// same path; false closes them and numbering starts at 0 again, as /c shows.
TEST(Session, InstallingKeepsOrClosesTheOthersAndReplacesTheSamePath) {
  RenderContext c;
  SnapshotHandle a = SnapshotHandle::make("/a"), b = SnapshotHandle::make("/b"), a2 = SnapshotHandle::make("/a");
  ASSERT_TRUE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/a", a, false));
  EXPECT_FALSE(c.tree_focus.has_value());
  ASSERT_TRUE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/b", b, true));
  EXPECT_EQ(c.tree_focus, (NodeKey{0, 0}));  // the one shown before stays in focus
  // Both fields are set here so that the next install has something to clear.
  c.last_snapshot_path = "/saved.fssz";
  c.current_task = CurrentTask{"/x.fssz", std::make_shared<LoadProgress>(0)};
  ASSERT_TRUE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/a", a2, true));
  EXPECT_EQ(open_entries(c), (std::vector<std::pair<uint16_t, std::string>>{{1, "/b"}, {2, "/a"}}));
  EXPECT_EQ(c.session.snapshots->active, 2);
  // Without the join a worker might still hold its reference and the count below could be 2; the
  // one left is the test's own handle.
  c.state.get_or_create<JobQueue>().join_workers();
  EXPECT_EQ(a.use_count(), 1);  // the replaced snapshot was released, on a worker thread
  EXPECT_EQ(c.session.path, "/a");
  EXPECT_EQ(c.session.previous_path, "/b");
  EXPECT_FALSE(c.last_snapshot_path.has_value());
  EXPECT_FALSE(c.current_task.has_value());
  // One step for each of the three installs so far.
  EXPECT_EQ(c.data_revision, 3u);

  ASSERT_TRUE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/c", SnapshotHandle::make("/c"), false));
  EXPECT_EQ(open_entries(c), (std::vector<std::pair<uint16_t, std::string>>{{0, "/c"}}));
  EXPECT_FALSE(c.tree_focus.has_value());  // its source closed
  c.state.get_or_create<JobQueue>().join_workers();
  EXPECT_EQ(b.use_count(), 1);
}

// A NodeKey is {node, source}, so {0, 1} is the root of /b. An absent focus goes to the snapshot
// that was active before the install, not to the new /c.
TEST(Session, AnAbsentFocusKeepsTheSnapshotShownAmongSeveral) {
  struct Case {
    const char* what;
    std::optional<uint16_t> active;
    std::optional<NodeKey> focus;
    std::optional<NodeKey> expected;
  };
  const Case cases[] = {
      {"the active one of two", 1, std::nullopt, NodeKey{0, 1}},
      {"none of two is active", std::nullopt, std::nullopt, std::nullopt},
      {"a focus stays as it is", 1, NodeKey{7, 0}, NodeKey{7, 0}},
  };
  for (const Case& k : cases) {
    RenderContext c;
    install_snapshot(c, InstallKind::folder_scan, new_flag(), "/a", SnapshotHandle::make("/a"), false);
    install_snapshot(c, InstallKind::folder_scan, new_flag(), "/b", SnapshotHandle::make("/b"), true);
    // Set after the first two installs, because those write the focus and the active source
    // themselves.
    c.tree_focus = k.focus;
    c.session.snapshots->active = k.active;
    ASSERT_TRUE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/c", SnapshotHandle::make("/c"), true));
    EXPECT_EQ(c.tree_focus, k.expected) << k.what;
    c.state.get_or_create<JobQueue>().join_workers();
  }
}

TEST(Session, ANewScanStopsThePreviousOne) {
  RenderContext c;
  ScanCancelFlag first = new_flag(), second = new_flag();
  install_snapshot(c, InstallKind::folder_scan, first, "/a", SnapshotHandle::make("/a"), false);
  install_snapshot(c, InstallKind::folder_scan, first, "/a", SnapshotHandle::make("/a"), false);
  EXPECT_FALSE(first->load());  // the same flag again: left alone
  install_snapshot(c, InstallKind::rescan, second, "/b", SnapshotHandle::make("/b"), true);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  EXPECT_TRUE(c.session.scan_running());
  EXPECT_EQ(c.session.scan_cancel_flag(), second);
  EXPECT_EQ(c.session.install_kind, InstallKind::rescan);
}

// The target is node 0 of the source just given out. The folder scan clears it although the
// archive's snapshot stays open.
TEST(Session, ArchiveInstallTargetsTheNewRoot) {
  RenderContext c;
  install_snapshot(c, InstallKind::archive_scan, new_flag(), "/x.zip", SnapshotHandle::make("/x.zip"), false);
  ASSERT_TRUE(c.session.archive_target.has_value());
  EXPECT_EQ(c.session.archive_target->node, 0u);
  EXPECT_EQ(c.session.archive_target->source, 0u);
  install_snapshot(c, InstallKind::folder_scan, new_flag(), "/d", SnapshotHandle::make("/d"), true);
  EXPECT_FALSE(c.session.archive_target.has_value());
}

TEST(Session, NoFreeSourceNumberChangesNothing) {
  RenderContext c;
  ScanCancelFlag running = new_flag();
  install_snapshot(c, InstallKind::folder_scan, running, "/a", SnapshotHandle::make("/a"), false);
  // Brings about the exhausted state without opening snapshots until the numbers run out.
  c.session.snapshots->next_source = SnapshotCollection::kNoFreeSource;
  uint64_t revision = c.data_revision;
  EXPECT_FALSE(install_snapshot(c, InstallKind::folder_scan, new_flag(), "/b", SnapshotHandle::make("/b"), true));
  EXPECT_EQ(open_entries(c), (std::vector<std::pair<uint16_t, std::string>>{{0, "/a"}}));
  EXPECT_EQ(c.data_revision, revision);
  EXPECT_FALSE(running->load());
  EXPECT_EQ(c.session.path, "/a");
}

TEST(Session, FinishingAScanRecordsItsSummary) {
  struct Case {
    ScanReport report;
    ScanReport::Kind kind;
    uint64_t nodes;
    bool elapsed;
  };
  ScanReport completed{ScanReport::Kind::completed, 42, std::nullopt, std::nullopt, std::chrono::seconds(3), false};
  ScanReport cancelled{ScanReport::Kind::stopped, 0, std::nullopt, std::nullopt, std::nullopt, true};
  const Case cases[] = {
      {completed, ScanReport::Kind::completed, 42, true},
      {cancelled, ScanReport::Kind::stopped, 0, false},
  };
  for (const Case& k : cases) {
    RenderContext c;
    install_snapshot(c, InstallKind::archive_scan, new_flag(), "/a", SnapshotHandle::make("/a"), false);
    // The flag and the archive target go whatever the report's kind; the snapshot stays, even
    // after a stopped scan.
    finish_scan(c, k.report);
    EXPECT_FALSE(c.session.scan_running());
    EXPECT_FALSE(c.session.scan_cancel_flag());
    EXPECT_FALSE(c.session.archive_target.has_value());
    EXPECT_EQ(c.session.summary.kind, k.kind);
    EXPECT_EQ(c.session.summary.node_count, k.nodes);
    EXPECT_EQ(c.session.summary.elapsed.has_value(), k.elapsed);
    EXPECT_TRUE(c.has_snapshot());
  }
}

}  // namespace
}  // namespace qv
