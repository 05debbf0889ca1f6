// The metadata document: the exact text the writer renders, what the reader
// accepts and refuses, and the member and file level entry points.

#include "fssz_test_support.hpp"

#include "fstree/io/snapshot_metadata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets the optional fields as well, so a dropped or swapped key shows up when whole structs are
// compared. Tests copy this and change a few fields. RendersKeysInOrder spells the values out
// again, so a change here has to be made there too.
SnapshotMetadata full_metadata() {
  SnapshotMetadata m;
  m.root_path = "/home/user";
  m.format_version = 5;
  m.creation_timestamp = 1700000000;
  // The last two bytes are above 127 and have to be rendered as 254 and 255, where a signed byte
  // would give -2 and -1.
  m.hash_namespace = SnapshotIdentity{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 254, 255};
  DriveInfo d;
  d.path = "/";
  d.label = "System";
  d.total_space = 500107862016;
  d.available_space = 123456789;
  d.file_system = "ext4";
  d.is_removable = false;
  d.is_read_only = true;
  d.allocation_block_size = 4096;
  d.volume_id = "8c1f-22";
  m.disk_info = d;
  m.allocation_block_size = 4096;
  m.node_count = 42;
  m.total_size = 987654321;
  return m;
}

TEST(SnapshotMetadataText, RendersKeysInOrder) {
  auto text = snapshot_metadata_to_toml(full_metadata());
  ASSERT_TRUE(text) << text.error().display();
  // The plain keys have to precede the [disk_info] header, because in TOML a key after a table
  // header belongs to that table. That is also why allocation_block_size can appear twice without
  // being a duplicate.
  EXPECT_EQ(*text,
            "root_path = \"/home/user\"\n"
            "format_version = 5\n"
            "creation_timestamp = 1700000000\n"
            "hash_namespace = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 254, 255]\n"
            "allocation_block_size = 4096\n"
            "node_count = 42\n"
            "total_size = 987654321\n"
            "\n"
            "[disk_info]\n"
            "path = \"/\"\n"
            "label = \"System\"\n"
            "total_space = 500107862016\n"
            "available_space = 123456789\n"
            "file_system = \"ext4\"\n"
            "is_removable = false\n"
            "is_read_only = true\n"
            "allocation_block_size = 4096\n"
            "volume_id = \"8c1f-22\"\n");

  // Unset optional fields leave no line behind, whereas the drive's label, sizes and flags are
  // written with their default values: the empty label gives a line, the absent file_system gives
  // none. The timestamp is signed, so -5 is rendered as it stands.
  SnapshotMetadata bare;
  bare.root_path = "/";
  bare.format_version = 4;
  bare.creation_timestamp = -5;
  DriveInfo d;
  d.path = "/mnt";
  bare.disk_info = d;
  auto bare_text = snapshot_metadata_to_toml(bare);
  ASSERT_TRUE(bare_text);
  EXPECT_EQ(*bare_text,
            "root_path = \"/\"\nformat_version = 4\ncreation_timestamp = -5\n\n[disk_info]\n"
            "path = \"/mnt\"\nlabel = \"\"\ntotal_space = 0\navailable_space = 0\n"
            "is_removable = false\nis_read_only = false\n");
}

TEST(SnapshotMetadataText, RoundTripsEveryString) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "/home/user/Documents"},
      {"double quote", "/data/\"quoted\""},
      {"backslash", "C:\\Users"},
      {"both quotes", "it's \"here\""},
      {"line breaks", "a\nb\r\nc"},
      {"tab and controls", "tab\there\x01\x1f\x7f"},
      {"apostrophe and backslash", "it's \\ here"},
      {"non-ASCII", "/home/j\xC3\xBCrgen/\xE6\x96\x87\xE6\xA1\xA3 \xF0\x9F\x93\x81"},
      {"empty", ""},
  };
  for (const auto& [what, value] : cases) {
    SnapshotMetadata m = full_metadata();
    // The same value goes into a top-level key, a plain field of the table and an optional one.
    // For the empty case this shows that volume_id comes back as a present empty string and not as
    // an absent field.
    m.root_path = value;
    m.disk_info->label = value;
    m.disk_info->volume_id = value;
    auto text = snapshot_metadata_to_toml(m);
    ASSERT_TRUE(text) << what;
    auto back = parse_snapshot_metadata(*text);
    ASSERT_TRUE(back) << what << ": " << back.error().display() << "\n" << *text;
    EXPECT_EQ(*back, m) << what;
  }
  // The ends of the integer ranges. INT64_MAX is the largest total_size that can be written; the
  // next test shows that one more is refused. A drive block size of 0 is present and must stay
  // distinct from an absent one.
  SnapshotMetadata extremes = full_metadata();
  extremes.creation_timestamp = INT64_MIN;
  extremes.format_version = UINT32_MAX;
  extremes.total_size = INT64_MAX;
  extremes.disk_info->allocation_block_size = 0;
  extremes.disk_info->file_system.reset();
  extremes.disk_info->volume_id.reset();
  extremes.hash_namespace.reset();
  extremes.node_count.reset();
  auto text = snapshot_metadata_to_toml(extremes);
  ASSERT_TRUE(text);
  auto back = parse_snapshot_metadata(*text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, extremes);
}

