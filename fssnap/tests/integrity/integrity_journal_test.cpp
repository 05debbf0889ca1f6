// The verification journal: creation, replay, torn tails cut at any byte,
// damage refused, the lock, the record limit and the cut for a new cycle.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/payload_codec.hpp"
#include "integrity_fixture.hpp"
#include "qvtest/scratch_dir.hpp"

namespace qv {
namespace {

using namespace integrity_test;
using testing::ScratchDir;

// Opens the journal of the example baseline in a scratch folder, then checks both the records it
// replays and the raw bytes on disk. The file is a header of 68 bytes, the magic "FHI1" and 64
// identity characters, followed by records of an 8-byte little-endian length, the payload and its
// 32-byte BLAKE3 digest. Damage is made by rewriting the file between two opens. An open journal
// holds a lock, so a test must drop it before reopening, either by leaving a scope or by assigning
// an error to the variable.
class IntegrityJournalTest : public ::testing::Test {
 protected:
  std::string store() const { return dir_.path().string(); }
  std::string path() const { return journal_path(store(), example_derived_identity); }
  Result<IntegrityJournal> open() const { return open_integrity_journal(store(), example_baseline(), example_source()); }
  // Turns success and failure into one string, so that a table can expect either. The journal is
  // closed on return, which frees the lock for the next call.
  std::string error_of_open() const {
    auto j = open();
    return j ? "opened with " + std::to_string(j->records().size()) + " records" : j.error().display();
  }
  // A journal with three records; returns the file offsets where each record ends.
  std::vector<size_t> write_three() {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. The journal
    // closes on return, so callers can rewrite the file and open it again.
    auto j = open();
    EXPECT_TRUE(j);
    std::vector<size_t> ends;
    for (uint64_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(j->append(sample_record(i, "f" + std::to_string(i))));
      ends.push_back(read_file(path()).size());
    }
    return ends;
  }

