// The copy, move and trash job bodies on real folders: the disk ends as
// asked, nothing is lost, the counters tell what happened, and every open
// snapshot equals a fresh scan afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app_fs/file_operations/transfer_job.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/copy_entry.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/live_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::disk_entry;
using testing::disk_tree;
using testing::live_tree;
using testing::TempFolder;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a new, independent snapshot of the folder. A failed scan is only a non-fatal test
// failure, so the handle is returned either way and the calling test goes on.
SnapshotHandle scan(const std::string& root) {
  SnapshotHandle handle = SnapshotHandle::make(root);
  Status scanned = scan_path(root, handle, nullptr, nullptr);
  EXPECT_TRUE(scanned) << scanned.error().display();
  return handle;
}

// Takes a read guard of its own for the lookup. A path that is missing fails the test but still
// returns kNoNode, so callers never dereference an empty result.
NodeId node_at(const SnapshotHandle& h, const std::string& path) {
  auto guard = h.read();
  auto id = (*guard)->node_for_full_path(path);
  EXPECT_TRUE(id) << path;
  return id.value_or(kNoNode);
}

// Works on the snapshot itself instead of the handle, for a test that already holds a guard: the
// planned-totals test looks up a node under its write guard, where node_at would ask for a second
// guard on the same handle.
NodeId node_at_unlocked(const Snapshot& s, const std::string& path) {
  auto id = s.node_for_full_path(path);
  EXPECT_TRUE(id) << path;
  return id.value_or(kNoNode);
}

// The live node at the path, if any.
std::optional<NodeId> node_for(const SnapshotHandle& h, const std::string& path) {
  auto guard = h.read();
  auto id = (*guard)->node_for_full_path(path);
  // A lookup by path can still lead to a node flagged as removed, so finding an id is not enough.
  // Both a missing and a removed node give nullopt.
  if (!id || is_removed((*guard)->flags(*id))) return std::nullopt;
  return id;
}

// Checks the snapshot in two ways: its stored totals must agree with its own nodes, and its live
// tree must equal that of a new scan of the same root. Call it after the job has returned, since
// the disk must not change between the two readings.
void expect_matches_disk(const SnapshotHandle& h) {
  // The path is copied into a string because the read guard is a temporary that ends with this
  // statement.
  std::string root = (*h.read())->root_path();
  EXPECT_EQ((*h.read())->verify_totals(), std::nullopt);
  EXPECT_EQ(live_tree(h), live_tree(scan(root))) << root;
}

// Collects what a job reports. The optional hook lets a test act in the middle of a job, for
// example to cancel it at a certain update.
struct Updates {
  std::vector<ProgressUpdate> received;
  std::function<void(const ProgressUpdate&)> on_update;
  ProgressSink sink() {
    // The sink captures this object by pointer, so the object must outlive the job that uses the
    // sink.
    return [this](ProgressUpdate u) {
      // The hook runs before the update is moved into the list, while its contents are still
      // intact.
      if (on_update) on_update(u);
      received.push_back(std::move(u));
    };
  }
  // Joins the messages of all updates in order of arrival, so a test can check them without
  // depending on how the job grouped them into updates.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& u : received) out.insert(out.end(), u.messages.begin(), u.messages.end());
    return out;
  }
};

// Two calls give equal observations, so a test can store one and later compare the node's
// observation with a second one.
ContentObservation some_observation() {
  ContentObservation o;
  o.digest[0] = 0x42;
  return o;
}

class TransferJobTest : public ::testing::Test {
 protected:
  // The main source is a/sub with three files of 1, 5000 and 3 bytes, 5004 in all, one of them in
  // a nested folder. The copy test's expected counters come from these sizes, so changing a file
  // here changes them too.
  void SetUp() override {
    t.folder("a");
    t.folder("a/sub");
    t.file("a/sub/one", "1");
    t.file("a/sub/two", std::string(5000, '2'));
    t.folder("a/sub/deep");
    t.file("a/sub/deep/three", "333");
    t.folder("b");
    t.file("b/other", "o");
    root = scan(t.path());
    // The snapshot is opened under source number 0, the number that requested() writes into its
    // keys.
    open = {{0, root}};
  }