// Rendering fails instead of producing a document that could not be loaded. The error names the
// field by its dotted path, so the offending value can be found.
TEST(SnapshotMetadataText, RefusesToRenderWhatCannotBeReadBack) {
  // uint64_t{1} << 63 is 9223372036854775808, one above INT64_MAX. In the last case root_path
  // alone takes up the whole size limit, so its key, its quotes and the other lines push the
  // document over it. The lambdas capture nothing, which lets them convert to the plain function
  // pointer in the tuple.
  const std::vector<std::tuple<std::string, void (*)(SnapshotMetadata&), std::string>> cases = {
      {"drive path not UTF-8", [](SnapshotMetadata& m) { m.disk_info->path = "/mnt/\xFF"; },
       "Failed to serialize metadata to TOML: `disk_info.path` is not valid UTF-8"},
      {"label not UTF-8", [](SnapshotMetadata& m) { m.disk_info->label = "\xC3"; },
       "Failed to serialize metadata to TOML: `disk_info.label` is not valid UTF-8"},
      {"size above TOML integers", [](SnapshotMetadata& m) { m.total_size = uint64_t{1} << 63; },
       "Failed to serialize metadata to TOML: `total_size` is too large for a TOML integer"},
      {"drive space above TOML integers", [](SnapshotMetadata& m) { m.disk_info->total_space = UINT64_MAX; },
       "Failed to serialize metadata to TOML: `disk_info.total_space` is too large for a TOML integer"},
      {"document too large", [](SnapshotMetadata& m) { m.root_path.assign(max_snapshot_metadata_size, 'r'); },
       "Failed to serialize metadata to TOML: metadata.toml is too large"},
  };
  for (const auto& [what, change, error] : cases) {
    SnapshotMetadata m = full_metadata();
    change(m);
    auto text = snapshot_metadata_to_toml(m);
    ASSERT_FALSE(text) << what;
    EXPECT_EQ(text.error().display(), error) << what;
  }
}

constexpr const char* kRequired = "root_path = \"/r\"\nformat_version = 4\ncreation_timestamp = 7\n";
// The body of a drive table without its header and without the optional keys, so a test can put
// [disk_info] in front and more keys behind.
constexpr const char* kDisk =
    "path = \"/\"\nlabel = \"L\"\ntotal_space = 1\navailable_space = 2\nis_removable = true\nis_read_only = false\n";

