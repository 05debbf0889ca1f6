// Queued scans of one node and the pending remove-and-ignore.
#include "app_fs/jobs/node_scans.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fs/jobs/scan_start.hpp"
#include "app_fs/render_context.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/skipped_directory.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Each test works on a real temporary folder scanned into a snapshot, and moves the jobs forward
// itself by running frames.
class NodeScansTest : public ::testing::Test {
 public:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    context.auto_save.after_scanning = AfterScan::Never;
    dir.folder("d");
    dir.folder("d/e");
    dir.file("d/a", "alpha");
    dir.file("d/e/b", "bb");
    dir.file("f", "x");
    open_fresh();
  }
  // A new scan of the folder as the only open snapshot.
  void open_fresh() {
    // Builds a new snapshot and replaces the whole set of open ones, so changes made to the
    // previous snapshot are gone. The task list is not reset here: cards from earlier scans stay
    // in it.
    snapshot = SnapshotHandle::make(dir.path());
    ASSERT_TRUE(scan_path(dir.path(), snapshot, nullptr, nullptr));
    context.session.snapshots.emplace();
    context.session.snapshots->insert({*context.session.snapshots->take_source(), snapshot, dir.path(), true});
    context.session.path = dir.path();
  }
  NodeId node(std::string_view relative) {
    auto read = snapshot.read();
    // The path must be in the snapshot, as the result is dereferenced without a check. The read
    // lock ends with the method; only the id leaves it.
    return *(*read)->node_for_full_path(dir / relative);
  }
  uint64_t epoch() { return (*snapshot.read())->epoch(); }
  // The fields these tests look at, copied under the lock.
  struct Card {
    std::string label;
    TaskOutcome outcome;
    std::optional<std::string_view> status_key;
    std::optional<std::string> last_issue;
  };
  // Copies the scan cards in task order and skips other kinds of task. Copying lets the tests
  // compare them after the task lock has been released.
  std::vector<Card> scan_cards() {
    std::vector<Card> out;
    auto lock = pump.tasks().lock();
    for (const TaskRecord& t : lock.tasks())
      if (t.name == "task-scan") out.push_back({t.label, t.outcome, t.status_key, t.last_issue});
    return out;
  }
  void frame(bool close = false) {
    // Jobs run before the queue step, so a request is looked at after this frame's job work is
    // done.
    pump.run_frame();
    start_pending_node_scan(context, close);
  }
  // Frames until the queue is gone and every job has ended.
  void settle() {
    for (int i = 0; i < 4000; ++i) {
      frame();
      // Both conditions are needed: a request leaves the queue when its scan starts, and that scan
      // may still be running. The jobs are asked only once the queue is gone. After 4000 rounds,
      // with at least 4 seconds of sleep, the test fails instead of hanging.
      if (!context.state.get<NodeScanQueue>() && pump.run_until_idle()) return;
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "node scans did not settle";
  }

  RenderContext context;
  // Built on context, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  testing::JobPump pump{context};
  testing::TempFolder dir;
  SnapshotHandle snapshot;
};

TEST_F(NodeScansTest, ARequestWaitsForTheRunningScanThenRescansItsFolder) {
  // Only the flag is set, with no job behind it, so the request stays queued until the test clears
  // the flag.
  context.session.scanning = true;  // another scan fills the snapshot
  queue_node_scan(context, "d", "label", NodeScanKind::FolderRescan, rescan_folder_action);
  ASSERT_EQ(scan_cards().size(), 1u);
  EXPECT_EQ(scan_cards()[0].status_key, "task-waiting-refresh");
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(scan_cards().size(), 1u) << "nothing starts while a scan runs";
  EXPECT_EQ(pump.repaint().after_requests().back(), 50ms) << "polled while it waits";
  context.session.scanning = false;
  // Created after the fixture's scan, so the snapshot can contain it only if the folder is really
  // read again.
  dir.file("d/new", "n");
  settle();
  std::vector<Card> cards = scan_cards();
  ASSERT_EQ(cards.size(), 1u) << "the waiting card became the scan's card";
  EXPECT_EQ(cards[0].outcome, TaskOutcome::completed);
  EXPECT_FALSE(cards[0].status_key);
  EXPECT_TRUE((*snapshot.read())->node_for_full_path(dir / "d/new"));
}

