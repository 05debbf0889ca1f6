// Snapshot files of format versions 1 to 3: the same tree loads as its
// version 4 file does, each version keeps its own reading rules, and a
// file that is damaged or does not make a tree is refused with its reason.

#include "fssz_legacy_fixtures.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/snapshot_file.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// For files that should load: a failure is reported here with path and reason and gives null.
// ADD_FAILURE does not end the test, so callers assert the pointer before they use it.
std::unique_ptr<Snapshot> load(const std::string& path) {
  auto loaded = test::load_quietly(path);
  if (!loaded) {
    ADD_FAILURE() << path << ": " << loaded.error().display();
    return nullptr;
  }
  return std::move(*loaded);
}

// For files that should fail. A file that loads after all yields "<loaded>", which matches no
// expected message, so the comparison fails visibly.
std::string load_error(const std::string& path) {
  auto loaded = test::load_quietly(path);
  return loaded ? "<loaded>" : loaded.error().display();
}

// A tree with something of everything the older tables carry: shared
// names, a hidden folder, hardlinked files, allocated blocks, errors on
// files and folders, scan times, times before 1970.
constexpr std::string_view kRichTree = R"({"version": [1, 2, 3, 4], "block_size": 512, "tree": {
  "scan_ms": 3, "children": [
    {"name": "docs", "scan_ms": 12, "children": [
      {"name": "report.pdf", "size": 1000, "mtime": 1700000000, "blocks": 2},
      {"name": "notes.txt", "size": 10, "mtime": 1690000000},
      {"name": "old", "children": [
        {"name": "notes.txt", "size": 5, "mtime": -5},
        {"name": "Ünïcödé 名前.txt", "size": 77, "mtime": 1600000000, "blocks": 1}]},
      {"name": "locked", "error": "Permission denied", "children": []}]},
    {"name": ".cache", "flags": 5, "children": [
      {"name": "blob", "size": 3000, "mtime": 1710000000},
      {"name": "c.bin", "size": 4096, "mtime": 1500000000, "nlink": 2, "blocks": 8}]},
    {"name": "b.bin", "size": 4096, "mtime": 1500000000, "nlink": 2, "blocks": 8},
    {"name": "sparse.img", "flags": 8, "size": 1048576, "mtime": 1400000000, "blocks": 0},
    {"name": "link", "flags": 2, "size": 12, "mtime": 1300000000},
    {"name": "gone.txt", "error": "No such file or directory"},
    {"name": "single", "size": 7, "nlink": 1}]}})";

TEST(LegacySnapshotFile, SameTreeLoadsAsItsVersion4File) {
  ScratchDir dir;
  // The list of four versions in the description yields one file for each, rich.v1.fssz to
  // rich.v4.fssz, all from the same tree.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, fmt::format(R"({{"rich": {}}})", kRichTree)));
  auto v4 = load(dir.file("rich.v4.fssz"));
  ASSERT_TRUE(v4);
  // The version 4 file is the yardstick: its lines are compared with those of the other versions,
  // so whatever describe_nodes prints has to survive in each format.
  const auto expected = test::describe_nodes(*v4);
  // Guards against comparing two equally empty or shortened trees. The description has 16 nodes:
  // the root, the 4 folders docs, old, locked and .cache, and 11 files.
  ASSERT_EQ(expected.size(), 16u);
  EXPECT_THAT(expected[0], HasSubstr("files=11 folders=4"));

  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(fmt::format("version {}", version));
    const std::string path = dir.file(fmt::format("rich.v{}.fssz", version));
    auto loaded = load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(test::describe_nodes(*loaded), expected);
    test::expect_totals_exact(*loaded);
    // Reading an older format does not by itself count as a change, so a file that was merely
    // opened does not appear as unsaved.
    EXPECT_FALSE(loaded->has_unsaved_changes());
    EXPECT_EQ(loaded->root_path(), "/r");

    // Saved again, it is a version 4 file of the same tree.
    const std::string again = dir.file(fmt::format("again{}.fssz", version));
    // The second round trip shows that what was taken from an older table is complete enough to be
    // written in the current format and come back with the same lines.
    ASSERT_TRUE(write_fssz(*loaded, again));
    auto reloaded = load(again);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(test::describe_nodes(*reloaded), expected);
  }
}

