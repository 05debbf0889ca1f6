// Copying and moving batches of sources: refusals touch nothing, a taken
// name fails only its source, and no source file is ever lost.

#include "fsutils/transfer_batch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "fsutils/copy_entry.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;
using testing::disk_entry;
using testing::disk_tree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs a batch and records what transfer_batch reports through its two callbacks. Both vectors
// keep growing over repeated calls, so a test that compares complete lists takes a new object for
// each run.
struct BatchRun {
  std::vector<std::string> events;  // kinds only: T B C F R K
  std::vector<TransferResult> results;
  std::atomic<bool> stop{false};
  std::function<void(const TransferEvent&)> on_event;

  void operator()(const std::vector<TransferSource>& sources, const std::string& destination, bool move) {
    transfer_batch(
        sources, destination, move, &stop,
        [&](const TransferEvent& e) {
          // Indexed by the numeric value of the event kind, so the letters must stay in the order
          // of TransferEventKind, and a new kind needs a letter here to keep the index inside the
          // array.
          static const char* names[] = {"T", "B", "C", "F", "R", "K"};
          std::string text = names[static_cast<int>(e.kind)];
          if (e.kind == TransferEventKind::BytesCopied) text += " " + std::to_string(e.bytes);
          if (e.kind == TransferEventKind::RolledBack)
            text += " " + std::to_string(e.bytes) + " " + std::to_string(e.items);
          // The removed path travels in the destination field, also when the entry deleted is a
          // source of a move.
          if (e.kind == TransferEventKind::Removed) text += " " + e.destination;
          events.push_back(text);
          // The hook runs inside the transfer, after the event is recorded, so a test can raise
          // stop or change the disk at an exact point of the batch.
          if (on_event) on_event(e);
        },
        [&](const TransferResult& r) { results.push_back(r); });
  }
  // "ok <dest>" or "fail <message>", with the source first.
  std::vector<std::string> outcomes() const {
    std::vector<std::string> out;
    // A failure that left something behind gets a suffix, as in "/s fail <message> partial /d/s".
    for (const auto& r : results)
      out.push_back(r.source + (r.outcome ? " ok " + *r.outcome : " fail " + r.outcome.error()) +
                    (r.partial_destination ? " partial " + *r.partial_destination : ""));
    return out;
  }
};

// The second field is the selection root. When it equals the path, the source lands directly in
// the destination under its own name.
TransferSource selected(const std::string& path) { return {path, path}; }

// A rename cannot cross devices, so differing device numbers mean that a move has to copy and then
// delete. Also false when either path cannot be examined or /dev/shm is not writable.
bool shm_is_another_file_system(const std::string& other) {
  struct stat a, b;
  return ::stat("/dev/shm", &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev &&
         ::access("/dev/shm", W_OK) == 0;
}

// A folder under /dev/shm, removed at the end.
struct ShmFolder {
  std::string path;
  ShmFolder() {
    // mkdtemp overwrites the X characters in place. If it fails, the path becomes empty, which
    // tells the tests to skip and the destructor to remove nothing.
    path = "/dev/shm/qv-batch-XXXXXX";
    if (!::mkdtemp(path.data())) path.clear();
  }
  ~ShmFolder() {
    if (!path.empty()) (void)remove_tree(path);
  }
};

TEST(TransferBatch, RefusalsFailEverySourceAndTouchNothing) {
  TempFolder t;
  t.folder("src");
  t.folder("src/inner");
  t.file("file", "f");
  t.symlink(t / "src/inner", "via-link");
  struct Case {
    std::string destination;
    std::string message;
  };
  const std::vector<Case> cases = {
      {t / "src", "Cannot transfer into a selected source folder: " + (t / "src")},
      {t / "src/inner", "Cannot transfer into a selected source folder: " + (t / "src/inner")},
      {t / "via-link", "Cannot transfer into a selected source folder: " + (t / "src/inner")},
      {t / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(c.destination + (move ? " move" : " copy"));
      const auto before = disk_tree(t.path());
      BatchRun run;
      // "file" has nothing to do with the destination, yet it fails with the same message as
      // "src", because the refusal covers the whole batch.
      run({selected(t / "file"), selected(t / "src")}, c.destination, move);
      EXPECT_THAT(run.outcomes(), ElementsAre(t / "file" + " fail " + c.message, t / "src" + " fail " + c.message));
      EXPECT_THAT(run.events, IsEmpty());
      EXPECT_EQ(disk_tree(t.path()), before);
    }
  }
}

TEST(TransferBatch, FileSystemRootFailsItsGroupOnly) {
  TempFolder t;
  t.file("a", "A");
  t.file("b", "B");
  t.folder("d");
  BatchRun run;
  // Here b names "/" as its selection root while a is its own root. They form separate groups, so
  // refusing the first does not hold back the second.
  run({{t / "b", "/"}, selected(t / "a")}, t / "d", false);
  EXPECT_THAT(run.outcomes(),
              ElementsAre(t / "b" + " fail Cannot transfer a filesystem root", t / "a" + " ok " + (t / "d/a")));
  EXPECT_EQ(disk_entry(t / "d/a"), "f:A");
}

TEST(TransferBatch, TakenNamesFailTheirSourceAndBothSidesStay) {
  TempFolder t;
  t.file("a", "mine");
  t.file("b", "B");
  t.folder("d");
  t.file("d/a", "theirs");
  // The same files serve both rounds, since a refused copy or move leaves the disk as it was.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    BatchRun run;
    run({selected(t / "a")}, t / "d", move);
    EXPECT_THAT(run.outcomes(), ElementsAre(t / "a" + " fail " + (t / "a") + " → " + (t / "d/a") +
                                            ": File exists (os error 17)"));
    EXPECT_EQ(disk_entry(t / "a"), "f:mine");
    EXPECT_EQ(disk_entry(t / "d/a"), "f:theirs");
  }
}

