// The record formats of the older node tables: what the v3 variable
// section, the v2 FlatNode messages and the v1 nodes.dat message tolerate
// and what they refuse, and the Protocol Buffers wire reader under them.

#include "fssz_legacy_fixtures.hpp"

#include "io/fssz/protobuf_wire.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ScratchDir;

// The descriptions as one JSON object.
std::string descriptions(const std::vector<std::pair<std::string, std::string>>& fixtures) {
  std::string json = "{";
  // Each description goes in as raw JSON while the name becomes a key, and later the stem of the
  // file name. Before the first entry the string holds just the opening brace, so a size of 1
  // means that no comma is due.
  for (const auto& [name, description] : fixtures)
    json += fmt::format(R"({}"{}": {})", json.size() > 1 ? "," : "", name, description);
  return json + "}";
}

// The outcome of one load. A failure leaves the snapshot null and the error's display text in the
// second field; a success has a snapshot and an empty text. Tests can therefore compare the text
// even where they expect no error, but must check the snapshot before they follow it.
struct Loaded {
  std::unique_ptr<Snapshot> snapshot;
  std::string error;
};

// The name has to be a key of the descriptions written into the same directory. Files get this
// plain name when their description gives a single version number; a list of versions puts ".v1",
// ".v2" and so on before the extension.
Loaded load(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.file(name + ".fssz");
  auto loaded = test::load_quietly(path);
  if (!loaded) return {nullptr, loaded.error().display()};
  return {std::move(*loaded), ""};
}

// What a loaded node carries, in one line.
std::string node_line(const Snapshot& s, NodeId id) {
  // The name prints as its numeric id, which shows what the record reader took from the bytes.
  // Three flag bits are masked out because they tell of the nodes below and not of the record. A
  // node without an error prints a bare dash and one with an empty text prints two quotes, so the
  // two stay apart; a missing number and a stored zero both print as 0.
  const NodeRecord& r = s.node(id);
  const std::string* error = s.error_text(id);
  return fmt::format("name={} flags={:#x} size={} modified={} children={} error={} links={} override={} scan={}",
                     r.name, r.flags & ~(flag::HAS_FILE_CHILD | flag::HAS_FOLDER_CHILD | flag::ERROR_BELOW), r.size,
                     r.modified, s.children(id).size(), error ? fmt::format("{:?}", *error) : "-",
                     s.hardlink_group_of(id).value_or(0), s.allocation_override(id).value_or(0),
                     s.folder_scan_time_ms(id).value_or(0));
}

// Node 1 and the root's scan time, which holds the scan times of files.
std::string child_line(const Snapshot& s) {
  // Node 1 has to exist, so callers assert a count of two nodes first. A file recorded with scan
  // time 7 prints scan=0 and root_scan=7.
  return fmt::format("{} root_scan={}", node_line(s, 1), s.folder_scan_time_ms(kRootId).value_or(0));
}

// A file whose root holds one node, described by `node`.
std::string one_child(int version, std::string_view node, std::string_view more = "") {
  // The text in `more` is pasted in front of the tree as it stands, so a non-empty one must bring
  // its own trailing comma. The block size of 1 makes blocks and allocated bytes the same number:
  // 5 blocks print as override=5.
  return fmt::format(R"({{"version": {}, "block_size": 1, {} "tree": {{"children": [{}]}}}})", version, more, node);
}

// ---- nodes.bin v3 --------------------------------------------------------------------

