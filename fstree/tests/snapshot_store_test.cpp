#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;

TEST(NodeRecord, FreshSnapshotHasOnlyTheRoot) {
  Snapshot s("/data");
  ASSERT_EQ(s.node_count(), 1u);
  EXPECT_EQ(s.node(kRootId), (NodeRecord{0, 0, 0, flag::FOLDER, 0, 0}));
  EXPECT_EQ(s.node_name(kRootId), "/data");
  EXPECT_EQ(s.block_size(), 4096u);
}

TEST(NodeRecord, FolderNeverKeepsHardlinkAndExclusionIsInherited) {
  Snapshot s("/r");
  NodeId f = s.add_folder_node(test::name(s, "f"), kRootId, flag::HARDLINK);
  EXPECT_EQ(s.node(f).flags & flag::HARDLINK, 0u);
  EXPECT_TRUE(s.node(f).flags & flag::FOLDER);
  NodeId before = file(s, "f/before", 10);
  s.set_flags(f, s.flags(f) | flag::INHERITED_EXCLUDED);
  NodeId after = file(s, "f/after", 10);
  EXPECT_TRUE(s.node(after).flags & flag::INHERITED_EXCLUDED);
  EXPECT_FALSE(s.node(before).flags & flag::INHERITED_EXCLUDED);
  EXPECT_TRUE(s.node(f).flags & flag::HAS_FILE_CHILD);
  EXPECT_TRUE(s.node(kRootId).flags & flag::HAS_FOLDER_CHILD);
}