TEST(TransferBatch, MoveWithinAFileSystemIsOneRenameWithoutEvents) {
  TempFolder t;
  t.folder("src");
  t.file("src/x", "X");
  t.folder("d");
  BatchRun run;
  run({selected(t / "src")}, t / "d", true);
  EXPECT_THAT(run.outcomes(), ElementsAre(t / "src" + " ok " + (t / "d/src")));
  // A rename copies no bytes, so there is no progress to report; the folder arrives with its
  // contents in one step.
  EXPECT_THAT(run.events, IsEmpty());
  EXPECT_EQ(disk_entry(t / "src"), "");
  EXPECT_EQ(disk_entry(t / "d/src/x"), "f:X");
}

TEST(TransferBatch, NestedSourcesRecreateTheirSelectionRoot) {
  TempFolder t;
  t.folder("a");
  t.folder("a/x");
  t.folder("a/y");
  t.file("a/x/1", "one");
  t.file("a/y/2", "two");
  t.folder("d");
  // Both sources share the root a, so their paths are rebuilt from that folder down: a/x/1 becomes
  // d/a/x/1.
  const std::vector<TransferSource> sources = {{t / "a/x/1", t / "a"}, {t / "a/y/2", t / "a"}};
  BatchRun run;
  run(sources, t / "d", false);
  EXPECT_THAT(run.outcomes(), ElementsAre(t / "a/x/1" + " ok " + (t / "d/a/x/1"), t / "a/y/2" + " ok " + (t / "d/a/y/2")));
  EXPECT_EQ(disk_entry(t / "d/a/y/2"), "f:two");

  // Now /d/a exists: both fail with the root message.
  BatchRun again;
  again(sources, t / "d", false);
  // The conflict is at the shared root and not at a single file, so the message names only d/a and
  // is the same for both sources.
  const std::string root_message = t / "d/a" + ": File exists (os error 17)";
  EXPECT_THAT(again.outcomes(), ElementsAre(t / "a/x/1" + " fail " + root_message, t / "a/y/2" + " fail " + root_message));
}

TEST(TransferBatch, NestedGroupWhoseSourcesAllFailLeavesNoRootBehind) {
  TempFolder t;
  t.folder("a");
  t.folder("d");
  BatchRun run;
  // Neither source exists, so the group has nothing to put under d/a, and the root folder must not
  // remain there empty.
  run({{t / "a/gone1", t / "a"}, {t / "a/gone2", t / "a"}}, t / "d", false);
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_FALSE(run.results[0].outcome);
  EXPECT_EQ(disk_entry(t / "d/a"), "");
}

