// The zip container: what the writer produces reads back exactly, and a
// damaged archive is refused with an error instead of a crash, a hang or
// wrong data.

#include "fssz_test_support.hpp"

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/buffered_writer.hpp"
#include "fsutils/partial_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qv {
namespace {

using test::MemberSpec;
using test::ScratchDir;
using ::testing::HasSubstr;

// The casts through unsigned char matter: char may be signed, and a byte such as 0xF2 would then
// widen to a negative int whose set high bits swamp the other byte. The low byte comes first, so
// the bytes 34 F2 give 0xF234.
uint16_t u16_at(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The high half is widened to uint32_t before the shift. Left as uint16_t it would promote to int,
// and a half of 0x8000 or more would be shifted into the sign bit.
uint32_t u32_at(const std::string& b, size_t at) { return u16_at(b, at) | static_cast<uint32_t>(u16_at(b, at + 2)) << 16; }
// Overwrites two bytes in place, low byte first, and never changes the string's length, so offsets
// computed earlier stay valid.
void put_u16_at(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put_u32_at(std::string& b, size_t at, uint32_t v) {
  put_u16_at(b, at, static_cast<uint16_t>(v));
  put_u16_at(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// Where the records of a small archive (no comment, no zip64 end record) lie.
struct Layout {
  // Offset of the end of central directory record, from which the other offsets are found.
  size_t end = 0;
  std::vector<size_t> central;  // offsets of the central directory entries
  std::vector<size_t> local;    // offsets of the local headers, same order
  std::vector<size_t> data;     // offsets of the member data, same order
};

// Walks from the end record to the directory and from each directory entry to its local header. It
// checks no bounds, so it must be given an intact archive, before any damage is applied.
Layout layout_of(const std::string& b) {
  Layout l;
  // The end record is 22 bytes when no comment follows it, so it starts exactly that far from the
  // end of the file. With a comment this offset would be wrong.
  l.end = b.size() - 22;
  // The end record holds the directory's offset at +16 and the total member count at +10.
  size_t at = u32_at(b, l.end + 16);
  for (unsigned i = 0; i < u16_at(b, l.end + 10); ++i) {
    l.central.push_back(at);
    // Offset +42 of a directory entry holds the position of the member's local header.
    size_t local = u32_at(b, at + 42);
    l.local.push_back(local);
    // The data follows the 30 fixed bytes, the name and the extra field. Both lengths come from
    // the local header, not the directory entry, because zip allows the two extra fields to
    // differ. A one-letter name and no extra field put the data at local + 31.
    l.data.push_back(local + 30 + u16_at(b, local + 26) + u16_at(b, local + 28));
    // A directory entry is 46 fixed bytes followed by its name, extra field and comment, each of
    // variable length, so the next entry can only be found by adding all three.
    at += 46 + u16_at(b, at + 28) + u16_at(b, at + 30) + u16_at(b, at + 32);
  }
  return l;
}

// Reads every member of the archive at `path`; the first error, or the contents.
Result<std::vector<std::string>> read_all(const std::string& path) {
  auto zip = test::open_zip(path);
  if (!zip) return fail(std::move(zip.error()));
  std::vector<std::string> out;
  for (const ZipEntry& e : zip->entries()) {
    // Reading in 1000-byte pieces makes longer members take several reads. read_member goes on
    // until a read returns 0, so checks made at the end of a member are reached too.
    auto data = test::read_member(*zip, e.name, 1000);
    if (!data) return fail(std::move(data.error()));
    out.push_back(std::move(*data));
  }
  return out;
}

TEST(ZipContainer, MembersReadBackExactly) {
  const std::vector<MemberSpec> members = {
      {"metadata.toml", ZipMemberOptions::stored(), "root_path = \"/\"\n"},
      {"empty-stored", ZipMemberOptions::stored(), ""},
      {"empty-zstd", ZipMemberOptions::zstd(1), ""},
      {"names.txt", ZipMemberOptions::zstd(1), test::sample_bytes(3 * 1024 * 1024 + 17)},
      {"big-stored.bin", ZipMemberOptions::stored(), test::sample_bytes(600 * 1024, 7)},
      {"n\xC3\xA4me.bin", ZipMemberOptions::zstd(3), std::string(1000, '\0') + "tail"},
      {"level-out-of-range", ZipMemberOptions::zstd(-1000000), "clamped to the library's range"},
  };
  ScratchDir dir;
  const std::string path = dir.file("a.zip");
  // A fatal assertion inside write_zip ends only that helper, not this test, so the open that
  // follows has its own check.
  test::write_zip(path, members);
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip) << zip.error().display();
  ASSERT_EQ(zip->entries().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    // Entries are compared by index, which also requires the directory to keep the order in which
    // the members were started.
    const ZipEntry& e = zip->entries()[i];
    EXPECT_EQ(e.name, members[i].name);
    EXPECT_EQ(e.method, static_cast<uint16_t>(members[i].options.method));
    EXPECT_EQ(e.uncompressed_size, members[i].data.size());
    // One byte at a time, an odd size that does not line up with powers of two, and a buffer
    // larger than most of the members. The contents must not depend on how the reads are cut.
    for (size_t chunk : {size_t{1}, size_t{4093}, size_t{1} << 20}) {
      // Single-byte reads of the 3 MiB member would take over three million calls, so that size is
      // left to the small members.
      if (chunk == 1 && members[i].data.size() > 100000) continue;
      auto data = test::read_member(*zip, e.name, chunk);
      ASSERT_TRUE(data) << e.name << ": " << data.error().display();
      EXPECT_EQ(*data, members[i].data) << e.name << " read in chunks of " << chunk;
    }
  }
  // The sample draws on 16 letters and a newline, about 4 bits of information per byte, so good
  // compression lands near half. Three quarters leaves a margin. Index 3 must remain the names.txt
  // row of the table.
  EXPECT_LT(zip->find("names.txt")->compressed_size, members[3].data.size() * 3 / 4);
  EXPECT_EQ(zip->find("nodes.bin"), nullptr);
  auto absent = zip->open_member("nodes.bin");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().display(), "File not found in zip archive");
  EXPECT_EQ(absent.error().kind(), ErrorKind::not_found);
}

TEST(ZipContainer, WriterRefusesWhatTheReaderWouldRefuse) {
  ScratchDir dir;
  // Starts the members in order and returns the error of the last one.
  auto last_error = [&](const std::vector<std::string>& names) -> std::string {
    // Each call creates the same file again, so create must also accept a path that already
    // exists.
    auto zip = ZipWriter::create(dir.file("refused.zip"));
    if (!zip) return "create failed";
    for (size_t i = 0; i < names.size(); ++i) {
      Status st = zip->start_member(names[i], ZipMemberOptions::stored());
      // An error before the last name is reported under a different text, so the expected message
      // can only match when the last member is the one refused.
      if (i + 1 < names.size() && !st) return "early failure: " + st.error().display();
      if (i + 1 == names.size()) {
        if (st) return "no error";
        // A failed writer stays failed.
        Status after = zip->finish();
        // finish must fail too, or a caller that ignored the first error could end up with an
        // archive that looks complete.
        if (after) return "finish succeeded after a failure";
        return st.error().display();
      }
    }
    return "no members";
  };
  EXPECT_EQ(last_error({"one", "two", "one"}), "Duplicate zip member name");
  // The zip format stores a name's length in 16 bits, so 65535 is the longest that fits and 65536
  // is the first that does not.
  EXPECT_EQ(last_error({std::string(65536, 'n')}), "Zip member name is too long");
  std::vector<std::string> many;
  // The <= makes max_members + 1 names, so all but the last must be accepted and only the last
  // refused.
  for (size_t i = 0; i <= ZipReader::max_members; ++i) many.push_back("m" + std::to_string(i));
  EXPECT_EQ(last_error(many), "Too many zip members");

  // The largest archive the limits allow reads back.
  auto zip = ZipWriter::create(dir.file("a.zip"));
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->start_member(std::string(65535, 'n'), ZipMemberOptions::stored()));
  // Starts at 1 because the long name above is already the first member, which brings the total to
  // exactly max_members.
  for (size_t i = 1; i < ZipReader::max_members; ++i)
    ASSERT_TRUE(zip->start_member("m" + std::to_string(i), ZipMemberOptions::stored()));
  ASSERT_TRUE(zip->finish());
  auto back = test::open_zip(dir.file("a.zip"));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->entries().size(), ZipReader::max_members);
  EXPECT_NE(back->find(std::string(65535, 'n')), nullptr);
}

TEST(ZipContainer, FailedWritesAreReported) {
  // On Linux every write to /dev/full fails with "no space left on device", which gives a real
  // write error without filling a disk.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto zip = ZipWriter::create("/dev/full");
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->start_member("a", ZipMemberOptions::zstd(1)));
  Status st = zip->write(test::sample_bytes(4 * 1024 * 1024));
  // The error may surface in write or, if bytes were still held back, only in finish. Either is
  // accepted, but one of them must report it.
  if (st) st = zip->finish();
  ASSERT_FALSE(st) << "a write to a full device must fail";
  auto after = zip->start_member("b", ZipMemberOptions::stored());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "Zip writer stopped after an earlier failure");
}

