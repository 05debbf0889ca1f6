// Archives of the zip writer open in the standard tools, and archives of
// other writers (including zip64 ones) open in the zip reader. Each test
// is skipped when its tool is missing.

#include "fssz_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::MemberSpec;
using test::ScratchDir;
using ::testing::HasSubstr;

// The order of this list matters: the bsdtar and Python tests expect the tools to report the
// members in exactly this order. The list mixes one stored member with compressible, mostly zero
// and tiny Zstandard ones.
std::vector<MemberSpec> sample_members() {
  return {
      {"metadata.toml", ZipMemberOptions::stored(), "root_path = \"/home\"\nformat_version = 4\n"},
      {"names.txt", ZipMemberOptions::zstd(1), test::sample_bytes(700 * 1024)},
      {"nodes.bin", ZipMemberOptions::zstd(1), std::string(300000, '\0') + test::sample_bytes(1000, 9)},
      {"classifications.json", ZipMemberOptions::zstd(1), "{}"},
  };
}

void require(const char* tool) {
  if (!test::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
}

TEST(ZipTools, UnzipListsEveryMember) {
  require("unzip");
  ScratchDir dir;
  const std::string path = dir.file("s.fssz");
  test::write_zip(path, sample_members());
  // Listing reads the archive's directory and decodes no member, so it covers the Zstandard
  // members without asking unzip to decompress them.
  auto [status, out] = test::run("unzip -l " + path);
  ASSERT_EQ(status, 0) << out;
  for (const auto& m : sample_members()) EXPECT_THAT(out, HasSubstr(m.name));
  EXPECT_THAT(out, HasSubstr("4 files"));
}

TEST(ZipTools, UnzipVerifiesStoredMembers) {
  require("unzip");
  ScratchDir dir;
  const std::string path = dir.file("s.zip");
  // With -t unzip reads each member back and compares its CRC-32 with the recorded one, so this
  // covers the data as well as the headers. The members are stored because that needs no
  // decompressor, and the empty one covers a length of zero.
  test::write_zip(path, {{"a.txt", ZipMemberOptions::stored(), "alpha\n"},
                         {"b.bin", ZipMemberOptions::stored(), test::sample_bytes(400000)},
                         {"empty", ZipMemberOptions::stored(), ""}});
  auto [status, out] = test::run("unzip -t " + path);
  ASSERT_EQ(status, 0) << out;
  EXPECT_THAT(out, HasSubstr("No errors detected"));
}

TEST(ZipTools, BsdtarListsAndExtractsZstdMembers) {
  require("bsdtar");
  ScratchDir dir;
  const std::string path = dir.file("s.fssz");
  const auto members = sample_members();
  test::write_zip(path, members);
  auto [status, listing] = test::run("bsdtar -tf " + path);
  ASSERT_EQ(status, 0);
  // The whole listing is compared, so an extra, missing or reordered member fails here.
  EXPECT_EQ(listing, "metadata.toml\nnames.txt\nnodes.bin\nclassifications.json\n");
  for (const auto& m : members) {
    // With -O bsdtar writes the member to standard output instead of a file, so the captured
    // output can be compared with the original bytes, zero bytes included.
    auto [st, content] = test::run("bsdtar -xOf " + path + " " + m.name);
    ASSERT_EQ(st, 0) << m.name;
    EXPECT_EQ(content, m.data) << m.name;
  }
}

// Python lists the archive; the raw bytes of each Zstandard member, cut out
// at the offsets Python reports, decode with the zstd tool.
TEST(ZipTools, PythonListsAndZstdDecodesRawMembers) {
  require("python3");
  require("zstd");
  ScratchDir dir;
  const std::string path = dir.file("s.fssz");
  const auto members = sample_members();
  test::write_zip(path, members);
  // A local zip header has 30 fixed bytes, and the last four hold the lengths of the name and the
  // extra field. The script reads them from the local header because its extra field may differ in
  // length from the one in the central directory. The data starts at header_offset + 30 + n + m;
  // for names.txt n is 9.
  test::write_file(dir.file("cut.py"), R"(
import struct, sys, zipfile
path, outdir = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z, open(path, 'rb') as f:
    for i in z.infolist():
        f.seek(i.header_offset)
        h = f.read(30)
        n, m = struct.unpack('<HH', h[26:30])
        f.seek(i.header_offset + 30 + n + m)
        open(f'{outdir}/{i.filename}.raw', 'wb').write(f.read(i.compress_size))
        print(i.filename, i.compress_type, i.file_size)
)");
  auto [status, out] = test::run("python3 " + dir.file("cut.py") + " " + path + " " + dir.path().string());
  ASSERT_EQ(status, 0) << out;
  std::string expected;
  // Builds the lines the script prints: name, method number and uncompressed size, so names.txt
  // ends in 716800 and classifications.json in 2. Python prints the method as the number found in
  // the archive, so the values of ZipMethod must be the numbers of the zip format.
  for (const auto& m : members)
    expected += m.name + " " + std::to_string(static_cast<int>(m.options.method)) + " " +
                std::to_string(m.data.size()) + "\n";
  EXPECT_EQ(out, expected);
  for (const auto& m : members) {
    const std::string raw = dir.file(m.name + ".raw");
    // The cut-out bytes of a stored member are already its content, and the zstd tool would reject
    // them as no Zstandard frame.
    if (m.options.method == ZipMethod::stored) {
      EXPECT_EQ(test::read_file(raw), m.data);
      continue;
    }
    // The raw bytes carry no zip framing, so decoding succeeds only if the member is a complete
    // Zstandard stream of its own and the reported offset and compressed size are exact.
    auto [st, decoded] = test::run("zstd -q -d -c " + raw);
    ASSERT_EQ(st, 0) << m.name;
    EXPECT_EQ(decoded, m.data) << m.name;
  }
}

// Python made to use zip64 for every size, offset and the end record, as a
// writer does for archives above 4 GiB.
TEST(ZipTools, ReadsZip64ArchivesOfPython) {
  require("python3");
  ScratchDir dir;
  const std::string path = dir.file("z64.zip");
  // Lowering the module's limits before the archive is opened forces zip64 records onto a tiny
  // file. The members have 35 and 5000 bytes, both above the limit of 10, and two members exceed
  // the count limit of 1.
  test::write_file(dir.file("make.py"), R"(
import sys, zipfile
zipfile.ZIP64_LIMIT = 10
zipfile.ZIP_FILECOUNT_LIMIT = 1
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('first.txt', 'first member, long enough for zip64')
    z.writestr('second.txt', 'x' * 5000)
)");
  auto [status, out] = test::run("python3 " + dir.file("make.py") + " " + path);
  ASSERT_EQ(status, 0) << out;
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip) << zip.error().display();
  // The count and the sizes have to come from the zip64 records, because the ordinary fields hold
  // only marker values where a limit was exceeded.
  ASSERT_EQ(zip->entries().size(), 2u);
  auto first = test::read_member(*zip, "first.txt");
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, "first member, long enough for zip64");
  auto second = test::read_member(*zip, "second.txt");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, std::string(5000, 'x'));
}

