// Reading files for content evidence: the identity checks around every
// read, prefix samples, full reads (also split over the thread pool) and
// obtaining evidence without reading.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <random>
#include <vector>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/content_reader.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/descriptor_table.hpp"
#include "scan_fixture.hpp"
#include "content/blake3_tree.h"
#include "content/split_file_hash.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

ContentDigest digest_of(std::string_view bytes) {
  return blake3_digest({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string error_text(const auto& result) { return result ? std::string("no error") : result.error().text(); }

const std::atomic<bool> kCalm{false};

TEST(Blake3Hasher, KnownDigests) {
  EXPECT_EQ(digest_hex(digest_of("")), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(digest_hex(digest_of("hello\n")), "8e4c7c1b99dbfd50e7a95185fead5ee1448fa904a2fdd778eaf5f2dbfd629a99");
}

// Inputs hashed side by side give the sequential hasher's digests, whatever
// mix of lengths shares a call: alone, among equals (one kernel call for
// all of them) and among others (groups of different sizes in one call).
TEST(Blake3ShortMany, DigestsEqualTheSequentialHasher) {
  const size_t lengths[] = {0, 1, 63, 64, 65, 127, 128, 1023, 1024, 1025, 1088, 2047, 2048, 2049, 3072, 3073, 4095, 4096};
  auto check = [](const std::vector<std::string>& inputs, const std::string& what) {
    std::vector<const uint8_t*> ptrs;
    std::vector<size_t> lens;
    for (const std::string& s : inputs) {
      ptrs.push_back(reinterpret_cast<const uint8_t*>(s.data()));
      lens.push_back(s.size());
    }
    std::vector<ContentDigest> out(inputs.size());
    qv_blake3_digest_short_many(ptrs.data(), lens.data(), inputs.size(), out[0].data());
    for (size_t i = 0; i < inputs.size(); ++i)
      ASSERT_EQ(digest_hex(out[i]), digest_hex(digest_of(inputs[i]))) << what << ", input " << i << " of " << lens[i];
  };
  uint32_t seed = 1;
  for (size_t length : lengths)
    for (size_t group = 1; group <= 17; ++group) {
      std::vector<std::string> inputs;
      for (size_t i = 0; i < group; ++i) inputs.push_back(random_bytes(length, seed++));
      check(inputs, std::to_string(group) + " of " + std::to_string(length));
    }
  // Every length several times over, shuffled, more than one slice of inputs.
  std::vector<std::string> mixed;
  for (int round = 0; round < 5; ++round)
    for (size_t length : lengths) mixed.push_back(random_bytes(length, seed++));
  std::shuffle(mixed.begin(), mixed.end(), std::mt19937(7));
  check(mixed, "mixed");
  // Equal prefixes with differing last bytes keep their own digests.
  std::vector<std::string> tails;
  for (size_t length : {65, 1025, 4096}) {
    std::string base = random_bytes(length, seed++);
    for (char last : {'a', 'b', 'c'}) {
      base.back() = last;
      tails.push_back(base);
    }
  }
  check(tails, "equal prefixes");
}

TEST(NativeSource, ChecksIdentityAndRejectsWhatIsNotARegularFile) {
  TempFolder t;
  const std::string f = t.file("f", "12345");
  testing::make_hardlink(f, t / "hard");
  t.symlink("f", "link");
  t.folder("d");
  testing::make_fifo(t / "fifo");

  auto a = stat_native_source(f);
  ASSERT_TRUE(a) << error_text(a);
  auto b = stat_native_source(t / "hard");
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b) << "hard links are one file";
  EXPECT_EQ(content_source_identity(*a), content_source_identity(*b));

  ::rename(f.c_str(), (t / "renamed").c_str());
  auto moved = stat_native_source(t / "renamed");
  ASSERT_TRUE(moved);
  EXPECT_EQ(content_source_identity(*moved), content_source_identity(*a)) << "renaming keeps the identity";

  // The open that leaves the descriptor's metadata to a check after the
  // read refuses the same things and names the same source, through a
  // folder or by the whole path.
  const int folder = ::open(t.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const char* rel : {"link", "d", "fifo"}) {
    const std::string path = t / rel;
    auto r = open_native_source(path);
    ASSERT_FALSE(r) << rel;
    EXPECT_EQ(r.error().kind(), ContentReadError::Kind::Unsupported) << rel;
    EXPECT_EQ(r.error().text(), "unsupported file type or nonresident content");
    for (const PathAt& at : {PathAt{folder, rel, &path}, PathAt::whole(path)}) {
      auto unread = open_regular_file(at);
      ASSERT_FALSE(unread) << rel;
      EXPECT_EQ(unread.error().kind(), ContentReadError::Kind::Unsupported) << rel;
    }
  }
  const std::string hard = t / "hard";
  auto hard_now = stat_native_source(hard);
  ASSERT_TRUE(hard_now);
  for (const PathAt& at : {PathAt{folder, "hard", &hard}, PathAt::whole(hard)}) {
    auto opened = open_regular_file(at);
    ASSERT_TRUE(opened) << error_text(opened);
    EXPECT_EQ(opened->source(), *hard_now);
    char byte = 0;
    EXPECT_EQ(::read(opened->fd(), &byte, 1), 1);
    EXPECT_EQ(byte, '1');
  }
  ::close(folder);
  EXPECT_EQ(error_text(stat_native_source(t / "missing")), "No such file or directory (os error 2)");

  auto metadata = read_path_metadata(t / "renamed");
  ASSERT_TRUE(metadata);
  EXPECT_TRUE(metadata_matches_source(*metadata, *moved));
  t.file("renamed", "123456");  // rewritten in place: same file, another version
  auto rewritten = read_path_metadata(t / "renamed");
  ASSERT_TRUE(rewritten);
  EXPECT_FALSE(metadata_matches_source(*rewritten, *moved));
  auto now = stat_native_source(t / "renamed");
  ASSERT_TRUE(now);
  EXPECT_EQ(content_source_identity(*now), content_source_identity(*moved));
  ContentObservation before;
  before.stamp = moved->stamp;
  before.source_identity = content_source_identity(*moved);
  EXPECT_FALSE(before.matches_source(std::nullopt, *now)) << "evidence of the old version no longer matches";
}

TEST(ContentReadError, Texts) {
  struct Case {
    ContentReadError error;
    const char* text;
    const char* debug;
  } cases[] = {
      {ContentReadError::io(13), "Permission denied (os error 13)", "Io(Permission denied (os error 13))"},
      {ContentReadError::unsupported(), "unsupported file type or nonresident content", "Unsupported"},
      {ContentReadError::unsupported_archive("x"), "archive member hashing unsupported: x", "UnsupportedArchive(x)"},
      {ContentReadError::unstable(), "file changed during the read", "Unstable"},
      {ContentReadError::interrupted(), "content read interrupted", "Interrupted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.debug_text(), c.debug);
  }
}

TEST(PrefixSample, CoversSmallFilesWholeAndChecksTheRecordedSize) {
  TempFolder t;
  ContentReader reader;
  struct Case {
    size_t size;
    bool full;
  } cases[] = {{0, true}, {100, true}, {4096, true}, {4097, false}, {100000, false}};
  for (const Case& c : cases) {
    const std::string bytes = random_bytes(c.size, static_cast<uint32_t>(c.size));
    const std::string path = t.file("f" + std::to_string(c.size), bytes);
    std::atomic<uint64_t> read{0};
    auto sample = read_prefix_sample(reader, path, c.size, kCalm, read);
    ASSERT_TRUE(sample) << c.size << ": " << error_text(sample);
    EXPECT_EQ(sample->prefix_digest, digest_of(std::string_view(bytes).substr(0, 4096))) << c.size;
    EXPECT_EQ(read.load(), std::min<size_t>(c.size, 4096));
    EXPECT_EQ(sample->source.stamp.logical_size, c.size);
    ASSERT_EQ(sample->full.has_value(), c.full) << c.size;
    if (c.full) {
      EXPECT_EQ(sample->full->observation.digest, digest_of(bytes));
      EXPECT_EQ(sample->full->observation.source_identity, content_source_identity(sample->source));
      EXPECT_TRUE(sample->full->observation.observed_at);
      EXPECT_EQ(sample->full->path, path);
    }
    std::atomic<uint64_t> again{0};
    EXPECT_EQ(error_text(read_prefix_sample(reader, path, c.size + 1, kCalm, again)), "file changed during the read")
        << "the snapshot recorded another size";
  }
  const std::atomic<bool> paused{true};
  std::atomic<uint64_t> read{0};
  EXPECT_EQ(error_text(read_prefix_sample(reader, t / "f100", 100, paused, read)), "content read interrupted");
}

TEST(FullRead, DigestsEqualTheSequentialHasherAlsoWhenSplit) {
  TempFolder t;
  // Around chunk, piece and tree boundaries; the split path starts at two pieces.
  const size_t sizes[] = {0,      1,      1023,   1024,   1025,   65536,  262143,          262144,
                          524287, 524288, 524289, 786432, 786433, 1049600, (5u << 18) + 4097, (9u << 18) + 130048};
  for (uint64_t threshold : {uint64_t{0}, uint64_t{1}}) {
    ContentReader reader;
    reader.set_split_threshold(threshold);
    for (size_t size : sizes) {
      const std::string bytes = random_bytes(size, static_cast<uint32_t>(size * 7 + 1));
      const std::string path = t.file("f", bytes);
      std::atomic<uint64_t> read{0};
      auto full = read_full_contents(reader, path, std::nullopt, kCalm, read);
      ASSERT_TRUE(full) << size << ": " << error_text(full);
      EXPECT_EQ(full->observation.digest, digest_of(bytes)) << size << (threshold ? " split" : "");
      EXPECT_EQ(read.load(), size);
      EXPECT_EQ(full->observation.stamp, full->source.stamp);
      EXPECT_FALSE(full->observation.stale);
    }
  }
}

TEST(FullRead, RefusesChangedFilesAndStopsWhenAsked) {
  TempFolder t;
  ContentReader reader;
  const std::string path = t.file("f", random_bytes(600000, 3));
  std::atomic<uint64_t> read{0};
  auto sample = read_prefix_sample(reader, path, 600000, kCalm, read);
  ASSERT_TRUE(sample);
  {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }
  EXPECT_EQ(error_text(read_full_contents(reader, path, sample->source, kCalm, read)), "file changed during the read")
      << "modified between sample and full read";

  const std::atomic<bool> paused{true};
  for (uint64_t threshold : {uint64_t{0}, uint64_t{1}}) {
    reader.set_split_threshold(threshold);
    std::atomic<uint64_t> none{0};
    EXPECT_EQ(error_text(read_full_contents(reader, path, std::nullopt, paused, none)), "content read interrupted");
    EXPECT_EQ(none.load(), 0u) << "stopped before the first chunk";
  }
  t.symlink("f", "link");
  EXPECT_EQ(error_text(read_full_contents(reader, t / "link", std::nullopt, kCalm, read)),
            "unsupported file type or nonresident content");
}

// A reader that keeps the folder of its last file open answers like one
// that walks every whole path: in one folder, across folders, through a
// linked folder and for what cannot be read.
TEST(FolderKeepingReader, AnswersLikeWholePaths) {
  TempFolder t;
  for (const char* d : {"a", "b", "real"}) t.folder(d);
  t.file("a/f", "in a");
  t.file("a/g", "also in a");
  t.file("b/f", random_bytes(9000, 5));
  t.file("real/f", "behind a folder link");
  t.file("top", "at the top");
  t.symlink("real", "via");
  t.symlink("f", "a/link");
  testing::make_fifo(t / "a/fifo");
  const std::vector<std::string> order = {"a/f", "a/g", "a/link", "a/fifo", "a/missing", "b/f",
                                          "a/f", "via/f", "top",    "gone/f", "b/f"};
  ContentReader keeping;
  keeping.keep_folders(true);
  ContentReader plain;
  auto answer = [](ContentReader& reader, const std::string& path, bool full) {
    std::atomic<uint64_t> read{0};
    if (full) {
      auto r = read_full_contents(reader, path, std::nullopt, kCalm, read);
      return r ? digest_hex(r->observation.digest) : r.error().text();
    }
    const uint64_t size = path.ends_with("b/f") ? 9000 : std::string("in a").size();
    auto r = read_prefix_sample(reader, path, size, kCalm, read);
    return r ? digest_hex(r->prefix_digest) : r.error().text();
  };
  for (bool full : {false, true})
    for (const std::string& rel : order) EXPECT_EQ(answer(keeping, t / rel, full), answer(plain, t / rel, full)) << rel;
}

// Descriptors in the calling thread's table from 3 on.
size_t open_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/thread-self/fd"))
    if (std::stoi(entry.path().filename().string()) >= 3) ++n;
  return n - 1;  // the listing's own
}

// A reader on a thread with a table of its own closes the files it read
// with the next close_folder, whether the read succeeded or failed after
// the open; any other reader closes each at once. The evidence is the same.
TEST(FolderKeepingReader, PrivateDescriptorsAreClosedWithTheFolder) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer builds keep the shared table";
#endif
  TempFolder t;
  t.folder("a");
  t.file("a/f", "first");
  t.file("a/g", random_bytes(9000, 3));
  t.file("a/h", "third");
  for (const bool private_table : {true, false}) {
    SCOPED_TRACE(private_table ? "own table" : "shared table");
    std::vector<size_t> open_after;  // after each read, then after close_folder
    std::vector<std::string> digests;
    std::thread thread([&] {
      if (private_table) {
        ASSERT_TRUE(use_own_descriptor_table());
      }
      ContentReader reader;
      reader.keep_folders(true);
      if (private_table) reader.set_private_descriptors();
      const size_t before = open_descriptors();
      std::atomic<uint64_t> bytes{0};
      auto full = read_full_contents(reader, t / "a/f", std::nullopt, kCalm, bytes);
      digests.push_back(full ? digest_hex(full->observation.digest) : error_text(full));
      open_after.push_back(open_descriptors() - before);
      auto sample = read_prefix_sample(reader, t / "a/g", 9000, kCalm, bytes);
      digests.push_back(sample ? digest_hex(sample->prefix_digest) : error_text(sample));
      open_after.push_back(open_descriptors() - before);
      // Opened, then refused: the snapshot lists another size.
      auto refused = read_prefix_sample(reader, t / "a/h", 4, kCalm, bytes);
      digests.push_back(refused ? "read" : "refused");
      open_after.push_back(open_descriptors() - before);
      reader.close_folder();
      open_after.push_back(open_descriptors() - before);
    });
    thread.join();
    // The kept folder counts one while it is open.
    const std::vector<size_t> expected =
        private_table ? std::vector<size_t>{2, 3, 4, 0} : std::vector<size_t>{1, 1, 1, 0};
    EXPECT_EQ(open_after, expected);
    EXPECT_EQ(digests, (std::vector<std::string>{digest_hex(digest_of("first")),
                                                 digest_hex(digest_of(random_bytes(9000, 3).substr(0, 4096))),
                                                 "refused"}));
  }
}

// Whatever happens to the folder kept open or to a name in it, the evidence
// always describes the file that was read: the folder's file while it is
// kept (even after the folder moved away), the new file once a name holds
// another one, and the folder now at the path once the kept one was closed
// or removed.
TEST(FolderKeepingReader, EvidenceIsAlwaysOfTheFileRead) {
  TempFolder t;
  t.folder("a");
  t.file("a/f", "first");
  ContentReader reader;
  reader.keep_folders(true);
  auto read = [&](const std::string& rel) {
    std::atomic<uint64_t> bytes{0};
    auto r = read_full_contents(reader, t / "a/f", std::nullopt, kCalm, bytes);
    if (!r) return std::string(r.error().text());
    auto now = stat_native_source(t / rel);
    EXPECT_TRUE(now && *now == r->source) << "the evidence names the file at " << rel;
    return digest_hex(r->observation.digest);
  };
  EXPECT_EQ(read("a/f"), digest_hex(digest_of("first")));

  // Another file put under the name in the kept folder is looked up anew.
  t.file("next", "second");
  ASSERT_EQ(::rename((t / "next").c_str(), (t / "a/f").c_str()), 0);
  EXPECT_EQ(read("a/f"), digest_hex(digest_of("second")));

  // The kept folder moved away and another put in its place.
  ASSERT_EQ(::rename((t / "a").c_str(), (t / "old").c_str()), 0);
  t.folder("a");
  t.file("a/f", "third");
  EXPECT_EQ(read("old/f"), digest_hex(digest_of("second"))) << "the kept folder until it is closed";
  reader.close_folder();
  EXPECT_EQ(read("a/f"), digest_hex(digest_of("third")));

  // The kept folder removed and another put in its place: the name is
  // looked up in the new folder, as a whole path would find it.
  ASSERT_EQ(read("a/f"), digest_hex(digest_of("third")));
  ASSERT_EQ(::unlink((t / "a/f").c_str()), 0);
  ASSERT_EQ(::rmdir((t / "a").c_str()), 0);
  t.folder("a");
  t.file("a/f", "fourth");
  EXPECT_EQ(read("a/f"), digest_hex(digest_of("fourth")));
}

TEST(SplitFileHash, NoticesAFileThatEndsElsewhere) {
  TempFolder t;
  const std::string bytes = random_bytes(3 * kSplitPieceSize + 10, 5);
  const std::string path = t.file("f", bytes);
  int fd = ::open(path.c_str(), O_RDONLY);
  std::vector<uint8_t> tail(kSplitPieceSize);
  auto report = [](uint64_t) {};
  auto whole = hash_file_split(fd, bytes.size(), kCalm, report, tail.data());
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, digest_of(bytes));
  EXPECT_EQ(error_text(hash_file_split(fd, bytes.size() - 5, kCalm, report, tail.data())),
            "file changed during the read")
      << "it goes on past its size: it grew";
  EXPECT_EQ(error_text(hash_file_split(fd, bytes.size() + kSplitPieceSize, kCalm, report, tail.data())),
            "file changed during the read")
      << "it ends before its size: it shrank";
  ::close(fd);
}

TEST(SourceEvidence, KeptWhileTheFileIsUnchangedAndConfirmedByReopening) {
  TempFolder t;
  ContentReader reader;
  const std::string path = t.file("f", "content");
  testing::make_hardlink(path, t / "link");  // before the read: linking changes the file's change time
  std::atomic<uint64_t> read{0};
  auto full = read_full_contents(reader, path, std::nullopt, kCalm, read);
  ASSERT_TRUE(full);
  const ContentObservation& o = full->observation;

  auto kept = reuse_current_observation(path, o, std::nullopt, std::nullopt);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->observation, o);
  EXPECT_FALSE(kept->archive_member);
  EXPECT_TRUE(reuse_current_observation(path, o, full->source, std::nullopt));
  ContentObservation stale = o;
  stale.stale = true;
  NativeSource other = full->source;
  other.volume += 1;
  EXPECT_FALSE(reuse_current_observation(path, std::nullopt, std::nullopt, std::nullopt)) << "nothing to keep";
  EXPECT_FALSE(reuse_current_observation(path, stale, std::nullopt, std::nullopt));
  EXPECT_FALSE(reuse_current_observation(path, o, other, std::nullopt)) << "bound to another file";
  EXPECT_FALSE(reuse_current_observation(t / "missing", o, std::nullopt, std::nullopt));
  EXPECT_TRUE(reuse_current_observation(path, o, full->source, 3)) << "a member: the archive file is unchanged";
  EXPECT_FALSE(reuse_current_observation(path, o, std::nullopt, 3)) << "a member needs its recorded archive";

  auto confirmed = reopen_unchanged_source(*full, t / "link");
  ASSERT_TRUE(confirmed) << error_text(confirmed);
  EXPECT_EQ(confirmed->path, t / "link");
  SourceEvidence member = *full;
  member.archive_member = true;
  EXPECT_EQ(error_text(reopen_unchanged_source(member, path)), "unsupported file type or nonresident content");
  t.file("f", "changed");
  EXPECT_EQ(error_text(reopen_unchanged_source(*full, t / "link")), "file changed during the read");
  EXPECT_FALSE(reuse_current_observation(path, o, std::nullopt, std::nullopt)) << "rewritten in place";
}

}  // namespace
}  // namespace qv
