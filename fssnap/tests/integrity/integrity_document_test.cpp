// Integrity documents: the reader's refusals in their order, the
// crash-safe writer, retaining without replacing, and hostile bytes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/payload_codec.hpp"
#include "integrity_fixture.hpp"
#include "qvtest/fifo_unblocker.hpp"
#include "qvtest/scratch_dir.hpp"

namespace qv {
namespace {

using namespace integrity_test;
using testing::ScratchDir;
using ::testing::ElementsAre;

// "FHI1", the length, the payload and its digest.
std::string document(std::string_view payload, int64_t length_delta = 0) {
  // The digest is taken over the payload alone, before `length_delta` comes in, so a case can
  // falsify the length field and leave the rest of the document right.
  const ContentDigest d = digest_of(payload);
  // The frame costs 4 + 8 + 32 = 44 bytes around the payload. A delta of -1 wraps in the unsigned
  // sum and still gives the payload size less one.
  return "FHI1" + le64(payload.size() + static_cast<uint64_t>(length_delta)) + std::string(payload) +
         std::string(d.begin(), d.end());
}

// An encoded text is its length followed by its bytes: "abc" takes 4 bytes and the 64 digits of an
// identity take 65.
std::string text_payload(std::string_view text) {
  std::vector<uint8_t> p = encode_payload(std::string(text));
  return std::string(p.begin(), p.end());
}

// Folds both outcomes into one string, so that a table row can expect a value or a refusal in the
// same column; the "read: " mark tells a value from an error text.
std::string error_of(const std::string& path) {
  auto read = read_integrity_document<std::string>(path);
  return read ? "read: " + *read : read.error().display();
}

// Each row's message shows which check spoke first. With the length one smaller, the digest is
// looked for one byte early and a byte is also left over at the end; the row expects "Corrupt", so
// the digest is compared before a trailer is looked for.
TEST(IntegrityDocument, ReadingRefusesDamagedDocumentsInOrder) {
  ScratchDir dir;
  const std::string good = document(text_payload("abc"));
  struct Case {
    std::string name;
    std::string bytes;
    std::string error;
  };
  std::string flipped = good;
  // Offset 12 holds the text's length and offset 13 its first letter. Turning `a` into another
  // letter leaves a payload that would still decode, so it takes the digest to refuse it.
  flipped[13] ^= 0x01;
  // The payload has a right digest but is no whole text. The expected trailer message therefore
  // shows that the end of the file is checked before the payload is decoded.
  std::string bad_payload_with_trailer = document("\xff") + "x";
  // The rows also fix the bounds of the length. In a file of 12 bytes a length of 1 or 12 is
  // merely cut short, while 13 exceeds the whole file and is invalid, as is 0. The huge length
  // must be refused the same way, without a sum that wraps round.
  const std::vector<Case> cases = {
      {"valid", good, "read: abc"},
      {"44 bytes, length 0", "FHI1" + le64(0) + std::string(32, '\0'), "Invalid integrity record length"},
      {"length one larger", document(text_payload("abc"), 1), "Truncated integrity document"},
      {"length one smaller", document(text_payload("abc"), -1), "Corrupt integrity record"},
      {"a byte after the digest, before decoding", bad_payload_with_trailer, "Unexpected integrity document trailer"},
      {"3 bytes", "FHI", "failed to fill whole buffer"},
      {"empty", "", "failed to fill whole buffer"},
      {"other magic", "FHI2" + good.substr(4), "Unsupported integrity document version"},
      {"12 bytes, length 1", "FHI1" + le64(1), "Truncated integrity document"},
      {"12 bytes, length 12", "FHI1" + le64(12), "Truncated integrity document"},
      {"12 bytes, length 13", "FHI1" + le64(13), "Invalid integrity record length"},
      {"huge length", "FHI1" + le64(UINT64_MAX) + "abc", "Invalid integrity record length"},
      {"a flipped payload byte", flipped, "Corrupt integrity record"},
      {"bytes left after the text", document(text_payload("abc") + "z"), "Slice had bytes remaining after deserialization"},
      {"not a text", document("\x02\xff\xfe"), "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    write_file(dir.file("doc.fhi"), c.bytes);
    EXPECT_EQ(error_of(dir.file("doc.fhi")), c.error) << c.name;
  }
  // Absence is reported through the error's kind as well as its text, so that a caller can tell it
  // from damage without comparing strings.
  auto missing = read_integrity_document<std::string>(dir.file("missing.fhi"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(missing.error().display(), "No such file or directory");
}

// Only a regular file is read as a document: a FIFO is refused at once,
// never waited on, and a link is not followed.
TEST(IntegrityDocument, AnythingButARegularFileIsRefusedWithoutWaiting) {
  ScratchDir dir;
  write_file(dir.file("good.fhi"), document(text_payload("abc")));
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
      {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "Not a regular file"},
      {"link to a good document",
       [&](const std::string& p) { ASSERT_EQ(::symlink(dir.file("good.fhi").c_str(), p.c_str()), 0); },
       "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name + ".fhi");
    c.make(path);
    // Opening a FIFO for reading normally blocks until a writer comes. The watch is in place
    // before the read, so a reader that waits shows up as a failed expectation.
    testing::FifoUnblocker watch(path);
    EXPECT_EQ(error_of(path), c.error) << c.name;
    EXPECT_FALSE(watch.blocked()) << c.name;
  }
  // Retaining meets a FIFO at the target: refused, and the FIFO stays.
  const std::string store = dir.file("store");
  const std::string target = baseline_path(store, example_identity);
  // `mkfifo` makes no parent folders, so the chain has to exist before the FIFO can take the place
  // of the baseline's document.
  ASSERT_TRUE(create_folder_chain(store + "/baselines"));
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  testing::FifoUnblocker watch(target);
  auto kept = retain_integrity_document(store, example_baseline());
  EXPECT_FALSE(watch.blocked());
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().display(), "Not a regular file");
  // `lstat` looks at the name itself, so this would also notice a FIFO that had been swapped for a
  // link or a regular file.
  struct stat st {};
  ASSERT_EQ(::lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(IntegrityDocument, SetAsideKeepsWhatStoodThereUnderAFreeName) {
  ScratchDir dir;
  const std::string path = dir.file("state.fhs");
  write_file(path, "damaged");
  auto first = set_aside_store_file(path);
  ASSERT_TRUE(first) << first.error().display();
  // The name carries the UTC time to the second. The optional number at the end is for a name that
  // is already taken.
  EXPECT_THAT(*first, ::testing::MatchesRegex(".*/state\\.fhs\\.unreadable-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?"));
  EXPECT_EQ(read_file(*first), "damaged");
  EXPECT_FALSE(std::filesystem::exists(path));
  // A second one within the same second takes the next free name.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A FIFO is moved like a regular file, without being opened for its contents. The clock may
  // reach the next second between the two calls, so the test asks just for a different name and
  // for the first file to be intact.
  auto second = set_aside_store_file(path);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_NE(*second, *first);
  EXPECT_EQ(read_file(*first), "damaged");
  // Both earlier files have been moved away, so nothing stands at the path now. The move fails,
  // and its message names the source and the intended target.
  auto none = set_aside_store_file(path);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().display().starts_with("Failed to move " + path + " to ")) << none.error().display();
}

TEST(IntegrityDocument, WritingCreatesTheFolderChainAndLeavesOnlyTheDocument) {
  ScratchDir dir;
  const std::string path = dir.file("a/b/c/latest.fhi");
  const std::string identity(example_identity);
  ASSERT_TRUE(write_integrity_document(path, identity));
  const std::string bytes = read_file(path);
  // The encoded identity takes 1 + 64 = 65 bytes, and the frame adds 44, which makes 109.
  EXPECT_EQ(bytes.size(), 109u);
  EXPECT_EQ(bytes.substr(0, 12), "FHI1" + le64(65));
  EXPECT_EQ(bytes, document(text_payload(identity)));
  EXPECT_EQ(read_integrity_document<std::string>(path).value(), identity);

  // The mask drops the file type bits and leaves the permissions: the owner may read and write,
  // and nobody else has access.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The listing would reveal a temporary file left beside the document after a successful write.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("a/b/c"))) names.push_back(e.path().filename());
  EXPECT_THAT(names, ElementsAre("latest.fhi"));

  // A plain write replaces what is there, unlike `retain_integrity_document`, which must leave an
  // existing document alone.
  ASSERT_TRUE(write_integrity_document(path, std::string("replaced")));
  EXPECT_EQ(read_integrity_document<std::string>(path).value(), "replaced");

  for (std::string_view no_parent : {"/", "", "//"}) {
    auto refused = write_integrity_document(std::string(no_parent), identity);
    ASSERT_FALSE(refused) << no_parent;
    EXPECT_EQ(refused.error().display(), "Integrity document has no parent");
  }
}

TEST(IntegrityDocument, ABaselineDocumentCarriesItsIdentityAsDigest) {
  ScratchDir dir;
  auto stored = retain_integrity_document(dir.path().string(), example_baseline());
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, example_identity);
  const std::string bytes = read_file(baseline_path(dir.path().string(), example_identity));
  // The payload begins at offset 12 and ends at 12 + 193 = 205, where the digest begins. The
  // digest equals the identity that also names the file, so a document's name can be checked
  // against its contents.
  EXPECT_EQ(bytes.size(), 193u + 44u);
  EXPECT_EQ(hex_of(bytes_of(bytes.substr(12, 193))), example_payload_hex);
  EXPECT_EQ(hex_of(bytes_of(bytes.substr(205))), example_identity);
}

TEST(IntegrityDocument, AWriteThatFailsPartWayLeavesTheOldDocument) {
  ScratchDir dir;
  const std::string path = dir.file("store/baselines/big.fhb");
  Baseline big = example_baseline();
  for (int i = 0; i < 3000; ++i) {
    // The entry is copied out first, because `push_back` may reallocate the vector and would leave
    // a reference into it dangling.
    BaselineEntry e = big.entries[0];
    e.stream = StreamPath::file(StoredPath::of_texts({"file-" + std::to_string(i)}));
    big.entries.push_back(e);
  }
  // The new payload must be well above the 65536 bytes allowed in the child; otherwise the write
  // would succeed and the test would show nothing.
  ASSERT_GT(encoded_payload_size(big), 200000u);
  ASSERT_TRUE(write_integrity_document(path, example_baseline()));
  const std::string before = read_file(path);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The size limit and the ignored signal belong to the whole process, so they are set in a child
  // and the test runner keeps its own. The child leaves through `_exit`, which skips the exit
  // handlers and buffered output it inherited from the runner.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes beyond 64 KiB fail with EFBIG instead of stopping the process.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_integrity_document(path, big);
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // travels through the pipe as text and is judged there.
    const std::string text = written ? "written" : written.error().display();
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  char buffer[256] = {};
  // The parent has closed its own write end by now. If the child dies without writing, this read
  // meets the end of the pipe instead of waiting for good.
  const ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "File too large")
      << "the payload's write failure is the system error alone";
  // The earlier, smaller document must be there byte for byte, and the listing below shows that
  // the half-written data was cleared away too.
  EXPECT_EQ(read_file(path), before);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("store/baselines"))) names.push_back(e.path().filename());
  EXPECT_THAT(names, ElementsAre("big.fhb"));
}

TEST(IntegrityDocument, RetainingNeverReplaces) {
  ScratchDir dir;
  const std::string store = dir.path().string();
  ASSERT_EQ(retain_integrity_document(store, example_baseline()).value(), example_identity);
  const std::string path = baseline_path(store, example_identity);
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  ASSERT_EQ(retain_integrity_document(store, example_baseline()).value(), example_identity) << "idempotent";
  struct stat second {};
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  // A replacement renamed over the old file would have equal contents but another inode, so
  // comparing contents alone would miss it.
  EXPECT_EQ(first.st_ino, second.st_ino) << "left as it was";

  const std::string original = read_file(path);
  struct Case {
    std::string name;
    std::string existing;
    std::string error;
  };
  Baseline other = example_baseline();
  // One second's difference is enough to change the payload, while the result is still a
  // well-formed document with a matching digest.
  other.created_at.seconds += 1;
  std::vector<uint8_t> other_payload = encode_payload(other);
  // The cuts are measured on a document of 237 bytes. At 210 the payload is whole but 5 of the 32
  // digest bytes remain; at 100 the stated length of 193 exceeds the file. The last row keeps 236
  // bytes and puts another one in place of the final digest byte.
  const std::vector<Case> cases = {
      {"other contents", document(std::string(other_payload.begin(), other_payload.end())),
       "Immutable integrity document already exists with different contents"},
      {"a prefix of the contents", document(std::string(other_payload.begin(), other_payload.begin() + 100)),
       "Immutable integrity document already exists with different contents"},
      {"cut record", original.substr(0, 210), "Truncated retained document"},
      {"cut length", original.substr(0, 100), "Invalid integrity record length"},
      {"two bytes", "FH", "Truncated retained document: failed to fill whole buffer"},
      {"other magic", "XXXX" + original.substr(4), "Unsupported integrity document version"},
      {"flipped digest", original.substr(0, 236) + "?", "Corrupt integrity record"},
  };
  for (const Case& c : cases) {
    write_file(path, c.existing);
    auto kept = retain_integrity_document(store, example_baseline());
    ASSERT_FALSE(kept) << c.name;
    EXPECT_EQ(kept.error().display(), c.error) << c.name;
    // Even a damaged document stays as it was: retaining reports what it found and does not repair
    // it.
    EXPECT_EQ(read_file(path), c.existing) << c.name;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("baselines"))) names.push_back(e.path().filename());
    EXPECT_EQ(names.size(), 1u) << c.name << ": no temporary file stays";
  }
  // `read_integrity_document` refuses such a trailer. Retaining compares the record alone, so here
  // it succeeds.
  write_file(path, original + "trailing");
  EXPECT_TRUE(retain_integrity_document(store, example_baseline())) << "bytes after the record are not examined";

  Baseline invalid = example_baseline();
  invalid.version = 3;
  // A fresh folder is needed, since the one above already holds a baseline and could not show that
  // nothing was written.
  ScratchDir empty;
  auto refused = retain_integrity_document(empty.path().string(), invalid);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Unsupported integrity baseline version");
  EXPECT_TRUE(empty.names().empty()) << "nothing is written for an invalid baseline";
}

