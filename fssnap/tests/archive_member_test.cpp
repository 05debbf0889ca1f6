// Archive members read for content evidence: digests of every member of
// archives made by the installed tools and the project's zip writer, the
// parked cursor, the member checks, passwords and cancellation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "archive_fixture.hpp"
#include "fssnap/content/archive_cursor.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/native_source.hpp"
#include "fstree/io/zip_writer.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::run_command;
using testing::shell;
using testing::TempFolder;
using testing::write_zip;
using testing::ZipFixtureEntry;

// One entry as the reader reports it. Its position in the list is the member index that requests
// use, so folders and links have to be kept in it.
struct Listed {
  std::string name;
  uint64_t size = 0;
  ArchiveEntryKind kind{};
};

// A failure to open or read is recorded as a test failure and the entries gathered so far are
// returned, so callers must not take a short list as proof of a short archive. The error() calls
// in the messages are evaluated only when the expectation fails.
std::vector<Listed> list(const std::string& path) {
  std::vector<Listed> out;
  auto reader = ArchiveReader::open(path, {});
  EXPECT_TRUE(reader) << path << ": " << reader.error().display();
  if (!reader) return out;
  for (;;) {
    auto next = reader->next();
    EXPECT_TRUE(next) << path << ": " << next.error().display();
    // Two different ends meet here: no result is a read error, and a result holding no entry is
    // the end of the archive.
    if (!next || !*next) return out;
    out.push_back({(*next)->name, (*next)->size, (*next)->kind});
  }
}

// Binary mode keeps the bytes exact for hashing. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a test asks of one member.
struct Ask {
  // Requests carry pointers to these two atomics, so an Ask has to outlive every request made from
  // it.
  std::atomic<bool> cancel{false};
  std::atomic<uint64_t> bytes{0};
  ArchiveMemberRequest request(const std::string& archive, const std::string& name, uint64_t index,
                               std::optional<uint64_t> size) {
    ArchiveMemberRequest r;
    r.location = archive;
    r.member_name = name;
    r.member_index = index;
    auto source = stat_native_source(archive);
    EXPECT_TRUE(source) << archive;
    // The container's state is taken when the request is built. A request kept while the archive
    // changes therefore still expects the old version, which the version test relies on.
    if (source) r.expected_container = *source;
    r.expected_size = size;
    r.cancel = &cancel;
    r.bytes = &bytes;
    return r;
  }
};

// For tests that need neither the cancel flag nor the byte count: the Ask lives just for this
// call.
ContentResult<AcquiredEvidence> acquire(ContentReader& reader, const std::string& archive, const std::string& name,
                                        uint64_t index, std::optional<uint64_t> size) {
  Ask ask;
  return acquire_archive_member(reader, ask.request(archive, name, index, size));
}

// Success turns into a fixed word, so a case that should have been refused fails with a readable
// text comparison instead of reaching for an error that is not there.
std::string error_text(const ContentResult<AcquiredEvidence>& result) {
  return result ? std::string("evidence") : result.error().text();
}

class ArchiveMembers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed gives the same noise on each run, so a failing digest can be reproduced.
    std::mt19937 rng(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(rng());
    std::string text;
    while (text.size() < 100000) text += "a line of text that compresses well, " + std::to_string(text.size()) + "\n";
    // The sizes 4096 and 4097 sit on either side of the prefix digest's limit, the noise hardly
    // compresses and the text compresses well. These names must stay in step with kMembers and
    // with the b3sum command in the digest test.
    files = {{"empty", ""},
             {"four_k", std::string(4096, 'k')},
             {"four_k_one", std::string(4096, 'k') + "!"},
             {"sub/readme.txt", "read me\n"},
             {"big.bin", noise},
             {"text.txt", text}};
    t.folder("src");
    t.folder("src/sub");
    for (const auto& [name, data] : files) t.file("src/" + name, data);
  }

  // The project's own writer makes this archive. It stores the files alone, with no entry for the
  // sub folder. A failed ASSERT here leaves this helper but not the calling test.
  void write_zstd_zip(const std::string& path) {
    auto writer = ZipWriter::create(path);
    ASSERT_TRUE(writer);
    for (const auto& [name, data] : files) {
      ASSERT_TRUE(writer->start_member(name, ZipMemberOptions::zstd(3)));
      ASSERT_TRUE(writer->write(data));
    }
    ASSERT_TRUE(writer->finish());
  }

  // Names are relative to src. The sub folder is named instead of its file, so the tools add a
  // folder entry that shifts the indexes of later members.
  static constexpr const char* kMembers = "empty four_k four_k_one sub big.bin text.txt";
  TempFolder t;
  std::vector<std::pair<std::string, std::string>> files;
};

