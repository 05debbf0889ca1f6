#include <gtest/gtest.h>

#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::expect_totals_exact;
using test::file;
using test::folder;

std::vector<std::string> names_of(const TransferableSubtree& t) {
  std::vector<std::string> out;
  for (const ExportedNode& e : t.nodes()) out.push_back(e.name);
  return out;
}

ClassificationObservation observation(uint64_t size, int64_t modified) {
  ClassificationObservation o;
  o.probes = {2, 0};
  o.size = size;
  o.modified = modified;
  return o;
}

TEST(SubtreeTransfer, ExportOrderAndRemovedParts) {
  Snapshot s("/home/me");
  NodeId docs = folder(s, "docs");
  file(s, "docs/a", 1);
  NodeId old = folder(s, "docs/old");
  file(s, "docs/old/x", 1);
  file(s, "docs/b", 1);
  s.detach_node(old);

  TransferableSubtree t = s.export_subtree(docs);
  EXPECT_EQ(names_of(t), (std::vector<std::string>{"docs", "a", "b"}));
  std::vector<uint64_t> parents;
  for (const ExportedNode& e : t.nodes()) parents.push_back(e.parent);
  EXPECT_EQ(parents, (std::vector<uint64_t>{0, 0, 0}));
  EXPECT_TRUE(s.export_subtree(old).is_nothing());
  EXPECT_TRUE(s.export_subtree_same_pool(old).is_nothing());

  // The root travels under its path's last component.
  EXPECT_EQ(s.export_subtree(kRootId).nodes()[0].name, "me");
  Snapshot other("/x");
  auto pasted = other.paste_nodes(kRootId, s.export_subtree(kRootId).nodes());
  ASSERT_TRUE(pasted);
  EXPECT_EQ(other.relative_path(*pasted), "me");
  EXPECT_EQ(other.node(*pasted).count, 2u);  // a and b: the removed x stays behind
  expect_totals_exact(other);
}

TEST(SubtreeTransfer, EverythingTravelsAndTotalsStayExact) {
  Snapshot src("/src");
  NodeId top = folder(src, "top");
  NodeId big = file(src, "top/big", 10000, 50);
  src.set_allocation_override(big, 123);  // before any total depends on it
  src.recompute_subtree_totals(kRootId);
  src.add_file_node(*src.names().intern("link"), top, 5000, 60, 0, true, 3, std::nullopt);
  NodeId bad = file(src, "top/bad", 0);
  src.set_error(bad, "Permission denied");
  NodeId ignored = folder(src, "top/ignored");
  src.ignore_folder(ignored);
  NodeId mount = folder(src, "top/mnt");
  src.mark_skipped(mount, {SkipReason::CrossFilesystemMount, std::nullopt});
  NodeId classified = file(src, "top/classified", 7, 70);
  src.classification_observations()[classified] = observation(7, 70);
  NodeId stale = file(src, "top/stale", 8, 80);
  src.classification_observations()[stale] = observation(9, 80);  // taken for another size
  src.classification_observations()[top] = observation(0, 0);     // folders never carry one
  src.set_content_state(top, HashingRule::Exclude);
  src.set_content_state(classified, HashingRule::Include);
  expect_totals_exact(src);

  TransferableSubtree t = src.export_subtree(top);
  ASSERT_EQ(t.nodes().size(), 8u);

  Snapshot dst("/dst");
  NodeId target = folder(dst, "in");
  file(dst, "in/existing", 1);
  auto pasted = dst.paste_nodes(target, t.nodes());
  ASSERT_TRUE(pasted);
  expect_totals_exact(dst);
  const NodeRecord& a = src.node(top);
  const NodeRecord& b = dst.node(*pasted);
  EXPECT_EQ(b.size, a.size);
  EXPECT_EQ(b.count, a.count);
  EXPECT_EQ(b.modified, a.modified);
  EXPECT_EQ(dst.folder_count(*pasted), src.folder_count(top));
  EXPECT_EQ(dst.subtree_text(*pasted), src.subtree_text(top));

  auto at = [&](std::string_view rel) { return *dst.lookup_path(std::string("in/top/") + std::string(rel)); };
  EXPECT_EQ(dst.allocated_size(at("big")), 123u);
  EXPECT_EQ(dst.hardlink_group_of(at("link")), 3u);
  EXPECT_EQ(dst.hardlinks().live_groups(), 1u);  // a group of its own
  EXPECT_EQ(*dst.error_text(at("bad")), "Permission denied");
  EXPECT_EQ(*dst.error_text(at("ignored")), kUserIgnored);
  ASSERT_TRUE(dst.skipped_directory(at("mnt")));
  EXPECT_EQ(dst.skipped_directory(at("mnt"))->reason, SkipReason::CrossFilesystemMount);
  EXPECT_TRUE(dst.classification_observations().contains(at("classified")));
  EXPECT_FALSE(dst.classification_observations().contains(at("stale")));
  EXPECT_FALSE(dst.classification_observations().contains(*pasted));
  EXPECT_EQ(dst.hashing_rule(*pasted), HashingRule::Exclude);
  EXPECT_EQ(dst.hashing_rule(at("classified")), HashingRule::Include);

  // Pasting a plain folder rebuilds its totals from what lands below it,
  // whatever size the list carries.
  std::vector<ExportedNode> list = t.nodes();
  list[0].size = 999999999;
  auto again = dst.paste_nodes(kRootId, list);
  ASSERT_TRUE(again);
  EXPECT_EQ(dst.node(*again).size, a.size);
  expect_totals_exact(dst);
}