  // Asks for a path that is its own selection root. The path must already be in the snapshot
  // `root`; a file added after the last scan would fail in node_at.
  RequestedSource requested(const std::string& path) { return {path, path, NodeKey{node_at(root, path), 0}}; }

  // Stands for a copy of one source. Tests with another kind or more sources build their own
  // counters, since the kind and the total are given at construction.
  FileOperationProgress progress{FileOperationKind::Copy, 1};
  TempFolder t;
  SnapshotHandle root;
  OpenSnapshots open;
  Updates updates;
};

TEST_F(TransferJobTest, CopyGraftsTheSubtreeWithoutContentEvidence) {
  (*root.read())->set_content_observation(node_at(root, t / "a/sub/one"), some_observation());
  // The flag after the destination chooses between copy (false) and move (true).
  run_transfer_job({requested(t / "a/sub")}, t / "b", false, progress, open, updates.sink());
  EXPECT_EQ(disk_tree(t / "b/sub"), disk_tree(t / "a/sub"));
  expect_matches_disk(root);
  // These two counters count requested sources, so the whole folder is 1, while the bytes are
  // those of the files inside: 1 + 5000 + 3 = 5004.
  EXPECT_EQ(progress.done, 1u);
  EXPECT_EQ(progress.processed, 1u);
  EXPECT_EQ(progress.copied_bytes, 5004u);
  {
    // The planned and completed figures are read under the progress mutex, unlike the plain
    // counters above.
    std::lock_guard lock(progress.mutex);
    // Only files are planned: one, two and deep/three make 3, and the folders sub and deep are
    // left out.
    EXPECT_EQ(progress.copy.planned_items, 3u);
    EXPECT_EQ(progress.copy.planned_bytes, 5004u);
    EXPECT_EQ(progress.copy.completed_items, 3u);
  }
  auto guard = root.read();
  const NodeId copied = *(*guard)->node_for_full_path(t / "b/sub/one");
  // The copy is a new file whose content nobody has read yet, so it must not inherit the
  // observation. The original keeps its own.
  EXPECT_FALSE((*guard)->has_content_observation(copied));
  EXPECT_TRUE((*guard)->flags(copied) & flag::NEWLY_ADDED);
  EXPECT_TRUE((*guard)->has_content_observation(*(*guard)->node_for_full_path(t / "a/sub/one")));
  ASSERT_FALSE(updates.received.empty());
  EXPECT_EQ(updates.received.front().touched.size(), 1u) << "the first refreshed copy is sent at once";
  EXPECT_THAT(updates.messages(), IsEmpty());
}

TEST_F(TransferJobTest, MoveWithinASnapshotKeepsContentEvidence) {
  FileOperationProgress move{FileOperationKind::Move, 1};
  (*root.read())->set_content_observation(node_at(root, t / "a/sub/one"), some_observation());
  run_transfer_job({requested(t / "a/sub")}, t / "b", true, move, open, updates.sink());
  // An empty entry means that nothing is at the path. A file reads as "f:" and its content, a
  // folder as "d".
  EXPECT_EQ(disk_entry(t / "a/sub"), "");
  EXPECT_EQ(disk_entry(t / "b/sub/one"), "f:1");
  expect_matches_disk(root);
  auto guard = root.read();
  // A move inside one snapshot keeps the same file, so what was observed about its content still
  // holds at the new path.
  EXPECT_EQ((*guard)->content_observation(*(*guard)->node_for_full_path(t / "b/sub/one")), some_observation());
  std::lock_guard lock(move.mutex);
  EXPECT_EQ(move.copy.planned_items, std::nullopt) << "a move plans nothing";
}