TEST(ZipTools, ReadsStoredArchivesOfZipAndRefusesDeflate) {
  require("zip");
  ScratchDir dir;
  test::write_file(dir.file("plain.txt"), "plain text\n");
  test::write_file(dir.file("packed.txt"), std::string(10000, 'p'));
  // Changing into the folder first keeps the recorded names bare, as read_member and open_member
  // look them up below. Option -0 stores, while -9 deflates. The 10000 equal bytes make sure
  // deflate pays off, since zip falls back to storing data that would not shrink.
  auto [status, out] = test::run("cd " + dir.path().string() +
                                 " && zip -q -0 stored.zip plain.txt && zip -q -9 deflated.zip packed.txt");
  ASSERT_EQ(status, 0) << out;
  auto stored = test::open_zip(dir.file("stored.zip"));
  ASSERT_TRUE(stored) << stored.error().display();
  auto plain = test::read_member(*stored, "plain.txt");
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(*plain, "plain text\n");

  // Opening the archive succeeds even though its member cannot be decoded. The method is refused
  // only when that member is opened, with deflate's method number 8 in the message.
  auto deflated = test::open_zip(dir.file("deflated.zip"));
  ASSERT_TRUE(deflated);
  auto packed = deflated->open_member("packed.txt");
  ASSERT_FALSE(packed);
  EXPECT_EQ(packed.error().display(), "Unsupported zip compression method: 8");
}

}  // namespace
}  // namespace qv
