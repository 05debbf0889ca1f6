// Node stream v4: streams made byte by byte check every refusal of the
// reader and what it rebuilds; snapshots written through the writer check
// what it leaves out and what it hands to the other members.

#include "fssz_test_support.hpp"
#include "tree_fixture.hpp"

#include "io/fssz/node_stream_v4.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::Pair;

// Copies the bytes in the machine's own order, so on a little-endian host u32(1) gives 01 00 00
// 00.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// Nothing ties the fields to each other, so a test can set an option bit without its bytes or a
// child count that does not fit. size and modified stand last so that short initializers can leave
// them out; encode puts them back in stream order.
struct Rec {
  uint32_t name = 0;
  uint32_t flags = 0;
  uint32_t children = 0;
  // Bits used below: 0x01 for a 4-byte group index, 0x02 for an 8-byte allocated size, 0x04 for an
  // error text after its 4-byte length, 0x08 for an 8-byte scan time. Where a record here has two
  // of them, the lower bit's field comes first.
  uint8_t options = 0;
  std::string optional = {};  // the optional fields, already encoded
  uint64_t size = 0;
  int64_t modified = 0;
};

// The fixed part takes 4 + 4 + 8 + 8 + 4 + 1 = 29 bytes, a number the cut positions in the tests
// rely on.
std::string encode(const Rec& r) {
  return u32(r.name) + u32(r.flags) + u64(r.size) + u64(static_cast<uint64_t>(r.modified)) + u32(r.children) +
         std::string(1, static_cast<char>(r.options)) + r.optional;
}

std::string stream(const std::vector<Rec>& records, const std::vector<uint64_t>& links = {}) {
  // The explicit length keeps the zero byte, at which the string would otherwise end. After the
  // records comes the group table: a count, then one link count for each hardlink group.
  std::string out("FS4\0", 4);
  for (const Rec& r : records) out += encode(r);
  out += u32(static_cast<uint32_t>(links.size()));
  for (uint64_t l : links) out += u64(l);
  return out;
}

// Calls `read` with a source over `bytes` stored as a zip member.
template <class Read>
auto from_member(const std::string& bytes, Read read) -> decltype(read(std::declval<BufferedReader&>())) {
  // The folder, archive, member and source live in this function, so what read returns must not
  // refer to them. The declared return type is that of read, which lets the failures to open
  // convert to the same Result.
  ScratchDir dir;
  const std::string path = dir.file("n.zip");
  test::write_zip(path, {{"nodes.bin", ZipMemberOptions::zstd(1), bytes}});
  auto zip = test::open_zip(path);
  if (!zip) return fail(std::move(zip.error()));
  auto member = zip->open_member("nodes.bin");
  if (!member) return fail(std::move(member.error()));
  BufferedReader source(*member);
  return read(source);
}

// With the default name_count the valid name ids are 0 to 9, and 10 is the first bad one.
Result<LoadedNodeTable> read_stream(const std::string& bytes, uint64_t node_count, uint64_t name_count = 10) {
  return from_member(bytes, [&](BufferedReader& source) { return read_nodes_v4(source, node_count, name_count); });
}

Result<NodeStreamCheck> check_stream(const std::string& bytes, uint64_t node_count) {
  return from_member(bytes, [&](BufferedReader& source) { return check_nodes_v4(source, node_count); });
}

constexpr uint32_t F = flag::FOLDER;
constexpr uint32_t H = flag::HARDLINK;

