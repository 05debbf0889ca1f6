// Open snapshots following copies, moves and removals made on disk: every
// update is checked with the totals recount and against a fresh scan of the
// same folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fssnap/scanner.hpp"
#include "fssnap/snapshot_updates.hpp"
#include "qvtest/live_tree.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::node_at;
using testing::live_tree;
using testing::TempFolder;

// A failed scan is recorded as a test failure but does not stop the caller, which then goes on
// with a handle that may hold little more than its root.
SnapshotHandle scan(const std::string& root) {
  SnapshotHandle handle = SnapshotHandle::make(root);
  Status scanned = scan_path(root, handle, nullptr, nullptr);
  EXPECT_TRUE(scanned) << scanned.error().display();
  return handle;
}

// The path is kept as given and in canonical form, since an update may meet a snapshot through
// either. fs::canonical throws when the path does not exist, so root must be on disk by now. The
// last field starts empty and holds the child index cache once an update has run.
SnapshotUpdateTarget target_for(const std::string& root, SnapshotHandle handle) {
  return SnapshotUpdateTarget{ChangedPath{root, fs::canonical(root).string()}, std::move(handle), std::nullopt};
}

// Totals are recounted first, then the tree is compared with a new scan of root, so the disk must
// already be in its final state. An updated snapshot still holds removed nodes and NEWLY_ADDED
// marks that a fresh scan lacks; the comparison works only while live_tree leaves both out.
void expect_exact(const SnapshotHandle& handle, const std::string& root) {
  EXPECT_EQ((*handle.read())->verify_totals(), std::nullopt);
  EXPECT_EQ(live_tree(handle), live_tree(scan(root))) << root;
}

// Creates the file or rewrites it in place; an existing file keeps its inode and loses its old
// content. Zero bytes is fine, as write then returns 0. A failed ASSERT leaves only this helper,
// and the calling test goes on.
void write_file(const std::string& path, size_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  std::string data(bytes, 'q');
  ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fd);
}

// Tests change the disk first, then call removed() or copied() with the same relative path, just
// as a transfer job reports work it has finished. The helpers touch only the snapshots in targets
// and what the updates share, never the disk entries themselves.
class SnapshotUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    t.folder("a");
    t.file("a/one", "1");
    t.file("a/big", std::string(9000, 'b'));
    t.folder("a/sub");
    t.file("a/sub/deep", "d");
    t.folder("b");
    t.file("b/two", "22");
    t.folder(".hidden");
    // Scanned once the tree is complete, so whatever a test adds later is unknown to this snapshot
    // until an update brings it in.
    handle = scan(t.path());
    // The slot number 3 is arbitrary, but tests use it to find this snapshot in report.changed and
    // in targets.
    targets.emplace(3, target_for(t.path(), handle));
  }

  // The entry is normally gone from disk by this point, so its path has to be worked out through
  // its parent folder, not from the entry itself.
  void removed(std::string_view rel) { remove_path_from_snapshots(targets, mark_parent_for_refresh(folders, t / rel), report); }
  // The entry must already be in place, because the update reads it from disk. An empty path
  // stands for the root of the snapshot.
  void copied(std::string_view rel) { refresh_completed_copy(t / rel, targets, folders, report); }
  NodeId id_of(std::string_view rel) { return node_at(**handle.read(), rel); }
  uint32_t flags_of(std::string_view rel) { return (*handle.read())->flags(id_of(rel)); }
  // Takes an id, not a path: a removed node keeps its slot and its flag but can no longer be found
  // by path. Tests therefore look up ids before they change anything.
  bool removed_flag(NodeId id) { return is_removed((*handle.read())->flags(id)); }
  uint64_t mutations() { return (*handle.read())->mutation_count(); }

  testing::LogRecorder log;  // keeps the scans' lines out of the test output
  TempFolder t;
  SnapshotHandle handle;
  SnapshotUpdateTargets targets;
  ParentFolderCache folders;
  // Gathers the results of every update in a test. Messages are appended in order, while changed
  // is keyed by slot, so many updates of one snapshot leave a single entry.
  SnapshotUpdateReport report;
};

TEST_F(SnapshotUpdates, MovesOfFilesAndFoldersMatchAFreshScan) {
  // Taken before the moves, because these paths lead nowhere once the removals are applied.
  const NodeId one = id_of("a/one"), sub = id_of("a/sub"), deep = id_of("a/sub/deep");
  fs::rename(t / "a/one", t / "b/one");
  removed("a/one");
  copied("b/one");
  expect_exact(handle, t.path());
  EXPECT_TRUE(removed_flag(one));
  // A move is a removal followed by an addition, so the entry gets a new node and the old id stays
  // marked as removed.
  EXPECT_NE(id_of("b/one"), one);
  EXPECT_TRUE(flags_of("b/one") & flag::NEWLY_ADDED);

  // A moved folder: the job brings in what lies inside it item by item.
  fs::rename(t / "a/sub", t / "b/sub");
  removed("a/sub");
  copied("b/sub");
  copied("b/sub/deep");
  expect_exact(handle, t.path());
  EXPECT_TRUE(removed_flag(sub));
  EXPECT_TRUE(removed_flag(deep));
  EXPECT_TRUE(flags_of("b/sub") & flag::NEWLY_ADDED);

  EXPECT_TRUE(report.messages.empty());
  // Five updates went to the same snapshot, and they share the one entry for slot 3.
  ASSERT_EQ(report.changed.size(), 1u);
  EXPECT_TRUE(report.changed.at(3).same_as(handle));
}