TEST_F(NodeScansTest, TargetsGoneOrSnapshotsReplaced) {
  struct Case {
    const char* name;
    // Runs between queueing the request and the first frame that could start it.
    std::function<void(NodeScansTest&)> meanwhile;
    TaskOutcome outcome;
    std::optional<std::string> issue;
  };
  // A folder missing from a snapshot that is still open is a failure with a text for the user. If
  // the snapshot itself was replaced or closed, the request is cancelled without an issue.
  const Case cases[] = {
      {"folder removed from the snapshot",
       [](NodeScansTest& t) { (*t.snapshot.write())->remove_node(t.node("d/e")); }, TaskOutcome::failed,
       "Scan target no longer exists in the snapshot"},
      {"snapshot replaced",
       [](NodeScansTest& t) {
         t.context.session.snapshots->entries.clear();
         t.context.session.snapshots->insert({9, SnapshotHandle::make("/other"), "/other", true});
       },
       TaskOutcome::cancelled, std::nullopt},
      {"snapshot closed", [](NodeScansTest& t) { t.context.session.snapshots->entries.clear(); },
       TaskOutcome::cancelled, std::nullopt},
  };
  for (const Case& c : cases) {
    // Each case damages the snapshot, so the next one needs a new one.
    open_fresh();
    queue_node_scan(context, "d/e", "label", NodeScanKind::FolderRescan, rescan_folder_action);
    c.meanwhile(*this);
    settle();
    std::vector<Card> cards = scan_cards();
    ASSERT_FALSE(cards.empty());
    // Cards of the earlier cases are still in the list; the last one belongs to this case.
    EXPECT_EQ(cards.back().outcome, c.outcome) << c.name;
    EXPECT_EQ(cards.back().last_issue, c.issue) << c.name;
  }
}

TEST_F(NodeScansTest, ACloseRequestCancelsEveryWaitingRequest) {
  context.session.scanning = true;
  queue_node_scan(context, "d", "one", NodeScanKind::FolderRescan, rescan_folder_action);
  queue_node_scan(context, "d/e", "two", NodeScanKind::FolderRescan, rescan_folder_action);
  // The scanning flag keeps both requests waiting, and a single frame with the close request ends
  // them both.
  frame(true);
  for (const Card& t : scan_cards()) EXPECT_EQ(t.outcome, TaskOutcome::cancelled) << t.label;
  EXPECT_FALSE(context.state.get<NodeScanQueue>()) << "an empty queue is dropped";
}

TEST_F(NodeScansTest, RescanRefusals) {
  struct Case {
    const char* name;
    std::function<void(NodeScansTest&)> set_up;
    NodeId node;
    std::string error;
  };
  // The first three cases name node 0, the root, which is a folder, so the refusal comes from the
  // state of the session. 999 is far beyond the few nodes of this tree.
  const Case cases[] = {
      {"scan running", [](NodeScansTest& t) { t.context.session.scanning = true; }, 0,
       "A scan is already in progress"},
      {"file operation", [](NodeScansTest& t) { t.context.file_operation_marker = 0; }, 0, "Command in progress"},
      {"no snapshot", [](NodeScansTest& t) { t.context.session.snapshots.reset(); }, 0,
       "No snapshot available to rescan"},
      {"outside", [](NodeScansTest&) {}, 999, "Folder missing from snapshot"},
  };
  for (const Case& c : cases) {
    open_fresh();
    c.set_up(*this);
    rescan_folder_action(context, c.node);
    EXPECT_EQ(context.status_error, c.error) << c.name;
    // open_fresh() brings back the snapshots but neither of these two. Left set, they would make
    // the next case fail with the wrong refusal.
    context.session.scanning = false;
    context.file_operation_marker = no_file_operation;
  }
  // The last case changed nothing, so the snapshot opened for it still holds f.
  rescan_folder_action(context, node("f"));
  EXPECT_EQ(context.status_error, "Only folders can be rescanned");
}

