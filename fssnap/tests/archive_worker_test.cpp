// The archive worker: which entries become member records or refused
// entries, folders implied by paths, occurrences, batching and its errors.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "fssnap/archive_worker.hpp"
#include "fssnap/scan_timing.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::dos_value;
using testing::TempFolder;
using testing::write_zip;
using testing::ZipFixtureEntry;

// What one call of the worker left behind: its final status and the batches it sent, in sending
// order. The batches stay empty when the receiver was closed beforehand.
struct WorkerRun {
  Status status;
  std::vector<ArchiveBatch> batches;
};

// Runs the worker to its end on the calling thread and only then collects what it sent. Nothing is
// received meanwhile, so the channel's capacity must cover every batch of a test; the largest
// archive here makes three.
WorkerRun run_worker(const std::string& path, bool cancelled = false, bool close_receiver = false) {
  auto [tx, rx] = make_bounded_channel<ArchiveBatch>(1000);
  if (close_receiver) rx.close();
  std::atomic<bool> cancel{cancelled};
  ScanTiming timing;
  WorkerRun run;
  // The sender moves into the argument and is gone once this statement ends. The receive loop
  // below relies on that: it stops when no batch is left and no sender remains. The cancel flag
  // and timing are lent by address and outlive the call.
  run.status = archive_worker({path, std::nullopt, &cancel, &timing, std::move(tx), nullptr});
  if (!close_receiver)
    while (auto batch = rx.recv()) run.batches.push_back(std::move(*batch));
  return run;
}

// Builds entries with empty data, in the given order, which becomes their order in the archive.
// Names come in as C strings, so one holding a NUL is cut there and has to be set by the caller.
std::vector<ZipFixtureEntry> named(std::initializer_list<const char*> names) {
  std::vector<ZipFixtureEntry> entries;
  for (const char* n : names) entries.push_back({n, ""});
  return entries;
}

TEST(ArchiveWorker, RecordsFoldersOccurrencesAndRefusedEntries) {
  TempFolder t;
  std::vector<ZipFixtureEntry> entries =
      named({"./", "a/b/c.txt", "a/", "a/x", "d", "d/e", "f.txt", "f.txt", "x\\y\\", "../evil", "/abs/"});
  // DOS times count in steps of two seconds, so an even second comes back unchanged.
  entries[1].dos_time = dos_value(2024, 2, 29, 13, 14, 58);
  entries[1].data = "hello";
  write_zip(t / "t.zip", entries);
  WorkerRun run = run_worker(t / "t.zip");
  ASSERT_TRUE(run.status) << run.status.error().display();
  ASSERT_EQ(run.batches.size(), 1u);
  const ArchiveBatch& b = run.batches[0];

  // The occurrence numbers entries with equal components: the second "f.txt" gets 1. A folder
  // merely implied by a path doesn't count, so "a/" has 0 although "a/b/c.txt" came first.
  struct Expected {
    std::vector<std::string> components;
    uint64_t entry_index, occurrence;
    bool is_folder;
  };
  // "./" names the archive itself: passed over, but it keeps its place in the entry order.
  const Expected expected[] = {
      {{"a", "b", "c.txt"}, 1, 0, false},
      {{"a"}, 2, 0, true},
      {{"a", "x"}, 3, 0, false},
      {{"d"}, 4, 0, false},  // a file entry that other entries use as a folder: kept beside it
      {{"d", "e"}, 5, 0, false},
      {{"f.txt"}, 6, 0, false},
      {{"f.txt"}, 7, 1, false},
      {{"x", "y"}, 8, 0, true},
  };
  // Must stop the test on a mismatch, since the loop indexes both lists by the same number.
  ASSERT_EQ(b.members.size(), std::size(expected));
  for (size_t i = 0; i < b.members.size(); ++i) {
    const ArchiveMemberRecord& r = b.members[i];
    EXPECT_EQ(r.components, expected[i].components) << i;
    EXPECT_EQ(r.entry_index, expected[i].entry_index) << i;
    EXPECT_EQ(r.occurrence, expected[i].occurrence) << i;
    EXPECT_EQ(r.is_folder, expected[i].is_folder) << i;
    EXPECT_FALSE(r.single_file_archive);
  }
  // Only "d" at position 3 is marked, although "d/e", which makes it a folder, comes after it.
  for (size_t i = 0; i < b.members.size(); ++i) EXPECT_EQ(b.members[i].file_beside_folder, i == 3) << i;
  EXPECT_EQ(b.members[0].raw_name, "a/b/c.txt");
  EXPECT_EQ(b.members[0].size, 5u);
  EXPECT_EQ(b.members[0].compressed_size, 5u);
  EXPECT_EQ(b.members[0].modified, 1709212498);  // 2024-02-29 13:14:58 UTC
  EXPECT_EQ(b.members[1].modified, 315532800);   // 1980-01-01, the fixture's default

  // Refused entries leave the run successful. The trailing slash decides is_file: "../evil" counts
  // as a file, "/abs/" doesn't.
  ASSERT_EQ(b.invalid.size(), 2u);
  EXPECT_EQ(b.invalid[0].raw_name, "../evil");
  EXPECT_EQ(b.invalid[0].error_text, "Invalid archive entry path: ../evil");
  EXPECT_TRUE(b.invalid[0].is_file);
  EXPECT_EQ(b.invalid[1].raw_name, "/abs/");
  EXPECT_FALSE(b.invalid[1].is_file);
}

