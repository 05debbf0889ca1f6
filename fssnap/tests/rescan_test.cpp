// Rescans of folders of an open snapshot after the disk changed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "fssnap/ignored_paths.hpp"
#include "fssnap/scanner.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

using testing::allocated_oracle;
using testing::has_node;
using testing::LogRecorder;
using testing::node_at;
using testing::TempFolder;

class Rescan : public ::testing::Test {
 protected:
  // Fatal assertions cannot be used in a constructor, so a failed scan is only recorded here and
  // the test body still runs.
  Rescan() {
    t.folder("dir");
    t.file("dir/keep", "k");
    t.file("dir/grows", "g");
    t.file("dir/gone", std::string(9000, 'x'));
    t.folder("dir/sub");
    t.file("dir/sub/deep", "d");
    t.folder("other");
    t.file("other/x", "x");
    handle = SnapshotHandle::make(t.path());
    Status scanned = scan_path(t.path(), handle, nullptr, nullptr);
    EXPECT_TRUE(scanned) << scanned.error().display();
  }
  // The read guard ends with the call, so the id can be passed on to a rescan without a lock being
  // held.
  NodeId id_of(std::string_view rel) {
    auto r = handle.read();
    return node_at(**r, rel);
  }
  // The totals oracle and the disk oracle after every rescan.
  void expect_exact() {
    // The first check compares the stored totals with the tree itself, the second with what the
    // disk has allocated. A rescan could satisfy one and still be wrong by the other.
    auto r = handle.read();
    EXPECT_EQ((*r)->verify_totals(), std::nullopt);
    EXPECT_EQ((*r)->node(kRootId).size, allocated_oracle(t.path()));
  }
  Status rescan(std::string_view rel, std::shared_ptr<const IgnoredPaths> ignored = nullptr) {
    // An empty path means the root. The ignored list holds for this one call, so a later call
    // without it brings the folder back.
    return rescan_node(rel.empty() ? kRootId : id_of(rel), handle, nullptr, std::move(ignored));
  }

  TempFolder t;
  SnapshotHandle handle;
};

TEST_F(Rescan, DeletedAndAddedFilesInASubtree) {
  // The ids are taken before the disk changes. Afterwards "dir/gone" can no longer be found by its
  // path, only by this id.
  const NodeId dir = id_of("dir"), keep = id_of("dir/keep"), grows = id_of("dir/grows"), gone = id_of("dir/gone");
  const NodeId deep = id_of("dir/sub/deep");
  ASSERT_EQ(::unlink((t / "dir/gone").c_str()), 0);
  t.file("dir/new", "n");
  t.file("dir/grows", std::string(20000, 'g'));
  // Created after the first scan, so that it holds only the start line of the rescan.
  LogRecorder log;
  ASSERT_TRUE(rescan("dir"));

  EXPECT_EQ(log.starting_with("scan-start "),
            std::vector<std::string>{fmt::format("scan-start root={}/dir node={} mode=subtree requested_scopes=1",
                                                 t.path(), dir)});
  {
    // The enclosing block releases the read guard before expect_exact() takes its own. Tests that
    // rescan again need this too, since a rescan has to write.
    auto r = handle.read();
    const Snapshot& s = **r;
    EXPECT_EQ(node_at(s, "dir/keep"), keep);
    EXPECT_EQ(node_at(s, "dir/grows"), grows);
    EXPECT_EQ(node_at(s, "dir/sub/deep"), deep);
    // A file's size is its logical length, whereas the root's size in expect_exact() is allocated
    // space.
    EXPECT_EQ(s.node(grows).size, 20000u);
    // A deleted file keeps its node, marked as removed, while lookups by path no longer find it.
    EXPECT_TRUE(is_removed(s.flags(gone)));
    EXPECT_FALSE(has_node(s, "dir/gone"));
    const NodeId added = node_at(s, "dir/new");
    EXPECT_TRUE(s.flags(added) & flag::NEWLY_ADDED);
    EXPECT_FALSE(s.flags(keep) & flag::NEWLY_ADDED);
    EXPECT_FALSE(s.is_scanning());
    EXPECT_FALSE(s.has_unsorted_children());
  }
  expect_exact();
}