TEST_F(NodeScansTest, PendingIgnoreEmptiesOnlyThatFolderOfThatSnapshot) {
  const NodeId d = node("d");
  const NodeId e = node("d/e");
  const uint64_t size_before = (*snapshot.read())->node(kRootId).size;
  struct Case {
    const char* name;
    std::function<PendingIgnore(NodeScansTest&)> request;
    bool applied;
  };
  // The order matters: the case that is applied empties e for good, and the refused cases before
  // it check that e still has children.
  const Case cases[] = {
      {"another snapshot", [&](NodeScansTest&) { return PendingIgnore{SnapshotHandle::make("/x").downgrade(), 0, e}; },
       false},
      {"another epoch", [&](NodeScansTest& t) { return PendingIgnore{t.snapshot.downgrade(), t.epoch() + 1, e}; },
       false},
      {"id beyond the table", [&](NodeScansTest& t) { return PendingIgnore{t.snapshot.downgrade(), t.epoch(), 999}; },
       false},
      {"a file", [&](NodeScansTest& t) { return PendingIgnore{t.snapshot.downgrade(), t.epoch(), t.node("f")}; },
       false},
      {"the folder", [&](NodeScansTest& t) { return PendingIgnore{t.snapshot.downgrade(), t.epoch(), e}; }, true},
  };
  for (const Case& c : cases) {
    context.pending_ignore = c.request(*this);
    pending_ignore_step(context);
    // The request is used up whether it was applied or refused, so a stale one is not tried again
    // on each frame.
    EXPECT_FALSE(context.pending_ignore) << c.name;
    // This lock ends with the iteration. Held any longer, it would keep the next step from
    // changing the snapshot.
    auto read = snapshot.read();
    EXPECT_EQ((*read)->children(e).empty(), c.applied) << c.name;
    EXPECT_EQ(((*read)->node(kRootId).size < size_before), c.applied) << c.name;
  }
  auto read = snapshot.read();
  EXPECT_FALSE((*read)->flags(e) & flag::REMOVED) << "the folder itself stays";
  ASSERT_TRUE((*read)->error_text(e));
  EXPECT_EQ(*(*read)->error_text(e), kUserIgnored);
  // The parent keeps its children and only e is emptied. The totals must still add up after e's
  // size was taken out of the folders above it.
  EXPECT_FALSE((*read)->children(d).empty());
  EXPECT_FALSE((*read)->verify_totals());
}

TEST_F(NodeScansTest, PendingIgnoreWaitsForBusyLocksAndYieldsToScans) {
  const NodeId e = node("d/e");
  context.pending_ignore = PendingIgnore{snapshot.downgrade(), epoch(), e};
  {
    auto writer = snapshot.write();
    // The writer is held by this same thread, so the step has to give up at once; waiting for the
    // lock would never end.
    pending_ignore_step(context);
  }
  EXPECT_TRUE(context.pending_ignore) << "retried on a later frame";
  EXPECT_EQ(pump.repaint().after_requests().back(), 50ms);
  {
    // The snapshot lock is free this time. A held mutation gate alone is enough to put the request
    // off.
    auto gate = MutationGate::lock(snapshot.mutation_gate());
    pending_ignore_step(context);
  }
  EXPECT_TRUE(context.pending_ignore);
  context.session.scanning = true;
  pending_ignore_step(context);
  EXPECT_FALSE(context.pending_ignore) << "dropped while a scan runs";
  // Dropped means not carried out: e keeps its content although both locks were free.
  EXPECT_FALSE((*snapshot.read())->children(e).empty());
}

}  // namespace
}  // namespace qv