TEST(NodeStreamV4Reader, RefusesMalformedStreams) {
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t node_count;
    const char* error;
  };
  // 37 bytes: the magic in 0 to 3, the record in 4 to 32 and the group count in 33 to 36. A cut at
  // 20 therefore hits the record and a cut at 35 the count.
  const std::string root_only = stream({{0, F, 0}});
  // Messages are compared whole, so it matters which check fails first. For children announced
  // twice, the root and node 1 ask for 2 + 2 = 4 nodes where 3 follow the root. The cut error text
  // keeps the magic, a record of 29 bytes, the length that says 10 and the 3 bytes abc, hence 4 +
  // 29 + 7. In the case of fewer links, three members share a group that claims two.
  const std::vector<Case> cases = {
      {"magic", "FS5" + root_only.substr(3), 1, "nodes.bin invalid v4 magic"},
      {"node count 0", root_only, 0, "Invalid v4 node count"},
      {"node count above 32 bits", root_only, 0x100000000ull, "Invalid v4 node count"},
      {"cut inside a record", root_only.substr(0, 20), 1, "Truncated v4 node stream: Unexpected end of data"},
      {"cut inside the group table", root_only.substr(0, 35), 1, "Truncated v4 node stream: Unexpected end of data"},
      {"extra root", stream({{0, F, 0}, {1, 0, 0}}), 2, "Extra v4 root node"},
      {"name id", stream({{0, F, 1}, {10, 0, 0}}), 2, "Invalid v4 name ID"},
      {"child count past the nodes", stream({{0, F, 2}, {1, 0, 0}}), 2, "Invalid v4 child count"},
      {"children announced twice", stream({{0, F, 2}, {1, F, 2}, {2, 0, 0}, {3, 0, 0}}), 4,
       "Invalid v4 total child count"},
      {"file with children", stream({{0, F, 1}, {1, 0, 1}, {2, 0, 0}}), 3, "v4 file has children"},
      {"root a file", stream({{0, 0, 0}}), 1, "v4 root must be a folder"},
      {"unknown option", stream({{0, F, 0, 0x10}}), 1, "Unknown v4 options"},
      {"flag without group", stream({{0, F, 1}, {1, H, 0}}), 2, "v4 hardlink flag mismatch"},
      {"group without flag", stream({{0, F, 1}, {1, 0, 0, 0x01, u32(0)}}, {2}), 2, "v4 hardlink flag mismatch"},
      {"folder in a group", stream({{0, F, 1}, {1, F | H, 0, 0x01, u32(0)}}, {2}), 2,
       "v4 folder belongs to hardlink group"},
      {"group index skips one", stream({{0, F, 1}, {1, H, 0, 0x01, u32(1)}}, {2}), 2, "Invalid v4 group ID"},
      {"folder allocation", stream({{0, F, 1}, {1, F, 0, 0x02, u64(5)}}), 2, "v4 folder has allocation override"},
      {"error text cut short", stream({{0, F, 0, 0x04, u32(10) + "abc"}}).substr(0, 4 + 29 + 7), 1,
       "Truncated v4 error message"},
      {"error text length past the end of the stream", stream({{0, F, 0, 0x04, u32(0xFFFFFFFFu) + "abc"}}), 1,
       "Truncated v4 error message"},
      {"error text not UTF-8", stream({{0, F, 0, 0x04, u32(2) + "\xc3("}}), 1, "stream did not contain valid UTF-8"},
      {"group table count", stream({{0, F, 1}, {1, H, 0, 0x01, u32(0)}}, {}), 2, "v4 group table count mismatch"},
      {"link count 1", stream({{0, F, 1}, {1, H, 0, 0x01, u32(0)}}, {1}), 2, "Invalid v4 native link count"},
      {"fewer links than members",
       stream({{0, F, 3}, {1, H, 0, 0x01, u32(0)}, {2, H, 0, 0x01, u32(0)}, {3, H, 0, 0x01, u32(0)}}, {2}), 4,
       "Invalid v4 native link count"},
      {"trailing byte", root_only + "x", 1, "Trailing v4 node data"},
  };
  for (const Case& c : cases) {
    auto table = read_stream(c.bytes, c.node_count);
    ASSERT_FALSE(table) << c.what;
    EXPECT_EQ(table.error().display(), c.error) << c.what;
    // The first reading of a load keeps nothing and refuses alike, but for
    // name ids: it hands the largest on, to be checked against the names.
    auto checked = check_stream(c.bytes, c.node_count);
    if (c.error == std::string_view("Invalid v4 name ID")) {
      ASSERT_TRUE(checked) << checked.error().display();
      EXPECT_EQ(checked->max_name, 10u);
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().display(), c.error) << c.what;
    }
  }
}

