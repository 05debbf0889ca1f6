// What item commands act on: the clicked node, or the selection's wholly
// selected subtrees, its topmost nodes, and the cached summary of them.
#include "app_fs/node_commands/node_command_targets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fstree/snapshot.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using ::testing::ElementsAre;

// Two snapshots stand in for what is shown: s0 in slot 0 and s1 in slot 1. A test puts marks into
// the selection, names a clicked node and compares the keys that come back. k0 and k1 build a key
// from a node id and one of those slots.
class NodeCommandTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    // s0: /r/F/{E/{G/g, e}, x, y}, /r/file, /r/zip (expanded archive)/m
    F = test::folder(s0, "F");
    E = test::folder(s0, "F/E");
    G = test::folder(s0, "F/E/G");
    g = test::file(s0, "F/E/G/g", 1);
    e = test::file(s0, "F/E/e", 1);
    x = test::file(s0, "F/x", 1);
    y = test::folder(s0, "F/y");
    file = test::file(s0, "file", 1);
    zip = s0.add_folder_node(test::name(s0, "zip"), kRootId, flag::EXPANDED_ARCHIVE);
    member = s0.add_file_node(test::name(s0, "m"), zip, 1, 0, 0, false, 1, std::nullopt);
    other = test::folder(s1, "other");
  }
  NodeKey k0(NodeId id) { return {id, 0}; }
  NodeKey k1(NodeId id) { return {id, 1}; }
  // Replaces the whole mark map, so marks from an earlier call in the same test do not carry over.
  // Mark 1 selects a node with everything below it, mark 0 takes a subtree out again.
  void select(std::initializer_list<std::pair<NodeKey, uint8_t>> marks) {
    MarkMap m;
    for (auto [key, mark] : marks) m[key] = mark;
    selection.replace(std::move(m));
  }
  std::vector<NodeKey> targets(NodeKey clicked) {
    SourceNodeLookup shown(sources);
    return node_command_targets(selection, shown, clicked);
  }
  std::vector<NodeKey> roots(NodeKey clicked) {
    SourceNodeLookup shown(sources);
    return collect_selected_nodes(selection, shown, clicked);
  }

  Snapshot s0{"/r"}, s1{"/q"};
  // The first number is the slot that a NodeKey's source refers to. The entries point at s0 and s1
  // themselves, so nodes a test adds or removes later are seen by the next lookup.
  std::vector<SourceSnapshot> sources{{0, &s0}, {1, &s1}};
  SelectionState selection;
  NodeId F, E, G, g, e, x, y, file, zip, member, other;
};

TEST_F(NodeCommandTargets, WithoutASelectionOrOutsideItTheClickedNodeAlone) {
  EXPECT_THAT(targets(k0(x)), ElementsAre(k0(x)));
  EXPECT_THAT(roots(k0(kRootId)), ElementsAre(k0(kRootId)));
  select({{k0(F), 1}});
  EXPECT_THAT(targets(k0(file)), ElementsAre(k0(file)));
  // The nearest mark above e is the 0 on E, not the 1 on F, so e counts as outside the selection
  // and the click stands for e alone.
  select({{k0(F), 1}, {k0(E), 0}});
  EXPECT_THAT(targets(k0(e)), ElementsAre(k0(e))) << "inside an excluded part";
  EXPECT_THAT(roots(k0(e)), ElementsAre(k0(e)));
}

TEST_F(NodeCommandTargets, ExclusionsSplitTheSelectedSubtree) {
  select({{k0(F), 1}, {k0(E), 0}});
  // F is no longer wholly selected, so it is broken up into the children that still are: x and y.
  // The topmost-node list does not split and still answers F.
  EXPECT_THAT(targets(k0(F)), ElementsAre(k0(x), k0(y)));
  EXPECT_THAT(roots(k0(F)), ElementsAre(k0(F)));
  // G is selected again inside the excluded E. E itself and its file e stay out, so the wholly
  // selected parts are G, x and y.
  select({{k0(F), 1}, {k0(E), 0}, {k0(G), 1}});
  EXPECT_THAT(targets(k0(F)), ElementsAre(k0(G), k0(x), k0(y))) << "G is reached through F and E";
  EXPECT_THAT(roots(k0(F)), ElementsAre(k0(F)));
  EXPECT_THAT(targets(k0(G)), ElementsAre(k0(G), k0(x), k0(y))) << "G carries a mark of its own";
}