TEST(ZipContainer, WritesIntoAGivenDescriptor) {
  ScratchDir dir;
  auto partial = PartialFile::create_in(dir.path().string(), ".t-");
  ASSERT_TRUE(partial);
  // The writer works on the descriptor of the partial file, so partial has to stay alive until the
  // archive is finished and committed.
  ZipWriter zip = ZipWriter::over_fd(partial->fd());
  ASSERT_TRUE(zip.start_member("x", ZipMemberOptions::zstd(1)));
  ASSERT_TRUE(zip.write("payload"));
  ASSERT_TRUE(zip.finish());
  // Compared after finish, when the directory and end record are written, and before commit, while
  // the file is still looked up under its partial path.
  EXPECT_EQ(zip.archive_size(), std::filesystem::file_size(partial->path()));
  ASSERT_TRUE(partial->commit(dir.file("x.zip")));
  auto back = read_all(dir.file("x.zip"));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, std::vector<std::string>{"payload"});
}

TEST(ZipContainer, PartialFileCarriesAWholeArchive) {
  ScratchDir dir;
  const std::string target = dir.file("s.fssz");
  auto f = PartialFile::create_beside(target, snapshot_partial_prefix);
  ASSERT_TRUE(f);
  // The archive is written through the partial file's path, not its descriptor, so commit must
  // also publish contents that another handle wrote.
  test::write_zip(f->path(), {{"names.txt", ZipMemberOptions::zstd(1), "a\nb\n"}});
  ASSERT_TRUE(f->commit(target));
  auto zip = test::open_zip(target);
  ASSERT_TRUE(zip) << zip.error().display();
  auto names = test::read_member(*zip, "names.txt");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, "a\nb\n");
}

