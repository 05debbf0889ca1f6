/*
 * Exercises how a Snapshot answers questions about the past and about a running scan. The history
 * tests take a mutation stamp (epoch plus revision), record mutations, then ask which nodes the
 * entries after that stamp reach. The scan tests set node flags by hand, tell the pending counts
 * about them, and look at what arrives in the ancestors. Scan times travel up to the root in the
 * same way. Each test builds its own Snapshot, so ids, flags and revisions do not carry over
 * between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::folder;

TEST(History, AffectedSinceFollowsStructuralEntries) {
  Snapshot s("/r");
  NodeId f = folder(s, "p/f");
  NodeId p = *s.lookup_path("p");
  NodeId grandchild = folder(s, "p/f/g/h");
  NodeId sibling = folder(s, "p/s");
  MutationStamp stamp = s.mutation_stamp();

  // Recorded with its subtree, so once the entry is structural it reaches the grandchild as well
  // as f, but neither the parent nor the sibling.
  s.record_mutation(f, true);
  // Takes no node: it makes the entry recorded just before it structural, so it has to follow that
  // record_mutation directly.
  s.record_structural_mutation();
  EXPECT_TRUE(s.affected_since(stamp.epoch, stamp.revision, grandchild));
  EXPECT_TRUE(s.affected_since(stamp.epoch, stamp.revision, f));
  EXPECT_FALSE(s.affected_since(stamp.epoch, stamp.revision, p));
  EXPECT_FALSE(s.affected_since(stamp.epoch, stamp.revision, sibling));

  MutationStamp later = s.mutation_stamp();
  s.record_mutation(f);  // non-structural entries never affect anything
  EXPECT_FALSE(s.affected_since(later.epoch, later.revision, f));
  s.record_structural_mutation();  // a single-node structural entry affects only that node
  EXPECT_TRUE(s.affected_since(later.epoch, later.revision, f));
  EXPECT_FALSE(s.affected_since(later.epoch, later.revision, grandchild));
  // Revisions compare only within one epoch; with a foreign epoch the answer is yes, even for a
  // node that was not touched.
  EXPECT_TRUE(s.affected_since(later.epoch + 1, later.revision, sibling));  // another epoch
}

TEST(History, OverflowedRingCountsAsAffected) {
  Snapshot s("/r");
  NodeId a = folder(s, "a"), b = folder(s, "b");
  MutationStamp stamp = s.mutation_stamp();
  s.record_mutation(a);
  s.record_structural_mutation();
  // Together with the entry above, 4097 entries now follow the stamp, one more than the history
  // can hold. The structural one is pushed out, so the answer for the untouched b has to be a
  // cautious yes.
  for (int i = 0; i < 4096; ++i) s.record_mutation(a);
  // 1 + 4096 entries: marking an entry structural does not advance the count.
  EXPECT_EQ(s.mutation_count(), stamp.revision + 4097);
  EXPECT_TRUE(s.affected_since(stamp.epoch, stamp.revision, b));
  // Taken after the last structural change: never affected.
  MutationStamp after = s.mutation_stamp();
  EXPECT_FALSE(s.affected_since(after.epoch, after.revision, b));
}

TEST(History, NodeChangedSinceLooksAtTheNodeItsParentAndSubtreeAncestors) {
  Snapshot s("/r");
  NodeId f = folder(s, "p/f");
  NodeId p = *s.lookup_path("p");
  NodeId x = test::file(s, "p/f/x", 1);
  NodeId g = folder(s, "p/f/g");
  NodeId y = test::file(s, "p/f/g/y", 1);
  NodeId sibling = folder(s, "q");
  // The first two values after the label go into record_mutation, the third is the node asked
  // about.
  struct Case {
    const char* what;
    NodeId changed;
    bool subtree;
    NodeId asked;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"the node itself", x, false, x, true},
      {"its parent", f, false, x, true},
      {"its grandparent, node only", p, false, x, false},
      {"its grandparent, whole subtree", p, true, y, true},
      {"a child of the node", y, false, g, false},
      {"elsewhere", sibling, true, x, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one snapshot; a fresh stamp per round keeps the entries of earlier rounds
    // out of the answer.
    MutationStamp stamp = s.mutation_stamp();
    EXPECT_FALSE(s.node_changed_since(stamp.epoch, stamp.revision, c.asked));  // nothing since
    s.record_mutation(c.changed, c.subtree);  // structural or not makes no difference
    EXPECT_EQ(s.node_changed_since(stamp.epoch, stamp.revision, c.asked), c.expected);
    EXPECT_TRUE(s.node_changed_since(stamp.epoch + 1, stamp.revision, c.asked));
  }
  // Older than the history holds: anything may have changed.
  MutationStamp stamp = s.mutation_stamp();
  for (int i = 0; i < 4097; ++i) s.record_mutation(sibling);
  EXPECT_TRUE(s.node_changed_since(stamp.epoch, stamp.revision, x));
  MutationStamp recent = s.mutation_stamp();
  // A single entry fits in the history, so the answer is exact again: a change to the sibling
  // leaves x unchanged.
  s.record_mutation(sibling);
  EXPECT_FALSE(s.node_changed_since(recent.epoch, recent.revision, x));
}

TEST(History, UnsavedChanges) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  EXPECT_TRUE(s.has_unsaved_changes());
  s.mark_saved();
  EXPECT_FALSE(s.has_unsaved_changes());
  s.record_mutation(a);
  EXPECT_TRUE(s.has_unsaved_changes());
  s.mark_saved();
  // A changed content state counts as unsaved without a record_mutation call here.
  s.set_content_state(a, HashingRule::Exclude);
  EXPECT_TRUE(s.has_unsaved_changes());
}

TEST(ScanState, BeginTwiceFinishesTheFirst) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  s.begin_scan();
  // The flag and the list entry are set together, imitating a scan interrupted in the middle of a
  // listing. The second begin_scan must clean this up before it starts.
  s.set_flags(a, s.flags(a) | flag::LISTING);
  s.scanning_state()->listing_folders.push_back(a);
  s.begin_scan();
  EXPECT_FALSE(s.flags(a) & flag::LISTING);
  // Counts begun scans, including the one that the second call cut off.
  EXPECT_EQ(s.scan_count(), 2u);
  EXPECT_TRUE(s.is_scanning());
  s.finish_scan_state();
  EXPECT_FALSE(s.is_scanning());
  EXPECT_EQ(s.scanning_state(), nullptr);
}

TEST(ScanState, CancelledScanKeepsPendingBelowOnlyAbovePendingFolders) {
  Snapshot s("/r");
  NodeId a = folder(s, "a"), deep = folder(s, "a/b/pending"), other = folder(s, "c/d");
  s.begin_scan();
  for (NodeId n : {deep, other}) {
    // The flag goes in before the counts are told, the order used throughout these tests.
    s.set_flags(n, s.flags(n) | flag::PENDING | flag::QUEUED);
    s.update_pending_counts(n, true);
  }
  // "other" got its listing; its pending bit went away without the counts being told.
  s.set_flags(other, s.flags(other) & ~flag::PENDING);
  // PENDING_BELOW must come out of the PENDING flags that are really left, not the stale counts:
  // those would still hold c for the sake of "other".
  s.finish_scan_state();
  NodeId b = *s.lookup_path("a/b"), c = *s.lookup_path("c");
  EXPECT_TRUE(s.flags(kRootId) & flag::PENDING_BELOW);
  EXPECT_TRUE(s.flags(a) & flag::PENDING_BELOW);
  EXPECT_TRUE(s.flags(b) & flag::PENDING_BELOW);
  EXPECT_FALSE(s.flags(c) & flag::PENDING_BELOW);
  EXPECT_FALSE(s.flags(deep) & flag::QUEUED);
}

TEST(PendingCounts, PropagateOnlyWhileStateChanges) {
  Snapshot s("/r");
  NodeId x = folder(s, "p/q/x"), y = folder(s, "p/q/y");
  NodeId p = *s.lookup_path("p"), q = *s.lookup_path("p/q");
  s.set_flags(x, s.flags(x) | flag::PENDING);
  // A first pending child turns q pending below, which in turn reaches p and the root.
  s.update_pending_counts(x, true);
  for (NodeId n : {q, p, kRootId}) EXPECT_TRUE(s.flags(n) & flag::PENDING_BELOW);
  s.set_flags(y, s.flags(y) | flag::PENDING);
  s.update_pending_counts(y, true);
  s.set_flags(x, s.flags(x) & ~flag::PENDING);
  // q drops from two pending children to one, so its state stays and nothing moves further up.
  s.update_pending_counts(x, false);
  EXPECT_TRUE(s.flags(q) & flag::PENDING_BELOW);  // y still pending
  s.set_flags(y, s.flags(y) & ~flag::PENDING);
  s.update_pending_counts(y, false);
  for (NodeId n : {q, p, kRootId}) EXPECT_FALSE(s.flags(n) & flag::PENDING_BELOW);
  // A removed folder never makes its parent pending.
  s.set_flags(y, s.flags(y) | flag::REMOVED | flag::PENDING);
  s.update_pending_counts(y, true);
  EXPECT_FALSE(s.flags(q) & flag::PENDING_BELOW);
}

TEST(ScanTimes, OwnTimesAndAdjustments) {
  Snapshot s("/r");
  NodeId a = folder(s, "a"), leaf = folder(s, "a/leaf");
  s.set_folder_scan_time(leaf, 20);
  s.set_folder_scan_time(a, 30);
  // A folder's time includes those below it: 30 of its own + 20 from the leaf.
  EXPECT_EQ(s.folder_scan_time_ms(a), 50u);
  EXPECT_EQ(s.own_scan_time_ms(a), 30u);
  EXPECT_EQ(s.own_scan_time_ms(leaf), 20u);
  // Replaces the leaf's 20 instead of adding to it, so the ancestors fall by 10, from 50 to 40.
  s.set_folder_scan_time(leaf, 10);
  EXPECT_EQ(s.folder_scan_time_ms(a), 40u);
  EXPECT_EQ(s.folder_scan_time_ms(kRootId), 40u);
  s.set_folder_scan_time(leaf, 0);
  EXPECT_FALSE(s.folder_scan_time_ms(leaf));
  EXPECT_EQ(s.folder_scan_time_ms(kRootId), 30u);
  s.set_folder_scan_time(a, 0);
  EXPECT_FALSE(s.own_scan_time_ms(a));  // nothing recorded any more
  // An old contribution larger than an ancestor's entry sets the entry to the new one.
  s.adjust_scan_time(leaf, 100, 7);
  // Taking 100 out of an entry that holds less would go below zero; it becomes 7 instead.
  EXPECT_EQ(s.folder_scan_time_ms(a), 7u);
}

}  // namespace
}  // namespace qv