TEST(SnapshotMetadataText, AcceptsWhatTheFormatAllows) {
  auto minimal = parse_snapshot_metadata(kRequired);
  ASSERT_TRUE(minimal) << minimal.error().display();
  // Comparing with a struct that has just three fields set also proves that the others stay unset
  // when their keys are absent.
  SnapshotMetadata expected;
  expected.root_path = "/r";
  expected.format_version = 4;
  expected.creation_timestamp = 7;
  EXPECT_EQ(*minimal, expected);

  const std::vector<std::pair<std::string, std::string>> same_as_minimal = {
      {"unknown top-level keys", "future = [1, \"x\"]\n[other]\nkey = 1\n"},
      {"comments and spacing", "# written by a newer version\n\n"},
  };
  for (const auto& [what, extra] : same_as_minimal) {
    auto m = parse_snapshot_metadata(kRequired + extra);
    ASSERT_TRUE(m) << what << ": " << m.error().display();
    EXPECT_EQ(*m, expected) << what;
  }

  // Seventeen elements, the last not even a number: the first sixteen are used and the extra one
  // is ignored without a type check. Fifteen are too few, as RefusesMalformedDocuments shows.
  auto namespace17 = parse_snapshot_metadata(std::string(kRequired) +
                                             "hash_namespace = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,\"extra\"]\n");
  ASSERT_TRUE(namespace17) << namespace17.error().display();
  EXPECT_EQ(namespace17->hash_namespace, (SnapshotIdentity{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  // TOML can spell a table as a header section or inline, and both have to give the same drive.
  // The header form also carries an unknown key, which is ignored inside the table just as at the
  // top level.
  auto table = parse_snapshot_metadata(std::string(kRequired) + "[disk_info]\n" + kDisk + "unknown = 3\n");
  auto inline_table = parse_snapshot_metadata(
      std::string(kRequired) +
      "disk_info = { path = \"/\", label = \"L\", total_space = 1, available_space = 2, is_removable = true, "
      "is_read_only = false }\n");
  ASSERT_TRUE(table) << table.error().display();
  ASSERT_TRUE(inline_table) << inline_table.error().display();
  EXPECT_EQ(*table, *inline_table);
  ASSERT_TRUE(table->disk_info);
  EXPECT_EQ(table->disk_info->label, "L");
  EXPECT_TRUE(table->disk_info->is_removable);
  EXPECT_FALSE(table->disk_info->file_system);
  EXPECT_FALSE(table->disk_info->allocation_block_size);
}

TEST(SnapshotMetadataText, RefusesMalformedDocuments) {
  const std::string ns15 = "hash_namespace = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]\n";
  // Name, document, and a fragment the error has to contain. 4294967296 is 2^32, one above the
  // largest 32-bit version. Array positions count from 0, so a bad sixteenth element is reported
  // as hash_namespace[15]. The case without a label spells its table out because kDisk contains
  // one.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"not TOML", "root_path = \n", "at line 1"},
      {"missing root_path", "format_version = 4\ncreation_timestamp = 7\n", "missing field `root_path`"},
      {"missing creation_timestamp", "root_path = \"/\"\nformat_version = 4\n", "missing field `creation_timestamp`"},
      {"duplicate key", std::string(kRequired) + "format_version = 5\n", "at line 4"},
      {"negative version", "root_path = \"/\"\nformat_version = -1\ncreation_timestamp = 7\n",
       "invalid value for `format_version`: -1 is out of range"},
      {"version above 32 bits", "root_path = \"/\"\nformat_version = 4294967296\ncreation_timestamp = 7\n",
       "`format_version`: 4294967296 is out of range"},
      {"timestamp as date-time", "root_path = \"/\"\nformat_version = 4\ncreation_timestamp = 2024-01-01T00:00:00Z\n",
       "invalid type for `creation_timestamp`: expected an integer, found a date-time"},
      {"timestamp as string", "root_path = \"/\"\nformat_version = 4\ncreation_timestamp = \"7\"\n",
       "expected an integer, found a string"},
      {"root path as integer", "root_path = 1\nformat_version = 4\ncreation_timestamp = 7\n",
       "invalid type for `root_path`: expected a string"},
      {"negative count", std::string(kRequired) + "node_count = -1\n", "`node_count`: -1 is out of range"},
      {"count as float", std::string(kRequired) + "total_size = 1.5\n", "expected an integer, found a float"},
      {"namespace of 15", std::string(kRequired) + ns15, "invalid length 15 for `hash_namespace`"},
      {"namespace element 256", std::string(kRequired) + "hash_namespace = [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]\n",
       "`hash_namespace[15]`"},
      {"namespace element -1", std::string(kRequired) + "hash_namespace = [-1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]\n",
       "`hash_namespace[0]`"},
      {"namespace not an array", std::string(kRequired) + "hash_namespace = \"abc\"\n",
       "invalid type for `hash_namespace`: expected an array"},
      {"disk_info not a table", std::string(kRequired) + "disk_info = 3\n", "expected a table"},
      {"disk_info without label", std::string(kRequired) + "[disk_info]\npath = \"/\"\ntotal_space = 1\n"
       "available_space = 2\nis_removable = true\nis_read_only = false\n", "missing field `disk_info.label`"},
      {"disk_info with string flag", std::string(kRequired) + "[disk_info]\n" + kDisk + "volume_id = 5\n",
       "invalid type for `disk_info.volume_id`"},
  };
  for (const auto& [what, text, cause] : cases) {
    auto m = parse_snapshot_metadata(text);
    ASSERT_FALSE(m) << what;
    EXPECT_THAT(m.error().display(), StartsWith("Failed to parse metadata.toml: ")) << what;
    EXPECT_THAT(m.error().display(), HasSubstr(cause)) << what;
  }
}

TEST(SnapshotMetadataBuild, FillsEveryField) {
  // Whole seconds, rounded down, taken before the call, so a timestamp made later in the same way
  // cannot be smaller unless the clock is set back. The 5 seconds allowed above it leave room for
  // a slow machine.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The byte FF cannot occur in UTF-8. Building replaces it with U+FFFD, which is EF BF BD, so the
  // root path can be rendered later; a drive path with such a byte makes rendering fail instead.
  auto m = build_snapshot_metadata("/home/\xFFx", std::nullopt, 1234, 4, 9);
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->root_path, "/home/\xEF\xBF\xBDx");
  EXPECT_EQ(m->format_version, 4u);
  EXPECT_GE(m->creation_timestamp, before);
  EXPECT_LE(m->creation_timestamp, before + 5);
  EXPECT_TRUE(m->hash_namespace);
  EXPECT_FALSE(m->disk_info);
  EXPECT_EQ(m->allocation_block_size, 4096u);
  EXPECT_EQ(m->node_count, 9u);
  EXPECT_EQ(m->total_size, 1234u);

  // The arguments are the same but the namespace must differ, so it cannot be derived from the
  // path or the sizes.
  auto again = build_snapshot_metadata("/home/\xFFx", std::nullopt, 1234, 4, 9);
  ASSERT_TRUE(again);
  EXPECT_NE(again->hash_namespace, m->hash_namespace);

  DriveInfo drive;
  drive.path = "/";
  // A block size known from the drive wins even when it is 0; 4096 is the fallback when the drive
  // has none, as in the call without a drive above. The pairs spell out their types because the
  // elements of the braced list must share one type.
  for (auto [drive_block, expected] : {std::pair{std::optional<uint64_t>(0), uint64_t{0}},
                                       std::pair{std::optional<uint64_t>(65536), uint64_t{65536}},
                                       std::pair{std::optional<uint64_t>(), uint64_t{4096}}}) {
    drive.allocation_block_size = drive_block;
    auto with_drive = build_snapshot_metadata("/", drive, 0, 5, 1);
    ASSERT_TRUE(with_drive);
    EXPECT_EQ(with_drive->disk_info, drive);
    EXPECT_EQ(with_drive->allocation_block_size, expected);
  }
}

class SnapshotMetadataFile : public ::testing::Test {
 protected:
  // Takes the metadata text unchecked, which lets tests build archives with documents that the
  // real writer would refuse or could not produce. The member is stored uncompressed, so its text
  // can be found and altered in the raw file.
  std::string write_archive(std::string_view name, std::string_view metadata) {
    std::string path = dir_.file(name);
    test::write_zip(path, {{"metadata.toml", ZipMemberOptions::stored(), std::string(metadata)},
                           {"names.txt", ZipMemberOptions::zstd(1), "/\n"}});
    return path;
  }
  ScratchDir dir_;
};

TEST_F(SnapshotMetadataFile, WritesAndReadsTheMember) {
  const std::string path = dir_.file("s.fssz");
  {
    // The inner scope destroys the writer before the file is opened for reading. finish has to
    // come first, since the central directory, through which zip members are found, stands at the
    // end of the file.
    auto zip = ZipWriter::create(path);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(write_fssz_metadata(*zip, full_metadata(), path));
    ASSERT_TRUE(zip->finish());
  }
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->find("metadata.toml")->method, static_cast<uint16_t>(ZipMethod::stored));
  auto m = read_fssz_metadata(*zip, path);
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(*m, full_metadata());
  auto opened = open_fssz_metadata(path);
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(*opened, full_metadata());
}