// One field of a written archive changed, and what the reader must say.
struct Damage {
  // Label printed when the case fails.
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture. Edits must keep the
  // length of bytes, as l describes the undamaged archive.
  void (*apply)(std::string& bytes, const Layout& l);
  // Matched as a substring of the displayed error.
  const char* error;
};

// Index 0 is the stored member "a" and index 1 the zstd member "b". Directory entries hold flags
// at +8, method at +10, CRC-32 at +16, compressed size at +20, uncompressed size at +24, local
// header offset at +42 and the name at +46. The end record holds the member counts at +8 and +10,
// and the directory's size at +12 and offset at +16. Both counts are changed together, so that the
// cases do not merely test a mismatch between them. "stored sizes disagree" declares 3 bytes for a
// member that stores 18.
const Damage kDamages[] = {
    {"stored byte flipped", [](std::string& b, const Layout& l) { b[l.data[0] + 3] ^= 0x20; },
     "Zip member failed its CRC-32 check"},
    {"stored CRC changed", [](std::string& b, const Layout& l) { put_u32_at(b, l.central[0] + 16, 1); },
     "Zip member failed its CRC-32 check"},
    {"compressed byte flipped", [](std::string& b, const Layout& l) { b[l.data[1] + 20] ^= 0x55; },
     "Corrupt Zstandard data in zip member"},
    {"zstd declared one byte short",
     [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 24, u32_at(b, l.central[1] + 24) - 1); },
     "Zip member is longer than its declared size"},
    {"zstd declared one byte long",
     [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 24, u32_at(b, l.central[1] + 24) + 1); },
     "Zip member is shorter than its declared size"},
    {"zstd data cut short",
     [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 20, u32_at(b, l.central[1] + 20) - 5); },
     "Zip member is truncated"},
    {"stored sizes disagree", [](std::string& b, const Layout& l) { put_u32_at(b, l.central[0] + 24, 3); },
     "Invalid stored zip member sizes"},
    {"deflate method", [](std::string& b, const Layout& l) { put_u16_at(b, l.central[0] + 10, 8); },
     "Unsupported zip compression method: 8"},
    {"encrypted", [](std::string& b, const Layout& l) { b[l.central[0] + 8] |= 1; },
     "Encrypted zip members are not supported"},
    {"local header moved", [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 42, 1); },
     "Invalid zip local header"},
    {"local header past the data", [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 42, 0x7FFFFFF0); },
     "Zip member lies outside the file"},
    {"local name differs", [](std::string& b, const Layout& l) { b[l.local[1] + 30] = 'X'; },
     "Zip local header does not match the central directory"},
    {"compressed size past the directory",
     [](std::string& b, const Layout& l) { put_u32_at(b, l.central[1] + 20, 0x10000000); },
     "Zip member lies outside the file"},
    {"names made equal", [](std::string& b, const Layout& l) { b[l.central[1] + 46] = 'a'; },
     "Duplicate zip member name"},
    {"member count huge", [](std::string& b, const Layout& l) { put_u16_at(b, l.end + 8, 60000); put_u16_at(b, l.end + 10, 60000); },
     "Too many zip members"},
    {"member count above the directory", [](std::string& b, const Layout& l) { put_u16_at(b, l.end + 8, 4000); put_u16_at(b, l.end + 10, 4000); },
     "Invalid zip central directory"},
    {"member count one short", [](std::string& b, const Layout& l) { put_u16_at(b, l.end + 8, 1); put_u16_at(b, l.end + 10, 1); },
     "Invalid zip central directory"},
    {"directory size huge", [](std::string& b, const Layout& l) { put_u32_at(b, l.end + 12, 0x7FFFFFFF); },
     "Zip central directory is too large"},
    {"directory offset past the end", [](std::string& b, const Layout& l) { put_u32_at(b, l.end + 16, 0xFFFFFFF0); },
     "Zip central directory lies outside the file"},
    {"second disk", [](std::string& b, const Layout& l) { put_u16_at(b, l.end + 4, 1); },
     "Multi-disk zip archives are not supported"},
    {"comment length wrong", [](std::string& b, const Layout& l) { put_u16_at(b, l.end + 20, 5); },
     "Not a zip archive: end of central directory not found"},
    {"directory signature broken", [](std::string& b, const Layout& l) { b[l.central[0]] = 'Q'; },
     "Invalid zip central directory"},
};