TEST(TransferBatch, FailedCopyTakesBackItsProgressAndTheNextSourceGoesOn) {
  TempFolder t;
  t.folder("bad");
  testing::write_bytes(t / "bad/data", std::string(1000, 'x'));
  // A pipe cannot be copied, which makes the folder fail whether its data file was already copied
  // or not.
  ASSERT_EQ(::mkfifo((t / "bad/zz-pipe").c_str(), 0644), 0);
  t.file("good", "g");
  t.folder("d");
  BatchRun run;
  run({selected(t / "bad"), selected(t / "good")}, t / "d", false);
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_FALSE(run.results[0].outcome);
  EXPECT_TRUE(run.results[1].outcome);
  // Whichever order the listing gives, the rollback takes back what was counted.
  uint64_t bytes = 0, items = 0;
  std::string rolled;
  for (const auto& e : run.events) {
    if (e.rfind("K ", 0) == 0) {
      // Only the events before the first rollback count; the later ones belong to "good".
      rolled = e;
      break;
    }
    if (e.rfind("B ", 0) == 0) bytes += std::stoull(e.substr(2));
    if (e == "C") ++items;
  }
  // If the 1000-byte file was copied before the pipe failed, this expects "K 1000 1".
  EXPECT_EQ(rolled, "K " + std::to_string(bytes) + " " + std::to_string(items));
  EXPECT_EQ(disk_entry(t / "d/bad"), "");
  EXPECT_EQ(disk_entry(t / "d/good"), "f:g");
}

TEST(TransferBatch, StopEndsTheBatchAndReportsOnlyAPartialFolder) {
  TempFolder t;
  // With three chunks there is still work left when the stop is raised after the first one.
  testing::write_bytes(t / "big", std::string(3 * kCopyChunkBytes, 'b'));
  t.folder("folder");
  t.file("folder/one", "1");
  t.file("folder/two", "2");
  t.file("later", "l");
  {
    SCOPED_TRACE("file stopped after its first chunk");
    TempFolder d;
    BatchRun run;
    run.on_event = [&](const TransferEvent& e) {
      if (e.kind == TransferEventKind::BytesCopied) run.stop = true;
    };
    run({selected(t / "big"), selected(t / "later")}, d.path(), false);
    // An interrupted file gives no result at all, since its partial copy is removed, and the
    // source after it is never started.
    EXPECT_THAT(run.results, IsEmpty());
    EXPECT_THAT(disk_tree(d.path()), IsEmpty());
  }
  {
    SCOPED_TRACE("folder stopped after its first file");
    TempFolder d;
    BatchRun run;
    run.on_event = [&](const TransferEvent& e) {
      if (e.kind == TransferEventKind::Copied) run.stop = true;
    };
    run({selected(t / "folder"), selected(t / "later")}, d.path(), false);
    // The partial folder is reported so that the snapshots take in what is there.
    EXPECT_THAT(run.outcomes(), ElementsAre(t / "folder" + " fail " + (t / "folder") + " → " + (d / "folder") +
                                            ": operation interrupted partial " + (d / "folder")));
    // Two entries: the folder and whichever of its files was copied first.
    EXPECT_THAT(disk_tree(d.path()), ::testing::SizeIs(2));
    EXPECT_EQ(disk_entry(d / "later"), "");
  }
}

TEST(TransferBatch, SourceDeletedBeforeItsTurnFailsAlone) {
  TempFolder t;
  testing::write_bytes(t / "a", std::string(2 * kCopyChunkBytes, 'a'));
  t.file("b", "B");
  t.file("c", "C");
  t.folder("d");
  BatchRun run;
  run.on_event = [&](const TransferEvent& e) {
    // The first source spans two chunks, so b disappears while a is still being copied. Further
    // calls find nothing to unlink, and their result is ignored.
    if (e.kind == TransferEventKind::BytesCopied) ::unlink((t / "b").c_str());
  };
  run({selected(t / "a"), selected(t / "b"), selected(t / "c")}, t / "d", false);
  EXPECT_THAT(run.outcomes(), ElementsAre(t / "a" + " ok " + (t / "d/a"),
                                          t / "b" + " fail " + (t / "b") + " → " + (t / "d/b") +
                                              ": No such file or directory (os error 2)",
                                          t / "c" + " ok " + (t / "d/c")));
}

TEST(TransferBatch, DuplicateSourceGetsItsFirstOutcomeAgain) {
  TempFolder t;
  t.file("a", "A");
  t.folder("d");
  BatchRun run;
  // A second attempt would fail because d/a is then taken; the recorded outcome is repeated
  // instead.
  run({selected(t / "a"), selected(t / "a")}, t / "d", false);
  EXPECT_THAT(run.outcomes(), ElementsAre(t / "a" + " ok " + (t / "d/a"), t / "a" + " ok " + (t / "d/a")));
}

