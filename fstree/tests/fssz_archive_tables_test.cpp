// Expanded archives in snapshot files: "expanded-archives.bin" and
// "archive-members.bin" as written, restored on loading (with duplicate
// members numbered again), and what the readers and the writer refuse.

#include "fssz_crafted_files.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Copies the value's own bytes in memory order, which is little-endian on a little-endian machine:
// le32(2) gives 02 00 00 00.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// One record takes 4 + 8 + 8 = 20 bytes without padding; the count checks below rely on that size.
std::string expanded_record(uint32_t node, uint64_t size, uint64_t allocated) {
  return le32(node) + le64(size) + le64(allocated);
}
// A record has a fixed part of 16 bytes followed by the path without a terminator, so "dir/x.txt"
// takes 16 + 9 = 25 bytes.
std::string member_record(uint32_t node, uint32_t container, uint32_t order, std::string_view path) {
  return le32(node) + le32(container) + le32(order) + le32(static_cast<uint32_t>(path.size())) + std::string(path);
}

// A failure comes back as the error text in angle brackets, so a comparison with the expected
// bytes fails and shows the reason.
std::string member_bytes(const std::string& path, std::string_view name) {
  auto zip = test::open_zip(path);
  if (!zip) return "<" + zip.error().display() + ">";
  auto bytes = test::read_member(*zip, name);
  return bytes ? *bytes : "<" + bytes.error().display() + ">";
}

// Turns the folder into an expanded archive container of an archive file
// of `size` bytes.
void expand(Snapshot& s, NodeId folder, uint64_t size) {
  s.set_flags(folder, s.flags(folder) | flag::EXPANDED_ARCHIVE);
  // Writes this one record and leaves the ancestors' sizes alone, so exact totals are checked on
  // the loaded snapshot, not on the one built here.
  s.node_mut(folder).size = size;
}

// The order is 64 bits wide here although the file stores 32, which lets a test go past the limit.
// The duplicate index is set to 0 whatever the path; loading has to work it out again.
NodeId member(Snapshot& s, std::string_view path, NodeId container, std::string member_path, uint64_t order) {
  NodeId id = test::file(s, path, 10, 1000, flag::SINGLE_FILE_MEMBER);
  s.bind_archive_member(id, ArchiveMemberBinding{std::move(member_path), order, 0, container});
  return id;
}

// Pre-order: root 0, pkg 1, pkg/a.zip 2, dir 3, dir/x.txt 4, y.txt 5,
// z.txt 6, b.tar 7, b.tar/m.bin 8. Two members share the path "dup.txt";
// the snapshot's own duplicate indexes are deliberately wrong.
std::unique_ptr<Snapshot> archive_snapshot() {
  auto s = std::make_unique<Snapshot>("/r");
  NodeId a = test::folder(*s, "pkg/a.zip");
  expand(*s, a, 5000);
  // 5000 bytes would round up to 8192, so 6000 can be kept only as an explicit override.
  s->set_allocation_override(a, 6000);
  test::folder(*s, "pkg/a.zip/dir");
  member(*s, "pkg/a.zip/dir/x.txt", a, "dir/x.txt", 9);
  // This member comes first in the tree but has the higher entry order of the two that share a
  // path, 7 against 3. Numbering by tree position and numbering by entry order therefore give
  // different results.
  member(*s, "pkg/a.zip/y.txt", a, "dup.txt", 7);
  member(*s, "pkg/a.zip/z.txt", a, "dup.txt", 3);
  NodeId b = test::folder(*s, "b.tar");
  // 4096 is already a whole block, so this container needs no override.
  expand(*s, b, 4096);
  member(*s, "b.tar/m.bin", b, "m.bin", 0);
  return s;
}