// Versions 3 and 2 passed a folder's hidden bit to its direct children
// only, and the root's to nobody; version 1 passes it to every descendant,
// as version 4 does.
TEST(LegacySnapshotFile, HiddenBitReachesAsEachVersionReadIt) {
  ScratchDir dir;
  // Flags 5 are folder (1) and hidden (4). The root and "a" are both hidden, "b" is a plain folder
  // two levels down and "d" is a direct child of the root, so each way of passing the bit on gives
  // its own pattern.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({"hidden": {"version": [1, 2, 3, 4], "block_size": 1, "tree": {"flags": 5,
    "children": [
      {"name": "a", "flags": 5, "children": [{"name": "b", "children": [{"name": "c", "size": 1}]}]},
      {"name": "d", "size": 1}]}}})"));
  struct Case {
    int version;
    bool a, b, c, d;  // whether each node is hidden by an ancestor
  };
  // In versions 2 and 3 only "b" is marked: it is a direct child of the hidden "a", whereas "c"
  // lies one level too deep, and "a" and "d" have just the root above them, whose bit goes
  // nowhere. In versions 1 and 4 all four are marked.
  const Case cases[] = {
      {1, true, true, true, true},
      {2, false, true, false, false},
      {3, false, true, false, false},
      {4, true, true, true, true},
  };
  for (const Case& c : cases) {
    auto s = load(dir.file(fmt::format("hidden.v{}.fssz", c.version)));
    ASSERT_TRUE(s) << c.version;
    // Follows the lookup without a check, so it may only be called with paths that are in the
    // tree.
    auto inherited = [&](std::string_view path) {
      return bool(s->node(*s->lookup_path(path)).flags & flag::HIDDEN_INHERITED);
    };
    EXPECT_EQ(inherited("a"), c.a) << c.version;
    EXPECT_EQ(inherited("a/b"), c.b) << c.version;
    EXPECT_EQ(inherited("a/b/c"), c.c) << c.version;
    EXPECT_EQ(inherited("d"), c.d) << c.version;
    // The root has no ancestor to inherit from, so its own hidden bit must not turn into the
    // inherited one in any version.
    EXPECT_FALSE(s->node(kRootId).flags & flag::HIDDEN_INHERITED) << c.version;
  }
}

TEST(LegacySnapshotFile, AllocatedBlocksTimesTheBlockSize) {
  struct Case {
    const char* name;
    int version;
    const char* block_size;  // JSON value, or empty for none
    uint64_t blocks;
    uint64_t expected;
  };
  // A block size of 0, or none in version 1, leaves the block count as the number of bytes: 3
  // blocks stay 3. Otherwise the two are multiplied, 3 * 4096 = 12288, in 64 bits with wraparound:
  // 2^61 * 16 is 2^65, of which nothing is left, so the override is 0.
  const Case cases[] = {
      {"v3_4096", 3, "4096", 3, 12288}, {"v3_zero", 3, "0", 3, 3},       {"v2_4096", 2, "4096", 3, 12288},
      {"v2_zero", 2, "0", 3, 3},        {"v1_512", 1, "512", 8, 4096},   {"v1_zero", 1, "0", 8, 8},
      {"v1_none", 1, "", 8, 8},         {"v3_wraps", 3, "16", 1ull << 61, 0},
  };
  std::string json = "{";
  // A row with an empty block size writes no such key at all, which is a different input from the
  // JSON value 0.
  for (const Case& c : cases)
    json += fmt::format(R"({}"{}": {{"version": {}, {} "tree": {{"children": [{{"name": "f", "size": 1, "blocks": {}}}]}}}})",
                        json.size() > 1 ? "," : "", c.name, c.version,
                        *c.block_size ? fmt::format(R"("block_size": {},)", c.block_size) : "", c.blocks);
  json += "}";
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, json));
  for (const Case& c : cases) {
    auto s = load(dir.file(std::string(c.name) + ".fssz"));
    ASSERT_TRUE(s) << c.name;
    // The override is an optional, so this also demands that it is present. In the row "v3_wraps"
    // an override of 0 is expected, and a node without one would not pass.
    EXPECT_EQ(s->allocation_override(1), c.expected) << c.name;
    // The root has no other child, so its size is that of the one file, and it must come from the
    // override and not from the file's length of 1.
    EXPECT_EQ(s->node(kRootId).size, c.expected) << c.name;
  }
}

