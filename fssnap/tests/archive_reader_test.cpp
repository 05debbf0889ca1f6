// The archive reader: entry lists of every format read here, what the zip
// central directory gives, passwords, and the formats refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "archive_fixture.hpp"
#include "fssnap/archive_reader.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::dos_value;
using testing::shell;
using testing::tar_end;
using testing::tar_member;
using testing::TempFolder;
using testing::write_zip;
using testing::ZipFixtureEntry;

// The format is taken from the reader before the first entry is read, and the entries keep the
// order in which the reader gave them.
struct Listed {
  ArchiveFormat format{};
  std::vector<ArchiveEntry> entries;
};

// Gives either the complete listing or the first error. Entries read before a failure are dropped,
// so a test that needs to count them has to drive the reader itself.
Result<Listed> list(const std::string& path, std::optional<std::string> password = std::nullopt) {
  auto reader = ArchiveReader::open(path, {std::move(password), true, nullptr});
  if (!reader) return fail(std::move(reader.error()));
  Listed listed{reader->format(), {}};
  for (;;) {
    // Three outcomes share this return value: an error, an empty optional at the end of the
    // archive, and an entry. The error must be tested first, because the optional exists only on
    // success.
    auto next = reader->next();
    if (!next) return fail(std::move(next.error()));
    if (!*next) return listed;
    listed.entries.push_back(std::move(**next));
  }
}

// The decoded data of the member `name`.
Result<std::string> member_data(const std::string& path, std::string password, std::string_view name) {
  auto reader = ArchiveReader::open(path, {std::move(password), true, nullptr});
  if (!reader) return fail(std::move(reader.error()));
  for (;;) {
    auto next = reader->next();
    if (!next) return fail(std::move(next.error()));
    // A missing member is an error rather than empty data, so it cannot be mistaken for a member
    // of zero bytes.
    if (!*next) return fail("no such member");
    if ((*next)->name != name) continue;
    std::string data;
    uint8_t buffer[4096];
    for (;;) {
      // One call fills at most 4096 bytes and a count of zero marks the end of the data, so a
      // longer member is put together over several calls.
      auto got = reader->read_data(buffer, sizeof buffer);
      if (!got) return fail(std::move(got.error()));
      if (*got == 0) return data;
      data.append(reinterpret_cast<const char*>(buffer), *got);
    }
  }
}

// "name size" per entry, sorted: folder entries end with "/" in every format.
std::vector<std::string> summary(const std::vector<ArchiveEntry>& entries) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : entries)
    out.push_back(e.name.ends_with('/') ? e.name : e.name + " " + std::to_string(e.size));
  // Archivers store members in orders of their own. Sorting lets one expected list serve them all,
  // and duplicate names would still show as separate lines.
  std::sort(out.begin(), out.end());
  return out;
}

// A small source tree, built afresh for each test, from which the tests make archives with command
// line tools.
class ArchiveFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    t.folder("src");
    t.folder("src/a");
    t.folder("src/a/b");
    // This folder stays empty, so "e/" can appear in a listing only if the archive stores an entry
    // for the folder itself.
    t.folder("src/e");
    t.file("src/a/b/c.txt", "hello\n");
    t.file("src/top.txt", "top");
  }
  TempFolder t;
};