TEST(NodeStreamV4Reader, RootOnly) {
  const std::string bytes = stream({{0, F, 0}});
  ASSERT_EQ(bytes.size(), 37u);
  auto table = read_stream(bytes, 1);
  ASSERT_TRUE(table) << table.error().display();
  ASSERT_EQ(table->nodes.size(), 1u);
  // The record starts with size, modified time, parent, flags and name id. The root has node 0,
  // itself, as its parent.
  EXPECT_EQ(table->nodes[0], (NodeRecord{0, 0, 0, F, 0, 0}));
  EXPECT_TRUE(table->children.empty());
  EXPECT_TRUE(table->hardlinks->empty());
}

TEST(NodeStreamV4Reader, RebuildsParentsFlagsAndSideTables) {
  // root (hidden) > a (folder) > b (file, error ""), c (file in a group,
  // allocation 7); root > d (file in the same group, scan time 9).
  const std::string bytes = stream(
      {
          {0, F | flag::HIDDEN_NAME, 2},
          {1, F | 0x400 | 0x4000, 2, 0x08, u64(40)},  // bits outside 0x33F are dropped
          {2, flag::SPARSE, 0, 0x04, u32(0), 5, 100},
          {3, H, 0, 0x01 | 0x02, u32(0) + u64(7), 4096, 200},
          {4, H | flag::SYMLINK, 0, 0x01 | 0x04, u32(0) + u32(12) + "User Ignored", 4096, 200},
      },
      {5});
  auto table = read_stream(bytes, 5);
  ASSERT_TRUE(table) << table.error().display();
  const auto& n = table->nodes;
  ASSERT_EQ(n.size(), 5u);
  // HIDDEN_INHERITED is not in the stream; it follows from the hidden root and also reaches the
  // nodes below a.
  EXPECT_EQ(n[1], (NodeRecord{0, 0, 0, F | flag::HIDDEN_INHERITED, 1, 0}));
  // An error text of length 0 is still an error, so HAS_ERROR has to follow from the option bit
  // and not from the text.
  EXPECT_EQ(n[2], (NodeRecord{5, 100, 1, flag::SPARSE | flag::HIDDEN_INHERITED | flag::HAS_ERROR, 2, 0}));
  EXPECT_EQ(n[3], (NodeRecord{4096, 200, 1, H | flag::HIDDEN_INHERITED, 3, 0}));
  EXPECT_EQ(n[4].parent, 0u);
  EXPECT_EQ(n[4].flags, H | flag::SYMLINK | flag::HIDDEN_INHERITED | flag::HAS_ERROR);
  EXPECT_THAT(table->children, ::testing::UnorderedElementsAre(Pair(0u, ElementsAre(1u, 4u)), Pair(1u, ElementsAre(2u, 3u))));
  EXPECT_THAT(table->errors, ::testing::UnorderedElementsAre(Pair(2u, ""), Pair(4u, "User Ignored")));
  EXPECT_THAT(table->allocated_sizes, ::testing::UnorderedElementsAre(Pair(3u, 7u)));
  EXPECT_THAT(table->scan_times, ::testing::UnorderedElementsAre(Pair(1u, 40u)));
  EXPECT_TRUE(table->link_counts.empty());
  const HardlinkTable& links = *table->hardlinks;
  ASSERT_EQ(links.slot_count(), 1u);
  // The count comes from the group table and may exceed the members present: 5 links, of which
  // nodes 3 and 4 are in the tree.
  EXPECT_EQ(links.group(0).link_count, 5u);
  EXPECT_THAT(links.members_of(0u), ElementsAre(3u, 4u));
}