// Every node carries its own link count: two or more make the file a
// hardlink of that many names, fewer none. A folder never joins a hardlink
// group, or its parent would count only a share of it.
TEST(LegacySnapshotFile, LinkCountsPerNode) {
  ScratchDir dir;
  // Each file has 12 blocks at a block size of 1, so a wrong link count shows in the root's total.
  // "one" also carries flag 32, the hardlink bit, in its record, to show that the link count
  // decides and not the stored bit.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({"links": {"version": [1, 2, 3], "block_size": 1, "tree": {
    "children": [
      {"name": "none", "size": 10, "blocks": 12},
      {"name": "zero", "size": 10, "blocks": 12, "nlink": 0},
      {"name": "one", "flags": 32, "size": 10, "blocks": 12, "nlink": 1},
      {"name": "three", "size": 10, "blocks": 12, "nlink": 3},
      {"name": "folder", "nlink": 5, "children": [{"name": "inside", "size": 10, "blocks": 20}]}]}}})"));
  for (int version : {1, 2, 3}) {
    auto s = load(dir.file(fmt::format("links.v{}.fssz", version)));
    ASSERT_TRUE(s) << version;
    // The four that must stay outside a group: no count, count 0, count 1, and a folder despite
    // its count of 5.
    for (const char* plain : {"none", "zero", "one", "folder"}) {
      NodeId id = *s->lookup_path(plain);
      EXPECT_EQ(s->hardlink_group_of(id), std::nullopt) << version << " " << plain;
      EXPECT_FALSE(s->node(id).flags & flag::HARDLINK) << version << " " << plain;
    }
    NodeId three = *s->lookup_path("three");
    // The value is the link count from the record, and the flag has to agree with it.
    EXPECT_EQ(s->hardlink_group_of(three), 3u) << version;
    EXPECT_TRUE(s->node(three).flags & flag::HARDLINK) << version;
    // The three files without a group count in full, 12 * 3 = 36. "three" counts a third of its
    // 12, which is 4. The file inside the folder adds its whole 20, as the folder's link count
    // must not divide it. Together that is 60.
    EXPECT_EQ(s->node(kRootId).size, 12u * 3 + 4 + 20) << version;
    test::expect_totals_exact(*s);
  }
}

// Files without the skipped-folder list marked skipped folders by error
// text; the older versions never had that list.
TEST(LegacySnapshotFile, OlderSkipTextsMarkSkippedFolders) {
  ScratchDir dir;
  // The empty "children" list is what makes "junction" and "mnt" folders. "file" has the same text
  // as "junction" but is no folder, so it serves as the counterexample.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({"skips": {"version": [1, 2, 3], "block_size": 1, "tree": {
    "children": [
      {"name": "junction", "error": "Skipped: reparse point", "children": []},
      {"name": "mnt", "error": "Skipped: cross-filesystem mount", "children": []},
      {"name": "file", "error": "Skipped: reparse point"}]}}})"));
  for (int version : {1, 2, 3}) {
    auto s = load(dir.file(fmt::format("skips.v{}.fssz", version)));
    ASSERT_TRUE(s) << version;
    NodeId junction = *s->lookup_path("junction");
    ASSERT_TRUE(s->skipped_directory(junction)) << version;
    // The old text gives only the reason, so the second part of the entry stays empty.
    EXPECT_EQ(*s->skipped_directory(junction), (SkippedDirectory{SkipReason::ReparsePoint, std::nullopt})) << version;
    // The text is converted and not copied: once the folder is marked as skipped it no longer has
    // an error, or it would be reported twice.
    EXPECT_EQ(s->error_text(junction), nullptr) << version;
    ASSERT_TRUE(s->skipped_directory(*s->lookup_path("mnt"))) << version;
    EXPECT_EQ(s->skipped_directory(*s->lookup_path("mnt"))->reason, SkipReason::CrossFilesystemMount) << version;
    // On a file the same words are an ordinary error, so no skip mark is made and the text has to
    // remain.
    EXPECT_EQ(s->skipped_directory(*s->lookup_path("file")), nullptr) << version;
    EXPECT_NE(s->error_text(*s->lookup_path("file")), nullptr) << version;
  }
}