// Var sections are little-endian: u16 options, u32 name id, then the
// optional fields in the order child count, error, link count, blocks, scan time.
TEST(LegacyNodeTableV3, VariableSectionTakesWhatFits) {
  struct Case {
    const char* name;
    const char* var;  // hex
    const char* expected;
  };
  // The low option bits announce the optional fields in their order: 0x01 child count, 0x02 error,
  // 0x04 link count, 0x08 blocks, 0x10 scan time. Options 0x1e thus bring all but the child count.
  // In "field_not_fitting", 0x0c announces link count and blocks; the count 9 is read, but two
  // bytes cannot hold the blocks, so override stays 0. In "options_only" the name id itself is
  // missing and becomes 0.
  const Case cases[] = {
      {"empty", "", "name=0 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"one_byte", "ff", "name=0 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"options_only", "1f00",
       "name=0 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"every_field", "1e00 01000000 02000000 6f6b 0300000000000000 0500000000000000 0700000000000000",
       "name=1 flags=0x100020 size=3 modified=0 children=0 error=\"ok\" links=3 override=5 scan=0 root_scan=7"},
      // The text does not fit: the link count follows its length.
      {"error_beyond_section", "0600 01000000 64000000 0300000000000000",
       "name=1 flags=0x20 size=3 modified=0 children=0 error=- links=3 override=0 scan=0 root_scan=0"},
      {"empty_error", "0200 01000000 00000000",
       "name=1 flags=0x100000 size=3 modified=0 children=0 error=\"\" links=0 override=0 scan=0 root_scan=0"},
      {"field_not_fitting", "0c00 01000000 0900000000000000 0000",
       "name=1 flags=0x20 size=3 modified=0 children=0 error=- links=9 override=0 scan=0 root_scan=0"},
      {"other_bits_and_tail", "e8ff 01000000 0500000000000000 abcdef",
       "name=1 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=5 scan=0 root_scan=0"},
  };
  std::vector<std::pair<std::string, std::string>> fixtures;
  for (const Case& c : cases) {
    std::string hex = c.var;
    // The spaces in the table only group the fields for the reader; the description has to carry
    // bare hex digits.
    std::erase(hex, ' ');
    // Records that leave their name out take name 0, the root path: here
    // one a name may be ("/r" would refuse them, see the refusals of
    // fssz_legacy_versions_test).
    fixtures.emplace_back(c.name, one_child(3, fmt::format(R"({{"name": "a", "size": 3, "var": "{}"}})", hex),
                                            R"("root_path": "r",)"));
  }
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions(fixtures)));
  for (const Case& c : cases) {
    Loaded l = load(dir, c.name);
    // This and the next assertion end the test before child_line could follow a null snapshot or
    // ask for a node 1 that is not there.
    ASSERT_TRUE(l.snapshot) << c.name << ": " << l.error;
    ASSERT_EQ(l.snapshot->node_count(), 2u) << c.name;
    EXPECT_EQ(child_line(*l.snapshot), c.expected) << c.name;
  }
}

// Where a v3 table may stop. Bytes too few for the fixed part of a record count as the end of the
// table, but once the fixed part is whole, the section length and the section must be whole too,
// or the load fails.
TEST(LegacyNodeTableV3, EndOfTheMember) {
  const std::string child = R"({"name": "a", "size": 3})";
  struct Case {
    const char* name;
    std::string description;
    const char* error;  // empty: loads with two nodes
  };
  // The appended bytes follow a valid table of two nodes. In the last row the error announces 3
  // bytes and the section has only 61 and ff left, so the text is dropped before its UTF-8 is
  // looked at and the file loads. The row "error_not_utf8" has a text that fits, and there the
  // same kind of byte fault refuses the file.
  const std::vector<Case> cases = {
      {"cut_in_fixed_part", one_child(3, child, R"("nodes_append": "01000000000000000000",)"), ""},
      {"cut_in_var_len", one_child(3, child, R"("nodes_append": "0000000000000000000000000000000000000000ff",)"),
       "Failed to read nodes.bin v3: Failed to read v3 var_len: Unexpected end of data"},
      {"cut_in_section",
       one_child(3, child, R"("nodes_append": "00000000000000000000000000000000000000000500aabb",)"),
       "Failed to read nodes.bin v3: Failed to read v3 variable section: Unexpected end of data"},
      {"error_not_utf8", one_child(3, R"({"name": "a", "error": {"hex": "c328"}})"),
       "Failed to read nodes.bin v3: v3 error not UTF-8: invalid UTF-8 in the error text"},
      {"error_bytes_beyond_section_not_checked", one_child(3, R"({"name": "a", "var": "0200010000000300000061ff"})"),
       ""},
  };
  std::vector<std::pair<std::string, std::string>> fixtures;
  for (const Case& c : cases) fixtures.emplace_back(c.name, c.description);
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions(fixtures)));
  for (const Case& c : cases) {
    Loaded l = load(dir, c.name);
    EXPECT_EQ(l.error, c.error) << c.name;
    // An empty expected text means the load should succeed. The snapshot is tested as well because
    // the EXPECT above does not stop the loop, and a failed load leaves nothing to count.
    if (!*c.error && l.snapshot) {
      EXPECT_EQ(l.snapshot->node_count(), 2u) << c.name;
    }
  }
}