TEST_F(SnapshotUpdates, AMovedHardlinkKeepsItsShare) {
  write_file(t / "a/h1", 10000);
  testing::make_hardlink(t / "a/h1", t / "b/h2");
  // The two links were made after the fixture's scan, so this test needs a snapshot of its own
  // that knows them.
  SnapshotHandle h = scan(t.path());
  SnapshotUpdateTargets one{{0, target_for(t.path(), h)}};
  fs::rename(t / "b/h2", t / "a/sub/h2");
  remove_path_from_snapshots(one, mark_parent_for_refresh(folders, t / "b/h2"), report);
  refresh_completed_copy(t / "a/sub/h2", one, folders, report);
  expect_exact(h, t.path());
  // Both names lead to one inode, whose allocated bytes must count once. With 4096-byte blocks the
  // 10000 bytes take 12288: removing b/h2 and adding a/sub/h2 has to end at 12288 again, neither
  // half of it nor double.
  EXPECT_EQ((*h.read())->node(kRootId).size, testing::allocated_oracle(t.path()));
}

TEST_F(SnapshotUpdates, RemovingTheRootOrAFolderAboveItEmptiesTheRoot) {
  // Two cases, the snapshot's own root and the folder that contains it. Only the update is told of
  // a removal; the disk stays as it was, which lets the second round scan the same folder again.
  for (const std::string& gone : {t.path(), fs::path(t.path()).parent_path().string()}) {
    SnapshotHandle h = scan(t.path());
    SnapshotUpdateTargets one{{0, target_for(t.path(), h)}};
    remove_path_from_snapshots(one, ChangedPath{gone, gone}, report);
    auto r = h.read();
    const Snapshot& s = **r;
    EXPECT_EQ(s.verify_totals(), std::nullopt);
    // The root stays live as an empty folder, because the snapshot needs it as the anchor for
    // everything else. Its former contents are all marked as removed.
    EXPECT_FALSE(is_removed(s.flags(kRootId))) << gone;
    EXPECT_EQ(s.node(kRootId).count, 0u);
    EXPECT_EQ(s.node(kRootId).size, 0u);
    EXPECT_EQ(s.folder_count(kRootId), 0u);
    // Starts at 1 to pass over the root, which is node 0.
    for (NodeId id = 1; id < s.node_count(); ++id) EXPECT_TRUE(is_removed(s.flags(id))) << s.relative_path(id);
  }
}

TEST_F(SnapshotUpdates, ErrorMarksGoWithTheRemovedEntry) {
  {
    // The inner block ends the write hold before the helpers below take their read holds.
    auto w = handle.write();
    (*w)->set_error(node_at(**w, "a/sub/deep"), "Permission denied");
  }
  // Proves that the error did reach the folder above. Without this the checks after the removal
  // would pass even if the mark had never been set.
  ASSERT_TRUE(flags_of("a") & flag::ERROR_BELOW);
  fs::remove_all(t / "a/sub");
  removed("a/sub");
  EXPECT_FALSE(flags_of("a") & flag::ERROR_BELOW);
  // The mark has to go from every level up to the root, since the removed entry was the only one
  // with an error.
  EXPECT_FALSE(flags_of("") & flag::ERROR_BELOW);
}

TEST_F(SnapshotUpdates, PathsTheSnapshotDoesNotHoldChangeNothing) {
  // The count is compared as well as the tree, so that a change live_tree does not show would
  // still be noticed.
  const uint64_t before = mutations();
  const std::string tree = live_tree(handle);
  // Three ways to miss: an unknown name in a known folder, a path that goes on below a file, and a
  // path whose first folder is already unknown.
  removed("a/missing");
  removed("a/one/below-a-file");
  removed("nowhere/at/all");
  remove_path_from_snapshots(targets, ChangedPath{"/elsewhere/x", "/elsewhere/x"}, report);
  // Outside every snapshot: not even read from the disk, so no message.
  refresh_completed_copy("/qv-no-such-place/x", targets, folders, report);
  EXPECT_EQ(mutations(), before);
  EXPECT_EQ(live_tree(handle), tree);
  EXPECT_TRUE(report.changed.empty());
  EXPECT_TRUE(report.messages.empty());
}

