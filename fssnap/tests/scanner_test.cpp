// Scans of real folders made for each test, checked against the disk.
#include "fssnap/scanner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fssnap/ignored_paths.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

using testing::allocated_oracle;
using testing::has_node;
using testing::LogRecorder;
using testing::node_at;
using testing::TempFolder;

constexpr size_t kStreamedFiles = kFolderChunkRecords + 1;

// One tree with every kind of entry a scan meets, scanned once for all
// tests of the suite.
class ScannedTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree = new TempFolder();
    const TempFolder& t = *tree;
    t.file(".hidden", "h");
    t.folder(".dot");
    t.file(".dot/inside", "i");
    t.folder("docs");
    t.file("docs/a.txt", std::string(5000, 'a'));
    t.symlink("docs", "to_docs");
    testing::make_sparse(t / "sparse.img", 8 << 20);
    t.file("twice", std::string(10000, 't'));
    t.folder("sub");
    testing::make_hardlink(t / "twice", t / "sub/twice_again");
    testing::make_fifo(t / "fifo");
    testing::make_socket(t / "sock");
    t.folder("odd");
    t.file("odd/fine", "f");
    t.file("odd/bad\xff\xfename", "b");
    t.folder("big");
    for (size_t i = 0; i < kStreamedFiles; ++i) t.file(fmt::format("big/{:05}", i));
    t.folder("skipme");
    t.folder("skipme/deep");
    t.file("skipme/deep/data", std::string(9000, 'd'));

    log = new LogRecorder();
    handle = new SnapshotHandle(SnapshotHandle::make(t.path()));
    status = new Status(scan_path(t.path(), *handle, nullptr, std::make_shared<const IgnoredPaths>(
                                                                   std::vector<std::string>{"skipme"})));
    lines = new std::vector<LogRecorder::Line>(log->lines());
    delete log;
  }
  static void TearDownTestSuite() {
    delete status;
    delete handle;
    delete lines;
    delete tree;
  }
  static std::vector<std::string> texts_starting_with(std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& l : *lines)
      if (l.text.starts_with(prefix)) out.push_back(l.text);
    return out;
  }

  static TempFolder* tree;
  static LogRecorder* log;
  static SnapshotHandle* handle;
  static Status* status;
  static std::vector<LogRecorder::Line>* lines;
};
TempFolder* ScannedTree::tree;
LogRecorder* ScannedTree::log;
SnapshotHandle* ScannedTree::handle;
Status* ScannedTree::status;
std::vector<LogRecorder::Line>* ScannedTree::lines;

TEST_F(ScannedTree, RootSizeIsTheAllocatedBytesOfDistinctInodesAndTotalsAreExact) {
  ASSERT_TRUE(*status) << status->error().display();
  auto r = handle->read();
  const Snapshot& s = **r;
  // What the scan leaves out on purpose: the ignored folder and a name a
  // snapshot cannot store.
  uint64_t expected = allocated_oracle(tree->path(), [&](const std::string& p) {
    return p.starts_with(*tree / "skipme") || p.find('\xff') != std::string::npos;
  });
  EXPECT_EQ(s.node(kRootId).size, expected);
  EXPECT_EQ(s.verify_totals(), std::nullopt);
  EXPECT_EQ(s.node(kRootId).count, 8u + kStreamedFiles);
}

TEST_F(ScannedTree, EntriesAreRecordedAsTheDiskHoldsThem) {
  auto r = handle->read();
  const Snapshot& s = **r;
  EXPECT_TRUE(s.flags(node_at(s, ".hidden")) & flag::HIDDEN_NAME);
  EXPECT_TRUE(s.flags(node_at(s, ".dot/inside")) & flag::HIDDEN_INHERITED);

  const NodeId link = node_at(s, "to_docs");
  EXPECT_EQ(s.flags(link) & (flag::SYMLINK | flag::FOLDER), flag::SYMLINK);
  EXPECT_TRUE(s.children(link).empty());
  EXPECT_EQ(s.node(link).size, 4u);

  const NodeId sparse = node_at(s, "sparse.img");
  EXPECT_TRUE(s.flags(sparse) & flag::SPARSE);
  EXPECT_EQ(s.node(sparse).size, 8u << 20);
  EXPECT_LT(s.allocated_size(sparse), 1u << 20);

  const NodeId one = node_at(s, "twice"), two = node_at(s, "sub/twice_again");
  EXPECT_TRUE(s.flags(one) & s.flags(two) & flag::HARDLINK);
  EXPECT_EQ(s.allocated_share(one) + s.allocated_share(two), s.allocated_size(one));

  EXPECT_FALSE(has_node(s, "fifo"));
  EXPECT_FALSE(has_node(s, "sock"));

  const NodeId odd = node_at(s, "odd");
  EXPECT_EQ(s.children(odd).size(), 1u);
  EXPECT_EQ(*s.error_text(odd), "Snapshot names require valid Unicode");
  EXPECT_TRUE(s.flags(kRootId) & flag::ERROR_BELOW);

  EXPECT_EQ(s.children(node_at(s, "big")).size(), kStreamedFiles);

  const NodeId skipped = node_at(s, "skipme");
  EXPECT_EQ(*s.error_text(skipped), kUserIgnored);
  EXPECT_TRUE(s.children(skipped).empty());
  EXPECT_EQ(s.folder_count(kRootId), 5u);  // .dot, docs, sub, odd, big
}