// Child counts only steer which record is whose child: records beyond the
// root's count join the root, and a folder that announces more children
// than follow keeps those that do.
TEST(LegacySnapshotFile, ChildCountsOnlySteerTheTree) {
  ScratchDir dir;
  // The root announces 1 child but has 3, and "d" announces 7 but has 1. After "a" the root's
  // count is used up, so "b" and "d" are surplus records, and "d" is still waiting for six more
  // children when the table ends.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({"strays": {"version": [2, 3], "block_size": 1, "tree": {"child_count": 1,
    "children": [
      {"name": "a", "size": 1},
      {"name": "b", "children": [{"name": "c", "size": 2}]},
      {"name": "d", "child_count": 7, "children": [{"name": "e", "size": 4}]}]}}})"));
  for (int version : {2, 3}) {
    auto s = load(dir.file(fmt::format("strays.v{}.fssz", version)));
    ASSERT_TRUE(s) << version;
    // "b" and "d" have to be direct children of the root, and the paths checked next show that "c"
    // and "e" still hang below their own folders.
    EXPECT_EQ(s->children(kRootId).size(), 3u) << version;
    for (const char* path : {"a", "b", "b/c", "d", "d/e"}) EXPECT_TRUE(s->lookup_path(path)) << version << path;
    // The three files "a", "c" and "e"; folders are not part of this count.
    EXPECT_EQ(s->node(kRootId).count, 3u) << version;
    test::expect_totals_exact(*s);
  }
}

// The node count of the metadata bounds neither the records nor the
// memory: a count far beyond the member only sizes nothing.
TEST(LegacySnapshotFile, NodeCountIsNoPromise) {
  ScratchDir dir;
  // The "small" files claim one node and hold three. They load because the only parent in them is
  // the root, id 0, which is below the count. A parent id that is not below it is refused, see the
  // rows on parents beyond node_count in RefusesWhatItCannotLoad.
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({
    "huge": {"version": [2, 3], "block_size": 4096, "metadata": {"node_count": 9223372036854775807},
             "tree": {"children": [{"name": "a", "size": 1}]}},
    "small": {"version": [2, 3], "block_size": 4096, "metadata": {"node_count": 1},
              "tree": {"children": [{"name": "a", "size": 1}, {"name": "b", "size": 1}]}}})"));
  for (const char* name : {"huge.v2", "huge.v3", "small.v2", "small.v3"}) {
    auto s = load(dir.file(std::string(name) + ".fssz"));
    ASSERT_TRUE(s) << name;
    // The expected number comes from the records: the root and "a" in the "huge" files, one more
    // file in the "small" ones.
    EXPECT_EQ(s->node_count(), name[0] == 'h' ? 2u : 3u) << name;
  }
}