// Follows one snapshot through writing, loading and writing again. Node numbers in both tables are
// positions in the written pre-order, not ids of the snapshot in memory.
TEST(ArchiveTables, WrittenInStreamOrderAndRestored) {
  ScratchDir dir;
  const std::string path = dir.file("a.fssz");
  ASSERT_TRUE(write_fssz(*archive_snapshot(), path));
  EXPECT_EQ(open_fssz_metadata(path)->format_version, 5u);
  // Both allocated sizes are written out, also the one of b.tar that has no override and equals
  // its size of 4096.
  EXPECT_EQ(member_bytes(path, "expanded-archives.bin"),
            "FAR2" + le32(2) + expanded_record(2, 5000, 6000) + expanded_record(7, 4096, 4096));
  // The record has no field for the duplicate index, which is why the wrong values in the source
  // snapshot cannot reach the file.
  EXPECT_EQ(member_bytes(path, "archive-members.bin"),
            "FAM1" + le32(4) + member_record(4, 2, 9, "dir/x.txt") + member_record(5, 2, 7, "dup.txt") +
                member_record(6, 2, 3, "dup.txt") + member_record(8, 7, 0, "m.bin"));
  std::vector<std::string> names;
  for (const auto& m : test::members_of(path)) names.push_back(m.name);
  EXPECT_THAT(names, ::testing::ElementsAre("metadata.toml", "names.txt", "nodes.bin", "classifications.json",
                                            "archive-members.bin", "expanded-archives.bin"));

  auto loaded = test::load_logged(path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const Snapshot& l = **loaded;
  // Confirms that loaded ids equal the pre-order numbers; the literal ids in the checks below
  // depend on it.
  ASSERT_EQ(l.relative_path(2), "pkg/a.zip");
  EXPECT_EQ(l.flags(2) & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::FOLDER | flag::EXPANDED_ARCHIVE);
  EXPECT_EQ(l.flags(7) & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::FOLDER | flag::EXPANDED_ARCHIVE);
  EXPECT_FALSE(l.flags(3) & flag::EXPANDED_ARCHIVE) << "a folder inside an archive is no container";
  EXPECT_EQ(l.node(2).size, 5000u);
  EXPECT_EQ(l.allocated_size(2), 6000u);
  EXPECT_EQ(l.allocation_override(7), std::nullopt) << "allocated equals the size rounded to 4096";
  // The containers count with their own allocated sizes, not their members.
  EXPECT_EQ(l.node(kRootId).size, 6000u + 4096u);
  test::expect_totals_exact(l);
  // The two "dup.txt" members are numbered by entry order: z.txt with order 3 gets 0 and y.txt
  // with order 7 gets 1, although y.txt comes first in the tree.
  EXPECT_THAT(l.archive_member_bindings(),
              UnorderedElementsAre(Pair(4u, ArchiveMemberBinding{"dir/x.txt", 9, 0, 2}),
                                   Pair(5u, ArchiveMemberBinding{"dup.txt", 7, 1, 2}),
                                   Pair(6u, ArchiveMemberBinding{"dup.txt", 3, 0, 2}),
                                   Pair(8u, ArchiveMemberBinding{"m.bin", 0, 0, 7})));
  EXPECT_THAT(l.archive_containers(), UnorderedElementsAre(2u, 7u));

  // Saved again, the loaded snapshot writes the same tables.
  ASSERT_TRUE(write_fssz(l, dir.file("again.fssz")));
  for (const char* name : {"expanded-archives.bin", "archive-members.bin", "nodes.bin", "names.txt"})
    EXPECT_EQ(member_bytes(dir.file("again.fssz"), name), member_bytes(path, name)) << name;
}

// The archive has 5000 bytes, and the override survives loading only if it differs from that size
// rounded to the drive's block. Without a drive record the block is 4096, which gives 8192. Blocks
// of 512 give 10 * 512 = 5120. A block size of 0 means no rounding, so 5000 is the expected value
// and 5120 has to be kept.
TEST(ArchiveTables, AllocationOverrideOnlyWhereTheRoundedSizeDiffers) {
  struct Case {
    std::optional<uint64_t> block_size;  // of the drive; none: no drive record
    uint64_t allocated;
    std::optional<uint64_t> override_after_load;
  };
  const Case cases[] = {
      {std::nullopt, 8192, std::nullopt}, {std::nullopt, 5000, 5000u}, {512, 5120, std::nullopt},
      {512, 8192, 8192u},                 {0, 5000, std::nullopt},     {0, 5120, 5120u},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Snapshot s("/r");
    if (c.block_size) {
      DriveInfo d;
      d.path = "/";
      d.allocation_block_size = c.block_size;
      s.set_disk_info(d);
    }
    NodeId a = test::folder(s, "a.zip");
    expand(s, a, 5000);
    s.set_allocation_override(a, c.allocated);
    const std::string path = dir.file("s.fssz");
    ASSERT_TRUE(write_fssz(s, path));
    auto loaded = test::load_logged(path);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ((*loaded)->allocation_override(a), c.override_after_load)
        << c.block_size.value_or(4096) << " " << c.allocated;
    // Whether or not an override is kept, the allocated size that was saved must come back.
    EXPECT_EQ((*loaded)->allocated_size(a), c.allocated);
  }
}

// Each test starts from a well-formed file written from archive_snapshot and replaces one or both
// tables with bytes made by hand.
class ArchiveTableReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(write_fssz(*archive_snapshot(), base_)); }

  // `other` is the content for whichever of the two tables `name` does not mention. Without bytes,
  // copy_with_member leaves the named member out.
  Result<std::unique_ptr<Snapshot>> load_with(std::string_view name, std::optional<std::string> bytes,
                                              std::optional<std::string> other = std::nullopt) {
    const std::string once = dir_.file("once.fssz"), path = dir_.file("crafted.fssz");
    // One copy replaces one member, so a second replacement starts from the result of the first
    // and needs its own target file.
    test::copy_with_member(base_, once, name, std::move(bytes));
    if (other)
      test::copy_with_member(once, path, name == "archive-members.bin" ? "expanded-archives.bin" : "archive-members.bin",
                             std::move(other));
    return test::load_logged(other ? path : once);
  }

  ScratchDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  std::string base_ = dir_.file("base.fssz");
};