// Finding the member, reading it and parsing it fail with different messages. The first two name
// the archive; the parse error starts with the document's name alone.
TEST_F(SnapshotMetadataFile, ReportsBrokenMembers) {
  const std::string no_metadata = dir_.file("none.fssz");
  test::write_zip(no_metadata, {{"names.txt", ZipMemberOptions::zstd(1), "/\n"}});
  auto zip = test::open_zip(no_metadata);
  ASSERT_TRUE(zip);
  auto absent = read_fssz_metadata(*zip, no_metadata);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().display(),
            "Failed to find metadata.toml in FSSZ: " + no_metadata + ": File not found in zip archive");

  const std::string bad_crc = write_archive("crc.fssz", kRequired);
  std::string bytes = test::read_file(bad_crc);
  // Turns the first o of format_version, 0x6F, into 0x4F, a capital O. That is still valid UTF-8
  // and valid TOML syntax, so the checksum is what has to catch it.
  bytes[bytes.find("format_version") + 1] ^= 0x20;  // stored member: the text itself
  test::write_file(bad_crc, bytes);
  auto crc = open_fssz_metadata(bad_crc);
  ASSERT_FALSE(crc);
  EXPECT_EQ(crc.error().display(),
            "Failed to read metadata.toml from FSSZ: " + bad_crc + ": Zip member failed its CRC-32 check");

  // F6 is an o with two dots in Latin-1 but is not valid in UTF-8. Required keys are missing too,
  // so the message also shows that the encoding is checked before the fields.
  const std::string not_utf8 = write_archive("latin1.fssz", "root_path = \"/h\xF6me\"\n");
  auto latin1 = open_fssz_metadata(not_utf8);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().display(), "Failed to read metadata.toml from FSSZ: " + not_utf8 + ": invalid UTF-8 text");

  // One byte above the limit. A line of # signs is a valid TOML comment, so the syntax gives no
  // reason to refuse it.
  const std::string huge = write_archive("huge.fssz", std::string(max_snapshot_metadata_size + 1, '#'));
  auto too_large = open_fssz_metadata(huge);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().display(),
            "Failed to read metadata.toml from FSSZ: " + huge + ": metadata.toml is too large");

  const std::string malformed = write_archive("bad.fssz", "root_path = 3\n");
  auto parse = open_fssz_metadata(malformed);
  ASSERT_FALSE(parse);
  EXPECT_THAT(parse.error().display(), StartsWith("Failed to parse metadata.toml: "));
}