TEST(TransferBatch, MoveAcrossFileSystemsCopiesThenDeletesTheSource) {
  TempFolder t;
  ShmFolder shm;
  if (shm.path.empty() || !shm_is_another_file_system(t.path())) GTEST_SKIP() << "/dev/shm is not another file system";
  const std::string src = shm.path + "/tree";
  ::mkdir(src.c_str(), 0755);
  testing::write_bytes(src + "/f", "file");
  ::mkdir((src + "/sub").c_str(), 0700);
  ::symlink("f", (src + "/sub/link").c_str());
  // Taken before the move, because the source tree is gone by the time the copy is compared.
  const auto before = disk_tree(src);
  BatchRun run;
  run({selected(src)}, t.path(), true);
  EXPECT_THAT(run.outcomes(), ElementsAre(src + " ok " + (t / "tree")));
  EXPECT_EQ(disk_entry(src), "");
  EXPECT_EQ(disk_tree(t / "tree"), before);
  // The mask drops the file type and keeps the permission bits. 0700 differs from the 0755 of the
  // parent, so a folder created with a fixed mode would show up here.
  EXPECT_EQ(testing::lstat_of(t / "tree/sub").st_mode & 07777, 0700u);
  EXPECT_THAT(run.events, ::testing::Contains("C"));
}

TEST(TransferBatch, SourceChangedDuringAMoveAcrossFileSystemsKeepsTheChanges) {
  TempFolder t;
  ShmFolder shm;
  if (shm.path.empty() || !shm_is_another_file_system(t.path())) GTEST_SKIP() << "/dev/shm is not another file system";
  const std::string src = shm.path + "/tree";
  ::mkdir(src.c_str(), 0755);
  testing::write_bytes(src + "/appended", std::string(2 * kCopyChunkBytes, 'a'));
  testing::write_bytes(src + "/plain", "p");
  BatchRun run;
  // Limits the change to a single time, so that "tail" is appended once.
  bool changed = false;
  run.on_event = [&](const TransferEvent& e) {
    // The hook acts after the file's copy is finished and before its source is deleted, the moment
    // at which a careless move would lose the new bytes.
    if (e.kind == TransferEventKind::Copied && e.source == src + "/appended" && !changed) {
      changed = true;
      testing::append_bytes(src + "/appended", "tail");
      testing::write_bytes(src + "/added", "new");
    }
  };
  run({selected(src)}, t.path(), true);
  EXPECT_THAT(run.outcomes(),
              ElementsAre(src + " fail " + src + " → " + (t / "tree") +
                          ": Source changed during the move; changed entries were kept"));
  // Nothing lost: each file is at the source, or complete at the destination.
  const auto left = disk_tree(src);
  const auto copied = disk_tree(t / "tree");
  // Whether the copy picks up "added" depends on when the folder is listed, so the file may be on
  // either side, but it must be complete there.
  EXPECT_TRUE(left.count("added") ? left.at("added") == "f:new" : copied.at("added") == "f:new");
  const std::string appended = "f:" + std::string(2 * kCopyChunkBytes, 'a') + "tail";
  EXPECT_TRUE(left.count("appended") ? left.at("appended") == appended : copied.at("appended") == appended);
  EXPECT_TRUE(left.count("plain") || copied.at("plain") == "f:p");
  EXPECT_TRUE(left.count("appended")) << "the file changed after its copy is never deleted";
  // The deleted source entries are reported so that snapshots drop them.
  for (const auto& e : run.events) {
    // The path after "R " must no longer exist, or a snapshot would drop an entry that is still on
    // disk.
    if (e.rfind("R ", 0) == 0) {
      EXPECT_EQ(disk_entry(e.substr(2)), "");
    }
  }
}

// Marks a folder immutable (its entries can be neither added nor removed,
// even by root) until the object goes; false where the file system or the
// process cannot.
struct Immutable {
  std::string path;
  // Reads the current flags first and changes one bit, so the folder's other attributes survive.
  // If the read fails, nothing is written, as that would clear them all.
  bool set(const std::string& folder, bool on) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  bool lock(const std::string& folder) {
    // Stored before the attempt, so the destructor clears the flag even when the result of set is
    // in doubt.
    path = folder;
    return set(folder, true);
  }
  ~Immutable() {
    if (!path.empty()) set(path, false);
  }
};