// A snapshot an earlier writer left poisoned (its lock or its gate) is
// left alone with one line per update; the other snapshots are updated and
// the job goes on.
TEST_F(SnapshotUpdates, PoisonedSnapshotsAreSkippedWithALine) {
  SnapshotHandle lock_poisoned = scan(t.path());
  // The exception leaves the block while the write guard is alive, and the guard's destruction
  // during unwinding is what poisons the lock. The gate below is poisoned the same way.
  try {
    auto w = lock_poisoned.write();
    throw std::runtime_error("failed inside the hold");
  } catch (const std::runtime_error&) {
  }
  SnapshotHandle gate_poisoned = scan(t.path());
  try {
    auto g = MutationGate::lock(gate_poisoned.mutation_gate());
    throw std::runtime_error("failed while holding the gate");
  } catch (const std::runtime_error&) {
  }
  targets.emplace(5, target_for(t.path(), lock_poisoned));
  targets.emplace(7, target_for(t.path(), gate_poisoned));

  fs::remove(t / "a/one");
  removed("a/one");
  write_file(t / "b/three", 3);
  copied("b/three");

  expect_exact(handle, t.path());
  EXPECT_EQ(report.changed.size(), 1u);
  EXPECT_TRUE(report.changed.contains(3));
  const std::string lock_line = "Could not update snapshot " + t.path() + ": Snapshot lock poisoned";
  const std::string gate_line = "Could not update snapshot " + t.path() + ": Snapshot mutation gate poisoned";
  // Two updates ran, one removal and one copy, and each left one line for slot 5 (the lock) and
  // one for slot 7 (the gate), in that order.
  EXPECT_EQ(report.messages, (std::vector<std::string>{lock_line, gate_line, lock_line, gate_line}));
  // A poisoned gate does not stop reads, so this snapshot can still be inspected: a/one is gone
  // from disk but must be live here.
  auto untouched = gate_poisoned.read();
  ASSERT_TRUE(untouched);
  EXPECT_FALSE(is_removed((*untouched)->flags(node_at(**untouched, "a/one"))));
}

TEST_F(SnapshotUpdates, CopiesCreateMissingFoldersWithInheritedFlags) {
  {
    auto w = handle.write();
    const NodeId hidden = node_at(**w, ".hidden");
    (*w)->set_flags(hidden, (*w)->flags(hidden) | flag::COLLAPSE);
  }
  fs::create_directories(t / ".hidden/x/y");
  t.file(".hidden/x/y/f", "fff");
  // Only the file is reported. The folders x and y are unknown to the snapshot and have to be made
  // on the way down, with the marks they take from .hidden.
  copied(".hidden/x/y/f");
  for (std::string_view rel : {".hidden/x", ".hidden/x/y", ".hidden/x/y/f"}) {
    const uint32_t f = flags_of(rel);
    // Compares all three bits at once, so a node that lacks just one of them fails; a plain truth
    // test would pass with any one set.
    EXPECT_EQ(f & (flag::NEWLY_ADDED | flag::HIDDEN_INHERITED | flag::INSIDE_COLLAPSED),
              flag::NEWLY_ADDED | flag::HIDDEN_INHERITED | flag::INSIDE_COLLAPSED)
        << rel;
  }
  // Below a plain folder nothing is inherited.
  fs::create_directories(t / "b/new");
  t.file("b/new/g", "g");
  copied("b/new/g");
  EXPECT_EQ(flags_of("b/new") & (flag::HIDDEN_INHERITED | flag::INSIDE_COLLAPSED), 0u);
  expect_exact(handle, t.path());
}

TEST_F(SnapshotUpdates, CopiesOverExistingEntriesReplaceThem) {
  const NodeId one = id_of("a/one"), two = id_of("b/two"), sub = id_of("a/sub"), deep = id_of("a/sub/deep");
  // The file is rewritten in place and keeps its inode, yet the update must still put a new node
  // in place of the old one.
  write_file(t / "a/one", 20000);
  copied("a/one");
  EXPECT_TRUE(removed_flag(one));
  // A file node's size is its length in bytes, not the space allocated for it, so the value is
  // exact on any file system.
  EXPECT_EQ((*handle.read())->node(id_of("a/one")).size, 20000u);

  // A file where the path now needs a folder is replaced by one.
  fs::remove(t / "b/two");
  t.folder("b/two");
  t.file("b/two/inner", "i");
  // The change of b/two from file to folder is never reported by itself; the update has to find it
  // out while walking down to inner.
  copied("b/two/inner");
  EXPECT_TRUE(removed_flag(two));
  EXPECT_TRUE(flags_of("b/two") & flag::FOLDER);

  // A folder copied over by a file goes with everything below it.
  fs::remove_all(t / "a/sub");
  t.file("a/sub", "now a file");
  copied("a/sub");
  EXPECT_TRUE(removed_flag(sub));
  EXPECT_TRUE(removed_flag(deep));
  expect_exact(handle, t.path());
}