// The children map rehashes as folders are added; at these sizes its table
// is on the heap, on pages mapped ahead and on huge pages. Every folder's
// list must come through each rehash whole, whether its storage was
// reserved for a listing (borrowed) or grew by itself.
TEST(NodeRecord, ChildListsSurviveTheChildrenMapGrowing) {
  for (const size_t folders : {size_t{1'000}, size_t{60'000}, size_t{150'000}}) {
    SCOPED_TRACE(testing::Message() << folders << " folders");
    Snapshot s("/r");
    const NameId n = test::name(s, "x");
    std::vector<NodeId> ids;
    std::vector<std::vector<NodeId>> expected;
    for (size_t i = 0; i < folders; ++i) {
      const NodeId f = s.add_folder_node(n, kRootId, 0);
      ids.push_back(f);
      std::vector<NodeId>& kids = expected.emplace_back();
      const size_t count = i % 4;
      if (i % 2) s.reserve_children(f, count);
      for (size_t k = 0; k < count; ++k) kids.push_back(s.push_scanned_file(n, f, 1, 0, 0, false, 1, 4096));
    }
    EXPECT_EQ(s.children(kRootId).size(), folders);
    size_t wrong = 0;
    for (size_t i = 0; i < folders; ++i) {
      const ChildList* list = s.children_of(ids[i]);
      const std::vector<NodeId> have = list ? list->to_vector() : std::vector<NodeId>{};
      if (have != expected[i] && ++wrong <= 3) ADD_FAILURE() << "folder " << ids[i] << " lost its children";
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// A listing reserves each chunk's room before appending it: the first chunk
// exactly, later chunks of a long folder geometrically, so appending a folder
// in many chunks does not copy its list once per chunk.
TEST(NodeRecord, ChildrenReservedPerChunkGrowGeometrically) {
  Snapshot s("/r");
  NodeId f = s.add_folder_node(test::name(s, "f"), kRootId, 0);
  const NameId n = test::name(s, "x");
  int copies = 0;
  const NodeId* data = nullptr;
  for (int chunk = 0; chunk < 400; ++chunk) {
    s.reserve_children(f, 16);
    const ChildList* list = s.children_of(f);
    if (chunk == 0) {
      EXPECT_EQ(list, nullptr);  // the first child makes the list
    }
    if (list && list->data() != data) ++copies;
    for (int i = 0; i < 16; ++i) s.push_scanned_file(n, f, 1, 0, 0, false, 1, 4096);
    if (chunk == 0) {
      EXPECT_EQ(s.children_of(f)->capacity(), 16u);
    } else {
      ASSERT_EQ(s.children_of(f)->data(), list->data()) << "an append outgrew the reserved room in chunk " << chunk;
    }
    data = s.children_of(f)->data();
  }
  EXPECT_EQ(s.children(f).size(), 6400u);
  EXPECT_LE(copies, 20);  // 1.5x growth from 16 to 6400: 15 copies; one per chunk would be 399
}

// A listing appends a whole batch of files or folders at once; the result
// must be what appending them one by one gives: records, children lists,
// child-kind bits, inherited exclusion, allocation overrides, hardlink
// groups and folder counts, for every kind of parent list (none yet,
// reserved room, room that runs out, a list that already holds children).
TEST(NodeRecord, BatchedAppendsEqualOneByOne) {
  struct Case {
    const char* what;
    size_t reserve;     // room reserved before the batch (0: none)
    size_t existing;    // children the parent has before
    bool excluded;      // the parent carries INHERITED_EXCLUDED
  };
  const std::vector<Case> cases = {
      {"no list, no room", 0, 0, false},
      {"reserved room", 5, 0, false},
      {"room too small", 2, 0, true},
      {"existing list", 3, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot one("/r"), batched("/r");
    std::vector<NodeId> parents;
    for (Snapshot* s : {&one, &batched}) {
      NodeId up = s->add_folder_node(test::name(*s, "up"), kRootId, 0);
      NodeId p = s->add_folder_node(test::name(*s, "p"), up, 0);
      for (size_t i = 0; i < c.existing; ++i) s->push_scanned_file(test::name(*s, "old"), p, 1, 0, 0, false, 1, 4096);
      if (c.excluded) s->set_flags(p, s->flags(p) | flag::INHERITED_EXCLUDED);
      if (c.reserve) s->reserve_children(p, c.reserve);
      parents.push_back(p);
    }
    const std::vector<Snapshot::ScannedFile> files = {
        {test::name(one, "a"), 0, 10, 5, 1, 4096, false},
        {test::name(one, "b"), flag::HIDDEN_NAME, 5000, 7, 1, 0, false},  // allocation override
        {test::name(one, "c"), flag::HARDLINK, 9000, 9, 3, 12288, true},  // a group of its own
        {test::name(one, "d"), 0, 1, 1, 2, 4096, false},                  // a link count without inode
    };
    const std::vector<std::pair<const char*, uint32_t>> subfolders = {{"e", 0}, {"f", flag::HIDDEN_NAME | flag::HARDLINK}};
    for (const auto& f : files)
      one.push_scanned_file(f.name, parents[0], f.size, f.modified, f.flags, f.hardlink_candidate, f.link_count,
                            f.allocated);
    for (const auto& [name, flags] : subfolders) one.add_folder_node(test::name(one, name), parents[0], flags);

    std::vector<Snapshot::ScannedFile> same = files;
    for (auto& f : same) f.name = test::name(batched, one.name_bytes(f.name));
    std::vector<NameId> names;
    std::vector<uint32_t> flags;
    for (const auto& [name, f] : subfolders) {
      names.push_back(test::name(batched, name));
      flags.push_back(f);
    }
    EXPECT_EQ(batched.push_scanned_files(parents[1], same), one.node_count() - files.size() - subfolders.size());
    EXPECT_EQ(batched.add_folder_nodes(parents[1], names, flags), one.node_count() - subfolders.size());
    EXPECT_EQ(batched.push_scanned_files(parents[1], {}), batched.node_count());

    ASSERT_EQ(batched.node_count(), one.node_count());
    for (NodeId id = 0; id < one.node_count(); ++id) {
      EXPECT_EQ(batched.node(id), one.node(id)) << id;
      EXPECT_EQ(batched.allocation_override(id), one.allocation_override(id)) << id;
      EXPECT_EQ(batched.hardlink_group_of(id), one.hardlink_group_of(id)) << id;
      EXPECT_EQ(batched.folder_count(id), one.folder_count(id)) << id;
      EXPECT_EQ(std::vector<NodeId>(batched.children(id).begin(), batched.children(id).end()),
                std::vector<NodeId>(one.children(id).begin(), one.children(id).end()))
          << id;
    }
    EXPECT_EQ(batched.folder_count(kRootId), 4u);  // up, p, e, f
  }
}

TEST(Rollup, BlockRoundingTable) {
  struct Case {
    std::optional<uint64_t> block;  // disk information's block size; nullopt: no disk information
    bool has_disk_info;
    uint64_t size, contribution;
  } cases[] = {
      {{}, false, 0, 0},       {{}, false, 1, 4096},       {{}, false, 4096, 4096}, {{}, false, 4097, 8192},
      {0, true, 4097, 4097},   {{}, true, 1, 4096},        {512, true, 513, 1024},
  };
  for (const auto& c : cases) {
    Snapshot s("/r");
    if (c.has_disk_info) {
      DriveInfo info;
      info.allocation_block_size = c.block;
      s.set_disk_info(info);
    }
    file(s, "x", c.size);
    EXPECT_EQ(s.node(kRootId).size, c.contribution) << c.size;
  }
}

TEST(Rollup, AllocationOverridesAndHardlinkShares) {
  Snapshot s("/r");
  NodeId same = s.add_file_node(test::name(s, "same"), kRootId, 100, 0, 0, false, 1, 4096);
  EXPECT_FALSE(s.allocation_override(same));
  NodeId sparse = s.add_file_node(test::name(s, "sparse"), kRootId, 1 << 20, 0, flag::SPARSE, false, 1, 12288);
  EXPECT_EQ(s.allocation_override(sparse), 12288u);
  EXPECT_EQ(s.allocated_size(sparse), 12288u);
  NodeId link = s.add_file_node(test::name(s, "link"), kRootId, 10000, 0, 0, true, 3, 12288);
  EXPECT_TRUE(s.node(link).flags & flag::HARDLINK);
  EXPECT_EQ(s.allocated_share(link), 4096u);
  EXPECT_EQ(s.node(kRootId).size, 4096u + 12288u + 4096u);
  test::expect_totals_exact(s);
}

TEST(Rollup, ExpandedArchiveStopsSizeButNotCount) {
  Snapshot s("/r");
  NodeId outer = folder(s, "outer");
  NodeId archive = s.add_folder_node(test::name(s, "a.zip"), outer, flag::EXPANDED_ARCHIVE);
  s.node_mut(archive).size = 5000;  // an expanded archive keeps its own allocated size
  NodeId inner = s.add_folder_node(test::name(s, "inner"), archive, 0);
  s.add_file_node(test::name(s, "m"), inner, 100, 0, 0, false, 1, std::nullopt);
  EXPECT_EQ(s.node(inner).size, 4096u);
  EXPECT_EQ(s.node(archive).size, 5000u);
  EXPECT_EQ(s.node(outer).size, 0u);
  EXPECT_EQ(s.node(archive).count, 1u);
  EXPECT_EQ(s.node(outer).count, 1u);
  EXPECT_EQ(s.node(kRootId).count, 1u);
}

TEST(Rollup, TimesOnlyRise) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  file(s, "a/new", 1, 500);
  EXPECT_EQ(s.node(a).modified, 500);
  file(s, "a/old", 1, 100);
  file(s, "a/none", 1, 0);
  file(s, "a/negative", 1, -5);
  EXPECT_EQ(s.node(a).modified, 500);
  EXPECT_EQ(s.node(kRootId).modified, 500);
}

TEST(Rollup, FolderCountsSaturateAndDrop) {
  Snapshot s("/r");
  NodeId a = folder(s, "a/b/c");
  (void)a;
  EXPECT_EQ(s.folder_count(kRootId), 3u);
  NodeId b = *s.lookup_path("a/b");
  s.decrement_folder_counts(b, 5);
  EXPECT_EQ(s.folder_count(b), 0u);
  EXPECT_EQ(s.folder_count(kRootId), 0u);  // 3 - 5 drops the entry
  EXPECT_TRUE(s.folder_counts().empty() || !s.folder_counts().contains(kRootId));
}

TEST(Rollup, FailedEntriesCountAndCarryTheirError) {
  Snapshot s("/r");
  NodeId f = s.add_failed_node(test::name(s, "bad"), kRootId, "Permission denied", true, 0);
  NodeId d = s.add_failed_node(test::name(s, "baddir"), kRootId, "Permission denied", false, 0);
  EXPECT_EQ(s.node(kRootId).count, 1u);
  EXPECT_EQ(s.folder_count(kRootId), 1u);
  EXPECT_TRUE(s.node(f).flags & flag::HAS_ERROR);
  EXPECT_TRUE(s.node(d).flags & flag::FOLDER);
  EXPECT_TRUE(s.node(kRootId).flags & flag::ERROR_BELOW);
  test::expect_totals_exact(s);
}

TEST(Rollup, RecomputeSubtreeTotalsAfterUnrolledInsertion) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  NodeId b = folder(s, "a/b");
  s.push_scanned_file(test::name(s, "x"), b, 10, 0, 0, false, 1, 4096);
  s.push_scanned_file(test::name(s, "y"), a, 10, 0, 0, true, 2, 8192);
  EXPECT_EQ(s.node(a).size, 0u);
  s.recompute_subtree_totals(kRootId);
  EXPECT_EQ(s.node(b).size, 4096u);
  EXPECT_EQ(s.node(a).size, 4096u + 4096u);
  EXPECT_EQ(s.node(kRootId).size, 8192u);
}

// A listing reserves its folder's list before it knows whether any of its
// entries will go in: the reservation alone must make no list (readers
// tell a folder with a list from one without), and the room it asks for
// must be what the list gets.
TEST(ChildrenLists, ReservedRoomMakesNoListUntilAChildGoesIn) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  NodeId b = folder(s, "b");
  s.reserve_children(a, 3);
  EXPECT_EQ(s.children_of(a), nullptr);
  s.reserve_children(b, 5);  // a later reservation for another folder
  EXPECT_EQ(s.children_of(a), nullptr);
  for (const char* n : {"x", "y", "z"}) s.push_scanned_file(test::name(s, n), b, 1, 0, 0, false, 1, 4096);
  ASSERT_NE(s.children_of(b), nullptr);
  EXPECT_EQ(s.children_of(b)->capacity(), 5u);
  s.reserve_children(b, 2);  // an existing list grows by exactly the room asked
  EXPECT_EQ(s.children_of(b)->capacity(), 5u);
  s.reserve_children(b, 4);
  EXPECT_EQ(s.children_of(b)->capacity(), 7u);
  s.push_scanned_file(test::name(s, "w"), a, 1, 0, 0, false, 1, 4096);
  ASSERT_NE(s.children_of(a), nullptr);
  EXPECT_EQ(s.children_of(a)->size(), 1u);
}

// Lists made by listings share large blocks of storage. Whatever happens
// to a list afterwards (it outgrows its room, is emptied, is copied, goes
// away with its folder), every list keeps its ids, and once most of the
// blocks is left unused the end of a scan moves the lists into fresh ones.
TEST(ChildrenLists, ListsKeepTheirIdsWhenTheirSharedStorageIsLeftOrRenewed) {
  Snapshot s("/r");
  const NameId n = test::name(s, "x");
  std::vector<NodeId> folders;
  for (int i = 0; i < 40; ++i) folders.push_back(s.add_folder_node(test::name(s, "f" + std::to_string(i)), kRootId, 0));
  for (NodeId f : folders) {
    s.reserve_children(f, 1000);
    for (int i = 0; i < 1000; ++i) s.push_scanned_file(n, f, 1, 0, 0, false, 1, 4096);
  }
  auto children_bytes = [&] {
    for (const auto& [row, bytes] : s.memory_report())
      if (row == "children") return bytes;
    return uint64_t{0};
  };
  const uint64_t full = children_bytes();

  // The first folder outgrows its room; the next 29 lose their children.
  for (int i = 0; i < 5; ++i) s.push_scanned_file(n, folders[0], 1, 0, 0, false, 1, 4096);
  const ChildList copy = *s.children_of(folders[1]);
  for (int i = 1; i < 30; ++i) s.remove_children(folders[i]);
  auto expected = [&](NodeId f) {
    std::vector<NodeId> ids;
    for (NodeId id = 0; id < s.node_count(); ++id)
      if (s.node(id).parent == f && id != f && !is_removed(s.flags(id))) ids.push_back(id);
    return ids;
  };
  auto check = [&](const char* when) {
    for (NodeId f : folders) {
      const ChildList* list = s.children_of(f);
      std::vector<NodeId> have = list ? list->to_vector() : std::vector<NodeId>{};
      EXPECT_EQ(have, expected(f)) << when << ": folder " << f;
    }
  };
  check("before renewal");
  EXPECT_EQ(copy.size(), 1000u);

  s.begin_scan();
  s.finish_scan_state();
  check("after renewal");
  EXPECT_EQ(s.children(folders[0]).size(), 1005u);
  EXPECT_LT(children_bytes(), full / 2);
  for (NodeId id : copy) EXPECT_EQ(s.node(id).parent, folders[1]);
}

}  // namespace
}  // namespace qv
