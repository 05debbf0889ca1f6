/*
 * Closes scans on hand-built snapshots and checks the totals and flags that result. The fixture's
 * helpers add nodes, begin_scan() opens a scan with the root marked incomplete, and input()
 * describes a rescan of the root at the snapshot's current epoch. finalise_scan() then recomputes
 * the touched folders and their ancestors, settles coverage and ends the scan. If the epoch no
 * longer matches, it reports an error and leaves the scan open.
 */
#include "fssnap/scan_finalisation.hpp"

#include <gtest/gtest.h>

#include "fssnap/scan_timing.hpp"

namespace qv {
namespace {

class Finalisation : public ::testing::Test {
 protected:
  // Each helper locks the handle for itself and lets go on return, so a test must not hold a guard
  // while it calls one.
  NodeId add_folder(NodeId parent, std::string_view name, uint32_t flags = 0) {
    auto w = handle.write();
    return (*w)->add_folder_node(*(*w)->names().intern(name), parent, flags);
  }
  NodeId add_file(NodeId parent, std::string_view name, uint64_t size, int64_t time) {
    auto w = handle.write();
    return (*w)->add_file_node(*(*w)->names().intern(name), parent, size, time, 0, false, 1, std::nullopt);
  }
  ScanFinalisation input(std::vector<NodeId> touched) {
    ScanFinalisation in;
    auto r = handle.read();
    in.epoch = (*r)->epoch();
    in.is_rescan = true;
    in.scopes = {ScanScope{kRootId, true}};
    in.touched = std::move(touched);
    return in;
  }
  void begin_scan() {
    auto w = handle.write();
    (*w)->begin_scan();
    (*w)->node_mut(kRootId).flags |= flag::COVERAGE_INCOMPLETE;
  }

