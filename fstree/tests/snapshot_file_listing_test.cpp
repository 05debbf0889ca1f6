/*
 * Checks the listing of snapshot files in a folder against real files in a scratch directory:
 * which names count, their order, the clean-up of old temporary files and the metadata cache. The
 * fixture writes small zip archives holding just a metadata member, changes file times and
 * captures what the listing prints to stderr. The sort order and the lossy path comparison are
 * tested without files. The cache test reuses one cache over several listings, so each of its
 * steps depends on the state left by the one before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "fssz_test_support.hpp"
#include "fstree/snapshot_file_listing.hpp"

namespace qv {
namespace {
using test::ScratchDir;

class SnapshotListing : public ::testing::Test {
 protected:
  // A snapshot file with only the metadata the listing reads.
  void snapshot(std::string_view name, int64_t created, std::string root = "/r",
                std::optional<std::string> drive = std::nullopt) {
    // The values go into the TOML text unescaped, so roots and drives passed in must not hold
    // quotes or backslashes.
    std::string text = "root_path = \"" + root + "\"\nformat_version = 4\ncreation_timestamp = " +
                       std::to_string(created) + "\n";
    if (drive)
      text += "[disk_info]\npath = \"" + *drive +
              "\"\nlabel = \"L\"\ntotal_space = 1\navailable_space = 1\nis_removable = false\nis_read_only = false\n";
    test::write_zip(dir_.file(name), {{"metadata.toml", ZipMemberOptions::stored(), text}});
  }
  // Sets both access and modification time to the given number of seconds before now, so a test
  // can make a file look old without waiting.
  void age(std::string_view name, int64_t seconds) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.file(name).c_str(), times, 0), 0);
  }
  // Lists the folder and returns only the file names, in listing order. Stderr is captured on each
  // call, so warnings stay out of the test output unless the caller asks for them through err.
  std::vector<std::string> listed(std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    auto entries = list_snapshot_files(dir_.path());
    std::string printed = ::testing::internal::GetCapturedStderr();
    if (err) *err = printed;
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path.filename().string());
    return out;
  }
  ScratchDir dir_;
};

// Two of the entries qualify: the extension matches in any case, while a bare ".fssz", other
// extensions, directories and symbolic links are left out.
TEST_F(SnapshotListing, ListsSnapshotFilesNewestFirst) {
  snapshot("a.fssz", 100);
  snapshot("b.FSSZ", 300);
  snapshot("c.fssz.bak", 400);
  snapshot(".fssz", 500);
  snapshot("noext", 600);
  std::filesystem::create_directory(dir_.path() / "d.fssz");
  std::filesystem::create_symlink(dir_.file("a.fssz"), dir_.file("link.fssz"));
  test::write_file(dir_.file("broken.fssz"), "not a zip");
  std::string err;
  EXPECT_EQ(listed(&err), (std::vector<std::string>{"b.FSSZ", "a.fssz"}));
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // err begins with this text. The archive error after the last colon is left open.
  EXPECT_EQ(err.rfind("Failed to read snapshot metadata " + dir_.file("broken.fssz") +
                          ": Failed to read FSSZ zip archive: ",
                      0),
            0u)
      << err;
  // A single line in all: the unreadable archive is reported, and the entries passed over for
  // their name or type are not.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(SnapshotListing, StaleTemporaryFiles) {
  const std::string stale = ".fssz-partial-abc123", young = ".fssz-partial-def456";
  test::write_file(dir_.file(stale), "x");
  test::write_file(dir_.file(young), "x");
  test::write_file(dir_.file(".fssz-partial-"), "x");  // the bare prefix is a temporary name too
  // The limit lies between 23 and 25 hours. The bare prefix, at 86401 seconds, is one second past
  // 24 hours and must go as well.
  age(stale, 25 * 3600);
  age(young, 23 * 3600);
  age(".fssz-partial-", 86401);
  // The listing call itself deletes the stale files, so it has to run before the directory names
  // are compared.
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(dir_.names(), std::vector<std::string>{young});
}

TEST_F(SnapshotListing, DriveRootsAndMissingFolders) {
  snapshot("drive.fssz", 2, "/media/usb", "/media/usb");
  snapshot("folder.fssz", 1, "/media/usb/photos", "/media/usb");
  auto entries = list_snapshot_files(dir_.path());
  ASSERT_EQ(entries.size(), 2u);
  // The drive's path equals the snapshot's root here, while in the second entry the root is a
  // folder below the drive.
  EXPECT_TRUE(entries[0].is_drive_root);
  EXPECT_FALSE(entries[1].is_drive_root);
  EXPECT_EQ(entries[1].metadata.root_path, "/media/usb/photos");

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(list_snapshot_files(dir_.path() / "missing").empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Without a folder the default one is used: $XDG_DATA_HOME/Quorvan/snapshots.
  std::filesystem::create_directories(dir_.path() / "Quorvan" / "snapshots");
  std::filesystem::copy_file(dir_.file("drive.fssz"), dir_.path() / "Quorvan" / "snapshots" / "x.fssz");
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied before setenv runs, since changing the environment may invalidate the pointer that
  // getenv returned.
  std::string previous = saved ? saved : "";
  setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  auto defaults = list_snapshot_files(std::nullopt);
  // The variable is restored before the assertions, because a failing ASSERT leaves the test at
  // once and would leak the changed value into later tests.
  if (saved)
    setenv("XDG_DATA_HOME", previous.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(defaults.size(), 1u);
  EXPECT_EQ(defaults[0].path, dir_.path() / "Quorvan" / "snapshots" / "x.fssz");
}

TEST(SnapshotFileOrder, NewestFirstAndStable) {
  // Several sizes are tried, as a sort that is not stable can still keep ties in order on short
  // inputs.
  for (size_t n : {5u, 21u, 64u}) {
    std::vector<SnapshotFileEntry> entries(n);
    for (size_t i = 0; i < n; ++i) {
      // The timestamps run 0, 2, 4, 1, 3 and then repeat, so every size has them out of order, and
      // the larger ones have many ties.
      entries[i].metadata.creation_timestamp = static_cast<int64_t>((i * 7) % 5);
      // The path records the original index. Entries with equal timestamps must therefore still
      // show rising numbers after the sort.
      entries[i].path = std::to_string(i);
    }
    sort_snapshot_files_newest_first(entries);
    for (size_t i = 1; i < n; ++i) {
      const auto &a = entries[i - 1], &b = entries[i];
      ASSERT_GE(a.metadata.creation_timestamp, b.metadata.creation_timestamp);
      if (a.metadata.creation_timestamp == b.metadata.creation_timestamp) {
        EXPECT_LT(std::stoul(a.path.string()), std::stoul(b.path.string())) << n;
      }
    }
  }
  // An invalid byte is compared as the replacement character U+FFFD, whose UTF-8 form is EF BF BD.
  // A trailing slash still makes a difference.
  EXPECT_TRUE(paths_equal_lossy("/a\xFF", "/a\xEF\xBF\xBD"));
  EXPECT_FALSE(paths_equal_lossy("/a", "/a/"));
}

TEST_F(SnapshotListing, CacheKeepsMetadataWhileTheFileIsUnchanged) {
  snapshot("a.fssz", 100, "/first");
  snapshot("b.fssz", 200);
  SnapshotListingCache cache;
  auto roots = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : list_snapshot_files(dir_.path(), cache))
      out.emplace_back(e.path.filename().string(), e.metadata.root_path);
    return out;
  };
  using Roots = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(roots(), (Roots{{"b.fssz", "/r"}, {"a.fssz", "/first"}}));
  ASSERT_EQ(cache.items.size(), 2u);
  // An unchanged file is not read again: the cached metadata shows.
  cache.items.at(dir_.file("a.fssz")).metadata.root_path = "/cached";
  // The altered text can only come from the cache, which proves that the file was not opened
  // again.
  EXPECT_EQ(roots(), (Roots{{"b.fssz", "/r"}, {"a.fssz", "/cached"}}));
  // A new modification time (or size, or inode) reads it again.
  age("a.fssz", 10);
  EXPECT_EQ(roots(), (Roots{{"b.fssz", "/r"}, {"a.fssz", "/first"}}));
  // A file replaced by another one (a new inode) with the same size and time.
  snapshot("c.fssz", 100, "/other");
  // The replacement gets the old file's times, and "/other" is as long as "/first", so size and
  // time match and only the inode can give the change away.
  struct stat st;
  ASSERT_EQ(::stat(dir_.file("a.fssz").c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.file("c.fssz").c_str(), times, 0), 0);
  std::filesystem::rename(dir_.file("c.fssz"), dir_.file("a.fssz"));
  EXPECT_EQ(roots(), (Roots{{"b.fssz", "/r"}, {"a.fssz", "/other"}}));
  std::filesystem::remove(dir_.file("b.fssz"));
  // Called for its effect on the cache: a listing drops the items whose files it no longer finds.
  roots();
  EXPECT_EQ(cache.items.size(), 1u);  // files gone leave the cache
}

}  // namespace
}  // namespace qv