TEST_F(Rescan, WholeTreeAfterFoldersVanishAndAppear) {
  // Kept for the end of the test, where the folder is created again and must get this same id.
  const NodeId sub = id_of("dir/sub");
  std::filesystem::remove_all(t / "dir/sub");
  t.folder("fresh");
  t.folder("fresh/inner");
  t.file("fresh/inner/f", std::string(5000, 'f'));
  ASSERT_EQ(::unlink((t / "other/x").c_str()), 0);
  t.folder("other/x");  // a file became a folder
  LogRecorder log;
  ASSERT_TRUE(rescan(""));
  EXPECT_EQ(log.starting_with("scan-start "),
            std::vector<std::string>{
                fmt::format("scan-start root={}/ node=0 mode=full-directory requested_scopes=1", t.path())});
  {
    auto r = handle.read();
    const Snapshot& s = **r;
    EXPECT_TRUE(is_removed(s.flags(sub)));
    EXPECT_TRUE(s.flags(node_at(s, "fresh/inner/f")) & flag::NEWLY_ADDED);
    EXPECT_TRUE(s.flags(node_at(s, "other/x")) & flag::FOLDER);
    EXPECT_EQ(s.folder_count(kRootId), 5u);  // dir, other, other/x, fresh, fresh/inner
  }
  expect_exact();

  // The removed folder comes back under its old id.
  t.folder("dir/sub");
  t.file("dir/sub/deep", "d");
  ASSERT_TRUE(rescan("dir"));
  EXPECT_EQ(id_of("dir/sub"), sub);
  expect_exact();
}

TEST_F(Rescan, IgnoredFolderIsLeftOutAndComesBackWhenNoLongerIgnored) {
  auto ignore_other = std::make_shared<const IgnoredPaths>(std::vector<std::string>{"other"});
  ASSERT_TRUE(rescan("", ignore_other));
  {
    auto r = handle.read();
    EXPECT_EQ(*(*r)->error_text(node_at(**r, "other")), kUserIgnored);
    // Only the stored totals are checked here. The disk oracle still counts other/x, which the
    // snapshot leaves out on purpose.
    EXPECT_EQ((*r)->verify_totals(), std::nullopt);
    // These are dir and dir/sub. The count rises to 3 once "other" is no longer ignored.
    EXPECT_EQ((*r)->folder_count(kRootId), 2u);
  }
  ASSERT_TRUE(rescan(""));
  {
    auto r = handle.read();
    EXPECT_EQ((*r)->error_text(node_at(**r, "other")), nullptr);
    EXPECT_TRUE(has_node(**r, "other/x"));
    EXPECT_EQ((*r)->folder_count(kRootId), 3u);
  }
  expect_exact();
}

TEST_F(Rescan, SkippedFolderRefreshesItsParentWithoutClaimingCoverage) {
  const NodeId other = id_of("other");
  {
    // Puts "other" into the state of a folder that a scan met but did not enter: no children and a
    // skip record. The guard must be gone before the rescan starts.
    auto w = handle.write();
    (*w)->remove_children(other);
    (*w)->mark_skipped(other, SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt});
  }
  LogRecorder log;
  ASSERT_TRUE(rescan_node(other, handle, nullptr, nullptr));
  // The rescan was asked for "other" but runs on its parent, the root, as node 0 in live-refresh
  // mode.
  EXPECT_EQ(log.starting_with("scan-start "),
            std::vector<std::string>{fmt::format("scan-start root={}/ node=0 mode=live-refresh requested_scopes=1",
                                                 t.path())});
  {
    auto r = handle.read();
    // The refresh has entered the folder: the skip record is gone, its file is back, and the root
    // is not marked incomplete.
    EXPECT_EQ((*r)->skipped_directory(other), nullptr);
    EXPECT_TRUE(has_node(**r, "other/x"));
    EXPECT_FALSE((*r)->flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  }
  expect_exact();
}

TEST_F(Rescan, RefusesNodesThatAreNoFolders) {
  const NodeId file = id_of("dir/keep");
  Status not_folder = rescan_node(file, handle, nullptr, nullptr);
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error().display(), fmt::format("Node id {} is not a folder", file));
  Status past_end = rescan_node(100000, handle, nullptr, nullptr);
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error().display(), "Invalid node id 100000");
  // The refused calls must not leave a copy of the handle behind.
  EXPECT_EQ(handle.use_count(), 1);
}

}  // namespace
}  // namespace qv