// Packs the same tree in each format and expects the same five lines back. A compressed tar must
// report the tar inside it, not its compression.
TEST_F(ArchiveFormats, ContainersListTheirEntries) {
  struct Case {
    const char* file;
    const char* command;
    ArchiveFormat format;
  };
  const Case cases[] = {
      {"t.zip", "cd src && zip -qr ../t.zip a top.txt e", ArchiveFormat::zip},
      {"t.7z", "cd src && 7zz a -bd ../t.7z a top.txt e", ArchiveFormat::seven_zip},
      {"t.tar", "tar -C src -cf t.tar a top.txt e", ArchiveFormat::tar},
      {"t.tar.gz", "tar -C src -czf t.tar.gz a top.txt e", ArchiveFormat::tar},
      {"t.tar.bz2", "tar -C src -cjf t.tar.bz2 a top.txt e", ArchiveFormat::tar},
      {"t.tar.xz", "tar -C src -cJf t.tar.xz a top.txt e", ArchiveFormat::tar},
      {"t.tar.zst", "tar -C src --zstd -cf t.tar.zst a top.txt e", ArchiveFormat::tar},
      {"t.tar.lz4", "tar -C src -I lz4 -cf t.tar.lz4 a top.txt e", ArchiveFormat::tar},
      {"t.tar.Z", "tar -C src -Zcf t.tar.Z a top.txt e", ArchiveFormat::tar},
      {"t.cpio", "cd src && find a top.txt e | bsdtar -cnf ../t.cpio --format newc -T -", ArchiveFormat::cpio},
      {"t.iso", "bsdtar -C src -cf t.iso --format iso9660 a top.txt e", ArchiveFormat::iso9660},
  };
  // "hello\n" is 6 bytes and "top" is 3. Folders carry no size here, so whatever a format reports
  // for them does not matter.
  const std::vector<std::string> expected{"a/", "a/b/", "a/b/c.txt 6", "e/", "top.txt 3"};
  for (const Case& c : cases) {
    shell(t.path(), c.command);
    auto listed = list(t / c.file);
    // This has to be an ASSERT: the lines below dereference the result, which holds no listing
    // after a failure.
    ASSERT_TRUE(listed) << c.file << ": " << listed.error().display();
    EXPECT_EQ(listed->format, c.format) << c.file;
    // The summary is sorted and '.' comes before any letter, so a root entry "./" can only be at
    // the front and one look there is enough.
    std::vector<std::string> got = summary(listed->entries);
    // ISO 9660 lists its root folder as "./" (the scan passes over it).
    if (c.format == ArchiveFormat::iso9660 && !got.empty() && got.front() == "./") got.erase(got.begin());
    EXPECT_EQ(got, expected) << c.file;
    for (const ArchiveEntry& e : listed->entries) {
      EXPECT_FALSE(e.encrypted) << c.file << " " << e.name;
      // Comparing the two conditions checks both directions: a folder without the slash fails, and
      // so does a file with one.
      EXPECT_EQ(e.kind == ArchiveEntryKind::folder, e.name.ends_with('/')) << c.file << " " << e.name;
    }
  }
}

TEST_F(ArchiveFormats, SingleCompressedFilesHoldOneMemberNamedAfterTheArchive) {
  // The touch must come before gzip, which copies the file's modification time into its header.
  // The -k options keep notes.txt for the commands that follow.
  shell(t.path(), "printf 'twelve bytes' > notes.txt && touch -d @1600000000 notes.txt && gzip -k notes.txt && "
                  "bzip2 -k notes.txt && compress -c notes.txt > notes.txt.Z");
  struct Case {
    const char* file;
    ArchiveFormat format;
    // Empty where the format has no field for a time; the reader must then report none rather than
    // make one up.
    std::optional<int64_t> time;
  };
  const Case cases[] = {
      {"notes.txt.gz", ArchiveFormat::gzip, 1600000000},  // gzip stores the file's time
      {"notes.txt.bz2", ArchiveFormat::bzip2, std::nullopt},
      {"notes.txt.Z", ArchiveFormat::compress, std::nullopt},
  };
  for (const Case& c : cases) {
    auto listed = list(t / c.file);
    ASSERT_TRUE(listed) << c.file << ": " << listed.error().display();
    EXPECT_EQ(listed->format, c.format);
    EXPECT_TRUE(is_single_file_format(listed->format));
    ASSERT_EQ(listed->entries.size(), 1u) << c.file;
    const ArchiveEntry& e = listed->entries[0];
    EXPECT_EQ(e.name, "notes.txt");
    // Neither bzip2 nor compress stores the unpacked length, so for those two the 12 has to come
    // from decoding the data.
    EXPECT_EQ(e.size, 12u) << c.file;
    // With a single member, the compressed size is the length of the whole archive file, headers
    // included.
    EXPECT_EQ(e.compressed_size, std::filesystem::file_size(t / c.file)) << c.file;
    EXPECT_EQ(e.unix_time, c.time) << c.file;
  }
}