// ---- nodes.bin v2 --------------------------------------------------------------------

TEST(LegacyNodeTableV2, FlatNodeFields) {
  struct Case {
    const char* name;
    const char* node;  // a node of the description
    const char* expected;
  };
  // Entries of "extra" are field number, wire type and value, put behind the regular fields. In
  // "every_field" the flags 10 (0xa) gain 0x20 from the link count and 0x100000 from the error,
  // which gives 0x10002a. In "low_32_bits" the name id 4294967297 is 2^32 + 1 and comes out as 1,
  // and the flags 2^32 + 2 come out as 2. In "last_value_wins" the second field 4 turns size 3
  // into 9.
  const Case cases[] = {
      {"empty_message", R"({})",
       "name=0 flags=0x0 size=0 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"every_field",
       R"({"name": "a", "flags": 10, "size": 3, "mtime": -5, "error": "e", "nlink": 4, "blocks": 6, "scan_ms": 8})",
       "name=1 flags=0x10002a size=3 modified=-5 children=0 error=\"e\" links=4 override=6 scan=0 root_scan=8"},
      {"unknown_fields_skipped",
       R"({"name": "a", "size": 3, "extra": [[5, 0, 7], [6, 2, "0801"], [99, 1, 5], [12, 5, 1],
           [13, 3, 0], [14, 0, 300], [15, 3, 0], [15, 4, 0], [13, 4, 0], [16, 2, ""]]})",
       "name=1 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"last_value_wins", R"({"name": "a", "size": 3, "error": "first", "extra": [[4, 0, 9], [7, 2, "6c617374"]]})",
       "name=1 flags=0x100000 size=9 modified=0 children=0 error=\"last\" links=0 override=0 scan=0 root_scan=0"},
      {"low_32_bits", R"({"name": "a", "name_id": 4294967297, "flags": 4294967298, "size": 3})",
       "name=1 flags=0x2 size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
      {"flags_masked", R"({"name": "a", "flags": 4294967294, "size": 3, "nlink": 1})",
       "name=1 flags=0x31e size=3 modified=0 children=0 error=- links=0 override=0 scan=0 root_scan=0"},
  };
  std::vector<std::pair<std::string, std::string>> fixtures;
  // The root path is one a name may be: see VariableSectionTakesWhatFits.
  for (const Case& c : cases) fixtures.emplace_back(c.name, one_child(2, c.node, R"("root_path": "r",)"));
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions(fixtures)));
  for (const Case& c : cases) {
    Loaded l = load(dir, c.name);
    ASSERT_TRUE(l.snapshot) << c.name << ": " << l.error;
    // The count also shows that skipped fields and groups did not break the framing: the child is
    // still one record, and nothing after it was taken for another.
    ASSERT_EQ(l.snapshot->node_count(), 2u) << c.name;
    EXPECT_EQ(child_line(*l.snapshot), c.expected) << c.name;
  }
}