// The expected digests come from separate tools: bsdtar extracts each archive and b3sum hashes the
// result, so a decoding error in the reader cannot hide in the expectation.
TEST_F(ArchiveMembers, EveryMemberHashesAsTheArchiveToolsExtractIt) {
  const std::string m = kMembers;
  const std::vector<std::pair<std::string, std::string>> archives{
      {"store.zip", "cd src && zip -qr -0 ../store.zip " + m},
      {"deflate.zip", "cd src && zip -qr ../deflate.zip " + m},
      {"bzip2.zip", "cd src && zip -qr -Z bzip2 ../bzip2.zip " + m},
      {"lzma.zip", "cd src && 7zz a -bd -tzip -mm=LZMA ../lzma.zip " + m},
      {"zstd.zip", ""},
      {"t.7z", "cd src && 7zz a -bd ../t.7z " + m},
      {"t.tar.gz", "tar -C src -czf t.tar.gz " + m},
  };
  for (const auto& [file, command] : archives) {
    const std::string archive = t / file;
    // An empty command stands for the archive made by the project's writer.
    if (command.empty())
      write_zstd_zip(archive);
    else
      shell(t.path(), command);
    // What bsdtar extracts, digested by b3sum ("<digest>  <name>" per file).
    const std::string out = t / ("x_" + file);
    const auto extracted = run_command("mkdir '" + out + "' && bsdtar -xf '" + archive + "' -C '" + out + "' && cd '" +
                                       out + "' && b3sum empty four_k four_k_one sub/readme.txt big.bin text.txt");
    ASSERT_EQ(extracted.status, 0) << file;
    std::map<std::string, std::string> expected;
    // A b3sum line is 64 hex digits, two spaces and then the name, which therefore starts at
    // offset 66.
    for (const std::string& line : extracted.lines()) expected[line.substr(66)] = line.substr(0, 64);
    // A new reader for each archive makes its open count refer to that archive alone.
    ContentReader reader;
    size_t members = 0;
    const std::vector<Listed> entries = list(archive);
    for (uint64_t index = 0; index < entries.size(); ++index) {
      const Listed& e = entries[index];
      // Skipped entries still advance the index, because a member index counts all entries and not
      // just files.
      if (e.kind != ArchiveEntryKind::file) continue;
      ++members;
      SCOPED_TRACE(file + " " + e.name);
      const std::string original = read_file(t / ("src/" + e.name));
      Ask ask;
      auto got = acquire_archive_member(reader, ask.request(archive, e.name, index, e.size));
      ASSERT_TRUE(got) << got.error().text();
      ASSERT_TRUE(got->full);
      EXPECT_EQ(digest_hex(got->full->observation.digest), expected[e.name]);
      EXPECT_EQ(got->full->observation.stamp.logical_size, original.size());
      // The prefix digest covers the first 4096 bytes, or the whole member when it is shorter.
      EXPECT_EQ(got->prefix_digest, blake3_digest({reinterpret_cast<const uint8_t*>(original.data()),
                                                   std::min<size_t>(original.size(), 4096)}));
      EXPECT_EQ(ask.bytes.load(), original.size());
      EXPECT_TRUE(got->full->archive_member);
      EXPECT_EQ(got->full->member_index, index);
      EXPECT_EQ(got->full->path, archive);
      EXPECT_EQ(got->source, *stat_native_source(archive));
      EXPECT_FALSE(got->full->observation.source_identity);
      // The three small members pin the edge: an empty member has the digest of no bytes, at 4096
      // bytes prefix and full digest agree, and one byte more makes them differ.
      if (e.name == "empty") {
        EXPECT_EQ(got->prefix_digest, blake3_digest({}));
      } else if (e.name == "four_k") {
        EXPECT_EQ(got->prefix_digest, got->full->observation.digest);
      } else if (e.name == "four_k_one") {
        EXPECT_NE(got->prefix_digest, got->full->observation.digest);
      }
    }
    // Without this count, a listing that came back empty would pass with nothing compared.
    EXPECT_EQ(members, files.size()) << file;
    // Asked in increasing index order, each archive was walked once.
    EXPECT_EQ(reader.archive_opens(), 1u) << file;
  }
}