TEST(ZipContainer, DamagedArchivesAreRefused) {
  ScratchDir dir;
  const std::string path = dir.file("a.zip");
  // Names of equal length, so that one can be made equal to the other.
  test::write_zip(path, {{"a", ZipMemberOptions::stored(), "stored text member"},
                         {"b", ZipMemberOptions::zstd(1), test::sample_bytes(5000)}});
  const std::string good = test::read_file(path);
  // Computed once from the good bytes. Every damage overwrites in place, so these offsets hold for
  // all cases.
  const Layout l = layout_of(good);
  // The table indexes members 0 and 1 without a check of its own.
  ASSERT_EQ(l.central.size(), 2u);
  for (const Damage& d : kDamages) {
    // A fresh copy for each case, so that damages do not add up and hide which one caused the
    // error.
    std::string bytes = good;
    d.apply(bytes, l);
    test::write_file(path, bytes);
    // Covers both opening and reading, since some damages show in the directory and others only
    // once the data is read.
    auto result = read_all(path);
    ASSERT_FALSE(result) << d.what;
    EXPECT_THAT(result.error().display(), HasSubstr(d.error)) << d.what;
  }
}

// Every single damaged byte and every truncation gives either an error or
// the original contents: never a crash, a hang or different bytes.
TEST(ZipContainer, EveryByteFlipAndTruncationIsSafe) {
  ScratchDir dir;
  const std::string path = dir.file("a.zip");
  // Kept small because each byte of the archive costs three rounds of writing and reading the
  // file.
  const std::vector<std::string> expected = {"metadata text\n", test::sample_bytes(1000, 3)};
  test::write_zip(path, {{"metadata.toml", ZipMemberOptions::stored(), expected[0]},
                         {"names.txt", ZipMemberOptions::zstd(1), expected[1]}});
  const std::string good = test::read_file(path);
  for (size_t i = 0; i < good.size(); ++i) {
    // Flips the lowest bit, the highest bit and all bits; 'a' (0x61) becomes 0x60, 0xE1 and 0x9E.
    for (unsigned char mask : {0x01, 0x80, 0xFF}) {
      std::string bytes = good;
      bytes[i] = static_cast<char>(bytes[i] ^ mask);
      test::write_file(path, bytes);
      auto result = read_all(path);
      // Success is allowed, since a flip may hit a field with no bearing on the contents, but then
      // the contents must be the original ones.
      if (result) {
        EXPECT_EQ(*result, expected) << "byte " << i << " mask " << int(mask);
      }
    }
  }
  // Stops short of the full size, which is the intact archive. Unlike a flip, every cut must be
  // refused, because it removes part of the end record.
  for (size_t size = 0; size < good.size(); ++size) {
    test::write_file(path, std::string_view(good).substr(0, size));
    EXPECT_FALSE(read_all(path)) << "truncated to " << size;
  }
}