TEST(SubtreeTransfer, ArchiveMembers) {
  Snapshot src("/src");
  NodeId zip = src.add_folder_node(*src.names().intern("a.zip"), kRootId, flag::EXPANDED_ARCHIVE);
  src.node_mut(zip).size = 3000;
  src.node_mut(zip).modified = 900;
  src.set_allocation_override(zip, 4000);
  src.recompute_subtree_totals(kRootId);
  NodeId member = src.add_file_node(*src.names().intern("m.txt"), zip, 100000, 10, 0, false, 1, std::nullopt);
  src.bind_archive_member(member, {"m.txt", 4, 1, zip});
  NodeId outside = file(src, "loose", 1);
  src.bind_archive_member(outside, {"loose", 0, 0, zip});

  Snapshot dst("/dst");
  auto pasted = dst.paste_nodes(kRootId, src.export_subtree(zip).nodes());
  ASSERT_TRUE(pasted);
  NodeId m = *pasted + 1;
  EXPECT_EQ(dst.node(*pasted).size, 3000u);
  EXPECT_EQ(dst.node(*pasted).modified, 900);
  EXPECT_EQ(dst.allocated_size(*pasted), 4000u);
  EXPECT_EQ(dst.node(kRootId).size, 4000u);  // members add nothing above the archive
  EXPECT_EQ(dst.node(kRootId).count, 1u);    // but their file counts do
  ASSERT_TRUE(dst.archive_member_binding(m));
  EXPECT_EQ(*dst.archive_member_binding(m), (ArchiveMemberBinding{"m.txt", 4, 1, *pasted}));
  expect_totals_exact(dst);

  // A member whose archive is not part of the export loses its binding.
  TransferableSubtree single = src.export_subtree(outside);
  ASSERT_EQ(single.nodes().size(), 1u);
  EXPECT_FALSE(single.nodes()[0].member_binding);
}

TEST(SubtreeTransfer, SamePoolAndBrokenLists) {
  Snapshot s("/data/root");
  NodeId dir = folder(s, "dir");
  NodeId f = file(s, "dir/f", 1);
  TransferableSubtree same = s.export_subtree_same_pool(dir);
  ASSERT_EQ(same.nodes().size(), 2u);
  EXPECT_EQ(same.nodes()[1].name_id, s.node(f).name);

  Snapshot other("/data/root");
  EXPECT_FALSE(other.paste_nodes_same_snapshot(kRootId, same));
  EXPECT_FALSE(s.paste_nodes_same_snapshot(kRootId, s.export_subtree(dir)));  // not the same-pool form
  size_t names = s.names().size();
  auto copy = s.paste_nodes_same_snapshot(dir, same);
  ASSERT_TRUE(copy);
  EXPECT_EQ(s.relative_path(*copy + 1), "dir/dir/f");
  EXPECT_EQ(s.names().size(), names);  // name ids reused, nothing interned
  auto root_copy = s.paste_nodes_same_snapshot(dir, s.export_subtree_same_pool(kRootId));
  ASSERT_TRUE(root_copy);
  EXPECT_EQ(s.node_name(*root_copy), "root");
  expect_totals_exact(s);

  EXPECT_FALSE(s.paste_nodes(kRootId, {}));
  std::vector<ExportedNode> broken = s.export_subtree(dir).nodes();
  broken[1].parent = 1;  // points at itself
  size_t before = s.node_count();
  EXPECT_FALSE(s.paste_nodes(kRootId, broken));
  EXPECT_EQ(s.node_count(), before + 1);  // what was inserted stays
}

// Room made beforehand (as the edit's worker does, under a hold of its
// own) keeps the paste's write hold from growing any table, also when the
// paste crosses the growth point of the tables keyed by folder, which at
// 10,000,000 nodes took over 100 ms.
TEST(SubtreeTransfer, RoomMadeBeforehandKeepsThePasteFromGrowingTheTables) {
  // Bytes of the node table and capacities of the tables keyed by folder.
  auto capacities = [](const Snapshot& s) {
    std::vector<size_t> out{s.children_map().capacity(), s.dirty_children().capacity(), s.folder_counts().capacity()};
    for (const auto& [row, bytes] : s.memory_report())
      if (row == "nodes") out.push_back(bytes);
    return out;
  };
  for (const bool room_made : {false, true}) {
    SCOPED_TRACE(room_made);
    Snapshot s("/r");
    const NodeId source = folder(s, "src");
    for (int i = 0; i < 20; ++i) file(s, "src/d" + std::to_string(i) + "/f", 1);
    // Folders of one file until the children table is 5 entries short of growing.
    const NameId pad = *s.names().intern("pad");
    for (;;) {
      const size_t capacity = s.children_map().capacity();
      if (capacity > 1000 && s.children_map().size() + 5 >= capacity - capacity / 8) break;
      s.add_file_node(pad, s.add_folder_node(pad, kRootId, 0), 1, 1, 0, false, 1, std::nullopt);
    }
    const TransferableSubtree subtree = s.export_subtree_same_pool(source);
    const size_t nodes = subtree.nodes().size();
    const size_t folders = 22;  // the pasted folders and the target
    EXPECT_FALSE(s.has_edit_room(nodes, folders));
    if (room_made) {
      s.make_edit_room(nodes, folders);
      EXPECT_TRUE(s.has_edit_room(nodes, folders));
    }
    const std::vector<size_t> before = capacities(s);
    const std::optional<NodeId> pasted = s.paste_nodes_same_snapshot(kRootId, subtree);
    ASSERT_TRUE(pasted);
    if (room_made)
      EXPECT_EQ(capacities(s), before) << "a table grew inside the paste";
    else
      EXPECT_NE(capacities(s), before) << "the paste should cross a growth point";
    EXPECT_EQ(s.children(*pasted).size(), 20u);
    EXPECT_EQ(s.node(*pasted).count, 20u);
    expect_totals_exact(s);
  }
}

}  // namespace
}  // namespace qv