// One file for each reason to refuse. The texts are compared whole, so the context in front of a
// reason is pinned too, and so is which check comes first when several would fail.
TEST(LegacySnapshotFile, RefusesWhatItCannotLoad) {
  struct Case {
    const char* name;
    const char* description;
    const char* error;  // "{}" is the file's path
  };
  // "v3_no_counts" lacks both metadata values and must name the block size, which is therefore
  // checked before the node count. In the rows on parents, a claimed count of 2 permits the ids 0
  // and 1, so "b" with id 2 may not have a child. Name id 2 is out of range because the only names
  // are the root path, 0, and "a", 1. In "v1_no_root", 0a0161 is just field 1 with one byte, so
  // field 2, the root, is absent.
  const Case cases[] = {
      {"v3_root_file", R"({"version": 3, "block_size": 1, "tree": {"flags": 0}})",
       "Failed to read nodes.bin v3: v3 root must be a folder"},
      {"v2_root_file", R"({"version": 2, "block_size": 1, "tree": {"flags": 0}})",
       "Failed to deserialize nodes.bin v2: v2 root must be a folder"},
      {"v1_root_file", R"({"version": 1, "tree": {"flags": 8}})", "nodes.dat root must be a folder"},
      {"v3_file_children",
       R"({"version": 3, "block_size": 1, "tree": {"children": [{"name": "f", "flags": 0, "children": [{"name": "g"}]}]}})",
       "Failed to read nodes.bin v3: v3 file has children"},
      {"v2_file_children",
       R"({"version": 2, "block_size": 1, "tree": {"children": [{"name": "f", "flags": 0, "children": [{"name": "g"}]}]}})",
       "Failed to deserialize nodes.bin v2: v2 file has children"},
      {"v1_file_children",
       R"({"version": 1, "tree": {"children": [{"name": "f", "flags": 0, "children": [{"name": "g"}]}]}})",
       "nodes.dat file has children"},
      {"v3_empty", R"({"version": 3, "block_size": 1, "tree": {}, "nodes_raw": "46533300"})",
       "Failed to read nodes.bin v3: v3 nodes.bin holds no node"},
      {"v2_empty", R"({"version": 2, "block_size": 1, "tree": {}, "nodes_raw": "46533200"})",
       "Failed to deserialize nodes.bin v2: v2 nodes.bin holds no node"},
      {"v1_empty", R"({"version": 1, "tree": {}, "nodes_raw": ""})", "FSSZ snapshot missing root node"},
      {"v1_no_root", R"({"version": 1, "tree": {}, "nodes_raw": "0a0161"})", "FSSZ snapshot missing root node"},
      {"v3_parent_beyond_count",
       R"({"version": 3, "block_size": 1, "metadata": {"node_count": 2},
           "tree": {"children": [{"name": "a", "children": [{"name": "b", "children": [{"name": "c"}]}]}]}})",
       "Failed to read nodes.bin v3: v3 parent ID beyond node_count"},
      {"v2_parent_beyond_count",
       R"({"version": 2, "block_size": 1, "metadata": {"node_count": 1},
           "tree": {"children": [{"name": "a", "children": [{"name": "b"}]}]}})",
       "Failed to deserialize nodes.bin v2: v2 parent ID beyond node_count"},
      {"v3_name", R"({"version": 3, "block_size": 1, "tree": {"children": [{"name": "a", "name_id": 2}]}})",
       "Failed to read nodes.bin v3: Invalid v3 name ID"},
      {"v2_name", R"({"version": 2, "block_size": 1, "tree": {"children": [{"name": "a", "name_id": 2}]}})",
       "Failed to deserialize nodes.bin v2: Invalid v2 name ID"},
      {"v1_name", R"({"version": 1, "tree": {"children": [{"name": "a", "name_id": 4294967295}]}})",
       "Invalid nodes.dat name ID"},
      // A record without a variable section takes name 0, the root path.
      {"v3_no_section",
       R"({"version": 3, "block_size": 1, "root_path": "/srv/hostile-root",
           "tree": {"children": [{"name": "docs", "children": [{"name": "x", "var": ""}]}]}})",
       "Failed to read nodes.bin v3: Invalid v3 name ID: node 2 takes the root's name: the name holds \"/\""},
      {"v2_root_name",
       R"({"version": 2, "block_size": 1, "tree": {"children": [{"name": "a", "name_id": 0}]}})",
       "Failed to deserialize nodes.bin v2: Invalid v2 name ID: node 1 takes the root's name: the name holds \"/\""},
      {"v1_root_name", R"({"version": 1, "tree": {"children": [{"name": "a", "name_id": 0}]}})",
       "Invalid nodes.dat name ID: node 1 takes the root's name: the name holds \"/\""},
      {"v4_root_name", R"({"version": 4, "tree": {"children": [{"name": "a", "name_id": 0}]}})",
       "Invalid v4 name ID: node 1 takes the root's name: the name holds \"/\""},
      {"v3_no_block_size", R"({"version": 3, "tree": {}})", "v3 FSSZ metadata missing allocation_block_size"},
      {"v3_no_counts", R"({"version": 3, "tree": {}, "metadata": {"node_count": null}})",
       "v3 FSSZ metadata missing allocation_block_size"},
      {"v3_no_node_count", R"({"version": 3, "block_size": 1, "tree": {}, "metadata": {"node_count": null}})",
       "v3 FSSZ metadata missing node_count"},
      {"v2_no_block_size", R"({"version": 2, "tree": {}})", "v2 FSSZ metadata missing allocation_block_size"},
      {"v2_no_node_count", R"({"version": 2, "block_size": 1, "tree": {}, "metadata": {"node_count": null}})",
       "v2 FSSZ metadata missing node_count"},
      {"v3_no_nodes", R"({"version": 3, "block_size": 1, "tree": {}, "omit": ["nodes.bin"]})",
       "Failed to find nodes.bin in FSSZ: {}: File not found in zip archive"},
      {"v2_no_nodes", R"({"version": 2, "block_size": 1, "tree": {}, "omit": ["nodes.bin"]})",
       "Failed to find nodes.bin in FSSZ: {}: File not found in zip archive"},
      {"v1_no_nodes", R"({"version": 1, "tree": {}, "omit": ["nodes.dat"]})",
       "Failed to find nodes.dat in FSSZ: {}: File not found in zip archive"},
      {"v3_magic", R"({"version": 3, "block_size": 1, "tree": {}, "nodes_raw": "4653340001"})",
       "Failed to read nodes.bin v3: nodes.bin invalid v3 magic"},
      {"v2_magic", R"({"version": 2, "block_size": 1, "tree": {}, "nodes_raw": "46533300"})",
       "Failed to deserialize nodes.bin v2: nodes.bin invalid magic"},
      {"v3_short_magic", R"({"version": 3, "block_size": 1, "tree": {}, "nodes_raw": "4653"})",
       "Failed to read nodes.bin v3: Failed to read nodes.bin v3 magic: Unexpected end of data"},
      {"v2_short_magic", R"({"version": 2, "block_size": 1, "tree": {}, "nodes_raw": "4653"})",
       "Failed to deserialize nodes.bin v2: Failed to read nodes.bin header: Unexpected end of data"},
  };
  std::string json = "{";
  for (const Case& c : cases) json += fmt::format(R"({}"{}": {})", json.size() > 1 ? "," : "", c.name, c.description);
  json += "}";
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, json));
  for (const Case& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".fssz");
    // Reads directly and not through load_quietly, because the progress reached at the failure is
    // checked as well.
    LoadProgress progress{0};
    auto loaded = read_fssz(path, progress);
    ASSERT_FALSE(loaded) << c.name;
    // The expected text is itself the format string and therefore needs fmt::runtime. Rows without
    // a placeholder just ignore the path.
    EXPECT_EQ(loaded.error().display(), fmt::format(fmt::runtime(c.error), path)) << c.name;
    // Names are read after the node table; name ids are checked against them.
    const bool after_names = std::string_view(c.error).find("name ID") != std::string_view::npos;
    // The progress tells how far the load came: 5 when the metadata or the node table is refused,
    // 20 when the names were already read. This keeps the order of the two steps fixed.
    EXPECT_EQ(progress.load(), after_names ? 20u : 5u) << c.name;
  }
}

