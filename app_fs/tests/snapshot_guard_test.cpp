// The guard before actions that replace or close open snapshots, the
// candidate selections, the starters' use of them, and unloading,
// replacing and closing.
#include "app_fs/closing/snapshot_guard.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app_fs/closing/snapshot_unload.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

// Drives the guard and the starters on a real context, with the pump running their jobs. No close
// dialog runs here: a test sets close_state itself and then calls run_deferred(), as the close
// sequence would on reaching Closing.
class SnapshotGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    // A finished scan must leave its snapshot without a file, since several tests need an unsaved
    // one to ask about.
    context.auto_save.after_scanning = AfterScan::Never;
    tree.folder("d");
    tree.file("d/a", "alpha");
  }

  // An open snapshot with file `path` and root `root`, saved or not.
  SnapshotHandle open(const std::string& path, const std::string& root, bool saved) {
    SnapshotHandle h = SnapshotHandle::make(root);
    // A new handle counts as unsaved until it is marked, so leaving this out is all that `saved ==
    // false` takes.
    if (saved) (*h.read())->mark_saved();
    Session& s = context.session;
    if (!s.snapshots) s.snapshots.emplace();
    uint16_t source = *s.snapshots->take_source();
    s.snapshots->insert({source, h, path, true});
    // The snapshot opened last becomes the active one and sets the session path. Tests that want
    // the first one current set `active` back to 0 afterwards.
    s.snapshots->active = source;
    s.path = root;
    return h;
  }
  EditedSnapshots& edited() { return context.state.get_or_create<EditedSnapshots>(); }
  // A deferred action that counts its runs.
  DeferredSnapshotAction counting() {
    return {[this](RenderContext&) { ++runs; }};
  }
  // Takes the action out of the context before running it, so it runs once at most; does nothing
  // when none is waiting.
  void run_deferred() {
    if (auto action = take_deferred_action(context)) action->run(context);
  }

  // Declared before the pump, which is built on it, so that the context is also destroyed after
  // the pump.
  RenderContext context;
  testing::JobPump pump{context};
  testing::TempFolder tree;
  int runs = 0;
};