// Every single-byte change and every cut of a valid stream either fails
// with an error or yields a table whose parents precede their children and
// whose children lists name each node once, under its parent.
TEST(NodeStreamV4Reader, DamagedStreamsFailCleanly) {
  const std::string good = stream(
      {
          {0, F | flag::HIDDEN_NAME, 3},
          {1, F, 2, 0x08, u64(40)},
          {2, 0, 0, 0x04, u32(3) + "err", 5, 100},
          {3, H, 0, 0x01 | 0x02, u32(0) + u64(7), 4096, 200},
          {4, H, 0, 0x01, u32(0), 4096, 200},
          {5, F, 0},
      },
      {3});
  std::vector<std::string> variants;
  // Four variants for each byte: its lowest bit, its highest bit or the whole byte flipped, and
  // the stream cut just before it. The stream has 221 bytes, which makes 884 variants.
  for (size_t i = 0; i < good.size(); ++i) {
    for (char mask : {'\x01', '\x80', '\xff'}) {
      std::string v = good;
      v[i] = static_cast<char>(v[i] ^ mask);
      variants.push_back(std::move(v));
    }
    variants.push_back(good.substr(0, i));
  }
  ScratchDir dir;
  const std::string path = dir.file("many.zip");
  std::vector<test::MemberSpec> members;
  // The damage is done before the members are written, so their checksums match and the broken
  // bytes reach the node reader.
  for (size_t i = 0; i < variants.size(); ++i)
    members.push_back({std::to_string(i), ZipMemberOptions::stored(), variants[i]});
  test::write_zip(path, members);
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip);
  size_t loaded = 0;
  for (size_t i = 0; i < variants.size(); ++i) {
    auto member = zip->open_member(std::to_string(i));
    ASSERT_TRUE(member);
    BufferedReader source(*member);
    auto table = read_nodes_v4(source, 6, 6);
    if (!table) continue;
    ++loaded;
    const auto& nodes = table->nodes;
    ASSERT_EQ(nodes.size(), 6u) << i;
    std::vector<int> listed(nodes.size(), 0);
    for (const auto& [folder, kids] : table->children)
      for (NodeId c : kids) {
        ASSERT_LT(c, nodes.size()) << i;
        EXPECT_EQ(nodes[c].parent, folder) << i;
        ++listed[c];
      }
    // Starts at 1 because the root belongs to no list. A parent with a smaller id rules out
    // cycles, so the walk up from a node ends at the root.
    for (NodeId id = 1; id < nodes.size(); ++id) {
      EXPECT_LT(nodes[id].parent, id) << i;
      EXPECT_EQ(listed[id], 1) << i;
    }
  }
  // Without this the test would also pass if the reader refused everything.
  EXPECT_GT(loaded, 0u) << "changes to sizes, times and names load";
}

// ---- Writer -------------------------------------------------------------------

struct Written {
  std::string bytes;
  NodeStreamSideLists side;
};

// Failures are recorded with EXPECT, because ASSERT needs a function returning void. If the member
// cannot be read back, bytes stays empty.
Written write_stream(const Snapshot& s) {
  std::vector<uint32_t> names(s.names().size());
  // An identity map: name ids in the stream equal those of the snapshot, so tests can compare them
  // directly.
  for (size_t i = 0; i < names.size(); ++i) names[i] = static_cast<uint32_t>(i);
  ScratchDir dir;
  const std::string path = dir.file("w.zip");
  Written out;
  {
    auto zip = ZipWriter::create(path);
    EXPECT_TRUE(zip);
    EXPECT_TRUE(zip->start_member("nodes.bin", ZipMemberOptions::stored()));
    BufferedWriter sink(*zip);
    auto side = write_nodes_v4(sink, s, names);
    EXPECT_TRUE(side) << side.error().display();
    if (side) out.side = std::move(*side);
    // The sink has to be flushed before the archive is finished, or bytes still in its buffer
    // would be missing from the member.
    EXPECT_TRUE(sink.flush());
    EXPECT_TRUE(zip->finish());
  }
  auto zip = test::open_zip(path);
  auto bytes = test::read_member(*zip, "nodes.bin");
  out.bytes = bytes ? *bytes : "";
  return out;
}