TEST(ZipContainer, NonArchivesAreRefused) {
  ScratchDir dir;
  // An empty file, the end record's signature without the remaining 18 bytes, and a file longer
  // than the 65557 bytes (22 plus the longest comment, 65535) in which an end record can lie.
  for (std::string content : {std::string(), std::string("PK\x05\x06"), std::string(100000, 'x')}) {
    test::write_file(dir.file("f"), content);
    auto zip = test::open_zip(dir.file("f"));
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.error().display(), "Not a zip archive: end of central directory not found");
  }
  // Opening a folder read-only succeeds, so the refusal has to come from ZipReader::open.
  auto folder = UniqueFd::open(dir.path().string(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder);
  auto zip = ZipReader::open(std::move(*folder));
  ASSERT_FALSE(zip);
  EXPECT_EQ(zip.error().display(), "Not a zip archive: not a regular file");
}

TEST(BufferedMembers, SmallRecordsStreamThroughTheBuffers) {
  ScratchDir dir;
  const std::string path = dir.file("a.zip");
  std::string expected;
  {
    auto zip = ZipWriter::create(path);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->start_member("nodes.bin", ZipMemberOptions::zstd(1)));
    // Neither buffer size is a multiple of the 29-byte record: 34 records take 986 of these 1000
    // bytes, so the next one straddles the boundary. The reader's 777 bytes hold 26 records and 23
    // bytes of another.
    BufferedWriter out(*zip, 1000);
    for (uint32_t i = 0; i < 20000; ++i) {
      char record[29] = {};
      // The counter makes every record different, so a lost, repeated or swapped record shows in
      // the final comparison.
      std::memcpy(record, &i, sizeof i);
      ASSERT_TRUE(out.write(record, sizeof record));
      expected.append(record, sizeof record);
    }
    const std::string big = test::sample_bytes(5000);  // larger than the buffer
    ASSERT_TRUE(out.write(big));
    expected += big;
    // Must come before finish: bytes still in the buffer have not reached the zip writer and would
    // be missing from the member.
    ASSERT_TRUE(out.flush());
    ASSERT_TRUE(zip->finish());
  }
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip);
  auto member = zip->open_member("nodes.bin");
  ASSERT_TRUE(member);
  BufferedReader in(*member, 777);
  std::string got;
  for (uint32_t i = 0; i < 20000; ++i) {
    char record[29];
    ASSERT_TRUE(in.read_exact(record, sizeof record)) << i;
    got.append(record, sizeof record);
  }
  // fill shows buffered bytes without using them up. Ten are copied out first, and only then does
  // consume move the position past them.
  auto first = in.fill();
  ASSERT_TRUE(first);
  got.append(first->substr(0, 10));
  in.consume(10);
  // The 5000-byte block less the 10 bytes already consumed. It is larger than the reader's buffer,
  // so a single read_exact has to span several refills.
  std::string rest(4990, '\0');
  ASSERT_TRUE(in.read_exact(rest.data(), rest.size()));
  got += rest;
  EXPECT_EQ(got, expected);
  auto end = in.at_end();
  ASSERT_TRUE(end);
  EXPECT_TRUE(*end);
  char byte;
  auto past = in.read_exact(&byte, 1);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().display(), "Unexpected end of data");
}