// Two kinds of fault meet here. Bytes inside a message that break the wire format or a field's
// type refuse the whole file, while the end of the table is judged by where it falls: within the
// length before a message it just ends the table, within the message body it is an error.
TEST(LegacyNodeTableV2, MalformedMessagesAndEnds) {
  struct Case {
    const char* name;
    std::string description;
    std::string error;  // empty: loads with two nodes
  };
  // Faults inside a message share this prefix. The cut body has its own text, because the reader
  // fails there before it has a message to decode.
  const std::string decode = "Failed to deserialize nodes.bin v2: Failed to decode FlatNode: ";
  // The raw bytes are appended to the child's message. Key 0x20 is field 4 as varint, so "20ff" is
  // a size whose varint never ends. The six bytes 808080808001 give 1 << 35 = 34359738368, too
  // large for a key. In "3a05ab", 0x3a is field 7 with a length, which claims 5 bytes where one is
  // left. Key 0x0f is field 1 with wire type 7.
  const std::vector<Case> cases = {
      {"wire_type", one_child(2, R"({"name": "a", "extra": [[4, 2, "00"]]})"),
       decode + "field 4 has wire type length-delimited, expected varint"},
      {"error_wire_type", one_child(2, R"({"name": "a", "extra": [[7, 0, 1]]})"),
       decode + "field 7 has wire type varint, expected length-delimited"},
      {"eleven_byte_varint", one_child(2, R"({"name": "a", "raw": "20ffffffffffffffffffff01"})"),
       decode + "varint overflows 64 bits"},
      {"overflowing_varint", one_child(2, R"({"name": "a", "raw": "20ffffffffffffffffff02"})"),
       decode + "varint overflows 64 bits"},
      {"cut_varint", one_child(2, R"({"name": "a", "raw": "20ff"})"), decode + "varint cut off at the end of the message"},
      {"cut_key", one_child(2, R"({"name": "a", "raw": "8080808080"})"),
       decode + "varint cut off at the end of the message"},
      {"key_beyond_32_bits", one_child(2, R"({"name": "a", "raw": "808080808001"})"),
       decode + "invalid field key 34359738368"},
      {"field_zero", one_child(2, R"({"name": "a", "raw": "0001"})"), decode + "field number 0"},
      {"wire_type_7", one_child(2, R"({"name": "a", "raw": "0f"})"), decode + "invalid wire type 7"},
      {"length_beyond", one_child(2, R"({"name": "a", "raw": "3a05ab"})"),
       decode + "field reaches past the end of the message"},
      {"error_not_utf8", one_child(2, R"({"name": "a", "error": {"hex": "c3"}})"),
       decode + "error text is not valid UTF-8"},
      {"lone_end_group", one_child(2, R"({"name": "a", "extra": [[13, 4, 0]]})"),
       decode + "end of group 13 without its start"},
      {"open_group", one_child(2, R"({"name": "a", "extra": [[13, 3, 0], [1, 0, 1]]})"),
       decode + "group 13 is not closed"},
      {"cut_in_length", one_child(2, R"({"name": "a"})", R"("nodes_append": "0100",)"), ""},
      {"cut_in_body", one_child(2, R"({"name": "a"})", R"("nodes_append": "05000000aa",)"),
       "Failed to deserialize nodes.bin v2: Failed to read FlatNode body: Unexpected end of data"},
  };
  std::vector<std::pair<std::string, std::string>> fixtures;
  for (const Case& c : cases) fixtures.emplace_back(c.name, c.description);
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions(fixtures)));
  for (const Case& c : cases) {
    Loaded l = load(dir, c.name);
    // Compared for the loading case too, where both texts are empty, so an unexpected error shows
    // its wording.
    EXPECT_EQ(l.error, c.error) << c.name;
    if (c.error.empty() && l.snapshot) {
      EXPECT_EQ(l.snapshot->node_count(), 2u) << c.name;
    }
  }
}

// ---- nodes.dat (version 1) -----------------------------------------------------------

// A chain of `depth` nested folders below the root, a file at the bottom.
std::string chain(int depth) {
  // Built from the inside out: the file comes first and each round wraps it in one more folder, so
  // the file ends up depth + 1 levels below the root. No block size is given, which version 1
  // permits.
  std::string node = R"({"name": "f", "size": 1})";
  for (int i = 0; i < depth; ++i) node = fmt::format(R"({{"name": "d", "children": [{}]}})", node);
  return fmt::format(R"({{"version": 1, "tree": {{"children": [{}]}}}})", node);
}

// Pins the nesting limit from both sides: the same tree loads with the file at level 99 and is
// refused with one folder more.
TEST(LegacyNodeMessageTable, Nesting) {
  ScratchDir dir;
  // The file sits 99 levels below the root in "deep", 100 in "too_deep".
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions({{"deep", chain(98)}, {"too_deep", chain(99)}})));
  Loaded deep = load(dir, "deep");
  ASSERT_TRUE(deep.snapshot) << deep.error;
  // The root, 98 folders and the file make 100 nodes, so the file has the last id, 99. Its path is
  // 98 times "d/" and then "f", 197 characters. The root's count of 1 shows that count takes in
  // files and not folders.
  EXPECT_EQ(deep.snapshot->node_count(), 100u);
  EXPECT_EQ(deep.snapshot->node(kRootId).count, 1u);
  EXPECT_EQ(deep.snapshot->relative_path(99).size(), 98u * 2 + 1);
  EXPECT_EQ(load(dir, "too_deep").error, "Failed to deserialize nodes.dat: nodes nested more than 99 levels deep");
}