// ---- Damaged members ---------------------------------------------------------------

// The offset of a member's data in an archive written with local headers
// of the usual layout.
uint64_t member_data_offset(const std::string& path, std::string_view name) {
  // Goes through the central directory to find the member's local header, then reads that header
  // itself, because the length of its extra field may differ from the one in the central
  // directory.
  auto zip = test::open_zip(path);
  const ZipEntry* e = zip ? zip->find(name) : nullptr;
  if (!e) {
    ADD_FAILURE() << "no member " << name;
    return 0;
  }
  const std::string bytes = test::read_file(path);
  const auto at = static_cast<size_t>(e->local_header_offset);
  // Both lengths are 16-bit little-endian numbers. The casts to uint8_t matter: where char is
  // signed, a byte above 0x7f would turn negative and spoil the sum.
  const auto name_len = static_cast<uint8_t>(bytes[at + 26]) | static_cast<uint8_t>(bytes[at + 27]) << 8;
  const auto extra_len = static_cast<uint8_t>(bytes[at + 28]) | static_cast<uint8_t>(bytes[at + 29]) << 8;
  // The fixed part of a local header is 30 bytes; the name and the extra field follow, then the
  // data. A header at 0 with a name of 9 bytes and no extra field puts the data at 39.
  return at + 30 + name_len + extra_len;
}

void flip_byte(const std::string& path, uint64_t offset, uint8_t mask) {
  std::string bytes = test::read_file(path);
  // The exclusive or changes the bits set in the mask and nothing else, so a mask other than 0 is
  // sure to alter the byte, and the file keeps its length and all its offsets.
  bytes[static_cast<size_t>(offset)] = static_cast<char>(bytes[static_cast<size_t>(offset)] ^ mask);
  test::write_file(path, bytes);
}