// A rename cannot cross file systems, so this move has to copy the tree and then remove the
// source, and the two ends belong to different snapshots.
TEST_F(TransferJobTest, MoveAcrossFileSystemsUpdatesBothSnapshots) {
  std::string shm = "/dev/shm/qv-move-XXXXXX";
  struct stat a, b;
  // mkdtemp replaces the X characters in the string itself, so the later calls see the real name.
  // Equal device numbers mean one file system, where the test would prove nothing about crossing.
  if (!::mkdtemp(shm.data()) || ::stat(shm.c_str(), &a) != 0 || ::stat(t.path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev)
    GTEST_SKIP() << "/dev/shm is not another file system";
  ::mkdir((shm + "/tree").c_str(), 0755);
  testing::write_bytes(shm + "/tree/f", "moved");
  SnapshotHandle other = scan(shm);
  // The second snapshot gets source number 1, and the key of the request below carries the same 1
  // to find it.
  open.emplace(1, other);
  FileOperationProgress move{FileOperationKind::Move, 1};
  RequestedSource r{shm + "/tree", shm + "/tree", NodeKey{node_at(other, shm + "/tree"), 1}};
  run_transfer_job({r}, t / "b", true, move, open, updates.sink());
  EXPECT_EQ(disk_entry(shm + "/tree"), "");
  EXPECT_EQ(disk_entry(t / "b/tree/f"), "f:moved");
  expect_matches_disk(root);
  expect_matches_disk(other);
  EXPECT_EQ(move.done, 1u);
  (void)remove_tree(shm);
}

// Covers two ways for a source to be missing: its node no longer stands for the requested path, or
// its snapshot is not open. Each is counted as processed but not as done.
TEST_F(TransferJobTest, MissingSourcesAreReportedAndNothingMoves) {
  RequestedSource gone = requested(t / "a/sub/one");
  gone.key.node = node_at(root, t / "b/other");  // the node stands for another path now
  gone.source = t / "a/sub/vanished";
  gone.selection_root = gone.source;
  RequestedSource closed = requested(t / "a/sub/two");
  // No snapshot is open under number 7.
  closed.key.source = 7;
  FileOperationProgress p{FileOperationKind::Copy, 2};
  run_transfer_job({gone, closed}, t / "b", false, p, open, updates.sink());
  EXPECT_THAT(updates.messages(), ElementsAre("Source is no longer present in the selected snapshot: " + (t / "a/sub/vanished"),
                                              "Source is no longer present in the selected snapshot: " + (t / "a/sub/two")));
  EXPECT_EQ(p.processed, 2u);
  EXPECT_EQ(p.done, 0u);
  // Only "other" is left in the folder; the listing does not count the folder itself.
  EXPECT_EQ(disk_tree(t / "b").size(), 1u);
}

// A node shown under a display name is not at its display path on disk;
// here a sibling is literally named so. The job refuses the node and copies
// the sibling only when the sibling is asked for.
TEST_F(TransferJobTest, ANodeShownUnderADisplayNameIsRefusedAndItsLiteralSiblingIsNot) {
  // These three bytes are the UTF-8 form of the replacement character U+FFFD. The other file ends
  // in the lone byte E9, which is not valid UTF-8, so both files are shown under this one name.
  const std::string shown = t / "b/caf\xEF\xBF\xBD";
  t.file("b/caf\xE9", "raw");
  t.file("b/caf\xEF\xBF\xBD", "literal");
  // The fixture's scan is older than these two files, so the folder is scanned again and the open
  // map is pointed at the new handle.
  root = scan(t.path());
  open = {{0, root}};
  NodeId replaced = kNoNode;
  {
    auto guard = root.read();
    // The node is found by its flag, since its shown path is also the real path of the sibling.
    for (NodeId id = 1; id < (*guard)->node_count(); ++id)
      if ((*guard)->name_replaced(id)) replaced = id;
  }
  ASSERT_NE(replaced, kNoNode);
  // Both requests carry the same path; only the node in the key tells them apart.
  const RequestedSource by_display{shown, shown, NodeKey{replaced, 0}};
  FileOperationProgress p{FileOperationKind::Copy, 2};
  run_transfer_job({by_display, requested(shown)}, t / "a", false, p, open, updates.sink());
  EXPECT_THAT(updates.messages(),
              ElementsAre("Not reachable by path: " + shown + ": a name on the way is shown with replacement characters"));
  EXPECT_EQ(p.done, 1u);
  EXPECT_EQ(p.processed, 2u);
  EXPECT_EQ(disk_entry(t / "a/caf\xEF\xBF\xBD"), "f:literal");
  EXPECT_EQ(disk_entry(t / "b/caf\xE9"), "f:raw");
  expect_matches_disk(root);
}

// The refresh after each copied file cannot take a name no snapshot
// stores; the source's retained subtree brings it in under its display
// name, so a completed copy has nothing to report.
TEST_F(TransferJobTest, ACompletedCopyOfUnstorableNamesReportsNothing) {
  t.folder("c");
  // The byte FF never occurs in valid UTF-8. The second name is valid text but holds a line break.
  t.file("c/bad\xff", "x");
  t.file("c/line\nfeed", "y");
  root = scan(t.path());
  open = {{0, root}};
  run_transfer_job({requested(t / "c")}, t / "b", false, progress, open, updates.sink());
  EXPECT_THAT(updates.messages(), IsEmpty());
  EXPECT_EQ(progress.done, 1u);
  EXPECT_EQ(disk_entry(t / "b/c/bad\xff"), "f:x");
  expect_matches_disk(root);
}

// The same path is asked for through two snapshots. Both requests count as done, yet the disk work
// happens once: a second copy would find b/sub taken and report that the file exists.
TEST_F(TransferJobTest, SameFolderFromTwoSnapshotsIsTransferredOnce) {
  SnapshotHandle second = scan(t.path());
  open.emplace(1, second);
  FileOperationProgress p{FileOperationKind::Copy, 2};
  RequestedSource again{t / "a/sub", t / "a/sub", NodeKey{node_at(second, t / "a/sub"), 1}};
  run_transfer_job({requested(t / "a/sub"), again}, t / "b", false, p, open, updates.sink());
  EXPECT_EQ(p.done, 2u);
  EXPECT_EQ(p.processed, 2u);
  EXPECT_THAT(updates.messages(), IsEmpty());
  expect_matches_disk(root);
  expect_matches_disk(second);
}

TEST_F(TransferJobTest, PlannedTotalsAreAbsentWhereTheSnapshotCannotTell) {
  {
    // The write guard ends with this block, before the job starts, because the job needs the same
    // snapshot.
    auto guard = root.write();
    (*guard)->set_error(node_at_unlocked(**guard, t / "a/sub/deep"), "Permission denied");
  }
  run_transfer_job({requested(t / "a/sub")}, t / "b", false, progress, open, updates.sink());
  std::lock_guard lock(progress.mutex);
  // With one unreadable folder below the source, the totals are absent altogether instead of a sum
  // that is too low.
  EXPECT_EQ(progress.copy.planned_items, std::nullopt);
  EXPECT_EQ(progress.copy.planned_bytes, std::nullopt);
  EXPECT_EQ(disk_entry(t / "b/sub/deep/three"), "f:333") << "the copy still runs";
}

// The first source fails and the second still runs, so one failure does not end the job: processed
// reaches 2 while done stays at 1.
TEST_F(TransferJobTest, FailuresCountAsProcessedWithTheirMessage) {
  FileOperationProgress p{FileOperationKind::Copy, 2};
  run_transfer_job({requested(t / "a/sub"), requested(t / "b/other")}, t / "a", false, p, open, updates.sink());
  EXPECT_EQ(p.done, 1u);
  EXPECT_EQ(p.processed, 2u);
  // a/sub into a: its name is taken by itself.
  EXPECT_THAT(updates.messages(),
              ElementsAre((t / "a/sub") + " → " + (t / "a/sub") + ": File exists (os error 17)"));
  expect_matches_disk(root);
}

TEST_F(TransferJobTest, CancelBeforeTheTransferChangesNothing) {
  progress.cancel = true;
  // The whole tree is compared, so a half-made destination folder would show up too.
  const auto before = disk_tree(t.path());
  run_transfer_job({requested(t / "a/sub")}, t / "b", false, progress, open, updates.sink());
  EXPECT_EQ(disk_tree(t.path()), before);
  EXPECT_THAT(updates.received, IsEmpty());
}

TEST_F(TransferJobTest, CancelInsideAFolderShowsExactlyWhatWasCopied) {
  // The first refreshed copy is flushed at once: cancel there.
  updates.on_update = [&](const ProgressUpdate& u) {
    // Only an update with touched snapshots shows that a file has arrived; by then one file is
    // copied and others remain.
    if (!u.touched.empty()) progress.cancel = true;
  };
  run_transfer_job({requested(t / "a/sub")}, t / "b", false, progress, open, updates.sink());
  EXPECT_EQ(disk_entry(t / "b/sub"), "d");
  // The source folder holds four entries: one, two, deep and deep/three. The partial copy has
  // fewer, and it stays on disk without counting as done.
  EXPECT_LT(disk_tree(t / "b/sub").size(), disk_tree(t / "a/sub").size());
  expect_matches_disk(root);
  EXPECT_EQ(progress.done, 0u);
}

TEST_F(TransferJobTest, TouchedPathKeysNameEveryOpenSnapshot) {
  SnapshotHandle unrelated = scan(t / "b");
  open.emplace(3, unrelated);
  run_transfer_job({requested(t / "a/sub/one")}, t / "a", false, progress, open, updates.sink());
  auto touched = progress.touched();
  ASSERT_TRUE(touched);
  ASSERT_EQ(touched->size(), 2u);
  // Keys are relative to the root of each snapshot and name both the source and its copy. The
  // snapshot of b still gets an entry, but an empty one, since nothing below b changed.
  EXPECT_THAT(*touched->at(0).keys, ElementsAre("a/one", "a/sub/one"));
  EXPECT_THAT(*touched->at(1).keys, IsEmpty());
}

// A trash that moves paths into a folder, refusing any path holding "refuse".
class FolderTrash final : public TrashFacility {
 public:
  explicit FolderTrash(std::string folder) : folder_(std::move(folder)) {}
  // Stops at the first refused path, when the paths before it have already been moved. This gives
  // the chunk test a call that fails halfway.
  Status move_to_trash(const std::vector<std::string>& paths) override {
    // The size is noted before anything moves, so a chunk that fails is counted as well.
    chunks.push_back(paths.size());
    for (const std::string& p : paths) {
      if (p.find("refuse") != std::string::npos) return fail("refused");
      // The running number keeps equal names apart: the first path trashed, ending in /sub,
      // becomes "sub.0".
      std::string name = p.substr(p.rfind('/') + 1) + "." + std::to_string(count_++);
      if (::rename(p.c_str(), (folder_ + "/" + name).c_str()) != 0) return fail("rename failed");
    }
    return {};
  }
  std::vector<size_t> chunks;

 private:
  std::string folder_;
  int count_ = 0;
};

TEST_F(TransferJobTest, TrashRemovesOncePerPathAndCountsEverySelection) {
  TempFolder bin;
  FolderTrash trash(bin.path());
  SnapshotHandle second = scan(t.path());
  open.emplace(1, second);
  FileOperationProgress p{FileOperationKind::Trash, 3};
  // Three selections for two paths: a/sub through both snapshots, and b/other, which is deleted
  // before the job runs.
  std::vector<TrashItem> items = {{NodeKey{node_at(root, t / "a/sub"), 0}, t / "a/sub"},
                                  {NodeKey{node_at(second, t / "a/sub"), 1}, t / "a/sub"},
                                  {NodeKey{node_at(root, t / "b/other"), 0}, t / "b/other"}};
  ::unlink((t / "b/other").c_str());  // deleted by someone else meanwhile
  run_trash_job(items, p, open, updates.sink(), trash);
  EXPECT_EQ(p.done, 2u);
  EXPECT_EQ(p.processed, 3u);
  EXPECT_THAT(updates.messages(), ElementsAre((t / "b/other") + ": not found"));
  EXPECT_EQ(disk_entry(t / "a/sub"), "");
  // One call with one path: neither the duplicate nor the missing file reaches the trash facility.
  EXPECT_THAT(trash.chunks, ElementsAre(1u));
  EXPECT_EQ(node_for(root, t / "a/sub"), std::nullopt);
  EXPECT_EQ(node_for(second, t / "a/sub"), std::nullopt);
  EXPECT_NE(node_for(root, t / "b/other"), std::nullopt) << "a path not found stays in the snapshot";
}

TEST_F(TransferJobTest, TrashGoesInChunksAndAFailedChunkKeepsItsPaths) {
  TempFolder bin;
  FolderTrash trash(bin.path());
  t.folder("many");
  // Starting at 1000 gives every name four digits, f1000 to f1129, so they sort in number order
  // and "refuse" comes after them all.
  for (int i = 0; i < 130; ++i) t.file("many/f" + std::to_string(1000 + i), "x");
  t.file("many/refuse", "r");
  SnapshotHandle h = scan(t / "many");
  OpenSnapshots o{{0, h}};
  std::vector<TrashItem> items;
  // The listing gives paths relative to the folder, so the prefix is put back for both the node
  // lookup and the trash path.
  for (const auto& [rel, entry] : disk_tree(t / "many"))
    items.push_back({NodeKey{node_at(h, t / ("many/" + rel)), 0}, t / ("many/" + rel)});
  FileOperationProgress p{FileOperationKind::Trash, items.size()};
  size_t forced = 0;
  updates.on_update = [&](const ProgressUpdate&) { ++forced; };
  run_trash_job(items, p, o, updates.sink(), trash);
  EXPECT_EQ(trash.chunks.size(), 3u);
  EXPECT_EQ(forced, 3u) << "one update after each chunk";
  EXPECT_EQ(p.processed, 131u);
  // The chunk holding "refuse" (the last name) failed after it had moved
  // the paths before it: those count as trashed, the rest stay.
  EXPECT_EQ(disk_entry(t / "many/refuse"), "f:r");
  // Holds even for the failed chunk: its paths that did move must be gone from the snapshot, and
  // those that did not must still be in it.
  expect_matches_disk(h);
  // Each message names its path.
  for (const auto& m : updates.messages()) {
    const std::string path = m.substr(0, m.find(": "));
    EXPECT_EQ(m, path + ": Error during a `trash` operation: refused");
    EXPECT_NE(disk_entry(path), "") << "a path named is one still in place";
  }
  EXPECT_THAT(updates.messages(), ::testing::Contains(t / "many/refuse: Error during a `trash` operation: refused"));
  // Each of the 131 paths is either counted as trashed or named by one message, never both and
  // never neither.
  EXPECT_EQ(p.done + updates.messages().size(), 131u);
}

// The cancel flag is set before the job begins, so the facility is not called even once.
TEST_F(TransferJobTest, TrashCancelledBeforeItStartsTrashesNothing) {
  TempFolder bin;
  FolderTrash trash(bin.path());
  FileOperationProgress p{FileOperationKind::Trash, 1};
  p.cancel = true;
  run_trash_job({{NodeKey{node_at(root, t / "a/sub"), 0}, t / "a/sub"}}, p, open, updates.sink(), trash);
  EXPECT_EQ(disk_entry(t / "a/sub"), "d");
  EXPECT_THAT(trash.chunks, IsEmpty());
}

}  // namespace
}  // namespace qv