// After a read the archive stays open just past that member. Going from 2 to 5 to 9 needs one
// open; 3 lies behind, so the archive is opened again, and 4 follows on from there. Asking for 4 a
// second time needs a third open, since its data has already been consumed.
TEST_F(ArchiveMembers, AParkedCursorWalksForwardAndReopensForAnEarlierMember) {
  std::vector<ZipFixtureEntry> entries;
  for (int i = 0; i < 12; ++i) entries.push_back({"f" + std::to_string(i), "data " + std::to_string(i)});
  const std::string archive = t / "many.zip";
  write_zip(archive, entries);
  ContentReader reader;
  struct Step {
    uint64_t index;
    uint64_t opens_after;
  };
  for (const Step& step : {Step{2, 1}, Step{5, 1}, Step{9, 1}, Step{3, 2}, Step{4, 2}, Step{4, 3}}) {
    const std::string& data = entries[step.index].data;
    auto got = acquire(reader, archive, entries[step.index].name, step.index, data.size());
    ASSERT_TRUE(got) << step.index << ": " << got.error().text();
    EXPECT_EQ(got->full->observation.digest, blake3_digest({reinterpret_cast<const uint8_t*>(data.data()), data.size()}));
    EXPECT_EQ(reader.archive_opens(), step.opens_after) << "after member " << step.index;
  }
  // A failure closes the archive; another archive replaces it.
  EXPECT_FALSE(acquire(reader, archive, "f10", 10, 1));
  // "data 10" is seven bytes, so the expected size of 1 above was refused. Member 11 lay ahead of
  // the parked position, yet it costs a fourth open because the refusal closed the archive.
  EXPECT_TRUE(acquire(reader, archive, "f11", 11, entries[11].data.size()));
  EXPECT_EQ(reader.archive_opens(), 4u);
  reader.close_cursor();
  EXPECT_TRUE(acquire(reader, archive, "f11", 11, entries[11].data.size()));
  EXPECT_EQ(reader.archive_opens(), 5u);
}