  SnapshotHandle handle = SnapshotHandle::make("/r");
  ScanTiming timing;
};

TEST_F(Finalisation, RollUpVisitsEveryAncestorOnceDeepestFirst) {
  NodeId a = add_folder(kRootId, "a");
  NodeId b = add_folder(a, "b");
  NodeId c = add_folder(a, "c");
  NodeId d = add_folder(kRootId, "d");
  auto r = handle.read();
  // The repeated b appears once, and a and the root are added as ancestors. Within one depth the
  // node added later comes first: c before b, d before a.
  EXPECT_EQ(roll_up_order(**r, {b, c, b, d}), (std::vector<NodeId>{c, b, d, a, kRootId}));
  // With nothing touched, not even the root is visited.
  EXPECT_EQ(roll_up_order(**r, {}), std::vector<NodeId>{});
}

TEST_F(Finalisation, RecomputesTouchedFoldersAndTheirAncestors) {
  NodeId a = add_folder(kRootId, "a");
  add_file(a, "f", 10, 30);
  NodeId ignored = add_folder(a, "ignored");
  add_file(ignored, "g", 5000, 20);
  NodeId empty = add_folder(kRootId, "empty");
  NodeId gone = add_file(empty, "gone", 1, 99);
  NodeId archive = add_folder(kRootId, "pack.zip", flag::EXPANDED_ARCHIVE);
  begin_scan();
  {
    auto w = handle.write();
    Snapshot& s = **w;
    // Ignoring detaches what was below; the finalisation must keep the
    // folder out of the folder counts but its (now empty) totals in.
    s.ignore_folder(ignored);
    s.node_mut(gone).flags |= flag::REMOVED;  // removed without its totals leaving: stale
    // Values that the archive's missing children could not produce. They must survive, since an
    // expanded archive keeps its own totals.
    s.node_mut(archive).size = 777;
    s.node_mut(archive).count = 3;
    s.node_mut(a).size = 1;  // stale
  }
  ScanFinalisation in = input({a, ignored, empty, archive});
  // A nonzero value marks the folder incomplete, and 0 leaves it complete. The root is a scope of
  // this scan, so the mark set by begin_scan() is cleared.
  in.coverage = {{a, 1}, {empty, 0}};
  ASSERT_TRUE(finalise_scan(handle, in, timing));

  auto r = handle.read();
  const Snapshot& s = **r;
  // The 10 bytes of "f" count as one 4096-byte block, which replaces the stale 1. The detached "g"
  // adds nothing.
  EXPECT_EQ(s.node(a).size, 4096u);
  EXPECT_EQ(s.node(a).count, 1u);
  EXPECT_EQ(s.folder_count(a), 0u);
  EXPECT_EQ(s.node(empty).size, 0u);
  EXPECT_EQ(s.node(empty).count, 0u);
  // The removed file's time of 99 goes with it, so the folder falls back to 0.
  EXPECT_EQ(s.node(empty).modified, 0);
  EXPECT_EQ(s.node(archive).size, 777u);
  EXPECT_EQ(s.node(archive).count, 3u);
  EXPECT_EQ(s.node(kRootId).count, 4u);  // a's file and the archive's three members
  EXPECT_EQ(s.node(kRootId).size, 4096u + 4096u);  // the archive counts its own allocated size
  // These are "a", "empty" and "pack.zip". The ignored folder is missing here as it is in the
  // count of "a".
  EXPECT_EQ(s.folder_count(kRootId), 3u);
  EXPECT_TRUE(s.flags(a) & flag::COVERAGE_INCOMPLETE);
  EXPECT_FALSE(s.flags(empty) & flag::COVERAGE_INCOMPLETE);
  EXPECT_FALSE(s.flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  EXPECT_FALSE(s.flags(empty) & flag::HAS_FILE_CHILD);
  EXPECT_EQ(s.scanning_state(), nullptr);
  EXPECT_FALSE(s.is_scanning());
}

TEST_F(Finalisation, InstallsANameIndexStillBeingBuilt) {
  constexpr size_t kHeadroom = 700;
  {
    auto w = handle.write();
    NamePool& names = (*w)->names();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(names.intern("name-" + std::to_string(i)));
    names.grow_index(kHeadroom);  // the index is near full: a larger one is built beside it
  }
  begin_scan();
  // No folder is touched, so the index has to be installed even when there are no totals to
  // recompute.
  ASSERT_TRUE(finalise_scan(handle, input({}), timing));
  auto r = handle.read();
  // Nothing is left to install or wait for, and the larger index has room.
  EXPECT_FALSE((*r)->names().index_growth_due(kHeadroom, 0));
}

TEST_F(Finalisation, FailedScanKeepsItsScopesIncompleteAndStillClosesTheScan) {
  NodeId a = add_folder(kRootId, "a");
  begin_scan();
  ScanFinalisation in = input({});
  // A failed scan leaves the root's incomplete mark in place, but still ends the scanning state.
  in.failed = true;
  in.coverage = {{a, 1}};  // ignored after a failure
  ASSERT_TRUE(finalise_scan(handle, in, timing));
  auto r = handle.read();
  EXPECT_TRUE((*r)->flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  EXPECT_FALSE((*r)->flags(a) & flag::COVERAGE_INCOMPLETE);
  EXPECT_FALSE((*r)->is_scanning());
}

TEST_F(Finalisation, ReplacedSnapshotIsOnlyMarkedPending) {
  begin_scan();
  ScanFinalisation in = input({kRootId});
  // One off the current epoch stands for a snapshot that was replaced while the scan ran.
  in.epoch += 1;
  Status status = finalise_scan(handle, in, timing);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "Snapshot replaced during scan");
  auto r = handle.read();
  EXPECT_TRUE((*r)->flags(kRootId) & flag::PENDING);
  EXPECT_TRUE((*r)->flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  // Unlike after a failed scan, the scanning state stays as it was.
  EXPECT_TRUE((*r)->is_scanning());
}

}  // namespace
}  // namespace qv