// A move across file systems whose source cannot be deleted never leaves
// two copies silently: untouched, the copy goes again (and its progress
// with it); partly deleted, the copy stays and the message says both exist.
TEST(TransferBatch, MoveAcrossFileSystemsThatCannotDeleteItsSource) {
  TempFolder t;
  ShmFolder shm;
  if (shm.path.empty() || !shm_is_another_file_system(t.path())) GTEST_SKIP() << "/dev/shm is not another file system";
  const std::string locked = shm.path + "/locked";
  ::mkdir(locked.c_str(), 0755);
  testing::write_bytes(locked + "/f", "file");
  ::mkdir((locked + "/tree").c_str(), 0755);
  testing::write_bytes(locked + "/tree/a", "a");
  // Declared after shm and therefore destroyed before it: the flag must be cleared before the
  // folder can be emptied and removed. The files above also have to exist before the lock.
  Immutable immutable;
  if (!immutable.lock(locked)) GTEST_SKIP() << "folders cannot be made immutable here";
  const std::string refused = "Operation not permitted (os error 1)";

  // The file's unlink fails: nothing of the source is gone.
  BatchRun file;
  file({selected(locked + "/f")}, t.path(), true);
  EXPECT_THAT(file.outcomes(), ElementsAre(locked + "/f fail " + locked + "/f → " + (t / "f") + ": " + refused +
                                           "; the copy was removed again and the source is unchanged"));
  EXPECT_EQ(disk_entry(t / "f"), "");
  EXPECT_EQ(disk_entry(locked + "/f"), "f:file");
  // The copy at the destination is removed and its progress taken back: 4 bytes for "file", and 1
  // item.
  EXPECT_THAT(file.events, ::testing::IsSupersetOf({std::string("R ") + (t / "f"), std::string("K 4 1")}));

  // The folder's file is deleted, the folder itself is not.
  BatchRun tree;
  // Only the parent folder is immutable. The file a inside tree can be deleted, but removing tree
  // itself would change the parent and is refused.
  tree({selected(locked + "/tree")}, t.path(), true);
  EXPECT_THAT(tree.outcomes(),
              ElementsAre(locked + "/tree fail " + locked + "/tree → " + (t / "tree") + ": " + refused +
                          "; the copy is complete, and the source entries not yet deleted exist as well"));
  EXPECT_EQ(disk_tree(t / "tree"), (std::map<std::string, std::string>{{"a", "f:a"}}));
  EXPECT_EQ(disk_tree(locked + "/tree"), (std::map<std::string, std::string>{}));
  EXPECT_THAT(tree.events, ::testing::Contains(std::string("R ") + locked + "/tree/a"));
  // Part of the source is already gone, so the copy has to stay and its progress must not be taken
  // back.
  EXPECT_THAT(tree.events, ::testing::Not(::testing::Contains(::testing::StartsWith("K "))));
}

TEST(TransferBatch, FullDiskFailsTheCopyAndLeavesNoPartialFile) {
  TempFolder t;
  testing::write_bytes(t / "big", std::string(2 * kCopyChunkBytes, 'z'));
  t.folder("d");
  const std::string dest = t / "d";
  const std::string big = t / "big";
  // The file-size limit and the signal setting apply to a whole process, so they are changed in a
  // child and cannot affect the other tests.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Exceeding the limit raises SIGXFSZ, which kills the process by default; ignored, it lets the
  // write fail with error 27 (EFBIG) instead.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Half a chunk, so the copy fails within its first chunk, after some bytes may already be in
    // the destination.
    rlimit limit{kCopyChunkBytes / 2, kCopyChunkBytes / 2};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent. Leaving with _exit runs no destructors, so t is not destroyed in the child while
    // the parent still checks its folder.
    bool failed_with_efbig = false;
    transfer_batch({selected(big)}, dest, false, nullptr, nullptr, [&](const TransferResult& r) {
      failed_with_efbig = !r.outcome && r.outcome.error().find("(os error 27)") != std::string::npos;
    });
    ::_exit(failed_with_efbig ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(disk_tree(dest), IsEmpty());
  EXPECT_EQ(disk_entry(big), "f:" + std::string(2 * kCopyChunkBytes, 'z'));
}

}  // namespace
}  // namespace qv