TEST_F(ScannedTree, ScanLeavesNoScanStateAndSortedChildren) {
  auto r = handle->read();
  const Snapshot& s = **r;
  EXPECT_FALSE(s.is_scanning());
  EXPECT_EQ(s.scan_count(), 1u);
  constexpr uint32_t kScanBits =
      flag::PENDING | flag::QUEUED | flag::LISTING | flag::LISTING_BELOW | flag::PENDING_BELOW | flag::NEWLY_ADDED;
  for (NodeId id = 0; id < s.node_count(); ++id) ASSERT_EQ(s.flags(id) & kScanBits, 0u) << s.relative_path(id);
  EXPECT_FALSE(s.flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  EXPECT_TRUE(s.dirty_children().empty());
  auto root_children = s.children(kRootId);
  EXPECT_EQ(s.node_name(root_children.front()), ".dot");
  EXPECT_EQ(s.classification_context().platform, 2);
  // The ten locations of this system, and every other one the built-in
  // rules ask for, without a folder.
  const auto& locations = s.classification_context().locations;
  EXPECT_EQ(locations.size(), 15u);
  ASSERT_TRUE(locations.contains("user.saved-games"));
  EXPECT_TRUE(locations.at("user.saved-games").empty());
  EXPECT_TRUE(locations.contains("user.cache"));
}

TEST_F(ScannedTree, LogsTheStartTheStreamedFolderAndTheTiming) {
  EXPECT_EQ(texts_starting_with("scan-start "),
            std::vector<std::string>{fmt::format("scan-start root={} node=0 mode=full-directory requested_scopes=1",
                                                 tree->path())});
  std::vector<std::string> streamed;
  for (const auto& l : *lines)
    if (l.text.starts_with("streamed-folder ")) streamed.push_back(l.subject + " " + l.text);
  ASSERT_EQ(streamed.size(), 1u);
  EXPECT_TRUE(streamed[0].starts_with(*tree / "big " + "streamed-folder chunks=2 entries=16385 apply_steps=2 "))
      << streamed[0];
  EXPECT_EQ(texts_starting_with("timing totals:").size(), 1u);
  for (const auto& l : *lines) EXPECT_GE(l.level, task_log_level::info) << l.text;
}

// An unreadable folder ends with its error and unconfirmed coverage; its
// siblings are complete. Run as "nobody" when the tests run as root.
TEST(ScanUnreadable, FolderThatCannotBeListedCarriesItsError) {
  TempFolder t;
  ::chmod(t.path().c_str(), 0755);
  t.folder("open");
  t.file("open/f", "x");
  t.folder("locked");
  t.file("locked/hidden_from_us", "x");
  ::chmod((t / "locked").c_str(), 0);
  std::string failures = testing::run_unprivileged([&] {
    std::string out;
    SnapshotHandle handle = SnapshotHandle::make(t.path());
    Status status = scan_path(t.path(), handle, nullptr, nullptr);
    if (!status) return "scan failed: " + status.error().display();
    auto r = handle.read();
    const Snapshot& s = **r;
    auto locked = s.lookup_path("locked");
    if (!locked) return std::string("no node for locked");
    const std::string* text = s.error_text(*locked);
    if (!text || *text != "Failed to read directory: Permission denied")
      out += "error text: " + (text ? *text : std::string("none")) + "\n";
    if (!(s.flags(*locked) & flag::COVERAGE_INCOMPLETE)) out += "locked folder claims complete coverage\n";
    if (s.flags(*s.lookup_path("open")) & flag::COVERAGE_INCOMPLETE) out += "open folder incomplete\n";
    if (!(s.flags(kRootId) & flag::ERROR_BELOW)) out += "root lacks ERROR_BELOW\n";
    if (s.node(kRootId).count != 1) out += "root count " + std::to_string(s.node(kRootId).count) + "\n";
    if (auto problem = s.verify_totals()) out += *problem + "\n";
    return out;
  });
  ::chmod((t / "locked").c_str(), 0755);
  EXPECT_EQ(failures, "");
}

TEST(ScanFailures, RootThatCannotBeOpenedLeavesTheSnapshotUntouched) {
  TempFolder t;
  LogRecorder log;
  SnapshotHandle handle = SnapshotHandle::make(t / "missing");
  Status status = scan_path(t / "missing", handle, nullptr, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "Failed to read root directory: No such file or directory");
  EXPECT_EQ(log.starting_with("timing totals:").size(), 1u);
  auto r = handle.read();
  EXPECT_EQ((*r)->node_count(), 1u);
  EXPECT_EQ((*r)->scan_count(), 0u);
  EXPECT_EQ((*r)->flags(kRootId), flag::FOLDER);
  EXPECT_EQ(handle.use_count(), 1);
}

TEST(ScanFailures, CancelledScanEndsWithTheCancellationAndIsFinalised) {
  TempFolder t;
  t.folder("a");
  t.file("a/f", "x");
  SnapshotHandle handle = SnapshotHandle::make(t.path());
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  Status status = scan_path(t.path(), handle, cancel, nullptr);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().display(), "Directory reconciliation cancelled");
  auto r = handle.read();
  EXPECT_FALSE((*r)->is_scanning());
  EXPECT_TRUE((*r)->flags(kRootId) & flag::COVERAGE_INCOMPLETE);
  EXPECT_TRUE((*r)->flags(kRootId) & flag::PENDING);
  EXPECT_EQ(handle.use_count(), 1);
}

}  // namespace
}  // namespace qv