TEST(LegacyNodeMessageTable, BodyAndNodeFields) {
  struct Case {
    const char* name;
    std::string description;
    std::vector<std::string> expected;  // node_line of every node, or the error as the only line
  };
  // The line of a plain file "a" of size 3. Rows about skipped input expect exactly this, which
  // proves that the extra fields left no trace.
  const std::string plain = "name=1 flags=0x0 size=3 modified=0 children=0 error=- links=0 override=0 scan=0";
  // With no block size given, a file of 3 bytes adds 4096 to the folders above it, hence the root
  // sizes of 4096 and 8192. The second root in "root_twice" reads as 1005, field 2 (flags) = 5,
  // then 3204, a child message of four bytes: 0801 for name 1 and 2003 for size 3. The flags 5
  // hide the root, and both children, the earlier one included, receive 0x80000.
  const std::vector<Case> cases = {
      {"root_only", R"({"version": 1, "tree": {"scan_ms": 5}})",
       {"name=0 flags=0x1 size=0 modified=0 children=0 error=- links=0 override=0 scan=5"}},
      {"string_pool_ignored",
       R"({"version": 1, "string_pool": ["", "6e616d65"], "tree": {"children": [{"name": "a", "size": 3}]}})",
       {"name=0 flags=0x1 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0", plain}},
      {"string_pool_not_utf8",
       R"({"version": 1, "string_pool": ["ff"], "tree": {"children": [{"name": "a", "size": 3}]}})",
       {"Failed to deserialize nodes.dat: string_pool entry is not valid UTF-8"}},
      {"fields_5_and_11_skipped",
       R"({"version": 1, "tree": {"children": [{"name": "a", "size": 3, "extra": [[5, 0, 1], [11, 0, 4]]}]}})",
       {"name=0 flags=0x1 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0", plain}},
      {"unknown_body_fields_skipped",
       R"({"version": 1, "body_extra": [[4, 0, 1], [7, 2, "aa"], [9, 1, 3]],
           "tree": {"children": [{"name": "a", "size": 3}]}})",
       {"name=0 flags=0x1 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0", plain}},
      {"empty_error", R"({"version": 1, "tree": {"children": [{"name": "a", "size": 3, "error": ""}]}})",
       {"name=0 flags=0x1 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0",
        "name=1 flags=0x100000 size=3 modified=0 children=0 error=\"\" links=0 override=0 scan=0"}},
      // Flags that follow the children on the wire still reach them.
      {"flags_after_children",
       R"({"version": 1, "tree": {"children": [{"name": "a", "children": [{"name": "b", "size": 3}],
           "extra": [[2, 0, 5]]}]}})",
       {"name=0 flags=0x1 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0",
        "name=1 flags=0x5 size=4096 modified=0 children=1 error=- links=0 override=0 scan=0",
        "name=2 flags=0x80000 size=3 modified=0 children=0 error=- links=0 override=0 scan=0"}},
      // A root given twice is one root: fields of the second win, children add up.
      {"root_twice",
       R"({"version": 1, "tree": {"children": [{"name": "a", "size": 3}]}, "body_extra": [[2, 2, "1005320408012003"]]})",
       {"name=0 flags=0x5 size=8192 modified=0 children=2 error=- links=0 override=0 scan=0",
        "name=1 flags=0x80000 size=3 modified=0 children=0 error=- links=0 override=0 scan=0",
        "name=1 flags=0x80000 size=3 modified=0 children=0 error=- links=0 override=0 scan=0"}},
      {"root_wire_type", R"({"version": 1, "tree": {}, "body_extra": [[2, 0, 1]]})",
       {"Failed to deserialize nodes.dat: field 2 has wire type varint, expected length-delimited"}},
      {"child_wire_type", R"({"version": 1, "tree": {"extra": [[6, 0, 1]]}})",
       {"Failed to deserialize nodes.dat: field 6 has wire type varint, expected length-delimited"}},
      {"damaged_grandchild",
       R"({"version": 1, "tree": {"children": [{"name": "a", "children": [{"name": "b", "raw": "0f"}]}]}})",
       {"Failed to deserialize nodes.dat: invalid wire type 7"}},
  };
  std::vector<std::pair<std::string, std::string>> fixtures;
  for (const Case& c : cases) fixtures.emplace_back(c.name, c.description);
  ScratchDir dir;
  ASSERT_TRUE(test::make_legacy_fixtures(dir, descriptions(fixtures)));
  for (const Case& c : cases) {
    Loaded l = load(dir, c.name);
    std::vector<std::string> got;
    if (!l.snapshot) got.push_back(l.error);
    // The loop condition tests the snapshot again on each round, so a failed load skips the loop
    // and leaves the error as the only line.
    for (NodeId id = 0; l.snapshot && id < l.snapshot->node_count(); ++id) got.push_back(node_line(*l.snapshot, id));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// ---- The wire reader -----------------------------------------------------------------

std::string bytes_of(std::string_view hex) {
  std::string out;
  // Two digits make one byte. The bound i + 1 keeps the pair inside the text, so a single digit at
  // the end is left out. Spaces must be removed beforehand.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(ProtobufWireReader, Varints) {
  struct Case {
    const char* hex;
    std::optional<uint64_t> value;  // none: fails
  };
  // Each byte carries 7 bits, lowest first: ac02 is 0x2c + 2 * 128 = 300. Nine bytes cover 63
  // bits, so the tenth may only add bit 63: 01 is accepted there, while 02 or an eleventh byte
  // overflows. A lone 80 promises a byte that does not come.
  const Case cases[] = {
      {"00", 0},
      {"7f", 127},
      {"ac02", 300},
      {"ffffffffffffffffff01", UINT64_MAX},
      {"80808080808080808001", uint64_t{1} << 63},
      {"ffffffffffffffffff02", std::nullopt},
      {"ffffffffffffffffffff01", std::nullopt},
      {"80", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string bytes = bytes_of(c.hex);
    protobuf_wire::Reader in(bytes);
    auto v = in.read_varint();
    // Turning the result into an optional makes any failure equal to nullopt, so one comparison
    // serves both kinds of row; the wording of the errors is tested with the v2 messages.
    EXPECT_EQ(v ? std::optional<uint64_t>(*v) : std::nullopt, c.value) << c.hex;
    if (v) {
      // A correct value alone would not show a reader that stopped early or ran on.
      EXPECT_TRUE(in.at_end()) << c.hex;
    }
  }
}

TEST(ProtobufWireReader, SkipsEveryWireTypeAndNestedGroups) {
  // Each value is skipped whole; the byte 0x08 (field 1, varint) follows.
  const char* values[] = {
      "1896 01",                          // varint
      "19 0102030405060708",              // fixed64
      "1a 03 616263",                     // length-delimited
      "1d 01020304",                      // fixed32
      "1b 2001 23 2a00 24 1c",            // group 3 holding a varint and group 4
  };
  for (const char* value : values) {
    // The added 0x08 is the probe: if skip takes a byte too few or too many, the next key is no
    // longer field 1 or cannot be read at all.
    std::string hex = std::string(value) + "08";
    std::erase(hex, ' ');
    const std::string bytes = bytes_of(hex);
    protobuf_wire::Reader in(bytes);
    auto key = in.read_key();
    ASSERT_TRUE(key) << value;
    // skip is given the key that was already read and consumes just what belongs to it. For the
    // group row that means everything from 2001 up to 1c, the end of group 3, with group 4 opened
    // by 23 and closed by 24 inside.
    ASSERT_TRUE(in.skip(*key)) << value;
    auto next = in.read_key();
    ASSERT_TRUE(next) << value;
    EXPECT_EQ(next->field, 1u) << value;
  }

  // Groups close in order and never deeper than 100.
  std::string deep;
  // 0x1b opens group 3 and 0x1c closes it, so this is 100 groups inside each other, the deepest
  // nesting still accepted.
  for (int i = 0; i < 100; ++i) deep += "1b";
  for (int i = 0; i < 100; ++i) deep += "1c";
  std::string bytes = bytes_of(deep);
  protobuf_wire::Reader ok(bytes);
  EXPECT_TRUE(ok.skip(*ok.read_key()));
  EXPECT_TRUE(ok.at_end());
  // One more opening byte makes 101 open groups. The closing bytes are one short as well, but the
  // expected message shows that the depth is what stops the reader.
  bytes = bytes_of("1b" + deep);
  protobuf_wire::Reader too_deep(bytes);
  auto st = too_deep.skip(*too_deep.read_key());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "groups nested too deeply");
  // 1b opens group 3 and 24 closes group 4. An end must match the innermost open group, so this is
  // refused rather than taken as the end of group 3.
  std::string crossed = bytes_of("1b24");
  protobuf_wire::Reader mismatched(crossed);
  st = mismatched.skip(*mismatched.read_key());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().display(), "end of group 4 without its start");
}

}  // namespace
}  // namespace qv