TEST_F(ArchiveMembers, WhatTheMemberChecksRefuse) {
  const std::string archive = t / "checks.zip";
  // "abcde" as one final stored deflate block, written as a deflated member.
  const std::string deflated("\x01\x05\x00\xfa\xff" "abcde", 10);
  // The CRC in a zip covers the uncompressed bytes, so it is taken from "abcde" and passed in;
  // write_zip would otherwise compute it over the ten bytes of the deflate block.
  const uint32_t crc = testing::fixture_crc32("abcde");
  // The trailing values of an entry are DOS time, flags, method, listed size and listed CRC.
  // Method 8 labels the data as deflated, although write_zip copies it as given. The cut member
  // keeps seven bytes: the five-byte block header and "ab".
  write_zip(archive, {{"dir/", ""},
                      {"dir/a.txt", "abcde"},
                      {"long.txt", "abcde", 0x00210000, 0, 0, 4},
                      {"bad_crc.txt", "abcde", 0x00210000, 0, 0, std::nullopt, 0x12345678},
                      {"deflated.txt", deflated, 0x00210000, 0, 8, 5, crc},
                      {"deflated_long.txt", deflated, 0x00210000, 0, 8, 4, crc},
                      {"deflated_bad_crc.txt", deflated, 0x00210000, 0, 8, 5, 0x12345678},
                      {"deflated_cut.txt", deflated.substr(0, 7), 0x00210000, 0, 8, 5, crc}});
  // The -y option makes zip store the link itself instead of the file it points to.
  shell(t.path(), "cd src && ln -s readme.txt sub/link && zip -qry ../links.zip sub/link && "
                  "7zz a -bd -tzip -mm=Deflate64 ../d64.zip four_k");
  struct Case {
    const char* what;
    std::string archive;
    std::string name;
    uint64_t index;
    std::optional<uint64_t> size;
    std::string error;
  };
  const Case cases[] = {
      {"index past the last entry", archive, "x", 4, std::nullopt, "file changed during the read"},
      {"a folder entry", archive, "dir/", 0, std::nullopt, "archive member hashing unsupported: directory member"},
      {"another name at the index", archive, "dir/b.txt", 1, 5, "file changed during the read"},
      {"another declared size", archive, "dir/a.txt", 1, 6, "file changed during the read"},
      {"decoded longer than declared", archive, "long.txt", 2, 4, "file changed during the read"},
      {"a damaged member", archive, "bad_crc.txt", 3, 5, "Damaged zip member: CRC-32 mismatch"},
      // Small deflated members are decoded whole; what that decoding
      // refuses is decoded again by the stream, which says what is wrong.
      {"deflated longer than declared", archive, "deflated_long.txt", 5, 4,
       "ZIP uncompressed data is wrong size (read 5, expected 4)\n"},
      {"deflated, damaged", archive, "deflated_bad_crc.txt", 6, 5, "ZIP bad CRC: 0x8587d865 should be 0x12345678"},
      {"deflated, cut short", archive, "deflated_cut.txt", 7, 5, "ZIP decompression failed (-5)"},
      {"a link entry", t / "links.zip", "sub/link", 0, std::nullopt, "archive member hashing unsupported: link member"},
  };
  // Each case starts with a new reader, so no cursor left by an earlier case can affect the
  // outcome.
  for (const Case& c : cases) {
    ContentReader reader;
    EXPECT_EQ(error_text(acquire(reader, c.archive, c.name, c.index, c.size)), c.error) << c.what;
    // An empty slot shows that the refusal did not leave the archive parked for the next request.
    EXPECT_EQ(reader.cursor_slot(), nullptr) << c.what;
  }
  ContentReader reader;
  // The same deflate block with a correct size and CRC is accepted, which shows that the refusals
  // above come from the recorded values and not from the block.
  auto deflated_member = acquire(reader, archive, "deflated.txt", 4, 5);
  ASSERT_TRUE(deflated_member) << deflated_member.error().text();
  EXPECT_EQ(deflated_member->full->observation.digest, blake3_digest({reinterpret_cast<const uint8_t*>("abcde"), 5}));
  // Without an expected size the longer member is read whole.
  reader.close_cursor();
  auto whole = acquire(reader, archive, "long.txt", 2, std::nullopt);
  ASSERT_TRUE(whole) << whole.error().text();
  // The stamp holds the five bytes actually decoded, not the four the archive lists.
  EXPECT_EQ(whole->full->observation.stamp.logical_size, 5u);
  // A compression method no library here decodes.
  auto d64 = acquire(reader, t / "d64.zip", "four_k", 0, 4096);
  ASSERT_FALSE(d64);
  // The kind is what is checked, so callers can tell an unsupported method from a damaged or
  // changed archive; the text is printed only on failure.
  EXPECT_EQ(d64.error().kind(), ContentReadError::Kind::UnsupportedArchive) << d64.error().text();
}

TEST_F(ArchiveMembers, TheArchiveMustStayTheVersionExpected) {
  const std::string archive = t / "v.zip";
  write_zip(archive, {{"a", "aaa"}, {"b", "bbb"}});
  ContentReader reader;
  Ask ask;
  // Kept for the second request below, together with the source as it was before the file is
  // touched.
  const ArchiveMemberRequest first = ask.request(archive, "a", 0, 3);
  ASSERT_TRUE(acquire_archive_member(reader, first));
  // Touched: a new modification time; the caller still expects the old source.
  struct utimbuf times{1000000000, 1000000000};
  // A fixed time far in the past differs from the creation time however coarse the file system's
  // clock is. The contents do not change, so the time alone must give the change away.
  ASSERT_EQ(::utime(archive.c_str(), &times), 0);
  // The copy keeps the old expected source; just the member asked for changes.
  ArchiveMemberRequest second = first;
  second.member_name = "b";
  second.member_index = 1;
  EXPECT_EQ(error_text(acquire_archive_member(reader, second)), "file changed during the read");
  // With the current source it reads again.
  EXPECT_TRUE(acquire(reader, archive, "b", 1, 3));
}