  ScratchDir dir_;
};

TEST_F(IntegrityJournalTest, ANewJournalIsItsHeaderAndReopensEmpty) {
  {
    auto j = open();
    ASSERT_TRUE(j) << j.error().display();
    EXPECT_EQ(j->identity(), example_derived_identity);
    EXPECT_TRUE(j->records().empty());
  }
  EXPECT_EQ(read_file(path()), "FHI1" + std::string(example_derived_identity));
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->records().empty());
  EXPECT_EQ(read_file(path()).size(), journal_header_size);
}

TEST_F(IntegrityJournalTest, AppendedRecordsReplayInOrder) {
  {
    auto j = open();
    ASSERT_TRUE(j);
    for (uint64_t i = 0; i < 3; ++i) ASSERT_TRUE(j->append(sample_record(i, "f" + std::to_string(i))));
    EXPECT_EQ(j->records().size(), 3u);
  }
  auto j = open();
  ASSERT_TRUE(j);
  ASSERT_EQ(j->records().size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(j->records()[i], sample_record(i, "f" + std::to_string(i)));
  ASSERT_TRUE(j->append(sample_record(3)));
  EXPECT_EQ(j->records().size(), 4u);
}

TEST_F(IntegrityJournalTest, ACutAnywhereInTheLastRecordLosesOnlyThatRecord) {
  const std::vector<size_t> ends = write_three();
  const std::string whole = read_file(path());
  // Starts one byte past the second record, since a cut exactly at ends[1] is a complete journal
  // of two records. The cuts run through the length field, the payload and the digest.
  for (size_t cut = ends[1] + 1; cut < ends[2]; ++cut) {
    write_file(path(), whole.substr(0, cut));
    auto j = open();
    ASSERT_TRUE(j) << "cut at " << cut << ": " << j.error().display();
    ASSERT_EQ(j->records().size(), 2u) << "cut at " << cut;
    EXPECT_EQ(j->records()[1], sample_record(1, "f1"));
    // Opening already removes the torn bytes from the file; otherwise the next append would land
    // behind them.
    EXPECT_EQ(read_file(path()), whole.substr(0, ends[1])) << "cut at " << cut;
    ASSERT_TRUE(j->append(sample_record(2, "f2"))) << "appends continue after the cut";
  }
  // The last round appended the same record again, so the file must equal the original byte for
  // byte.
  EXPECT_EQ(read_file(path()), whole);
}

TEST_F(IntegrityJournalTest, DamagedJournalsAreRefused) {
  const std::vector<size_t> ends = write_three();
  const std::string whole = read_file(path());
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  std::string flipped = whole;
  // Skips the 8 length bytes and lands on payload byte 12. The record is complete but its digest
  // no longer fits, so it is refused instead of being cut like a torn tail.
  flipped[ends[1] + 20] ^= 0x40;  // inside the last record's payload
  std::string zero_length = whole;
  zero_length.replace(ends[0], 8, le64(0));
  std::string huge_length = whole;
  // ends[0] is where the length field of the second record starts. The value is 16777217, one
  // above the limit; it must be refused although the file is also too short for it, or damage
  // would pass for a torn tail.
  huge_length.replace(ends[0], 8, le64((16u << 20) + 1));
  std::string foreign = whole;
  // Byte 10 is the seventh identity character, after 4 bytes of magic. Here '9' becomes 'a', so
  // the header still has a well-formed identity, only a different one.
  foreign[10] = foreign[10] == 'a' ? 'b' : 'a';
  // A record that frames correctly but does not validate (a Match without observations).
  VerificationRecord match = sample_record(0);
  match.status = VerificationStatus::Match;
  match.observed.reset();
  const std::vector<uint8_t> payload = encode_payload(match);
  const ContentDigest d = blake3_digest(payload);
  // Length and digest are right, so only the validation of the decoded record can refuse it.
  const std::string invalid = whole + le64(payload.size()) + std::string(payload.begin(), payload.end()) +
                              std::string(d.begin(), d.end());
  const std::string undecodable = whole + le64(1) + "\xff" + std::string(reinterpret_cast<const char*>(digest_of("\xff").data()), 32);
  const std::vector<Case> cases = {
      {"a flipped payload byte", flipped, "Corrupt integrity record"},
      {"length 0", zero_length, "Invalid integrity record length"},
      {"length above 16 MiB", huge_length, "Invalid integrity record length"},
      {"another identity in the header", foreign, "Integrity journal belongs to another baseline"},
      {"another magic", "FHJ1" + whole.substr(4), "Integrity journal belongs to another baseline"},
      {"a record that does not validate", invalid, "Invalid successful verification record"},
      {"a record that does not decode", undecodable,
       "Byte 255 is reserved as an extension point and should not encode anything"},
      {"a short header of another journal", "FHI1" + std::string(20, '0'), "failed to fill whole buffer"},
      {"five bytes of a length field", whole + "\x10\x00\x00\x00\x00", "opened with 3 records"},
  };
  for (const Case& c : cases) {
    write_file(path(), c.bytes);
    EXPECT_EQ(error_of_open(), c.error) << c.name;
  }
}

TEST_F(IntegrityJournalTest, AHeaderCutShortByACrashIsCompleted) {
  const std::string header = "FHI1" + std::string(example_derived_identity);
  // The lengths cover an empty file, a part of the magic, the magic alone, a part of the identity
  // and one byte less than the full 68. Such a file is completed only because it is a prefix of
  // the expected header.
  for (size_t length : {size_t{0}, size_t{3}, size_t{4}, size_t{40}, size_t{67}}) {
    // The file is written before any journal was opened in this store, and an ofstream does not
    // create folders.
    std::filesystem::create_directories(dir_.file("work"));
    write_file(path(), header.substr(0, length));
    auto j = open();
    ASSERT_TRUE(j) << length << ": " << j.error().display();
    EXPECT_TRUE(j->records().empty());
    EXPECT_EQ(read_file(path()), header) << length;
  }
}

TEST_F(IntegrityJournalTest, AJournalCopiedToAnotherPairsNameIsRefused) {
  write_three();
  Baseline other = example_baseline();
  // One second is enough to change the identity of the baseline and with it the journal's file
  // name. The copy then has the right name, and only its header gives it away.
  other.created_at.seconds += 1;
  const std::string other_j = derive_integrity_identity(baseline_identity(other), example_source()).value();
  std::filesystem::copy_file(path(), journal_path(store(), other_j));
  auto j = open_integrity_journal(store(), other, example_source());
  ASSERT_FALSE(j);
  EXPECT_EQ(j.error().display(), "Integrity journal belongs to another baseline");
}

TEST_F(IntegrityJournalTest, OnlyOneHolderAtATime) {
  auto first = open();
  ASSERT_TRUE(first);
  EXPECT_EQ(error_of_open(), "Integrity audit is already in use") << "in the same process";
  // Assigning an error destroys the journal held by the result and so releases its lock.
  first = fail("dropped");
  {
    ForeignLock foreign(path());
    // Stops the test if the other process did not get the lock; the check below would otherwise
    // say nothing about foreign locks.
    ASSERT_TRUE(foreign.holding());
    EXPECT_EQ(error_of_open(), "Integrity audit is already in use") << "from another process";
  }
  EXPECT_EQ(error_of_open(), "opened with 0 records");
}

TEST_F(IntegrityJournalTest, TheRecordLimitIsSixteenMebibytes) {
  auto j = open();
  ASSERT_TRUE(j);
  VerificationRecord r = sample_record(0);
  r.note = std::string((16u << 20) - 1000, 'n');
  const uint64_t base = encode_payload(r).size();
  // The note starts 1000 bytes short to leave room for the other fields, then grows by the
  // measured rest. Its length prefix keeps its width, so each character adds one byte and the
  // payload ends at exactly 16777216.
  r.note->append(static_cast<size_t>((16u << 20) - base), 'n');
  ASSERT_EQ(encode_payload(r).size(), 16u << 20);
  ASSERT_TRUE(j->append(r));
  r.note->push_back('n');
  auto refused = j->append(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Integrity record exceeds journal limit");
  // An oversized record is turned down without putting the journal in the failed state, so it
  // needs no recovery.
  EXPECT_FALSE(j->failed());

  VerificationRecord invalid = sample_record(0);
  // One more than 999999999, the largest count of nanoseconds within a second.
  invalid.verified_at.nanos = 1000000000;
  EXPECT_EQ(j->append(invalid).error().display(), "Invalid integrity timestamp");
  j = fail("dropped");
  auto reopened = open();
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->records().size(), 1u);
  EXPECT_EQ(encode_payload(reopened->records()[0]).size(), 16u << 20);
}

TEST_F(IntegrityJournalTest, AFailedAppendRequiresRecovery) {
  auto j = open();
  ASSERT_TRUE(j);
  ASSERT_TRUE(j->append(sample_record(0)));
  // In a child whose file size limit stops the next record part-way.
  int result[2];
  ASSERT_EQ(::pipe(result), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The file size limit applies to a whole process, so it is set in a child. The child reports
  // through the pipe, as gtest failures recorded there would be lost, and leaves by _exit so that
  // no destructors run in the copy.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
    // The next record cannot fit: header 68, length 8, name 300 and digest 32 already make 408
    // bytes.
    struct rlimit limit {400, 400};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto first = j->append(sample_record(1, std::string(300, 'x')));
    // Refused because of the earlier failure: a record written behind partial bytes could not be
    // replayed.
    auto second = j->append(sample_record(2));
    const std::string text = (first ? std::string("ok") : first.error().display()) + "|" +
                             (second ? std::string("ok") : second.error().display()) + "|" +
                             (j->failed() ? "failed" : "usable");
    (void)!::write(result[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(result[1]);
  char buffer[256] = {};
  const ssize_t n = ::read(result[0], buffer, sizeof buffer - 1);
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0),
            "File too large|Integrity journal requires recovery after a failed append|failed");
  j = fail("dropped");
  auto reopened = open();
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ(reopened->records().size(), 1u) << "the partial record was cut";
}

TEST_F(IntegrityJournalTest, ANewCycleCutsBackToTheHeader) {
  write_three();
  auto j = open();
  ASSERT_TRUE(j);
  ASSERT_EQ(j->records().size(), 3u);
  ASSERT_TRUE(j->cut_to_header());
  EXPECT_TRUE(j->records().empty());
  EXPECT_EQ(read_file(path()).size(), journal_header_size);
  // Shows that the same open journal can go on after the cut. Cycle 5 differs from the old cycles
  // 0 to 2, so the record found later must be the new one.
  ASSERT_TRUE(j->append(sample_record(5)));
  j = fail("dropped");
  auto reopened = open();
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->records().size(), 1u);
  EXPECT_EQ(reopened->records()[0].cycle, 5u);
}

// Tries every shorter length and three changes of each byte. Either result is allowed, but a
// success may not invent records and a failure must carry a message.
TEST_F(IntegrityJournalTest, EveryCutAndChangedByteOpensCleanlyOrFails) {
  write_three();
  const std::string whole = read_file(path());
  size_t opened = 0, refused = 0;
  auto try_open = [&](const std::string& bytes) {
    write_file(path(), bytes);
    auto j = open();
    if (j) {
      ++opened;
      EXPECT_LE(j->records().size(), 3u);
      // Holds even for a cut to zero bytes, because a successful open completes a short header.
      EXPECT_EQ(read_file(path()).size() >= journal_header_size, true);
    } else {
      ++refused;
      EXPECT_FALSE(j.error().display().empty());
    }
  };
  for (size_t cut = 0; cut < whole.size(); ++cut) try_open(whole.substr(0, cut));
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string changed = whole;
    for (int delta : {1, 0x80, 0xFF}) {
      // Computed from the original byte, so the changes do not add up. The deltas mean plus one, a
      // flipped top bit and, modulo 256, minus one.
      changed[at] = static_cast<char>(whole[at] + delta);
      try_open(changed);
    }
  }
  // Both outcomes have to occur, or the loops would prove little. The empty file opens, for
  // example, while a changed magic byte is refused.
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace qv
