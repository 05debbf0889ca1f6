/*
 * Edits a Snapshot in place by detaching, ignoring, reviving and adding nodes, and checks that the
 * totals kept on the ancestors still match a recount of the tree. The fixed cases build a small
 * tree with the fixture helpers, make an edit and compare explicit numbers or call
 * expect_totals_exact. The random case mixes the same edits from a seeded generator and runs
 * verify_totals after each one, so it covers orders of edits that the fixed cases do not spell
 * out. Other tests cover child-kind and pending flags, the level recorded for a classification
 * change and what a folder fingerprint reacts to.
 */
#include <gtest/gtest.h>

#include <random>

#include "fstree/snapshot.hpp"
#include "siphash.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::expect_totals_exact;
using test::file;
using test::folder;

// Node counts cover files and folder counts cover folders below a node. With a/b detached, the
// root keeps one file (a/y) and one folder (a).
TEST(Edits, DetachKeepsAncestorsExact) {
  Snapshot s("/r");
  file(s, "a/b/x", 5000, 10);
  file(s, "a/y", 100, 20);
  NodeId b = *s.lookup_path("a/b");
  s.detach_node(b);
  EXPECT_TRUE(s.flags(b) & flag::REMOVED);
  EXPECT_EQ(s.node(kRootId).count, 1u);
  EXPECT_EQ(s.folder_count(kRootId), 1u);
  expect_totals_exact(s);
  uint64_t size = s.node(kRootId).size;
  s.detach_node(b);  // already removed: nothing changes
  EXPECT_EQ(s.node(kRootId).size, size);
}

TEST(Edits, DetachInsideExpandedArchiveStopsSizeAtTheArchive) {
  Snapshot s("/r");
  NodeId outer = folder(s, "o");
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), outer, flag::EXPANDED_ARCHIVE);
  // The sizes are written straight into the records, so the whole chain holds the archive's own
  // 9000 bytes before the member is added. A detach that subtracted the member's size beyond the
  // archive would leave less than 9000 here; the file counts do fall to 0.
  s.node_mut(archive).size = 9000;
  s.node_mut(outer).size = 9000;
  s.node_mut(kRootId).size = 9000;
  NodeId m = s.add_file_node(test::name(s, "m"), archive, 100, 0, 0, false, 1, std::nullopt);
  s.detach_node(m);
  EXPECT_EQ(s.node(archive).size, 9000u);
  EXPECT_EQ(s.node(outer).size, 9000u);
  EXPECT_EQ(s.node(kRootId).count, 0u);
  EXPECT_EQ(s.node(archive).count, 0u);
}

TEST(Edits, DetachSaturatesFolderCounts) {
  Snapshot s("/r");
  NodeId a = folder(s, "a"), b = folder(s, "a/b");
  // A saturated count on b (only reachable with four billion folders).
  const_cast<IdMap<uint32_t>&>(s.folder_counts())[b] = 0xFFFFFFFFu;
  // The root counts two folders and a counts one. Taking away b's count plus b itself must clamp
  // at both ends: 0xFFFFFFFF + 1 wraps to 0 in 32 bits, which would subtract nothing, and 1 minus
  // the saturated count would wrap to a huge number.
  s.detach_node(b);
  EXPECT_EQ(s.folder_count(a), 0u);
  EXPECT_EQ(s.folder_count(kRootId), 0u);
}

TEST(Edits, IgnoreFolderOnceAndNotRootOrFile) {
  Snapshot s("/r");
  file(s, "a/big", 100000);
  NodeId a = *s.lookup_path("a");
  NodeId f = file(s, "plain", 1);
  s.ignore_folder(kRootId);
  s.ignore_folder(f);
  EXPECT_FALSE(s.error_text(kRootId));
  EXPECT_FALSE(s.error_text(f));
  s.ignore_folder(a);
  EXPECT_EQ(*s.error_text(a), kUserIgnored);
  EXPECT_EQ(s.node(a).size, 0u);
  EXPECT_EQ(s.folder_count(kRootId), 0u);  // an ignored folder is not counted
  s.ignore_folder(a);
  EXPECT_EQ(s.folder_count(kRootId), 0u);
  // The ignored state is stored as an error text, yet it is the user's choice and so does not
  // raise the mark on ancestors.
  EXPECT_FALSE(s.flags(kRootId) & flag::ERROR_BELOW);
  expect_totals_exact(s);
}

TEST(Edits, ReviveRestoresTotals) {
  Snapshot s("/r");
  NodeId x = file(s, "a/x", 5000, 7);
  NodeId empty = file(s, "a/empty", 0);
  NodeId a = *s.lookup_path("a");
  s.detach_node(x);
  s.detach_node(empty);
  s.revive_node(x);
  s.revive_node(empty);
  EXPECT_FALSE(s.flags(x) & flag::REMOVED);
  // Sizes add up in allocated blocks: 5000 bytes take two blocks of 4096, which is 8192, and the
  // empty file adds nothing.
  EXPECT_EQ(s.node(a).size, 8192u);
  expect_totals_exact(s);
  s.detach_node(a);
  s.revive_node(a);  // a folder comes back empty
  EXPECT_EQ(s.node(a).size, 0u);
  EXPECT_EQ(s.folder_count(kRootId), 1u);
}