TEST_F(SnapshotMetadataFile, OpenChecksTheExtensionFirst) {
  const std::string upper = write_archive("scan.FSSZ", kRequired);
  auto ok = open_fssz_metadata(upper);
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->root_path, "/r");

  const std::string missing = dir_.file("missing.fssz");
  auto not_there = open_fssz_metadata(missing);
  ASSERT_FALSE(not_there);
  EXPECT_EQ(not_there.error().display(), "Failed to open FSSZ file: " + missing + ": No such file or directory");

  const std::string text = dir_.file("text.fssz");
  test::write_file(text, "not a zip archive");
  auto not_zip = open_fssz_metadata(text);
  ASSERT_FALSE(not_zip);
  EXPECT_THAT(not_zip.error().display(), StartsWith("Failed to read FSSZ zip archive: " + text + ": "));

  // Nothing is created under these names, yet the error is about the format, so the name is judged
  // before the file is opened. The last extension decides, and a bare .fssz counts as a name
  // without one. "/" is used as it stands, because joining it to the scratch folder would make it
  // a different path.
  for (std::string name : {"scan.fssz.bak", ".fssz", "scan", "scan.fss", "scan.fsszz", "fssz", "..", "dir/..", "/"}) {
    const std::string path = name == "/" ? name : dir_.file(name);
    auto refused = open_fssz_metadata(path);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().display(), "Unsupported snapshot file format") << name;
  }
  // These names pass the extension check and fail at opening, since the files do not exist. Case
  // is ignored, ..fssz has a stem of one dot where .fssz has none, and a trailing slash does not
  // hide the extension.
  for (std::string name : {"a.fssz", "a.b.FsSz", "..fssz", "x.fssz/"}) {
    auto tried = open_fssz_metadata(dir_.file(name));
    ASSERT_FALSE(tried) << name;
    EXPECT_THAT(tried.error().display(), StartsWith("Failed to open FSSZ file: ")) << name;
  }
}

}  // namespace
}  // namespace qv
