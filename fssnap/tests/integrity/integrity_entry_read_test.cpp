// Full and sample reads of integrity tickets.
#include "fssnap/content/integrity/integrity_entry_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../archive_fixture.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

ContentReadTicket ticket_for(const std::string& path, uint64_t size) {
  ContentReadTicket t;
  t.path = path;
  // The size comes from the caller and not from the file, which lets a test hand in a size that
  // disagrees with the disk.
  t.node_size = size;
  return t;
}

ContentDigest digest_of(std::string_view s) {
  return blake3_digest(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

TEST(IntegrityEntryRead, FullReadsAndTheirFailures) {
  TempFolder t;
  const std::string big(300000, 'q');
  t.file("empty");
  t.file("big", big);
  t.folder("dir");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  t.symlink("big", "link");

  ContentReader reader;
  // A read looks at the flag it is given, so one flag that stays clear and one set from the start
  // cover both sides without a second thread.
  std::atomic<bool> clear{false}, set{true};
  struct Case {
    const char* name;
    std::string path;
    const std::atomic<bool>* cancel;
    std::optional<ContentReadError::Kind> error;  // none: evidence
    uint64_t bytes;
  };
  const std::vector<Case> cases = {
      {"empty file", t / "empty", &clear, std::nullopt, 0},
      {"file over one buffer", t / "big", &clear, std::nullopt, big.size()},
      {"cancelled before the open", t / "big", &set, ContentReadError::Kind::Interrupted, 0},
      {"FIFO", t / "fifo", &clear, ContentReadError::Kind::Unsupported, 0},
      {"folder", t / "dir", &clear, ContentReadError::Kind::Unsupported, 0},
      {"symbolic link", t / "link", &clear, ContentReadError::Kind::Unsupported, 0},
      {"missing", t / "gone", &clear, ContentReadError::Kind::Io, 0},
  };
  for (const Case& c : cases) {
    // The counter starts at zero for each case. The refused reads must leave it there, which shows
    // that no contents were read before the refusal.
    std::atomic<uint64_t> bytes{0};
    // The ticket says 0 bytes even for the file of 300000, and the read still succeeds: a full
    // read does not hold the file to the ticket's size, as the sample read below does.
    auto r = acquire_full_evidence(reader, ticket_for(c.path, 0), *c.cancel, bytes);
    EXPECT_EQ(bytes.load(), c.bytes) << c.name;
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind(), *c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->observation.digest, digest_of(c.path == t / "empty" ? "" : big)) << c.name;
    EXPECT_EQ(r->path, c.path);
    EXPECT_FALSE(r->archive_member);
  }
}

TEST(IntegrityEntryRead, SampleCoversSmallFilesWhole) {
  TempFolder t;
  // The sample covers the first 4096 bytes, so these sizes stand on both sides of the limit.
  const std::string exact(4096, 'a'), over(4097, 'a');
  t.file("exact", exact);
  t.file("over", over);
  ContentReader reader;
  std::atomic<bool> clear{false};
  std::atomic<uint64_t> bytes{0};
  auto e = acquire_sample_evidence(reader, ticket_for(t / "exact", 4096), clear, bytes);
  ASSERT_TRUE(e);
  // With 4096 bytes the sample has seen the whole file, so its digest already is full evidence and
  // no second read is needed.
  ASSERT_TRUE(e->full.has_value());
  EXPECT_EQ(e->full->observation.digest, digest_of(exact));
  auto o = acquire_sample_evidence(reader, ticket_for(t / "over", 4097), clear, bytes);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->full.has_value());
  // The first 4096 bytes of `over` are the same as the whole of `exact`, so the digests agree
  // although the files differ.
  EXPECT_EQ(o->prefix_digest, digest_of(exact));
  // The node's size differs from the file's: the file changed since the scan.
  auto m = acquire_sample_evidence(reader, ticket_for(t / "over", 10), clear, bytes);
  // The ticket names 10 bytes and the file has 4097. A sample of such a file would describe
  // another state than the scanned one, so no evidence is given.
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), ContentReadError::Kind::Unstable);
}

// Members are read through the archive cursor, as the content lanes read
// them; a plain file's read closes the parked archive.
TEST(IntegrityEntryRead, MembersThroughTheArchiveCursor) {
  TempFolder t;
  testing::write_zip(t / "z.zip", {{"one", "1"}, {"two", "22"}});
  t.file("plain", "p");
  ContentReader reader;
  std::atomic<bool> clear{false};
  std::atomic<uint64_t> bytes{0};
  // Builds a ticket whose path is the archive's; the member is found by the binding, which holds
  // its name and index.
  auto member = [&](const std::string& archive, uint64_t index, const std::string& name, uint64_t size) {
    ContentReadTicket ticket = ticket_for(archive, size);
    ticket.member = ArchiveMemberBinding{name, index, 0, 1};
    ticket.inside_archive = true;
    return ticket;
  };
  auto two = acquire_full_evidence(reader, member(t / "z.zip", 1, "two", 2), clear, bytes);
  ASSERT_TRUE(two) << two.error().text();
  EXPECT_EQ(two->observation.digest, digest_of("22"));
  EXPECT_TRUE(reader.cursor_slot());  // parked for the next member
  // This asks for member 0 after member 1, so going back in the archive must give the right
  // contents as well.
  auto sample = acquire_sample_evidence(reader, member(t / "z.zip", 0, "one", 1), clear, bytes);
  ASSERT_TRUE(sample && sample->full);
  EXPECT_EQ(sample->full->observation.digest, digest_of("1"));
  ASSERT_TRUE(acquire_full_evidence(reader, ticket_for(t / "plain", 1), clear, bytes));
  EXPECT_FALSE(reader.cursor_slot());
  // This call returns an outcome holding either a result or an error, so the failure to open the
  // archive is looked up in the variant.
  ContentReadOutcome gone = read_integrity_ticket(reader, member(t / "none.zip", 0, "one", 1), clear);
  ASSERT_TRUE(std::holds_alternative<ContentReadError>(gone.result));
  EXPECT_EQ(std::get<ContentReadError>(gone.result).kind(), ContentReadError::Kind::Io);
}

}  // namespace
}  // namespace qv