// The members of `from` written again into `to`, the node table with
// Zstandard.
void recompress(const std::string& from, const std::string& to) {
  auto zip = test::open_zip(from);
  // An assertion in a helper only leaves the helper. The caller goes on, so it notices a missing
  // output file by its own asserted load.
  ASSERT_TRUE(zip);
  std::vector<test::MemberSpec> members;
  for (const ZipEntry& e : zip->entries()) {
    auto data = test::read_member(*zip, e.name);
    ASSERT_TRUE(data);
    // Only the node table is packed. The other members stay stored, so damage done to the table
    // later cannot be confused with trouble in the rest.
    const bool nodes = e.name == "nodes.bin" || e.name == "nodes.dat";
    members.push_back({e.name, nodes ? ZipMemberOptions::zstd(3) : ZipMemberOptions::stored(), *data});
  }
  test::write_zip(to, members);
}

// A read that fails inside a node table fails the load: a CRC-32 mismatch
// or damaged compressed data is never taken for the end of the table.
TEST(LegacySnapshotFile, DamagedNodeTablesFailTheLoad) {
  // 40000 files with varied names, sizes and times, so that even the compressed table stays large
  // enough to be damaged in its middle and the plain one exceeds a reader's buffer.
  std::string many = R"({"name": "dir", "children": [)";
  for (int i = 0; i < 40000; ++i)
    many += fmt::format(R"({}{{"name": "file-{}", "size": {}, "mtime": {}}})", i ? "," : "", i, i * 7919 % 100000,
                        1600000000 + i * 37);
  many += "]}";
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(
      dir, fmt::format(R"({{"small": {{"version": [1, 2, 3], "block_size": 1,
                              "tree": {{"children": [{{"name": "a", "size": 10}}]}}}},
                            "large": {{"version": [1, 2, 3], "block_size": 1, "tree": {{"children": [{}]}}}}}})",
                       many)));
  // Indexed by version - 1, as is the next array. Version 1 reads its table whole and fails in
  // that step. Versions 2 and 3 have taken in all records and meet the mismatch when they look for
  // one more, hence the message about the next length or record.
  const std::string crc_error[] = {
      "Failed to read nodes.dat from FSSZ: {}: Zip member failed its CRC-32 check",
      "Failed to deserialize nodes.bin v2: Failed to read FlatNode length: Zip member failed its CRC-32 check",
      "Failed to read nodes.bin v3: Failed to read v3 node record: Zip member failed its CRC-32 check",
  };
  const char* context[] = {"Failed to read nodes.dat from FSSZ: {}: ", "Failed to deserialize nodes.bin v2: ",
                           "Failed to read nodes.bin v3: "};
  for (int version : {1, 2, 3}) {
    SCOPED_TRACE(fmt::format("version {}", version));
    const std::string member = version == 1 ? "nodes.dat" : "nodes.bin";
    // Stored: the last byte of the table changed (the file's size, a name
    // id byte), so every record still parses and only the CRC-32 tells.
    const std::string stored = dir.file(fmt::format("small.v{}.fssz", version));
    // The untouched file has to load first; otherwise the error below could have another cause
    // than the changed byte.
    ASSERT_TRUE(load(stored));
    auto zip = test::open_zip(stored);
    ASSERT_TRUE(zip);
    // The member is stored, so its compressed size is also the length of the table, and offset +
    // size - 1 is its last byte.
    flip_byte(stored, member_data_offset(stored, member) + zip->find(member)->compressed_size - 1, 0x01);
    EXPECT_EQ(load_error(stored), fmt::format(fmt::runtime(crc_error[version - 1]), stored));

    // Zstandard: damage in the middle of the compressed table, past the
    // first buffer fill of the readers that read record by record.
    const std::string large = dir.file(fmt::format("large.v{}.fssz", version));
    const std::string packed = dir.file(fmt::format("packed.v{}.fssz", version));
    recompress(large, packed);
    ASSERT_TRUE(load(packed));
    auto packed_zip = test::open_zip(packed);
    ASSERT_TRUE(packed_zip);
    const ZipEntry* e = packed_zip->find(member);
    // Were the table to fit into one buffer, the readers would meet the damage on their first
    // fill, and a failure between two records would go untested.
    ASSERT_GT(e->uncompressed_size, BufferedReader::default_capacity);
    // Three quarters into the compressed data is behind a good part of the records but still ahead
    // of the member's end.
    flip_byte(packed, member_data_offset(packed, member) + e->compressed_size * 3 / 4, 0x5A);
    // Only the start of the message is compared. What follows depends on how the damaged data
    // fails, whether in decompression, in a record that no longer parses or in the checksum.
    EXPECT_THAT(load_error(packed), StartsWith(fmt::format(fmt::runtime(context[version - 1]), packed)));
  }
}