TEST_F(ArchiveTableReader, RefusesDamagedExpandedArchiveTables) {
  // Each table breaks one rule. The count of 10 comes with 10 * 20 = 200 bytes, so its length fits
  // and only the node count of 9 can refuse it. The next cases are one byte too long or too short.
  // Node 9 is the first number past the last node, node 4 is a file and node 2 may be listed only
  // once.
  const std::pair<std::string, std::string> cases[] = {
      {"FAR3" + le32(0), "Unsupported expanded archive table"},
      {"FAR2" + le32(10) + std::string(200, '\0'), "Invalid expanded archive count"},  // more than the 9 nodes
      {"FAR2" + le32(1) + expanded_record(2, 1, 1) + "x", "Invalid expanded archive count"},
      {"FAR2" + le32(1) + expanded_record(2, 1, 1).substr(1), "Invalid expanded archive count"},
      {"FAR1" + le32(1) + le32(2) + "x", "Invalid expanded archive count"},
      {"FAR2" + le32(1) + expanded_record(9, 1, 1), "Invalid expanded archive node"},
      {"FAR2" + le32(1) + expanded_record(4, 1, 1), "Invalid expanded archive identity"},  // a file
      {"FAR2" + le32(2) + expanded_record(2, 1, 1) + expanded_record(2, 1, 1), "Invalid expanded archive identity"},
  };
  for (const auto& [bytes, error] : cases) {
    auto loaded = load_with("expanded-archives.bin", bytes);
    ASSERT_FALSE(loaded) << error;
    EXPECT_EQ(loaded.error().display(), error);
  }
}

TEST_F(ArchiveTableReader, RefusesDamagedMemberTables) {
  // The count is checked against the bytes that follow: two records need at least 2 * 16 = 32, and
  // one record with a path of 15 bytes has only 31. The length 65536 is refused before its bytes
  // are looked for, as none follow. Node 1 is a plain folder and so no container, and node 8 lies
  // in b.tar, not in container 2.
  const std::pair<std::string, std::string> cases[] = {
      {"FAM2" + le32(0), "Unsupported archive member table"},
      {"FAM1" + le32(10) + std::string(200, '\0'), "Invalid archive member count"},
      {"FAM1" + le32(2) + member_record(4, 2, 0, "abcdefghijklmno"), "Invalid archive member count"},
      {"FAM1" + le32(1) + le32(4) + le32(2) + le32(0) + le32(65536), "Archive member name too long"},
      {"FAM1" + le32(1) + member_record(9, 2, 0, "x"), "Invalid archive member node"},
      {"FAM1" + le32(1) + member_record(4, 9, 0, "x"), "Invalid archive member container"},
      {"FAM1" + le32(1) + member_record(3, 2, 0, "dir"), "Invalid archive member identity"},  // a folder
      {"FAM1" + le32(1) + member_record(4, 1, 0, "x"), "Invalid archive member identity"},    // no container
      {"FAM1" + le32(1) + member_record(8, 2, 0, "x"), "Invalid archive member identity"},    // outside it
      {"FAM1" + le32(2) + member_record(4, 2, 0, "x") + member_record(4, 2, 1, "y"), "Invalid archive member identity"},
      {"FAM1" + le32(1) + member_record(4, 2, 0, "\xff"), "Archive member path is not valid UTF-8"},
      {"FAM1" + le32(1) + member_record(4, 2, 0, "x") + "!", "Trailing archive member bytes"},
  };
  for (const auto& [bytes, error] : cases) {
    auto loaded = load_with("archive-members.bin", bytes);
    ASSERT_FALSE(loaded) << error;
    EXPECT_EQ(loaded.error().display(), error);
  }
  // A path of the largest length loads.
  auto longest = load_with("archive-members.bin", "FAM1" + le32(1) + member_record(4, 2, 0, std::string(65535, 'p')));
  // 65535 bytes is the last accepted length; the table above shows 65536 refused.
  ASSERT_TRUE(longest) << longest.error().display();
  EXPECT_EQ((*longest)->archive_member_binding(4)->member_path.size(), 65535u);
}