// Both names look alike on screen but differ in bytes: e plus a combining accent makes 6 bytes,
// the composed letter makes 5. Names must be matched byte for byte, or removing one spelling would
// take the other with it.
TEST_F(SnapshotUpdates, TwoSpellingsOfOneNameAreTwoEntries) {
  t.folder("a/cafe\xcc\x81");  // decomposed
  t.file("a/cafe\xcc\x81/in", "i");
  copied("a/cafe\xcc\x81");
  copied("a/cafe\xcc\x81/in");
  t.file("a/caf\xc3\xa9", "composed");
  copied("a/caf\xc3\xa9");
  ::unlink((t / "a/caf\xc3\xa9").c_str());
  removed("a/caf\xc3\xa9");
  // The composed name never had a child called in. This removal must find nothing, and must not
  // fall through to the child of the decomposed folder.
  removed("a/caf\xc3\xa9/in");
  expect_exact(handle, t.path());
  EXPECT_TRUE(testing::has_node(**handle.read(), "a/cafe\xcc\x81/in"));
}

TEST_F(SnapshotUpdates, CopyingOverTheRootEmptiesIt) {
  // A copied folder arrives empty and its contents follow as items of their own, so the root is
  // emptied and stays. The disk still holds the files, which is why no comparison with a fresh
  // scan follows.
  copied("");
  auto r = handle.read();
  EXPECT_EQ((*r)->verify_totals(), std::nullopt);
  EXPECT_EQ((*r)->node(kRootId).count, 0u);
  EXPECT_FALSE(is_removed((*r)->flags(kRootId)));
}

TEST_F(SnapshotUpdates, UnreadableCopiesLeaveOneLineAndNoChange) {
  t.file("a/bad\xff", "x");
  testing::make_fifo(t / "a/fifo");
  testing::make_socket(t / "a/sock");
  struct Case {
    std::string rel, error;
  };
  const Case cases[] = {
      {"a/bad\xff", "Snapshot names require valid Unicode"},
      {"a/fifo", "Unsupported transfer entry: " + (t / "a/fifo")},
      {"a/sock", "Unsupported transfer entry: " + (t / "a/sock")},
      {"a/vanished", "No such file or directory"},
  };
  const uint64_t before = mutations();
  const std::string tree = live_tree(handle);
  for (const Case& c : cases) {
    // Cleared for each case so that the comparison below sees exactly the one line this copy
    // produced.
    report.messages.clear();
    copied(c.rel);
    EXPECT_EQ(report.messages,
              std::vector<std::string>{fmt::format("Could not refresh completed copy {}: {}", t / c.rel, c.error)});
  }
  EXPECT_EQ(mutations(), before);
  EXPECT_EQ(live_tree(handle), tree);
  EXPECT_TRUE(report.changed.empty());
}

TEST_F(SnapshotUpdates, FoldersLeftOutOfTheSnapshotReceiveNothing) {
  t.symlink(t / "a/sub", "b/link");
  // The link was made after the fixture's scan, so a new snapshot is needed to hold it as a link.
  SnapshotHandle h = scan(t.path());
  SnapshotUpdateTargets one{{0, target_for(t.path(), h)}};
  {
    auto w = h.write();
    (*w)->ignore_folder(node_at(**w, "a"));
  }
  fs::create_directories(t / "a/deeper");
  t.file("a/new", "n");
  t.file("a/deeper/f", "f");
  // Through the link, the copy lands in a/sub on disk; the snapshot holds
  // b/link as a link and keeps it so.
  t.file("b/link/through", "t");
  const NodeId link = node_at(**h.read(), "b/link");
  // Read after the folder was ignored, so that only changes made by the three updates would show.
  const uint64_t before = (*h.read())->mutation_count();
  for (std::string_view rel : {"a/new", "a/deeper/f", "b/link/through"})
    refresh_completed_copy(t / rel, one, folders, report);
  EXPECT_EQ((*h.read())->mutation_count(), before);
  EXPECT_FALSE(testing::has_node(**h.read(), "a/new"));
  // A plain file in the way of a deeper path is replaced by a folder, but a link is not: on disk
  // it may lead to a folder, as here, and it must stay a link.
  EXPECT_FALSE(is_removed((*h.read())->flags(link)));
  EXPECT_EQ((*h.read())->verify_totals(), std::nullopt);
  // Leaving these copies out is the expected result and not a failure, so nothing is reported.
  EXPECT_TRUE(report.messages.empty());
}