TEST(CandidatePaths, EqualByBytesOrComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Repeated and trailing slashes and an inner "." make no difference, but a leading "./" does.
  // ".." is not resolved, upper and lower case differ, and a shared prefix such as "/a/b" and
  // "/a/bc" is not a match.
  const Case cases[] = {
      {"/a/b", "/a/b", true},         {"/a//b", "/a/b", true},       {"/a/b/", "/a/b", true},
      {"/a/./b", "/a/b", true},       {"./a", "./a", true},          {"./a", "a", false},
      {"/a/B", "/a/b", false},        {"/a/b/..", "/a", false},      {"/a/b", "/a/bc", false},
      {"a/b", "/a/b", false},         {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(candidate_paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST_F(SnapshotGuardTest, SelectionsWalkTheSessionInOrder) {
  // Asked before the first open(), when the session has no snapshot list at all.
  EXPECT_TRUE(all_loaded_snapshots(context.session).empty()) << "no snapshot list";
  SnapshotHandle a = open("/s/a.fssz", "/r/a", true);
  SnapshotHandle b = open("/s/b.fssz", "/r/b", true);
  // The same file as `a` in another spelling, so two open snapshots match one path.
  SnapshotHandle c = open("/s//a.fssz/", "/r/c", true);
  // Writes the handles as letters in the order they were returned, so one string comparison checks
  // both the choice and the order.
  auto ids = [&](const std::vector<SnapshotHandle>& hs) {
    std::string out;
    for (const SnapshotHandle& h : hs) out += h.same_as(a) ? "a" : h.same_as(b) ? "b" : "c";
    return out;
  };
  EXPECT_EQ(ids(all_loaded_snapshots(context.session)), "abc");
  EXPECT_EQ(ids(loaded_snapshots_except_path(context.session, std::string("/s/a.fssz"))), "b");
  // With no path to leave out, everything loaded is selected.
  EXPECT_EQ(ids(loaded_snapshots_except_path(context.session, std::nullopt)), "abc");
  EXPECT_EQ(ids(loaded_snapshots_with_path(context.session, "/s/a.fssz")), "ac");
  EXPECT_EQ(ids(loaded_snapshots_with_other_path(context.session, "/s/a.fssz")), "b");
}

TEST_F(SnapshotGuardTest, GuardOutcomes) {
  SnapshotHandle saved = open("/s/a.fssz", "/r/a", true);
  SnapshotHandle unsaved = open("/s/b.fssz", "/r/b", false);

  EXPECT_EQ(guard_unsaved_snapshots(context, {saved}, counting()), GuardOutcome::Proceed);
  EXPECT_FALSE(take_deferred_action(context)) << "a proceeding guard drops its action";
  EXPECT_EQ(edited().close_state, CloseState::Idle);

  // One unsaved candidate is enough to defer the action.
  EXPECT_EQ(guard_unsaved_snapshots(context, {saved, unsaved}, counting()), GuardOutcome::Deferred);
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  ASSERT_TRUE(edited().close_selection);
  EXPECT_EQ(edited().close_selection->size(), 2u) << "the whole candidate list";
  EXPECT_FALSE(context.status_error);

  // A second guarded action while the sequence runs: refused, the first
  // action stays.
  EXPECT_EQ(guard_unsaved_snapshots(context, {}, {[](RenderContext&) { FAIL(); }}), GuardOutcome::Busy);
  EXPECT_EQ(context.status_error, "Busy");
  // The refused action would fail the test if it ran; the count of one shows that the first action
  // was still the one waiting.
  run_deferred();
  EXPECT_EQ(runs, 1);

  // During Closing even an unsaved candidate is let through. Otherwise a deferred action that
  // meets the guard again would be put off a second time and never get done.
  edited().close_state = CloseState::Closing;
  EXPECT_EQ(guard_unsaved_snapshots(context, {unsaved}, counting()), GuardOutcome::Proceed);
  EXPECT_FALSE(take_deferred_action(context));
}

TEST_F(SnapshotGuardTest, AWriteLockedCandidateCountsAsUnsaved) {
  SnapshotHandle saved = open("/s/a.fssz", "/r/a", true);
  // Held to the end of the test. The guard cannot read the saved mark meanwhile, and it must
  // answer at once and on the careful side, without waiting for the writer.
  auto writer = saved.write();
  ASSERT_TRUE(writer);
  EXPECT_EQ(guard_unsaved_snapshots(context, {saved}, counting()), GuardOutcome::Deferred);
}

TEST_F(SnapshotGuardTest, FolderScanGuardsWhatItReplaces) {
  // The current root's snapshot has a file: its own changes do not stop a
  // rescan of that root.
  SnapshotHandle h = open("/s/a.fssz", tree.path(), false);
  context.last_snapshot_path = "/s/a.fssz";
  // The trailing slash checks that the root is compared by components; as plain text it would look
  // like another root, and the unsaved snapshot would be asked about.
  start_folder_scan(context, tree.path() + "/", false);
  EXPECT_EQ(edited().close_state, CloseState::Idle);
  EXPECT_TRUE(context.session.scan_running());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(context.session.entry_of(h)) << "replaced by the new scan";

  // Now the scanned snapshot was never saved: scanning its root again asks.
  ASSERT_FALSE(context.last_snapshot_path);
  // The scan has cleared last_snapshot_path, so the current snapshot has no file and a rescan
  // would lose it for good.
  start_folder_scan(context, tree.path(), false);
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  EXPECT_FALSE(context.session.scan_running());

  // Deferred start: run when the sequence reaches Closing.
  edited().close_state = CloseState::Closing;
  run_deferred();
  // The snapshot is still unsaved at this point; the scan starts because the state is Closing.
  EXPECT_TRUE(context.session.scan_running());
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, AddModeAndBusyStarts) {
  SnapshotHandle unsaved = open("/s/a.fssz", "/r/a", false);
  int cleared = 0;
  // Counts how often a start clears the sidebar's notices.
  context.state.insert(SidebarNoticeHook{[&](RenderContext&) { ++cleared; }});

  // Any running file operation makes a start refuse, in add mode as well.
  context.file_operation_marker = extract_file_operation;
  start_folder_scan(context, tree.path(), true);
  EXPECT_EQ(context.status_error, "Busy");
  EXPECT_EQ(cleared, 0) << "a refused start leaves the sidebar queue";
  EXPECT_FALSE(context.session.scan_running());

  context.file_operation_marker = no_file_operation;
  // The earlier "Busy" is cleared so that it cannot be taken for a result of the next start.
  context.status_error.reset();
  start_folder_scan(context, tree.path(), true);
  EXPECT_EQ(edited().close_state, CloseState::Idle) << "add mode is never guarded";
  EXPECT_EQ(cleared, 1);
  // The new snapshot is in the list as soon as the scan starts, before the pump has run anything.
  EXPECT_EQ(context.session.snapshots->size(), 2u);
  EXPECT_TRUE(context.session.entry_of(unsaved));
  ASSERT_TRUE(pump.run_until_idle());

  // Adding a root that is open replaces that snapshot: it is asked about.
  SnapshotHandle same = *context.session.current_snapshot();
  start_folder_scan(context, tree.path(), true);
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  // The snapshot stays open while the question is pending; nothing is replaced before the answer.
  EXPECT_TRUE(context.session.entry_of(same));
}

TEST_F(SnapshotGuardTest, TwoScansInARowStopTheFirst) {
  start_folder_scan(context, tree.path(), false);
  // Keeps the first scan's own flag, because the second start puts another one into the session.
  ScanCancelFlag first = context.session.scan_cancel_flag();
  // The running scan's snapshot counts as having a file: not asked about.
  context.last_snapshot_path = tree.path();
  start_folder_scan(context, tree.path(), false);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->load());
  // The second scan needs a new flag: sharing the first one would cancel it from the start.
  EXPECT_FALSE(context.session.scan_cancel_flag()->load());
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, ArchiveFileScansAndLoadsAreGuarded) {
  SnapshotHandle unsaved = open("/s/a.fssz", "/r/a", false);
  start_archive_file_scan(context, tree / "x.zip");
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  edited().close_state = CloseState::Idle;
  // Both the state and the waiting action are reset. Resetting the action is needed as well so
  // that nothing from this start is left over for the next check.
  take_deferred_action(context);

  start_snapshot_load(context, "/s/b.fssz", false);
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  // A deferred load must not create its task yet, or a card would show for work that may never
  // run.
  EXPECT_FALSE(context.current_task) << "nothing started";
  edited().close_state = CloseState::Idle;
  take_deferred_action(context);

  // The file does not exist, so this load cannot succeed; the snapshot already open has to survive
  // it.
  start_snapshot_load(context, tree / "missing.fssz", true);
  EXPECT_EQ(edited().close_state, CloseState::Idle) << "adding never asks";
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_TRUE(context.session.entry_of(unsaved));
}

TEST(IgnoredPathsForRoot, OnlyARootWithEntries) {
  std::map<std::string, std::vector<std::string>> map{{"/r", {"a/b", "c"}}, {"/e", {}}, {"/x\xEF\xBF\xBD", {"z"}}};
  // A root with an empty list gives no set, just like a root that is not in the map.
  EXPECT_FALSE(ignored_paths_for_root("/e", map));
  EXPECT_FALSE(ignored_paths_for_root("/none", map));
  auto set = ignored_paths_for_root("/r", map);
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->contains("a/b"));
  EXPECT_TRUE(set->contains("c"));
  // Only whole entries are in the set; the parent "a" of the ignored "a/b" is not.
  EXPECT_FALSE(set->contains("a"));
  // The root ends in the byte 0xFF, while the map key holds U+FFFD, the form that byte takes when
  // the path is turned into text.
  EXPECT_TRUE(ignored_paths_for_root("/x\xff", map)) << "the key is the root as text";
}

TEST_F(SnapshotGuardTest, UnloadingSnapshots) {
  SnapshotHandle a = open("/s/a.fssz", "/r/a", true);
  SnapshotHandle b = open("/s/b.fssz", "/r/b", true);
  // open() left `b` active; the first unload is meant to hit a snapshot that is not current.
  context.session.snapshots->active = 0;
  context.last_snapshot_path = "/s/a.fssz";
  context.session.path = "/r/a";
  const uint64_t revision = context.data_revision;

  unload_snapshot_by_path(context, "/s/b.fssz");  // not the current one
  EXPECT_FALSE(context.session.entry_of(b));
  EXPECT_EQ(context.last_snapshot_path, "/s/a.fssz");
  // The revision has to rise even though the current snapshot stays the same, because the set of
  // loaded data has changed.
  EXPECT_GT(context.data_revision, revision);

  SnapshotHandle c = open("/s/c.fssz", "/r/c", true);
  context.session.snapshots->active = 0;
  unload_snapshot_by_path(context, "/s//a.fssz");  // the current one
  // With `a` gone, `c` is the only one left and becomes current, so the remembered file and the
  // session path both move to it.
  EXPECT_EQ(context.last_snapshot_path, "/s/c.fssz");
  EXPECT_EQ(context.session.path, "/r/c");

  // A path that is not open changes nothing.
  unload_snapshot_by_path(context, "/s/none.fssz");
  EXPECT_TRUE(context.has_snapshot());
  unload_snapshot_by_path(context, "/s/c.fssz");  // the only one
  EXPECT_FALSE(context.has_snapshot());
  EXPECT_FALSE(context.last_snapshot_path);
  // No previous path was set in this test, so the session path goes back to ".".
  EXPECT_EQ(context.session.path, ".");
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, TheNextSnapshotsRootIsTakenOnceItIsFree) {
  open("/s/a.fssz", "/r/a", true);
  SnapshotHandle c = open("/s/c.fssz", "/r/c", true);
  context.session.snapshots->active = 0;
  context.session.path = "/r/a";
  {
    // Holds the write lock of `c`, so its root cannot be read when the unload makes it the current
    // snapshot. The unload must return without waiting for it.
    testing::WriteHold busy(c, std::chrono::seconds(30));
    unload_snapshot_by_path(context, "/s/a.fssz");
    EXPECT_EQ(context.session.path, "/r/a") << "left as it is while the next one is busy";
  }
  // One frame after the lock is released is enough to catch up on the path.
  pump.run_frame();
  EXPECT_EQ(context.session.path, "/r/c");
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, AnUnsavedUnloadWaitsForTheSequenceAndFollowsItsSnapshot) {
  open("/s/a.fssz", "/r/a", true);
  SnapshotHandle b = open("/s/b.fssz", "/r/b", false);
  unload_snapshot_by_path(context, "/s/b.fssz");
  // The snapshot is unsaved, so the unload is only deferred and the entry stays until the sequence
  // allows it.
  EXPECT_TRUE(context.session.entry_of(b));
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  // An auto-save re-points the entry meanwhile: the action still finds it.
  for (SnapshotCollection::Entry& e : context.session.snapshots->entries)
    if (e.handle.same_as(b)) e.path = "/s/b_1.fssz";
  edited().close_state = CloseState::Closing;
  run_deferred();
  // The action was started for "/s/b.fssz" and the entry now has another path, so it must have
  // kept the snapshot itself and not the path.
  EXPECT_FALSE(context.session.entry_of(b));
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, ReplacingKeepsOneSnapshotUnderSourceZero) {
  open("/s/a.fssz", "/r/a", true);
  SnapshotHandle b = open("/s/b.fssz", "/r/b", true);
  open("/s/c.fssz", "/r/c", true);
  // Focus, view root and pending ignore all name nodes by source number. `b` moves from source 1
  // to source 0, which belonged to `a`, so a key kept from before could point into the wrong tree.
  context.tree_focus = NodeKey{3, 2};
  context.view_root = NodeKey{1, 1};
  context.pending_ignore = PendingIgnore{b.downgrade(), 0, 4};
  replace_loaded_snapshot(context, "/s/b.fssz");
  ASSERT_EQ(context.session.snapshots->size(), 1u);
  EXPECT_TRUE(context.session.snapshots->entries.front().handle.same_as(b));
  EXPECT_EQ(context.session.snapshots->entries.front().source, 0);
  EXPECT_EQ(context.session.snapshots->active, 0);
  // Numbering starts over: 0 is taken by the kept snapshot, so the next one gets 1.
  EXPECT_EQ(context.session.snapshots->next_source, 1);
  EXPECT_EQ(context.last_snapshot_path, "/s/b.fssz");
  EXPECT_EQ(context.session.path, "/r/b");
  EXPECT_FALSE(context.tree_focus) << "no key of a dropped snapshot may name the kept one";
  EXPECT_FALSE(context.view_root);
  // Dropped even though it names the kept snapshot, as its source number is from before the
  // change.
  EXPECT_FALSE(context.pending_ignore);

  // A path not open: loaded in replace mode; while it loads, busy.
  replace_loaded_snapshot(context, tree / "other.fssz");
  ASSERT_TRUE(context.current_task);
  replace_loaded_snapshot(context, tree / "other.fssz");
  EXPECT_EQ(context.status_error, "Busy");
  ASSERT_TRUE(pump.run_until_idle());
}

TEST_F(SnapshotGuardTest, ClosingEverySnapshot) {
  SnapshotHandle a = open("/s/a.fssz", "/r/a", false);
  context.session.previous_path = "/r/prev";
  close_all_snapshots(context);
  EXPECT_EQ(edited().close_state, CloseState::Requested) << "unsaved: the sequence runs first";
  EXPECT_TRUE(context.has_snapshot());
  edited().close_state = CloseState::Closing;
  run_deferred();
  EXPECT_FALSE(context.has_snapshot());
  // Closing everything returns to the path set as previous_path, not to the root of the closed
  // snapshot.
  EXPECT_EQ(context.session.path, "/r/prev");
  EXPECT_FALSE(context.last_snapshot_path);
  ASSERT_TRUE(pump.run_until_idle());
}

}  // namespace
}  // namespace qv
