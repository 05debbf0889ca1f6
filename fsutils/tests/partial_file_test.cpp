// Saving through a temporary file: the previous file stays untouched until
// the new one is complete and synced, and nothing is left behind.

#include "fsutils/partial_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qvtest/scratch_dir.hpp"

namespace qv {
namespace {

using testing::ScratchDir;

namespace test {
// Binary mode and stream iterators return the bytes as they are, with no line or whitespace
// handling.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace test
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// A failed assertion here returns from this helper only, and the calling test runs on. It writes
// through the raw descriptor, so these tests don't depend on the write_all member, which has its
// own test below.
void write_all(const PartialFile& f, std::string_view text) {
  ASSERT_EQ(::write(f.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Follows one save from start to end: the temporary file is created in the target's folder, filled
// while the target still reads "previous", and renamed over it by commit. The final listing shows
// that the temporary name is gone.
TEST(PartialFile, ReplacesTheTargetOnlyOnCommit) {
  ScratchDir dir;
  const std::string target = dir.file("scan.fssz");
  test::write_file(target, "previous");
  auto f = PartialFile::create_beside(target, snapshot_partial_prefix);
  ASSERT_TRUE(f) << f.error().display();
  EXPECT_EQ(std::filesystem::path(f->path()).parent_path(), dir.path());
  EXPECT_THAT(std::filesystem::path(f->path()).filename().string(), MatchesRegex("\\.fssz-partial-[A-Za-z0-9]{6}"));
  write_all(*f, "new content");
  char back[3] = {};
  // pread takes its own offset, so it reads from the start although the write left the file
  // position at the end.
  ASSERT_EQ(::pread(f->fd(), back, 3, 0), 3) << "open for reading too";
  EXPECT_EQ(std::string_view(back, 3), "new");
  EXPECT_EQ(test::read_file(target), "previous");
  ASSERT_TRUE(f->commit(target));
  EXPECT_EQ(test::read_file(target), "new content");
  EXPECT_THAT(dir.names(), ElementsAre("scan.fssz"));
}

TEST(PartialFile, AnAbandonedSaveLeavesThePreviousFile) {
  ScratchDir dir;
  const std::string target = dir.file("scan.fssz");
  test::write_file(target, "previous");
  {
    // Leaving this block destroys the object with neither commit nor discard called, and that
    // alone has to remove the temporary file.
    auto f = PartialFile::create_beside(target, snapshot_partial_prefix);
    ASSERT_TRUE(f);
    write_all(*f, "half a snapshot");
  }
  EXPECT_EQ(test::read_file(target), "previous");
  EXPECT_THAT(dir.names(), ElementsAre("scan.fssz"));

  auto f = PartialFile::create_beside(target, snapshot_partial_prefix);
  ASSERT_TRUE(f);
  // The listing is taken while both objects still exist, so it is discard on the new owner, not a
  // destructor, that removes the file.
  auto moved = std::move(*f);  // ownership moves with the object
  moved.discard();
  EXPECT_THAT(dir.names(), ElementsAre("scan.fssz"));
}

// A refused name leaves both files intact: the taken target keeps its bytes and the temporary file
// keeps its own, so the same object can be committed again under a free name.
TEST(PartialFile, CommitNewNeverReplaces) {
  ScratchDir dir;
  test::write_file(dir.file("a.fssz"), "taken");
  auto f = PartialFile::create_in(dir.path().string(), snapshot_partial_prefix);
  ASSERT_TRUE(f);
  write_all(*f, "mine");
  auto taken = f->commit_new(dir.file("a.fssz"));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().os_error(), EEXIST);
  EXPECT_THAT(taken.error().display(), StartsWith("Failed to move " + f->path() + " to " + dir.file("a.fssz")));
  EXPECT_EQ(test::read_file(dir.file("a.fssz")), "taken");
  ASSERT_TRUE(f->commit_new(dir.file("a-2.fssz")));
  EXPECT_EQ(test::read_file(dir.file("a-2.fssz")), "mine");
  EXPECT_THAT(dir.names(), ElementsAre("a-2.fssz", "a.fssz"));
}

TEST(PartialFile, FailuresAreReportedAndCleanedUp) {
  ScratchDir dir;
  const std::string nowhere = dir.file("missing");
  auto f = PartialFile::create_in(nowhere, ".x-");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().display(), "No such file or directory");
  EXPECT_EQ(f.error().os_error(), ENOENT);

  {
    auto g = PartialFile::create_in(dir.path().string(), ".x-");
    ASSERT_TRUE(g);
    // The target's folder does not exist, so the move fails with ENOENT. The object still owns its
    // temporary file afterwards, and the end of the block removes it.
    auto st = g->commit(dir.file("missing/target"));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().os_error(), ENOENT);
    EXPECT_EQ(dir.names().size(), 1u) << "the temporary file stays until the object goes";
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(PartialFile, FileModeFollowsTheUmask) {
  struct Case {
    mode_t mode;
    mode_t expected;
  };
  // With the umask 022, 0666 loses the write bits of group and others and becomes 0644, while 0600
  // has none of these bits and stays as it is.
  for (Case c : {Case{0666, 0644}, Case{0600, 0600}}) {
    ScratchDir dir;
    // The umask belongs to the whole process, so it is put back right after the file is created,
    // before an assertion can leave the test.
    mode_t old = ::umask(022);
    auto f = PartialFile::create_in(dir.path().string(), ".x-", c.mode);
    ::umask(old);
    ASSERT_TRUE(f);
    struct stat st{};
    ASSERT_EQ(::stat(f->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << c.mode;
  }
}

// Takes the steps of a save one at a time: write, seek, sync, place and sync_folder, each with its
// own result.
TEST(PartialFile, StepsReportTheSystemsOwnErrors) {
  ScratchDir dir;
  test::write_file(dir.file("doc"), "old");
  auto f = PartialFile::create_beside(dir.file("doc"), ".tmp", 0600);
  ASSERT_TRUE(f);
  const uint8_t head[] = {'n', 'e', 'w', '?'};
  ASSERT_TRUE(f->write_all(head));
  // Offset 3 is the question mark, so the next write turns "new?" into "new!", which the last read
  // of the target confirms.
  ASSERT_TRUE(f->seek(3));
  const uint8_t mark[] = {'!'};
  ASSERT_TRUE(f->write_all(mark));

  // This value does not fit a signed 64-bit file offset, so the call has to fail with EINVAL. The
  // file's content is unaffected, as the later steps show.
  auto bad_seek = f->seek(UINT64_MAX);
  ASSERT_FALSE(bad_seek);
  EXPECT_EQ(bad_seek.error().os_error(), EINVAL);
  EXPECT_EQ(bad_seek.error().display(), "Invalid argument at path \"" + f->path() + "\"");

  ASSERT_TRUE(f->sync());
  // The second argument says whether an existing target may be replaced: false gives EEXIST here,
  // and true succeeds below with the same temporary file.
  auto taken = f->place(dir.file("doc"), false);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().os_error(), EEXIST);
  EXPECT_EQ(taken.error().display(), "File exists");
  EXPECT_EQ(test::read_file(dir.file("doc")), "old");
  EXPECT_EQ(dir.names().size(), 2u) << "the temporary file waits for another name";

  ASSERT_TRUE(f->place(dir.file("doc"), true));
  ASSERT_TRUE(f->sync_folder());
  EXPECT_EQ(test::read_file(dir.file("doc")), "new!");
  EXPECT_THAT(dir.names(), ElementsAre("doc"));
}

TEST(PartialFile, AFailedFolderSyncIsReturned) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  auto f = PartialFile::create_in(dir.file("sub"), ".tmp");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->sync());
  ASSERT_TRUE(f->place(dir.file("sub/doc"), true));
  // The placed file has to move out first, because remove deletes a folder only when it is empty.
  // With the folder gone, sync_folder must hand its error to the caller, although placing the file
  // succeeded.
  std::filesystem::rename(dir.file("sub/doc"), dir.file("doc"));
  std::filesystem::remove(dir.file("sub"));
  auto synced = f->sync_folder();
  ASSERT_FALSE(synced);
  EXPECT_EQ(synced.error().os_error(), ENOENT);
  EXPECT_EQ(synced.error().kind(), ErrorKind::not_found);
}

}  // namespace
}  // namespace qv