TEST_F(SnapshotUpdates, DiskPathsNeverReachArchiveMembers) {
  t.file("a/pack.zip", std::string(5000, 'z'));
  SnapshotHandle h = scan(t.path());
  NodeId archive, member;
  {
    auto w = h.write();
    Snapshot& s = **w;
    // As an archive scan leaves it: a folder holding its members, sized as
    // the archive file, its members' sizes stopping there.
    archive = node_at(s, "a/pack.zip");
    ASSERT_TRUE(s.flags(archive) & flag::EXPANDED_ARCHIVE);
    // Read while the node is still a file; it then becomes the folder's fixed size, whatever its
    // members add up to.
    const uint64_t allocated = s.allocated_size(archive);
    s.node_mut(archive).flags |= flag::FOLDER;
    s.node_mut(archive).count = 0;
    s.node_mut(archive).size = allocated;
    // As a file the archive counted as one in each folder above it. Now that it is a folder that
    // one has to come off at every level; the test for the root comes after the subtraction, so
    // the root is corrected too.
    for (NodeId n = s.node(archive).parent;; n = s.node(n).parent) {
      s.node_mut(n).count -= 1;
      if (n == kRootId) break;
    }
    // The other half of the conversion: the folders above hold one file fewer and one folder more.
    s.increment_folder_counts(s.node(archive).parent);
    member = s.add_file_node(*s.names().intern("inner"), archive, 70000, 3, 0, false, 1, std::nullopt);
    // Checks the state built by hand before it is used, so a later mismatch can only come from the
    // updates.
    ASSERT_EQ(s.verify_totals(), std::nullopt);
  }
  SnapshotUpdateTargets one{{0, target_for(t.path(), h)}};
  const uint64_t before = (*h.read())->mutation_count();
  // On disk the archive is a plain file, so no disk path can lead to its members even though the
  // snapshot shows a node under that very name.
  remove_path_from_snapshots(one, mark_parent_for_refresh(folders, t / "a/pack.zip/inner"), report);
  EXPECT_EQ((*h.read())->mutation_count(), before);
  EXPECT_FALSE(is_removed((*h.read())->flags(member)));

  // The archive became a folder on disk: the archive node goes, a folder
  // takes its place.
  fs::remove(t / "a/pack.zip");
  t.folder("a/pack.zip");
  t.file("a/pack.zip/inner", "i");
  // The archive node already carries FOLDER, so a check of that flag alone would keep it and put
  // the new file among its members. The update has to tell an archive from a real folder.
  refresh_completed_copy(t / "a/pack.zip/inner", one, folders, report);
  EXPECT_TRUE(is_removed((*h.read())->flags(archive)));
  EXPECT_TRUE(is_removed((*h.read())->flags(member)));
  expect_exact(h, t.path());
}

// Rules under which a folder holding a live entry named "marker" collapses.
class MarkerRules : public ClassificationRulesView {
 public:
  // Lets names of other lengths be passed over before they are compared. The 6 is the length of
  // "marker" and must change along with it.
  bool admits_name_length(size_t length) const override { return length == 6; }
  void rules_for_entry_name(std::string_view name, std::vector<EntryNameHit>& out) const override {
    if (name == "marker") out.push_back({0, 1});
  }
  // Looks at direct children only and skips removed ones. A folder therefore stops collapsing when
  // its marker goes, and the folder above it is never affected.
  BehaviorFlags behavior_of_node(const Snapshot& s, NodeId id) const override {
    BehaviorFlags b;
    for (NodeId c : s.children(id))
      if (!is_removed(s.flags(c)) && s.node_name_bytes(c) == "marker") b.collapse = true;
    return b;
  }
};

TEST_F(SnapshotUpdates, DerivedStateFollowsEntriesTheRulesName) {
  {
    auto w = handle.write();
    (*w)->classification().set_rules(std::make_shared<MarkerRules>());
  }
  t.file("a/sub/marker", "m");
  copied("a/sub/marker");
  EXPECT_TRUE(flags_of("a/sub") & flag::COLLAPSE);
  EXPECT_FALSE(flags_of("a") & flag::COLLAPSE);
  ::unlink((t / "a/sub/marker").c_str());
  removed("a/sub/marker");
  EXPECT_FALSE(flags_of("a/sub") & flag::COLLAPSE);
  // A folder made on the way for a copied marker collapses too.
  fs::create_directories(t / "b/made");
  t.file("b/made/marker", "m");
  copied("b/made/marker");
  EXPECT_TRUE(flags_of("b/made") & flag::COLLAPSE);
}

// Neither the snapshot's first path nor the paths of the updates match as written; they meet only
// once link is resolved to real.
TEST(SnapshotUpdatesForms, ASnapshotMetOnlyThroughTheCanonicalFormIsUpdated) {
  testing::LogRecorder log;
  TempFolder t;
  t.folder("real");
  t.file("real/old", "o");
  t.symlink(t / "real", "link");
  SnapshotHandle h = scan(t / "real");
  // The job knows the snapshot under another spelling; only the canonical
  // forms meet.
  SnapshotUpdateTargets targets{
      {1, SnapshotUpdateTarget{ChangedPath{"/elsewhere/real", fs::canonical(t / "real").string()}, h, std::nullopt}}};
  ParentFolderCache folders;
  SnapshotUpdateReport report;
  t.file("real/new", "n");
  refresh_completed_copy(t / "link/new", targets, folders, report);
  ASSERT_TRUE(::unlink((t / "real/old").c_str()) == 0);
  // The file is already unlinked, so its canonical path can only be built from the parent link,
  // which still exists, plus the name.
  remove_path_from_snapshots(targets, mark_parent_for_refresh(folders, t / "link/old"), report);
  EXPECT_TRUE(report.messages.empty());
  EXPECT_EQ(report.changed.size(), 1u);
  expect_exact(h, t / "real");
}

