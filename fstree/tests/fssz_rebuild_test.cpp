// The recomputation after loading: folder totals, derived flag bits and
// browse-archive defaults from a node table as a snapshot file gives it
// (stored sizes and times, no totals).

#include "io/snapshot_io/rebuild_after_load.hpp"

#include "fsutils/task_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

struct Node {
  NodeId parent = 0;
  uint32_t flags = 0;
  uint64_t size = 0;
  int64_t modified = 0;
};

constexpr uint32_t F = flag::FOLDER;

// A loaded snapshot as the reader assembles it: node 0 is the root; the
// children lists follow the given order.
std::unique_ptr<Snapshot> assemble(const std::vector<Node>& nodes, std::optional<DriveInfo> drive = std::nullopt,
                                   IdMap<std::string> errors = {}, IdMap<uint64_t> overrides = {}) {
  SnapshotParts parts;
  parts.root_path = "/r";
  parts.disk_info = std::move(drive);
  (void)parts.names.append("/r");
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    NameId name = i == 0 ? 0 : *parts.names.append("n" + std::to_string(i));
    uint32_t flags = n.flags | (errors.contains(static_cast<NodeId>(i)) ? flag::HAS_ERROR : 0);
    parts.nodes.push_back(NodeRecord{n.size, n.modified, i == 0 ? 0 : n.parent, flags, name, 0});
    if (i > 0) parts.children[n.parent].push_back(static_cast<NodeId>(i));
  }
  parts.errors = std::move(errors);
  parts.allocated_sizes = std::move(overrides);
  return std::make_unique<Snapshot>(std::move(parts));
}

DriveInfo drive_with_block(std::optional<uint64_t> block) {
  DriveInfo d;
  d.path = "/";
  d.allocation_block_size = block;
  return d;
}

void rebuild(Snapshot& s) {
  static const TaskLogSinkPtr discard = std::make_shared<const TaskLogSink>([](uint8_t, auto, std::string) {});
  TaskLogSinkScope quiet(discard);
  rebuild_indexes_after_load(s);
}

TEST(RebuildAfterLoad, FolderSizesFollowTheBlockSize) {
  struct Case {
    const char* what;
    std::optional<DriveInfo> drive;
    uint64_t expected;
  };
  const Case cases[] = {
      {"4096-byte blocks", drive_with_block(4096), 4096},
      {"no rounding", drive_with_block(0), 1},
      {"drive without a block size", drive_with_block(std::nullopt), 4096},
      {"no drive", std::nullopt, 4096},
  };
  for (const Case& c : cases) {
    auto s = assemble({{0, F}, {0, F}, {1, 0, 1, 10}}, c.drive);
    rebuild(*s);
    const NodeRecord& folder = s->node(1);
    EXPECT_EQ(folder.size, c.expected) << c.what;
    EXPECT_EQ(folder.count, 1u) << c.what;
    EXPECT_EQ(folder.modified, 10) << c.what;
    EXPECT_EQ(folder.flags & (flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD), flag::HAS_FILE_CHILD) << c.what;
    EXPECT_EQ(s->node(0).size, c.expected) << c.what;
    EXPECT_EQ(s->folder_count(0), 1u) << c.what;
  }
}

TEST(RebuildAfterLoad, SharesOfOverridesAndHardlinks) {
  auto s = assemble({{0, F}, {0, 0, 999999, 1}, {0, 0, 4096, 1}}, drive_with_block(4096), {}, {{1, 100}});
  s->set_hardlink(2, 3);
  rebuild(*s);
  // The one member of its group carries the division's remainder too.
  EXPECT_EQ(s->node(0).size, 100u + 4096 / 3 + 4096 % 3);
  EXPECT_EQ(s->node(0).count, 2u);
}

TEST(RebuildAfterLoad, FolderCountsAndTimes) {
  // root > a (folder: two empty folders), b (file at time 0), c (file at -7)
  auto s = assemble({{0, F}, {0, F}, {1, F}, {1, F}, {0, 0, 5, 0}, {0, 0, 5, -7}});
  rebuild(*s);
  EXPECT_EQ(s->folder_count(1), 2u);
  EXPECT_EQ(s->node(1).flags & (flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD), flag::HAS_FOLDER_CHILD);
  EXPECT_EQ(s->node(1).count, 0u);
  EXPECT_EQ(s->node(1).size, 0u);
  EXPECT_FALSE(s->folder_counts().contains(2)) << "only non-zero counts are kept";
  EXPECT_EQ(s->folder_count(0), 3u);
  EXPECT_EQ(s->node(0).modified, 0) << "times of 0 and below never count";
  EXPECT_EQ(s->node(0).count, 2u);

  auto alone = assemble({{0, F, 77, 9}});
  rebuild(*alone);
  EXPECT_EQ(alone->node(0), (NodeRecord{0, 0, 0, F, 0, 0}));
  EXPECT_TRUE(alone->folder_counts().empty());
}