// Names the archive stores in bytes a snapshot cannot hold keep their
// members under display names; a NUL still refuses the path.
TEST(ArchiveWorker, UndecodableComponentsAreShownUnderDisplayNames) {
  TempFolder t;
  std::vector<ZipFixtureEntry> entries = named({"caf\xe9/x", "ok/line\nbreak", "nul\0x"});
  // The explicit length keeps all five bytes, including the NUL.
  entries[2].name = std::string("nul\0x", 5);
  for (ZipFixtureEntry& e : entries) e.flags = 0x800;  // names stored as UTF-8, so not decoded as CP437
  entries[0].data = "12345";
  write_zip(t / "t.zip", entries);
  WorkerRun run = run_worker(t / "t.zip");
  ASSERT_TRUE(run.status) << run.status.error().display();
  ASSERT_EQ(run.batches.size(), 1u);
  const ArchiveBatch& b = run.batches[0];
  ASSERT_EQ(b.members.size(), 2u);
  // The byte E9 followed by "/" is not valid UTF-8 and becomes U+FFFD, whose bytes are EF BF BD.
  // replaced_components holds the positions of changed components, here 0, while raw_name keeps
  // the stored bytes.
  EXPECT_EQ(b.members[0].components, (std::vector<std::string>{"caf\xEF\xBF\xBD", "x"}));
  EXPECT_EQ(b.members[0].replaced_components, (std::vector<uint32_t>{0}));
  EXPECT_EQ(b.members[0].raw_name, "caf\xe9/x");
  EXPECT_EQ(b.members[0].size, 5u);
  // A line break is valid UTF-8 but is replaced too. The literal is split because the "b" of
  // "break" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(b.members[1].components, (std::vector<std::string>{"ok", "line\xEF\xBF\xBD" "break"}));
  EXPECT_EQ(b.members[1].replaced_components, (std::vector<uint32_t>{1}));
  ASSERT_EQ(b.invalid.size(), 1u);
  EXPECT_EQ(b.invalid[0].raw_name, std::string("nul\0x", 5));
}

// Only members count towards the 200: 452 entries less 2 refused leave 450, sent as 200, 200 and
// 50. The first batch spans entries 0 to 200 and the second 201 to 401, so each carries one
// refused entry.
TEST(ArchiveWorker, SendsBatchesOfTwoHundredMembersWithRefusedEntriesAlong) {
  TempFolder t;
  std::vector<ZipFixtureEntry> entries;
  for (int i = 0; i < 452; ++i) entries.push_back({"m" + std::to_string(i), ""});
  entries[10].name = "../a";
  entries[300].name = "../b";
  write_zip(t / "t.zip", entries);
  WorkerRun run = run_worker(t / "t.zip");
  ASSERT_TRUE(run.status) << run.status.error().display();
  ASSERT_EQ(run.batches.size(), 3u);
  EXPECT_EQ(run.batches[0].members.size(), 200u);
  EXPECT_EQ(run.batches[1].members.size(), 200u);
  EXPECT_EQ(run.batches[2].members.size(), 50u);
  ASSERT_EQ(run.batches[0].invalid.size(), 1u);
  EXPECT_EQ(run.batches[0].invalid[0].raw_name, "../a");
  ASSERT_EQ(run.batches[1].invalid.size(), 1u);
  EXPECT_EQ(run.batches[1].invalid[0].raw_name, "../b");
  EXPECT_TRUE(run.batches[2].invalid.empty());
  // Entry indexes count the refused entries too.
  EXPECT_EQ(run.batches[2].members.back().entry_index, 451u);
}

TEST(ArchiveWorker, Errors) {
  TempFolder t;
  write_zip(t / "t.zip", named({"a", "b"}));

  // The flag is already set when the worker starts, so not even a partial batch arrives.
  WorkerRun cancelled = run_worker(t / "t.zip", true);
  ASSERT_FALSE(cancelled.status);
  EXPECT_EQ(cancelled.status.error().display(), "Scan cancelled");
  EXPECT_EQ(cancelled.status.error().kind(), ErrorKind::cancelled);
  EXPECT_TRUE(cancelled.batches.empty());

  // With the receiver closed up front, the archive itself is fine and the failure comes from
  // delivering the batch.
  WorkerRun orphan = run_worker(t / "t.zip", false, true);
  ASSERT_FALSE(orphan.status);
  EXPECT_EQ(orphan.status.error().display(), "Archive batch receiver disconnected");

  WorkerRun missing = run_worker(t / "none.zip");
  ASSERT_FALSE(missing.status);
  EXPECT_EQ(missing.status.error().display(), "Failed to open archive: " + (t / "none.zip") + ": No such file or directory");
  EXPECT_TRUE(missing.batches.empty());
}

TEST(ArchiveWorker, SingleCompressedFileIsOneMarkedMember) {
  TempFolder t;
  testing::shell(t.path(), "printf 'abc' > one.txt && gzip one.txt");
  WorkerRun run = run_worker(t / "one.txt.gz");
  ASSERT_TRUE(run.status) << run.status.error().display();
  ASSERT_EQ(run.batches.size(), 1u);
  ASSERT_EQ(run.batches[0].members.size(), 1u);
  EXPECT_EQ(run.batches[0].members[0].components, std::vector<std::string>{"one.txt"});
  // The size is that of the unpacked content "abc", not of the gzip file.
  EXPECT_EQ(run.batches[0].members[0].size, 3u);
  EXPECT_TRUE(run.batches[0].members[0].single_file_archive);
}

}  // namespace
}  // namespace qv