TEST_F(SnapshotUpdates, ChildIndexesAreKeptAcrossItemsAndFollowChangesMadeElsewhere) {
  t.file("a/c1", "1");
  copied("a/c1");
  ChildIndexCache& cache = *targets.at(3).cache;
  const NodeId a = id_of("a");
  // The first copy into the folder had to build this index. The pointer is kept to show that the
  // second copy extends the same object.
  const ChildNameIndex* index = cache.cached(a);
  ASSERT_NE(index, nullptr);
  t.file("a/c2", "2");
  copied("a/c2");
  EXPECT_EQ(cache.cached(a), index);  // reused, not rebuilt
  // The five names are one, big, sub, c1 and c2.
  EXPECT_EQ(index->size(), 5u);

  // Renamed by someone else: the update must find the node by its new name.
  {
    // A change made outside the updates leaves the cached index out of date: it still lists one
    // and does not know uno. Used as it stands, it would miss the node and leave it live after the
    // removal.
    auto w = handle.write();
    ASSERT_TRUE((*w)->set_node_name(node_at(**w, "a/one"), "uno"));
  }
  fs::rename(t / "a/one", t / "a/uno");
  // Looks in the snapshot, not on disk, so it would work just as well after the file is deleted.
  const NodeId uno = id_of("a/uno");
  fs::remove(t / "a/uno");
  removed("a/uno");
  EXPECT_TRUE(removed_flag(uno));
  expect_exact(handle, t.path());
}

// Random sequences of copies, moves and removals on disk, each followed by
// the updates the job would make, with two open snapshots: the whole
// folder and one of its subfolders.
class RandomOperations {
 public:
  // The seed fixes the random numbers but not the whole run: picks depend on the order in which
  // the file system lists entries, and the distributions may differ between standard libraries.
  explicit RandomOperations(uint32_t seed) : rng_(seed) {
    t_.folder("d0");
    t_.file("d0/seed", "s");
    t_.folder("d1");
    targets_.emplace(0, target_for(t_.path(), scan(t_.path())));
    // Everything below d0 lies in both snapshots, so one operation there has to update two trees,
    // each under its own relative path.
    targets_.emplace(1, target_for(t_ / "d0", scan(t_ / "d0")));
  }

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      one_operation();
      for (auto& [slot, target] : targets_)
        ASSERT_EQ((*target.handle.read())->verify_totals(), std::nullopt) << "step " << step << " slot " << slot;
      // The recount runs after every step, but the costlier comparison only after steps 9, 19, 29
      // and so on. The one after the loop covers a step count that is not a multiple of ten.
      if (step % 10 == 9) compare_with_scans();
    }
    compare_with_scans();
    // Each operation uses entries the snapshots can hold, so any message at all is a failure.
    EXPECT_TRUE(report_.messages.empty());
  }

 private:
  void compare_with_scans() {
    expect_exact(targets_.at(0).handle, t_.path());
    expect_exact(targets_.at(1).handle, t_ / "d0");
  }

  // Entries below the root, parents before children; d0 itself is kept.
  std::vector<fs::path> entries(bool folders_only) {
    // Collected into a vector first, so that callers can delete and create entries without
    // disturbing a running directory iteration.
    std::vector<fs::path> out;
    for (auto it = fs::recursive_directory_iterator(t_.path()); it != fs::recursive_directory_iterator(); ++it)
      if (!folders_only || it->is_directory()) out.push_back(it->path());
    return out;
  }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    // The vector must not be empty: size() - 1 would wrap round to the largest value and the index
    // would run past the end.
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
  }
  std::string fresh_name() {
    // Seven stems and four digits give only 28 names, so operations often hit an existing entry.
    // None of them spells d0, so the second snapshot's root is never overwritten. The bound 6
    // below must follow the number of stems.
    static const char* const names[] = {"f", "g", ".h", "caf\xc3\xa9", "cafe\xcc\x81", "Big", "x"};
    return std::string(names[std::uniform_int_distribution<size_t>(0, 6)(rng_)]) +
           std::to_string(std::uniform_int_distribution<int>(0, 3)(rng_));
  }
  std::vector<fs::path> folders_with_root() {
    std::vector<fs::path> out = entries(true);
    // The iterator does not yield the folder it starts from. Adding it also means the list is
    // never empty, as pick() requires.
    out.push_back(t_.path());
    return out;
  }
  bool movable(const fs::path& p) { return p != fs::path(t_ / "d0"); }

  void copied(const fs::path& p) { refresh_completed_copy(p.string(), targets_, folders_, report_); }
  void removed(const fs::path& p) {
    remove_path_from_snapshots(targets_, mark_parent_for_refresh(folders_, p.string()), report_);
  }
  // The job brings a folder's contents in item by item, parents first.
  void copied_tree(const fs::path& p) {
    copied(p);
    if (!fs::is_directory(fs::symlink_status(p))) return;
    for (auto it = fs::recursive_directory_iterator(p); it != fs::recursive_directory_iterator(); ++it)
      copied(it->path());
  }

  void one_operation() {
    std::vector<fs::path> all = entries(false);
    // d0 is the root of the second snapshot and must stay where it is; the entries inside it can
    // still be picked.
    std::erase_if(all, [&](const fs::path& p) { return !movable(p); });
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng_);
    if (kind == 0 && !all.empty()) {  // trash
      const fs::path victim = pick(all);
      fs::remove_all(victim);
      removed(victim);
    } else if (kind == 1) {  // a new file, maybe in new folders the snapshots do not know yet
      fs::path dest = pick(folders_with_root());
      if (std::uniform_int_distribution<int>(0, 1)(rng_)) {
        dest /= fresh_name();
        // The deletion is not reported on purpose: the update for the file below has to notice
        // that a folder now stands where the snapshot holds a file.
        if (fs::exists(fs::symlink_status(dest)) && !fs::is_directory(dest)) fs::remove(dest);
        fs::create_directories(dest);
      }
      dest /= fresh_name();
      // write_file cannot open a folder for writing, so one in the way is deleted first, and that
      // removal is reported as an item of its own.
      if (fs::is_directory(fs::symlink_status(dest))) {
        fs::remove_all(dest);
        removed(dest);
      }
      write_file(dest.string(), std::uniform_int_distribution<size_t>(0, 10000)(rng_));
      copied(dest);
    } else if (!all.empty()) {  // copy (kind 2) or move (kind 3) to another folder
      const fs::path source = pick(all);
      const fs::path dest = pick(folders_with_root()) / fresh_name();
      // Skips a copy or move of an entry onto itself or into its own subtree. The added slashes
      // make the test work on whole names, so that /r/f1 is not taken for a parent of /r/f10.
      if (dest == source || fs::path(dest.string() + "/").string().starts_with(source.string() + "/")) return;
      // The destination is wiped before the source is read, so a source that lies inside it would
      // be lost.
      if (fs::path(source.string() + "/").string().starts_with(dest.string() + "/")) return;
      // The overwritten entry is not reported as removed; the copy that follows must replace its
      // node along with everything below it.
      if (fs::exists(fs::symlink_status(dest))) fs::remove_all(dest);
      if (kind == 2) {
        fs::copy(source, dest, fs::copy_options::recursive);
        copied_tree(dest);
      } else {
        fs::rename(source, dest);
        // The old place is given up before the new one is read, the same order as in the tests of
        // single moves.
        removed(source);
        copied_tree(dest);
      }
    }
  }

  testing::LogRecorder log_;
  TempFolder t_;
  std::mt19937 rng_;
  SnapshotUpdateTargets targets_;
  ParentFolderCache folders_;
  SnapshotUpdateReport report_;
};

