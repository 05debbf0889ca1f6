// Full and sample reads of integrity tickets.
#include "fssnap/content/integrity/integrity_entry_read.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fssnap/content/blake3_hasher.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

ContentReadTicket ticket_for(const std::string& path, uint64_t size) {
  ContentReadTicket t;
  t.path = path;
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
    std::atomic<uint64_t> bytes{0};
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
  const std::string exact(4096, 'a'), over(4097, 'a');
  t.file("exact", exact);
  t.file("over", over);
  ContentReader reader;
  std::atomic<bool> clear{false};
  std::atomic<uint64_t> bytes{0};
  auto e = acquire_sample_evidence(reader, ticket_for(t / "exact", 4096), clear, bytes);
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->full.has_value());
  EXPECT_EQ(e->full->observation.digest, digest_of(exact));
  auto o = acquire_sample_evidence(reader, ticket_for(t / "over", 4097), clear, bytes);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->full.has_value());
  EXPECT_EQ(o->prefix_digest, digest_of(exact));
  // The node's size differs from the file's: the file changed since the scan.
  auto m = acquire_sample_evidence(reader, ticket_for(t / "over", 10), clear, bytes);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind(), ContentReadError::Kind::Unstable);
}

TEST(IntegrityEntryRead, MembersWaitForTheArchiveReader) {
  ContentReader reader;
  std::atomic<bool> clear{false};
  std::atomic<uint64_t> bytes{0};
  ContentReadTicket t = ticket_for("/nonexistent.zip", 1);
  t.member = ArchiveMemberBinding{"m", 0, 0, 1};
  auto r = acquire_full_evidence(reader, t, clear, bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ContentReadError::Kind::UnsupportedArchive);
  ContentReadOutcome o = read_integrity_ticket(reader, t, clear);
  EXPECT_TRUE(std::holds_alternative<ContentReadError>(o.result));
}

}  // namespace
}  // namespace qv