TEST_F(ArchiveMembers, CancellingStopsAtTheNextChunk) {
  shell(t.path(), "cd src && zip -qr ../big.zip big.bin");
  const std::string archive = t / "big.zip";
  // The reader is built before the Ask exists, so its callback captures this pointer by reference
  // and sees the value assigned later.
  std::atomic<bool>* flag = nullptr;
  ContentReader reader([&](uint64_t) { flag->store(true); });
  Ask ask;
  // Has to come before the read, because the callback dereferences the pointer.
  flag = &ask.cancel;
  auto got = acquire_archive_member(reader, ask.request(archive, "big.bin", 0, 300000));
  EXPECT_EQ(error_text(got), "content read interrupted");
  // One chunk went in, then the flag was seen.
  EXPECT_GT(ask.bytes.load(), 0u);
  // At most one buffer was counted, so the flag raised during the first chunk stopped the read
  // before a second.
  EXPECT_LE(ask.bytes.load(), ContentReader::kBufferSize);
  Ask before;
  // A flag that is already up when the request arrives gives the same error with no bytes counted.
  before.cancel = true;
  EXPECT_EQ(error_text(acquire_archive_member(reader, before.request(archive, "big.bin", 0, 300000))),
            "content read interrupted");
  EXPECT_EQ(before.bytes.load(), 0u);
}

TEST_F(ArchiveMembers, EncryptedArchivesWaitForTheirPassword) {
  shell(t.path(), "cd src && zip -q -P secret ../zipcrypto.zip sub/readme.txt && "
                  "7zz a -bd -tzip -mem=AES256 -psecret ../aes.zip sub/readme.txt");
  for (const char* file : {"zipcrypto.zip", "aes.zip"}) {
    SCOPED_TRACE(file);
    const std::string archive = t / file;
    // The test and the reader share this object, so a password set later reaches the same reader
    // without building a new one.
    auto secrets = std::make_shared<ArchiveSecrets>();
    ContentReader reader(secrets);
    auto bare = acquire(reader, archive, "sub/readme.txt", 0, 8);
    ASSERT_FALSE(bare);
    // A missing password is reported as an Io error; the text and the pending list are what reveal
    // its cause.
    EXPECT_EQ(bare.error().kind(), ContentReadError::Kind::Io);
    EXPECT_NE(bare.error().text().find("Passphrase required"), std::string::npos) << bare.error().text();
    // The refused read has queued the archive's path, once, for the user to be asked about.
    EXPECT_EQ(secrets->take_pending(), std::vector<std::string>{archive});

    secrets->set_password(archive, "wrong");
    auto wrong = acquire(reader, archive, "sub/readme.txt", 0, 8);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind(), ContentReadError::Kind::Io);
    EXPECT_EQ(secrets->take_pending(), std::vector<std::string>{archive});

    // Zip encryption checks a wrong password against one or two bytes only,
    // so about one in 256 wrong passwords gets past that check and decodes
    // the member to garbage. Such a password is still a wrong one: the user
    // is asked again rather than told the archive is damaged.
    for (int attempt = 0; attempt < 1500; ++attempt) {
      const std::string guess = "wrong" + std::to_string(attempt);
      // Each guess replaces the previous password for this path. At one in 256, 1500 guesses give
      // about six that get past a one-byte check, enough to reach the garbage case in nearly every
      // run.
      secrets->set_password(archive, guess);
      auto bad = acquire(reader, archive, "sub/readme.txt", 0, 8);
      ASSERT_FALSE(bad) << guess;
      // The error text may vary with how the garbage fails to decode, so it is only printed. What
      // must hold is that the path is queued again after each wrong guess.
      ASSERT_EQ(secrets->take_pending(), std::vector<std::string>{archive}) << guess << ": " << bad.error().text();
    }

    // The same reader now succeeds, so none of the earlier refusals may leave state behind that
    // spoils a later read.
    secrets->set_password(archive, "secret");
    auto right = acquire(reader, archive, "sub/readme.txt", 0, 8);
    ASSERT_TRUE(right) << right.error().text();
    EXPECT_EQ(right->full->observation.digest, blake3_digest({reinterpret_cast<const uint8_t*>("read me\n"), 8}));
    // A successful read must not queue the archive again.
    EXPECT_TRUE(secrets->take_pending().empty());
  }
}

}  // namespace
}  // namespace qv