TEST(SnapshotUpdatesRandom, SequencesKeepExactTotals) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    // Each seed gets a new object, and so a folder, snapshots and caches of its own.
    RandomOperations(seed).run(60);
  }
}

// Grafts: a subtree taken out of a snapshot before a transfer put in again
// at its destination, without reading the disk.
class Grafts : public SnapshotUpdates {
 protected:
  // The nodes of `rel` as the job keeps them, named `name`.
  std::vector<ExportedNode> exported(std::string_view rel, std::string name) {
    auto r = handle.read();
    // Exported from the snapshot as it is now, so flags a test has set beforehand travel with the
    // nodes. std::get throws if the export comes in another form.
    auto subtree = (*r)->export_subtree(node_at(**r, rel));
    auto nodes = std::get<TransferableSubtree::WithNames>(subtree.form).nodes;
    // The first node is the top of the subtree. It takes the name it will have at the destination,
    // which must match the last part of the path given to graft().
    nodes.front().name = std::move(name);
    return nodes;
  }
  void graft(const std::vector<ExportedNode>& nodes, std::string_view rel) {
    graft_transferred_nodes(nodes, mark_parent_for_refresh(folders, t / rel), targets, report);
  }
};

TEST_F(Grafts, CopiedFolderMatchesAFreshScanWithMissingFoldersCreated) {
  const auto nodes = exported("a", "a");
  fs::create_directories(t / "b/.new/deeper");
  fs::copy(t / "a", t / "b/.new/deeper/a", fs::copy_options::recursive);
  graft(nodes, "b/.new/deeper/a");
  expect_exact(handle, t.path());
  EXPECT_TRUE(flags_of("b/.new") & flag::HIDDEN_NAME);
  EXPECT_TRUE(flags_of("b/.new") & flag::NEWLY_ADDED);
  // The nodes come from a, which is not hidden, so this mark cannot have been carried along; it
  // has to be worked out anew from .new above the destination.
  EXPECT_TRUE(flags_of("b/.new/deeper/a/sub/deep") & flag::HIDDEN_INHERITED);
  EXPECT_TRUE(flags_of("b/.new/deeper/a/sub/deep") & flag::NEWLY_ADDED);
  ASSERT_EQ(report.changed.size(), 1u);
}