TEST(Edits, ChildKindFlagsAndPendingCount) {
  Snapshot s("/r");
  NodeId f = folder(s, "f");
  NodeId sub = folder(s, "f/sub");
  NodeId x = file(s, "f/x", 1);
  s.detach_node(x);
  s.refresh_child_kind_flags(f, false);
  EXPECT_FALSE(s.flags(f) & flag::HAS_FILE_CHILD);
  EXPECT_TRUE(s.flags(f) & flag::HAS_FOLDER_CHILD);
  // Only the grandchild's record is marked by hand; the refresh of f has to carry the mark to f
  // and on up to the root.
  s.set_flags(sub, s.flags(sub) | flag::PENDING);
  s.refresh_child_kind_flags(f, true);
  EXPECT_TRUE(s.flags(f) & flag::PENDING_BELOW);
  EXPECT_TRUE(s.flags(kRootId) & flag::PENDING_BELOW);
}

TEST(Edits, ClassificationLevelsOfRecordChanges) {
  struct Case {
    bool folder;
    uint32_t flip;   // flag bits toggled
    bool rename;
    ChangeLevel expected;
  } cases[] = {
      {false, flag::HAS_ERROR, false, ChangeLevel::node},
      {true, flag::HAS_ERROR, false, ChangeLevel::children},
      {true, 0, true, ChangeLevel::subtree},
      {true, flag::SYMLINK, false, ChangeLevel::subtree},
  };
  for (const auto& c : cases) {
    Snapshot s("/r");
    // Changes are recorded only while classification is active: here an
    // index draft is alive.
    s.classification().drafts()->fetch_add(1);
    NodeId n = c.folder ? folder(s, "n") : file(s, "n", 1);
    // Creating the node may already have recorded a change, so the list is emptied to leave only
    // what notify_classification adds.
    s.classification().changes().clear();
    // This must be a copy taken before the edit, because notify_classification is given the old
    // record to tell what changed.
    NodeRecord before = s.node(n);
    s.node_mut(n).flags ^= c.flip;
    if (c.rename) s.node_mut(n).name = test::name(s, "renamed");
    s.notify_classification(n, before);
    ASSERT_TRUE(s.classification().changes().contains(n));
    EXPECT_EQ(s.classification().changes().at(n).level, c.expected);
  }
}

TEST(Fingerprint, IgnoresScanStateBitsButSeesRealChanges) {
  Snapshot s("/r");
  NodeId f = folder(s, "f");
  NodeId child = folder(s, "f/c");
  uint64_t before = s.folder_fingerprint(f);
  s.set_flags(child, s.flags(child) | flag::PENDING | flag::QUEUED);
  EXPECT_EQ(s.folder_fingerprint(f), before);
  s.set_error(child, "boom");
  EXPECT_NE(s.folder_fingerprint(f), before);
}

// Random edit sequences against the from-scratch recount.
TEST(Edits, RandomSequencesKeepTotalsExact) {
  // The generator depends on the seed alone, and a failure names seed and step, so the failing
  // sequence can be run again with the same build.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Snapshot s("/r");
    std::vector<NodeId> folders{kRootId};
    auto pick = [&](const std::vector<NodeId>& v) { return v[rng() % v.size()]; };
    for (int step = 0; step < 300; ++step) {
      NodeId parent = pick(folders);
      // Folders are not taken out of the list when they are detached or ignored, so a pick may
      // land on one that must not be edited further.
      if (is_removed(s.flags(parent)) || (s.error_text(parent) && *s.error_text(parent) == kUserIgnored)) continue;
      // The step number makes the name unique within a snapshot, so siblings never collide.
      std::string nm = "n" + std::to_string(step);
      switch (rng() % 8) {
        case 0:
        case 1:
          folders.push_back(s.add_folder_node(test::name(s, nm), parent, 0));
          break;
        case 2:
        case 3:
          s.add_file_node(test::name(s, nm), parent, rng() % 20000, rng() % 1000, 0, rng() % 4 == 0, 2 + rng() % 2,
                          rng() % 3 == 0 ? std::optional<uint64_t>(rng() % 50000) : std::nullopt);
          break;
        case 4: {
          auto kids = s.children(parent);
          // The emptiness test comes first because the number of children is the divisor of the
          // modulo.
          if (!kids.empty()) s.detach_node(kids[rng() % kids.size()]);
          break;
        }
        case 5:
          if (parent != kRootId && rng() % 3 == 0) s.ignore_folder(parent);
          break;
        case 6: {
          auto kids = s.children(parent);
          if (!kids.empty()) {
            NodeId k = kids[rng() % kids.size()];
            if (!(s.flags(k) & flag::FOLDER)) s.revive_node(k);
          }
          break;
        }
        case 7:
          s.add_failed_node(test::name(s, nm), parent, "Permission denied", rng() % 2, 0);
          break;
      }
      // Checking after each edit and stopping at the first mismatch points at the edit that broke
      // the totals rather than at later effects.
      if (auto problem = s.verify_totals()) {
        ADD_FAILURE() << "seed " << seed << " step " << step << ": " << *problem;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace qv