TEST(ZipDirectory, GivesStoredNamesSizesDosTimesAndTheEncryptedBit) {
  TempFolder t;
  // DOS times count seconds in steps of two. An even 58 is stored as 29 and comes back exactly,
  // where an odd value would not.
  const uint32_t when = dos_value(2024, 2, 29, 13, 14, 58);
  // The fields are the stored name, data, DOS time, flag bits and compression method. Flag 1 marks
  // an entry encrypted and 0x800 marks its name as UTF-8.
  std::vector<ZipFixtureEntry> entries{
      {"dir/", "", when, 0, 0},
      {"dir/f.txt", "abc", when, 0, 0},
      {"../evil", "x", when, 0, 0},
      {"secret.bin", "12345", when, 1, 0},
      {"caf\x82.txt", "", when, 0, 0},            // code page 437 without the UTF-8 flag
      {"\xc3\xa9t\xc3\xa9.txt", "", when, 0x800, 0},  // flagged UTF-8
      {"big.bin", "deflate64 data", when, 0, 9},  // a method no library here decodes: listed all the same
  };
  const std::string plain = t / "plain.zip", sfx = t / "sfx.exe";
  write_zip(plain, entries);
  // This copy neither starts with a zip signature nor has a zip extension, so it can be recognized
  // only by what lies further in.
  write_zip(sfx, entries, std::string(5000, 'M'));  // a self-extracting stub in front
  for (const std::string& path : {plain, sfx}) {
    auto listed = list(path);
    ASSERT_TRUE(listed) << path << ": " << listed.error().display();
    EXPECT_EQ(listed->format, ArchiveFormat::zip);
    ASSERT_EQ(listed->entries.size(), entries.size());
    std::vector<std::string> names;
    for (const ArchiveEntry& e : listed->entries) {
      names.push_back(e.name);
      EXPECT_EQ(e.dos_time, when) << e.name;
    }
    // Names come in directory order and as UTF-8: byte 0x82 is é in code page 437 and becomes C3
    // A9. "../evil" is returned as stored, which leaves judging the path to the caller.
    EXPECT_EQ(names, (std::vector<std::string>{"dir/", "dir/f.txt", "../evil", "secret.bin", "caf\xc3\xa9.txt",
                                               "\xc3\xa9t\xc3\xa9.txt", "big.bin"}));
    EXPECT_EQ(listed->entries[1].size, 3u);
    EXPECT_EQ(listed->entries[1].compressed_size, 3u);
    EXPECT_FALSE(listed->entries[1].encrypted);
    EXPECT_TRUE(listed->entries[3].encrypted);
    // The 14 is the length of "deflate64 data". It has to come from the directory, since the
    // member cannot be decoded.
    EXPECT_EQ(listed->entries[6].size, 14u);
  }
}

// The entry count in a zip's end record has 16 bits. 70000 does not fit (modulo 65536 it is 4464),
// so a reader that relied on that field alone would stop early.
TEST(ZipDirectory, EntryCountsBeyondSixteenBitsWithoutZip64) {
  TempFolder t;
  std::vector<ZipFixtureEntry> entries(70000);
  for (size_t i = 0; i < entries.size(); ++i) entries[i].name = "f" + std::to_string(i);
  write_zip(t / "many.zip", entries);
  auto listed = list(t / "many.zip");
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->entries.size(), 70000u);
  // Reaching the right last name shows that the listing ran to the end in order, not merely that
  // the count came out right.
  EXPECT_EQ(listed->entries.back().name, "f69999");
}