TEST_F(ArchiveTableReader, OlderExpandedTableDropsContainersAndMembers) {
  // The member table would fail on its own; with "FAR1" it is never read.
  auto loaded = load_with("expanded-archives.bin", "FAR1" + le32(2) + le32(2) + le32(7), "FAM9");
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_TRUE((*loaded)->archive_member_bindings().empty());
  EXPECT_FALSE((*loaded)->flags(2) & flag::EXPANDED_ARCHIVE);

  // Without either member: no containers and no bindings.
  const std::string once = dir_.file("once.fssz"), path = dir_.file("bare.fssz");
  // Two copies in a row, since each call drops one member.
  test::copy_with_member(base_, once, "expanded-archives.bin", std::nullopt);
  test::copy_with_member(once, path, "archive-members.bin", std::nullopt);
  auto bare = test::load_logged(path);
  ASSERT_TRUE(bare) << bare.error().display();
  EXPECT_TRUE((*bare)->archive_member_bindings().empty());
  for (NodeId id = 0; id < (*bare)->node_count(); ++id)
    EXPECT_FALSE((*bare)->flags(id) & flag::EXPANDED_ARCHIVE) << id;
}

TEST(ArchiveTablesWriter, RefusesBindingsItCouldNotReadBack) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing and refer to the
    // archive by its id 1.
    void (*spoil)(Snapshot&);
    std::string error;
  };
  // The limits are missed by the smallest step: a path of 65536 bytes against 65535, and an order
  // of 4294967296 where 32 bits end at 4294967295.
  const Case cases[] = {
      {"path of 65536 bytes",
       [](Snapshot& s) { member(s, "a.zip/long", 1, std::string(65536, 'p'), 0); }, "Archive member name is too long"},
      {"entry order past 32 bits", [](Snapshot& s) { member(s, "a.zip/far", 1, "far", uint64_t{1} << 32); },
       "Archive member entry order is out of range: 4294967296 does not fit in 32 bits"},
      {"path not UTF-8", [](Snapshot& s) { member(s, "a.zip/bad", 1, "\xff", 0); },
       "Cannot save an archive member binding: a.zip/bad: the member path is not valid UTF-8"},
      {"a bound folder",
       [](Snapshot& s) {
         NodeId f = test::folder(s, "a.zip/sub");
         s.bind_archive_member(f, ArchiveMemberBinding{"sub", 0, 0, 1});
       },
       "Cannot save an archive member binding: a.zip/sub: a folder is bound"},
      {"container not expanded",
       [](Snapshot& s) {
         // An ordinary folder without EXPANDED_ARCHIVE, so the file does lie below its container
         // and only the container's kind is wrong.
         NodeId plain = test::folder(s, "plain");
         NodeId f = test::file(s, "plain/f", 1);
         s.bind_archive_member(f, ArchiveMemberBinding{"f", 0, 0, plain});
       },
       "Cannot save an archive member binding: plain/f: its container is not an expanded archive"},
      {"outside its container",
       [](Snapshot& s) {
         NodeId f = test::file(s, "f", 1);
         s.bind_archive_member(f, ArchiveMemberBinding{"f", 0, 0, 1});
       },
       "Cannot save an archive member binding: f: it does not lie below its container"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Snapshot s("/r");
    // The first node after the root, so it gets id 1, which the cases use as the container.
    expand(s, test::folder(s, "a.zip"), 100);
    c.spoil(s);
    auto written = write_fssz(s, dir.file("s.fssz"));
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error().display(), c.error) << c.what;
  }
  // The longest path is written.
  ScratchDir dir;
  Snapshot s("/r");
  expand(s, test::folder(s, "a.zip"), 100);
  member(s, "a.zip/long", 1, std::string(65535, 'p'), 0);
  EXPECT_TRUE(write_fssz(s, dir.file("s.fssz")));

  // A member shown under a replaced name keeps its node and mark; only its
  // binding, whose stored name is not UTF-8, stays behind.
  NodeId bad = member(s, "a.zip/caf\xEF\xBF\xBD", 1, "caf\xe9", 1);
  // The byte E9 alone is not UTF-8 and would make the writer refuse, as in the case above. With
  // the name marked as replaced, the file is written and this one binding is left out.
  s.set_name_replaced(bad, true);
  ASSERT_TRUE(write_fssz(s, dir.file("t.fssz")));
  LoadProgress progress{0};
  auto loaded = read_fssz(dir.file("t.fssz"), progress);
  ASSERT_TRUE(loaded) << loaded.error().display();
  auto id = (*loaded)->lookup_path("a.zip/caf\xEF\xBF\xBD");
  ASSERT_TRUE(id);
  EXPECT_TRUE((*loaded)->name_replaced(*id));
  EXPECT_EQ((*loaded)->archive_member_binding(*id), nullptr);
  // Leaving out one binding must not cost the others theirs.
  EXPECT_NE((*loaded)->archive_member_binding(*(*loaded)->lookup_path("a.zip/long")), nullptr);
}

}  // namespace
}  // namespace qv