TEST_F(Grafts, AnEntryOfTheSameNameIsReplacedOnce) {
  const auto nodes = exported("a/sub", "sub");
  fs::create_directories(t / "b/sub");
  fs::copy(t / "a/sub", t / "b/sub", fs::copy_options::recursive);
  copied("b/sub");  // the per-entry refresh came first
  copied("b/sub/deep");
  // The refresh has already made live nodes for this folder, so the graft has to take their place
  // and not add a second set beside them.
  graft(nodes, "b/sub");
  expect_exact(handle, t.path());
  auto r = handle.read();
  size_t named_sub = 0;
  // children() still lists removed nodes, so the replaced folder has to be filtered out by its
  // flag.
  for (NodeId c : (*r)->children(node_at(**r, "b")))
    if (!is_removed((*r)->flags(c)) && (*r)->node_name_bytes(c) == "sub") ++named_sub;
  EXPECT_EQ(named_sub, 1u);
}

TEST_F(Grafts, BelowACollapsedFolderNodesAreInsideItAndNotCollapsedThemselves) {
  {
    auto w = handle.write();
    Snapshot& s = **w;
    s.set_flags(node_at(s, "b"), s.flags(node_at(s, "b")) | flag::COLLAPSE);
    // The source folder collapses too, so the exported top node carries the mark and the test can
    // see when it is dropped and when it is kept.
    s.set_flags(node_at(s, "a/sub"), s.flags(node_at(s, "a/sub")) | flag::COLLAPSE);
  }
  const auto nodes = exported("a/sub", "sub");
  fs::copy(t / "a/sub", t / "b/sub", fs::copy_options::recursive);
  graft(nodes, "b/sub");
  EXPECT_TRUE(flags_of("b/sub") & flag::INSIDE_COLLAPSED);
  EXPECT_FALSE(flags_of("b/sub") & flag::COLLAPSE);
  const auto again = exported("a/sub", "sub2");
  fs::copy(t / "a/sub", t / "a/sub2", fs::copy_options::recursive);
  graft(again, "a/sub2");
  EXPECT_TRUE(flags_of("a/sub2") & flag::COLLAPSE) << "elsewhere it keeps its own collapse";
  EXPECT_FALSE(flags_of("a/sub2") & flag::INSIDE_COLLAPSED);
}

TEST_F(Grafts, AtOrAboveTheRootOnlyThePartBelowTheRootArrives) {
  // A second snapshot of t/b/a: the graft at t/b/a replaces its root's
  // children; a snapshot of t/a/sub (inside the set) gets the set's part below it.
  const auto nodes = exported("a", "a");
  fs::copy(t / "a", t / "b/a", fs::copy_options::recursive);
  // Both snapshots are scanned after the copy and already hold these entries. The graft must
  // replace them; adding to them would double the totals.
  SnapshotHandle at_root = scan(t / "b/a");
  SnapshotHandle inside = scan(t / "b/a/sub");
  targets.emplace(4, target_for(t / "b/a", at_root));
  targets.emplace(5, target_for(t / "b/a/sub", inside));
  // One graft reaches three snapshots: slot 3 from above the destination, slot 4 exactly at its
  // root, and slot 5 from inside the set, where only the nodes below sub belong.
  graft(nodes, "b/a");
  expect_exact(handle, t.path());
  expect_exact(at_root, t / "b/a");
  expect_exact(inside, t / "b/a/sub");
  SnapshotUpdateTargets other{{0, target_for(t / "a", handle)}};
  // A separate report, because the shared one already lists the snapshots changed by the graft
  // above.
  SnapshotUpdateReport quiet;
  graft_transferred_nodes(nodes, mark_parent_for_refresh(folders, t / "elsewhere/a"), other, quiet);
  EXPECT_TRUE(quiet.changed.empty());
}

TEST_F(Grafts, NothingGoesBelowAnIgnoredFolder) {
  {
    // An ignored folder is known by this error text, so setting it is enough to mark b while its
    // existing children stay in place.
    auto w = handle.write();
    (*w)->set_error(node_at(**w, "b"), std::string(kUserIgnored));
  }
  const std::string before = live_tree(handle);
  const auto nodes = exported("a/sub", "sub");
  fs::copy(t / "a/sub", t / "b/sub", fs::copy_options::recursive);
  graft(nodes, "b/sub");
  EXPECT_EQ(live_tree(handle), before);
}

TEST_F(Grafts, ALargeSetMatchesAFreshScan) {
  fs::create_directories(t / "many");
  for (int i = 0; i < 1000; ++i) write_file(t / ("many/f" + std::to_string(i)), 1);
  // The fixture's snapshot was taken before this folder existed, so the nodes have to come from a
  // scan of the folder itself.
  SnapshotHandle source = scan(t / "many");
  std::vector<ExportedNode> nodes;
  {
    auto r = source.read();
    nodes = std::get<TransferableSubtree::WithNames>((*r)->export_subtree(kRootId).form).nodes;
  }
  // This node was the root of its own snapshot; here it becomes an ordinary folder and needs the
  // name of its new place.
  nodes.front().name = "many";
  graft(nodes, "many");
  expect_exact(handle, t.path());
}

}  // namespace
}  // namespace qv