TEST(BufferedMembers, AtEndReportsADamagedEnd) {
  ScratchDir dir;
  const std::string path = dir.file("a.zip");
  test::write_zip(path, {{"m", ZipMemberOptions::stored(), "abcdef"}});
  std::string bytes = test::read_file(path);
  // Argument evaluation finishes before the call, so layout_of still sees the intact archive.
  put_u32_at(bytes, layout_of(bytes).central[0] + 16, 0);  // wrong CRC-32
  test::write_file(path, bytes);
  auto zip = test::open_zip(path);
  // Opening succeeds because the CRC-32 can only be compared once the data has been read.
  ASSERT_TRUE(zip);
  auto member = zip->open_member("m");
  ASSERT_TRUE(member);
  BufferedReader in(*member);
  char data[6];
  // All six bytes arrive without an error, so a caller that stops here would not notice the
  // damage. at_end is what brings the failed check to light.
  ASSERT_TRUE(in.read_exact(data, sizeof data));
  auto end = in.at_end();
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().display(), "Zip member failed its CRC-32 check");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A member above 4 GiB needs the zip64 fields of the central directory.
TEST(ZipContainer, MembersAbove4GiBUseZip64) {
  ScratchDir dir;
  const std::string path = dir.file("big.zip");
  // 4294979641 bytes, just past what a 32-bit size field can hold; cut to 32 bits it would read as
  // 12345.
  const uint64_t size = (uint64_t{4} << 30) + 12345;
  // Nearly all zeros, so the member compresses to a small fraction of its size and the test needs
  // little disk space.
  std::vector<char> block(1 << 20, '\0');
  block[7] = 'x';
  {
    auto zip = ZipWriter::create(path);
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->start_member("big", ZipMemberOptions::zstd(1)));
    for (uint64_t done = 0; done < size;) {
      // 4096 full blocks of 1 MiB make up the 4 GiB, and the last write carries the remaining
      // 12345 bytes.
      size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
      ASSERT_TRUE(zip->write(block.data(), n));
      done += n;
    }
    // A second member shows that the writer and the reader still find their way after the large
    // one.
    ASSERT_TRUE(zip->start_member("after", ZipMemberOptions::stored()));
    ASSERT_TRUE(zip->write("small"));
    ASSERT_TRUE(zip->finish());
  }
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip) << zip.error().display();
  EXPECT_EQ(zip->find("big")->uncompressed_size, size);
  auto member = zip->open_member("big");
  ASSERT_TRUE(member);
  std::vector<char> buf(1 << 20);
  uint64_t total = 0;
  for (;;) {  // the reader checks the CRC-32 at the end
    auto n = member->read(buf.data(), buf.size());
    ASSERT_TRUE(n) << n.error().display();
    if (*n == 0) break;
    total += *n;
  }
  EXPECT_EQ(total, size);
  auto after = test::read_member(*zip, "after");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, "small");

  // Python's zipfile serves as an independent reader, so an error shared by this writer and reader
  // would still show. Without python3 only this part is left out.
  if (test::have_tool("python3")) {
    auto [status, out] = test::run("python3 -c 'import sys, zipfile; "
                                   "print([(i.filename, i.file_size) for i in zipfile.ZipFile(sys.argv[1]).infolist()])' " +
                                   path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[('big', " + std::to_string(size) + "), ('after', 5)]\n");
  }
}

}  // namespace
}  // namespace qv