// Reads a whole document from memory through the same steps as a file.
Result<Baseline> read_from_memory(std::string_view bytes) {
  // One memory file serves all calls, which spares the tens of thousands of reads below from
  // creating files on disk.
  static const int fd = ::memfd_create("integrity-document", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  // Emptying the file first keeps the tail of a longer, earlier document from showing behind a
  // shorter one. `pwrite` does not move the file offset, so the rewind after it is needed to undo
  // the previous call's reading.
  EXPECT_EQ(::ftruncate(fd, 0), 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  auto payload = read_document_payload(fd);
  if (!payload) return fail(std::move(payload.error()));
  auto baseline = decode_payload<Baseline>(*payload);
  if (!baseline) return baseline;
  // Validation comes last, as it needs a decoded baseline. A document counts as read once framing,
  // decoding and validation have all passed.
  if (auto valid = validate_baseline(*baseline); !valid) return fail(std::move(valid.error()));
  return baseline;
}

TEST(IntegrityDocument, EveryCutAndEveryChangedByteOfADocumentIsRefused) {
  const std::vector<uint8_t> payload = encode_payload(example_baseline());
  const std::string good = document(std::string(payload.begin(), payload.end()));
  ASSERT_TRUE(read_from_memory(good));
  // The cuts run from the empty file to one byte short of the whole, so a document must not pass
  // for complete at any shorter length.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto read = read_from_memory(std::string_view(good).substr(0, cut));
    ASSERT_FALSE(read) << "cut at " << cut;
    EXPECT_FALSE(read.error().display().empty());
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::string changed = good;
    // Adding 1 to 255 wraps within the byte and gives each value but the original. With 237 bytes
    // that makes 237 * 255 = 60435 changed documents.
    for (int delta = 1; delta < 256; ++delta) {
      changed[at] = static_cast<char>(good[at] + delta);
      ASSERT_FALSE(read_from_memory(changed)) << "byte " << at << " + " << delta;
    }
  }
}

TEST(IntegrityDocument, HostilePayloadsDecodeOrFailWithoutHarm) {
  // Behind a valid digest any bytes can arrive: every cut and every changed
  // byte of a payload rich in field kinds decodes or fails cleanly.
  const std::vector<uint8_t> good = encode_payload(rich_baseline());
  // The untouched payload must survive the round trip first, or the refusals below could come from
  // a broken example.
  ASSERT_EQ(decode_payload<Baseline>(good).value(), rich_baseline());
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto decoded = decode_payload<Baseline>(std::span(good).first(cut));
    ASSERT_FALSE(decoded) << "cut at " << cut;
  }
  size_t decoded_count = 0;
  for (size_t at = 0; at < good.size(); ++at) {
    // A new copy for each position restores the byte changed before, so that exactly one byte
    // differs at a time.
    std::vector<uint8_t> changed = good;
    for (int delta = 1; delta < 256; ++delta) {
      changed[at] = static_cast<uint8_t>(good[at] + delta);
      auto decoded = decode_payload<Baseline>(changed);
      if (!decoded) {
        EXPECT_FALSE(decoded.error().display().empty());
        continue;
      }
      // What decodes may still be an invalid baseline. Validation and the identity are run for
      // their behaviour on odd values, and their results are dropped because either outcome is
      // acceptable.
      ++decoded_count;
      (void)validate_baseline(*decoded);
      (void)baseline_identity(*decoded);
    }
  }
  // Without this count the loop would also pass if each change were refused and the calls on
  // decoded baselines never ran.
  EXPECT_GT(decoded_count, 0u) << "digest and text bytes change without breaking the layout";
}

}  // namespace
}  // namespace qv