// A node selected only through its folder is what the user pointed at: a
// command on it never widens to the folder (the folder could be trashed).
TEST_F(NodeCommandTargets, ANodeInsideASelectedFolderIsTheTargetAlone) {
  select({{k0(F), 1}, {k0(file), 1}});
  // x and y lie directly below F, g lies three levels down, and E is itself a folder; none has its
  // own mark. The second mark, on file, shows that the rest of the selection is left out too.
  for (NodeId inside : {x, y, g, E}) {
    EXPECT_THAT(targets(k0(inside)), ElementsAre(k0(inside))) << inside;
    EXPECT_THAT(roots(k0(inside)), ElementsAre(k0(inside))) << inside;
  }
  FileCommandSummaryCache cache;
  EXPECT_EQ(file_command_summary(selection, 1, sources, k0(x), cache), (FileCommandSummary{false, false, false, true}));
  EXPECT_EQ(cache.computed, 0u) << "the clicked node alone, not the selection";
  // Only the root carries a mark here. x is selected through it and stands for itself, while a
  // click on the root acts on the marked root.
  select({{k0(kRootId), 1}});
  EXPECT_FALSE(file_command_summary(selection, 1, sources, k0(x), cache).has_root)
      << "a file of a selected root is not the root";
  EXPECT_TRUE(file_command_summary(selection, 1, sources, k0(kRootId), cache).has_root);
}

TEST_F(NodeCommandTargets, SeveralSnapshotsRemovedNodesAndUnshownSlots) {
  // The marks are given out of slot order and come back sorted: slot 0, slot 1, slot 9. Slot 9 is
  // not among the sources, so targets() drops its node, while roots() keeps the marked key without
  // resolving it.
  select({{k1(other), 1}, {k0(F), 1}, {NodeKey{3, 9}, 1}});
  EXPECT_THAT(targets(k0(F)), ElementsAre(k0(F), k1(other)));
  EXPECT_THAT(roots(k0(F)), ElementsAre(k0(F), k1(other), NodeKey{3, 9}));
  s0.remove_node(F);
  // A removed node behaves like an unshown one: F disappears from the targets but stays in the
  // topmost nodes, because its mark is still in the selection.
  EXPECT_THAT(targets(k1(other)), ElementsAre(k1(other)));
  EXPECT_THAT(roots(k1(other)), ElementsAre(k0(F), k1(other), NodeKey{3, 9}));
}

TEST_F(NodeCommandTargets, ArchivePlaceCountsAncestorsOnly) {
  SourceNodeLookup shown(sources);
  // zip carries the EXPANDED_ARCHIVE flag and is the parent of m, so m is inside. zip's own flag
  // does not count for zip.
  EXPECT_EQ(node_inside_archive(shown, k0(member)), ArchivePlace::inside);
  EXPECT_EQ(node_inside_archive(shown, k0(zip)), ArchivePlace::not_inside);
  EXPECT_EQ(node_inside_archive(shown, k0(kRootId)), ArchivePlace::not_inside);
  // Slot 7 has no source. That gives a result of its own, so a caller can tell "not in an archive"
  // from "cannot say".
  EXPECT_EQ(node_inside_archive(shown, NodeKey{1, 7}), ArchivePlace::unresolved);
  EXPECT_EQ(node_inside_archive(shown, NodeKey::empty()), ArchivePlace::unresolved);
}

TEST_F(NodeCommandTargets, SummaryIsCachedUntilSomethingChanges) {
  FileCommandSummaryCache cache;
  auto summary = [&](NodeKey clicked, uint64_t data_revision = 1) {
    return file_command_summary(selection, data_revision, sources, clicked, cache);
  };
  EXPECT_EQ(summary(k0(kRootId)), (FileCommandSummary{false, true, false, true}));
  EXPECT_EQ(cache.computed, 0u) << "a click outside the selection is not cached";
  select({{k0(member), 1}, {k0(file), 1}});
  EXPECT_EQ(summary(k0(file)), (FileCommandSummary{false, false, true, true}));
  // Both clicks hit marked nodes and so stand for the same selection; the second is answered from
  // the cache, which leaves the count at 1.
  EXPECT_EQ(summary(k0(member)), (FileCommandSummary{false, false, true, true}));
  EXPECT_EQ(cache.computed, 1u);
  select({{k0(member), 1}, {k0(file), 1}, {k0(x), 1}});
  summary(k0(file));
  EXPECT_EQ(cache.computed, 2u) << "one more mark";
  summary(k0(file), 2);
  EXPECT_EQ(cache.computed, 3u) << "a new data revision";
  // The new file goes into s1, where nothing is selected, and the data revision stays 2. The
  // change to a shown snapshot is enough to force a new summary.
  test::file(s1, "late", 1);
  summary(k0(file), 2);
  EXPECT_EQ(cache.computed, 4u) << "a changed snapshot";
  s0.remove_node(file);
  s0.remove_node(x);
  // The one remaining mark points at a removed node, so the selection resolves to nothing.
  select({{k0(file), 1}});
  SourceNodeLookup shown(sources);
  EXPECT_TRUE(file_command_summary(selection, 2, sources, k0(file), cache).no_targets);
}

}  // namespace
}  // namespace qv