TEST(RebuildAfterLoad, ErrorMarks) {
  struct Case {
    const char* what;
    IdMap<std::string> errors;
    uint32_t extra_flags;  // given to node 2 beyond what its error entry sets
    bool marked;
  };
  const Case cases[] = {
      {"real error", {{2, "Permission denied"}}, 0, true},
      {"user ignored", {{2, "User Ignored"}}, 0, false},
      {"flag without a text", {}, flag::HAS_ERROR, false},
      {"no error", {}, 0, false},
  };
  for (const Case& c : cases) {
    // root > a > b (file); stale marks from the file are dropped first.
    auto s = assemble({{0, F | flag::ERROR_BELOW}, {0, F | flag::ERROR_BELOW}, {1, c.extra_flags, 1, 1}}, std::nullopt,
                      c.errors);
    rebuild(*s);
    for (NodeId ancestor : {0u, 1u})
      EXPECT_EQ(bool(s->node(ancestor).flags & flag::ERROR_BELOW), c.marked) << c.what << " at " << ancestor;
    EXPECT_FALSE(s->node(2).flags & flag::ERROR_BELOW) << c.what;
  }
}

// As after a scan, an ignored folder is not one of its ancestors' folders.
TEST(RebuildAfterLoad, IgnoredFoldersAreNotCounted) {
  auto s = assemble({{0, F}, {0, F}, {1, F}, {0, F}}, std::nullopt, {{2, "User Ignored"}});
  rebuild(*s);
  EXPECT_EQ(s->folder_count(1), 0u);
  EXPECT_EQ(s->folder_count(0), 2u);
  EXPECT_TRUE(s->node(1).flags & flag::HAS_FOLDER_CHILD);
  EXPECT_FALSE(s->verify_totals());
}

TEST(RebuildAfterLoad, ExpandedArchiveKeepsItsOwnSize) {
  constexpr uint32_t kArchive = F | flag::EXPANDED_ARCHIVE;
  // root > x.zip (expanded, stored size 5000) > dir > two members; root > plain file
  auto s = assemble({{0, F}, {0, kArchive, 5000}, {1, F}, {2, 0, 100, 50}, {2, 0, 300, 60}, {0, 0, 10, 5}},
                    drive_with_block(4096));
  rebuild(*s);
  const NodeRecord& archive = s->node(1);
  EXPECT_EQ(archive.size, 5000u);
  EXPECT_EQ(archive.count, 2u);
  EXPECT_EQ(archive.modified, 60);
  EXPECT_EQ(s->folder_count(1), 1u);
  EXPECT_EQ(s->node(2).size, 8192u);
  EXPECT_EQ(s->node(0).size, 8192u + 4096u) << "the archive counts its allocated size, the members nothing";
  EXPECT_EQ(s->node(0).count, 3u);
  EXPECT_EQ(s->folder_count(0), 2u);
  EXPECT_EQ(s->node(0).modified, 60);
}

// Browses archives whose names end in ".zip".
struct ZipNamesBrowse : ClassificationRulesView {
  bool admits_name_length(size_t) const override { return false; }
  void rules_for_entry_name(std::string_view, std::vector<EntryNameHit>&) const override {}
  BehaviorFlags behavior_of_node(const Snapshot&, NodeId) const override { return {}; }
  bool browse_archive_by_default(std::string_view name) const override { return name.ends_with(".zip"); }
};

class WithBuiltinRules : public ::testing::Test {
 protected:
  static std::shared_ptr<const ClassificationRulesView> provide() {
    static auto rules = std::make_shared<const ZipNamesBrowse>();
    return rules;
  }
  void SetUp() override { set_builtin_rules_provider(&provide); }
  void TearDown() override { set_builtin_rules_provider(nullptr); }
};

TEST_F(WithBuiltinRules, BrowseDefaultsFollowTheNamesOnEitherPath) {
  for (size_t files : {65534u, 65535u, 70000u}) {  // names include the root's: 65535, 65536, 70001
    SnapshotParts parts;
    parts.root_path = "/r";
    (void)parts.names.append("/r");
    parts.nodes.push_back(NodeRecord{0, 0, 0, F, 0, 0});
    ChildList& kids = parts.children[0];
    for (size_t i = 1; i <= files; ++i) {
      NameId name = *parts.names.append(std::to_string(i) + (i % 3 == 0 ? ".zip" : ".txt"));
      // A stale bit on a ".txt" file must go; folders keep theirs.
      uint32_t flags = i % 3 == 1 ? flag::EXPANDED_ARCHIVE : 0;
      parts.nodes.push_back(NodeRecord{1, 1, 0, flags, name, 0});
      kids.push_back(static_cast<NodeId>(i));
    }
    Snapshot s(std::move(parts));
    rebuild(s);
    size_t wrong = 0;
    for (NodeId i = 1; i <= files; ++i) wrong += bool(s.node(i).flags & flag::EXPANDED_ARCHIVE) != (i % 3 == 0);
    EXPECT_EQ(wrong, 0u) << files << " files";
    EXPECT_EQ(s.node(0).count, files);
  }
}

TEST_F(WithBuiltinRules, ParallelEvaluationWritesEverySlotOfItsRange) {
  NamePool names;
  for (int i = 0; i < 100000; ++i) (void)names.append(std::to_string(i) + (i % 2 ? ".zip" : ""));
  std::vector<uint8_t> out(70000, 9);
  default_browse_archive_parallel(names, 20000, out, *provide());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], (20000 + i) % 2) << i;
}

}  // namespace
}  // namespace qv