TEST(ZipDirectory, DamagedDirectoryIsAnError) {
  TempFolder t;
  const std::string path = t / "damaged.zip";
  write_zip(path, {{"a", "1"}, {"b", "2"}});
  // Break the second central record's signature.
  std::string bytes;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  const size_t first = bytes.find("PK\x01\x02");
  // The search resumes 4 bytes on, past the first signature; starting at the same position would
  // find that one again.
  const size_t second = bytes.find("PK\x01\x02", first + 4);
  ASSERT_NE(second, std::string::npos);
  // Turns "PK\x01\x02" into "PK\x09\x02". The first record stays intact, so a reader that took the
  // damage for the end of the directory would wrongly list one entry.
  bytes[second + 2] = 9;
  {
    // The file is rewritten at its old length, so all offsets still hold and the signature is the
    // one difference. It must be closed before the reader opens it.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  auto listed = list(path);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().display(), "Damaged zip central directory");
}

TEST(ArchiveReaderErrors, NameTheArchiveAndTheReason) {
  TempFolder t;
  // old.arj and data.bin hold the same bytes, so their different errors can come only from the
  // file name.
  t.file("old.arj", std::string(600, '\x07'));
  t.file("data.bin", std::string(600, '\x07'));
  // Plain -p encrypts the data of a 7z archive but leaves its member list readable; -mhe=on
  // encrypts the list too. The two therefore fail with different messages.
  shell(t.path(), "printf 'text' > note && xz -k note && mkdir d && echo x > d/f && "
                  "7zz a -bd -psecret enc.7z d && 7zz a -bd -psecret -mhe=on hidden.7z d && "
                  "mkfifo pipe.zip && mkdir folder.zip");
  struct Case {
    const char* file;
    std::string error;  // the display text with {} for the archive's path
  };
  const Case cases[] = {
      {"missing.zip", "Failed to open archive: {}: No such file or directory"},
      {"old.arj", "Failed to open archive: {}: ARJ archives are not supported"},
      {"data.bin", "Failed to open archive: {}: Unrecognized archive format"},
      {"note.xz", "Failed to open archive: {}: Single files compressed with xz are not read as archives"},
      {"enc.7z", "Encrypted 7-Zip archives are not supported: {}"},
      {"hidden.7z", "Failed to open archive: {}: The archive header is encrypted, but currently not supported"},
      // Refused at once: a FIFO without a writer would block a plain open.
      {"pipe.zip", "Failed to open archive: {}: Not a regular file"},
      {"folder.zip", "Failed to open archive: {}: Not a regular file"},
  };
  for (const Case& c : cases) {
    const std::string path = t / c.file;
    // This is the very password the 7z archives were made with, so their refusal cannot be blamed
    // on a wrong one.
    auto listed = list(path, "secret");
    ASSERT_FALSE(listed) << c.file;
    std::string expected = c.error;
    // Each expected text must contain one {}: without it find gives npos and replace throws.
    expected.replace(expected.find("{}"), 2, path);
    EXPECT_EQ(listed.error().display(), expected);
    // No password would help any of them.
    EXPECT_FALSE(listed.error().has_kind(ErrorKind::archive_password)) << c.file;
  }
}

// What a listing may hold is bounded by the archive's own size: compressed
// headers decode to far more than the file (the bomb below is a few hundred
// kilobytes of gzip listing 90 MB of names).
TEST(ArchiveReaderBounds, MemberNamesUpToWhatAZipStores) {
  TempFolder t;
  struct Case {
    size_t length;
    bool listed;
  };
  // 65535 is the largest length that a zip's 16-bit name field can hold, so the two cases sit on
  // either side of the limit.
  for (const Case c : {Case{65535, true}, Case{65536, false}}) {
    const std::string name = std::string(c.length - 4, 'n') + ".txt";
    // The short member in front makes the long one entry 2, which checks the number in the error.
    // Its own valid entry does not save the listing.
    t.file("long.tar", tar_member("first", "1") + tar_member(name, "data") + tar_end());
    auto listed = list(t / "long.tar");
    ASSERT_EQ(static_cast<bool>(listed), c.listed) << c.length;
    if (c.listed) {
      ASSERT_EQ(listed->entries.size(), 2u);
      EXPECT_EQ(listed->entries[1].name, name);
      EXPECT_EQ(listed->entries[1].size, 4u);
    } else {
      EXPECT_EQ(listed.error().display(), "Archive member name is longer than 65535 bytes: entry 2: 65536 bytes");
    }
  }
}

TEST(ArchiveReaderBounds, ListingBeyondWhatTheFileJustifiesIsRefused) {
  TempFolder t;
  const std::string bomb = t / "names.tar.gz";
  // Together the names come to 1400 × 65000 = 91,000,000 bytes. Each stays below the 65535-byte
  // name limit, so that check cannot refuse the archive first.
  constexpr size_t kEntries = 1400, kNameBytes = 65000;
  {
    std::FILE* gzip = ::popen(("gzip -1 > '" + bomb + "'").c_str(), "w");
    ASSERT_NE(gzip, nullptr);
    for (size_t i = 0; i < kEntries; ++i) {
      // Members are piped to gzip one at a time, so the unpacked tar never exists as a whole. The
      // leading number keeps the names distinct.
      const std::string member = tar_member(std::to_string(i) + std::string(kNameBytes, 'a'), "");
      std::fwrite(member.data(), 1, member.size(), gzip);
    }
    const std::string end = tar_end();
    std::fwrite(end.data(), 1, end.size(), gzip);
    // pclose waits for gzip to finish. The size of the file is final only after that, and the
    // bound below is computed from it.
    ASSERT_EQ(::pclose(gzip), 0);
  }
  const uint64_t file_size = std::filesystem::file_size(bomb);
  // The allowance is a fixed floor plus a share for each byte of the compressed file, so a small
  // archive still gets the floor.
  const uint64_t justified = ArchiveReader::kListingFloor + ArchiveReader::kListingPerByte * file_size;
  ASSERT_GT(kEntries * kNameBytes, justified) << "the fixture no longer exceeds the bound";

  // The reader is driven directly because the test needs the number of entries passed before the
  // refusal, which list() would throw away.
  auto reader = ArchiveReader::open(bomb, {std::nullopt, true, nullptr});
  ASSERT_TRUE(reader);
  size_t entries = 0;
  uint64_t name_bytes = 0;
  Result<std::optional<ArchiveEntry>> next = std::nullopt;
  // The loop stops on an error and also at a normal end; the ASSERT after it tells them apart, as
  // a normal end is still a success.
  while ((next = reader->next()) && *next) {
    ++entries;
    name_bytes += (*next)->name.size();
  }
  ASSERT_FALSE(next);
  EXPECT_TRUE(next.error().display().starts_with(
      fmt::format("Archive member list is larger than its file can justify: {} entries with", entries + 1)))
      << next.error().display();
  // Refused at the bound, neither before nor after it.
  const uint64_t held = name_bytes + entries * sizeof(ArchiveEntry);
  EXPECT_LE(held, justified);
  // One more entry would have crossed the bound. The 8 leaves room for the number in front of the
  // name, which has at most 4 digits here.
  EXPECT_GT(held + sizeof(ArchiveEntry) + kNameBytes + 8, justified);

  // The whole tool stays near the bound: the scan refuses before it holds
  // the listing (it held gigabytes for such a file before).
  if (!testing::qvtool_path()) return;
  const testing::PeakRun run = testing::run_qvtool_peak({"archive", bomb});
  EXPECT_EQ(run.status, 1);
#if !defined(__SANITIZE_ADDRESS__)
  // The peak is in KiB and the bound in bytes. AddressSanitizer builds skip this check, as its own
  // bookkeeping memory would count towards the peak.
  EXPECT_LE(run.max_rss_kib * 1024, justified) << "peak " << run.max_rss_kib << " KiB";
#endif
}

TEST(ArchiveReaderPasswords, EncryptedZipsListWithTheRightPasswordOnly) {
  TempFolder t;
  shell(t.path(), "mkdir d && printf 'some secret content' > d/f && zip -qr -P secret zipcrypto.zip d && "
                  "7zz a -bd -tzip -mem=AES256 -psecret aes.zip d");
  for (const char* file : {"zipcrypto.zip", "aes.zip"}) {
    const std::string path = t / file;
    // Without a password the entries are listed, marked encrypted.
    auto bare = list(path);
    ASSERT_TRUE(bare) << file << ": " << bare.error().display();
    // One encrypted entry is enough, because the folder "d/" has no data to encrypt and need not
    // be marked.
    EXPECT_TRUE(std::any_of(bare->entries.begin(), bare->entries.end(), [](auto& e) { return e.encrypted; }));

    // Zip encryption checks a password against a byte or two of its
    // header, so now and then a wrong one gets past the listing; its
    // member's data must still be refused as a password failure.
    size_t refused_at_listing = 0;
    for (int i = 0; i < 64; ++i) {
      const std::string password = "wrong" + std::to_string(i);
      auto wrong = list(path, password);
      if (!wrong) {
        EXPECT_TRUE(wrong.error().has_kind(ErrorKind::archive_password)) << wrong.error().display();
        ++refused_at_listing;
        continue;
      }
      // This password got past the listing, so the data is read through a freshly opened reader,
      // and that read has to fail.
      auto data = member_data(path, password, "d/f");
      ASSERT_FALSE(data) << file << " with " << password << ": " << *data;
      EXPECT_TRUE(data.error().has_kind(ErrorKind::archive_password)) << data.error().display();
    }
    // A one-byte check passes about one wrong password in 256, or 0.25 of these 64 on average.
    // Which ones pass changes with the random encryption header, so the limit of 48 leaves wide
    // room.
    EXPECT_GE(refused_at_listing, 48u) << file;

    auto right = list(path, "secret");
    ASSERT_TRUE(right) << file << ": " << right.error().display();
    // "some secret content" is 19 bytes: the size listed is that of the plain text, without what
    // encryption adds.
    EXPECT_EQ(summary(right->entries), (std::vector<std::string>{"d/", "d/f 19"})) << file;
  }
}

}  // namespace
}  // namespace qv