// nodes.dat is read whole, so its declared size is bounded before any of it
// is read; the message lengths of v2 are checked against what is left of
// the member before they are allocated.
TEST(LegacySnapshotFile, DeclaredSizesAreBounded) {
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, R"({
    "v1": {"version": 1, "tree": {"children": [{"name": "a", "size": 1}]}},
    "v2_length": {"version": 2, "block_size": 1, "tree": {}, "nodes_append": "ffffffff00"}})"));
  // The appended length ffffffff claims 4294967295 bytes where a single one is left. The load has
  // to end with the ordinary message for a cut body.
  EXPECT_EQ(load_error(dir.file("v2_length.fssz")),
            "Failed to deserialize nodes.bin v2: Failed to read FlatNode body: Unexpected end of data");

  // A Zstandard nodes.dat whose central directory entry claims 2 GiB.
  const std::string big = dir.file("big.fssz");
  // A stored member has the same compressed and uncompressed size, so the table is packed first;
  // only then can the larger claim stand beside a small compressed size.
  recompress(dir.file("v1.fssz"), big);
  auto zip = test::open_zip(big);
  ASSERT_TRUE(zip);
  const ZipEntry* e = zip->find("nodes.dat");
  std::string bytes = test::read_file(big);
  // Searches from the end of the file, where the central directory lies. In a central entry the
  // name starts at byte 46, so the loop steps back from signature to signature until that of
  // nodes.dat is found.
  size_t central = bytes.rfind(std::string("PK\1\2", 4));
  while (central != std::string::npos && bytes.compare(central + 46, 9, "nodes.dat") != 0)
    central = bytes.rfind(std::string("PK\1\2", 4), central - 1);
  ASSERT_NE(central, std::string::npos);
  // A check on the offset itself: byte 24 must hold the low byte of the size that the zip reader
  // reported, or the next write would hit another field.
  ASSERT_EQ(static_cast<uint8_t>(bytes[central + 24]), e->uncompressed_size & 0xFF);
  const uint32_t claimed = 0x80000000u;
  // Copies the four bytes in the order of the host, which fits the little-endian field on a
  // little-endian machine. 0x80000000 is 2^31 bytes, the 2 GiB of the message.
  std::memcpy(bytes.data() + central + 24, &claimed, 4);
  test::write_file(big, bytes);
  EXPECT_EQ(load_error(big), "Failed to read nodes.dat from FSSZ: " + big + ": nodes.dat is larger than 2 GiB");
}

// ---- qvtool --------------------------------------------------------------------------

std::vector<std::string> qvtool_load(const std::string& path) {
  // QUORVAN_TEST_BIN has to be set, since a std::string cannot be made from a null pointer; the
  // test below skips itself before it gets here. The tool's log lines on stderr are dropped so
  // that only its table is compared.
  const std::string tool = std::string(std::getenv("QUORVAN_TEST_BIN")) + "/qvtool";
  auto [status, out] = test::run(tool + " load " + path + " 2>/dev/null");
  EXPECT_EQ(status, 0) << path;
  std::vector<std::string> lines;
  std::istringstream in(out);
  // The lines keep the order in which the tool prints them, so the later comparison covers the
  // order of the nodes too.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The total line ends with the load's time.
  if (!lines.empty()) lines.back() = lines.back().substr(0, lines.back().rfind('\t'));
  return lines;
}

TEST(LegacySnapshotFile, QvtoolLoadsEveryVersion) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, fmt::format(R"({{"rich": {}}})", kRichTree)));
  const auto expected = qvtool_load(dir.file("rich.v4.fssz"));
  // One line for each of the 16 nodes and the total line.
  ASSERT_EQ(expected.size(), 17u);
  // With the time cut off, the total line ends with the root's size and the number of nodes. The
  // size is taken from a load in this process, so the tool and the library have to agree.
  EXPECT_EQ(expected.back(), "total\t" + std::to_string(load(dir.file("rich.v4.fssz"))->node(kRootId).size) + "\t16");
  for (int version : {1, 2, 3})
    EXPECT_EQ(qvtool_load(dir.file(fmt::format("rich.v{}.fssz", version))), expected) << version;
}

}  // namespace
}  // namespace qv