TEST(NodeStreamV4Writer, LeavesOutRemovedSubtrees) {
  Snapshot s("/r");
  NodeId gone = test::folder(s, "gone");
  test::file(s, "gone/x", 1);
  NodeId keep = test::file(s, "keep", 2, 3);
  // Takes gone/x out along with the folder. The nodes that remain are numbered without gaps in the
  // stream.
  s.detach_node(gone);
  auto w = write_stream(s);
  // The root announces one child; "keep" is file node 1.
  EXPECT_EQ(w.bytes, stream({{0, F, 1}, {s.node(keep).name, 0, 0, 0, "", 2, 3}}));
}

TEST(NodeStreamV4Writer, StoresWhatTheOtherMembersNeed) {
  Snapshot s("/r");
  NodeId dir = test::folder(s, "dir");
  s.set_allocation_override(dir, 12345);  // folders never carry one in the stream
  NodeId link = test::folder(s, "dir/link");
  s.mark_skipped(link, SkippedDirectory{SkipReason::Link, std::string("/target")});
  NodeId archive = test::folder(s, "a.zip");
  s.set_flags(archive, s.flags(archive) | flag::EXPANDED_ARCHIVE);
  NodeId member = test::file(s, "a.zip/inner", 4);
  s.bind_archive_member(member, ArchiveMemberBinding{"inner", 0, 0, archive});
  s.set_content_state(member, HashingRule::Include);
  s.set_content_state(dir, HashingRule::Exclude);

  // A hardlink group whose other members were removed keeps its link count.
  NodeId a = s.add_file_node(test::name(s, "h1"), kRootId, 10, 0, 0, true, 4, std::nullopt);
  NodeId b = s.add_file_node(test::name(s, "h2"), kRootId, 10, 0, 0, true, 4, std::nullopt);
  // Moves h2 into the group of h1 before removing it, which leaves that group with one member in
  // the tree and a link count of 4.
  s.hardlinks().unlink_node(b);
  s.hardlinks().link_node(b, s.hardlinks().member(a)->group);
  s.detach_node(b);
  ASSERT_EQ(s.hardlink_group_of(a), 4u);

  auto w = write_stream(s);
  auto table = read_stream(w.bytes, 6, s.names().size());
  ASSERT_TRUE(table) << table.error().display();
  // Pre-order: root 0, dir 1, link 2, a.zip 3, inner 4, h1 5.
  EXPECT_TRUE(table->allocated_sizes.empty());
  EXPECT_EQ(table->hardlinks->group(0).link_count, 4u);
  // Side lists name a node by its position in the stream, which can differ from its snapshot id.
  // archive_nodes pairs the two.
  EXPECT_THAT(w.side.skipped_directories,
              ElementsAre(SkippedDirectoryRecord{2, SkipReason::Link, std::string("/target")}));
  EXPECT_THAT(w.side.archive_nodes, ElementsAre(Pair(3u, archive), Pair(4u, member)));
  // inner was given its rule before dir, yet the records come in stream order, 1 before 4.
  EXPECT_THAT(w.side.content_records,
              ElementsAre(ContentRecord{1, HashingRule::Exclude, {}}, ContentRecord{4, HashingRule::Include, {}}));
}

TEST(NodeStreamV4Writer, HardlinkFlagWithoutAGroupIsWrittenPlain) {
  Snapshot s("/r");
  NodeId f = test::file(s, "f", 10);
  // The reader refuses a flag without a group as a mismatch, so the writer has to drop it for the
  // file to load again.
  s.set_flags(f, s.flags(f) | flag::HARDLINK);  // flag without membership
  auto w = write_stream(s);
  auto table = read_stream(w.bytes, 2, s.names().size());
  ASSERT_TRUE(table) << table.error().display();
  EXPECT_EQ(table->nodes[1].flags, 0u);
}

}  // namespace
}  // namespace qv
