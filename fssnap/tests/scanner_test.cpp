// Scans of real folders made for each test, checked against the disk.
#include "fssnap/scanner.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fssnap/ignored_paths.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "qvtest/command_run.hpp"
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
    // 4096 bytes over three links do not divide evenly.
    t.file("thrice", std::string(4096, '3'));
    testing::make_hardlink(t / "thrice", t / "sub/thrice_b");
    testing::make_hardlink(t / "thrice", t / "sub/thrice_c");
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
  // What the scan leaves out on purpose: the ignored folder. A name a
  // snapshot cannot store is still counted, under its display name.
  uint64_t expected =
      allocated_oracle(tree->path(), [&](const std::string& p) { return p.starts_with(*tree / "skipme"); });
  EXPECT_EQ(s.node(kRootId).size, expected);
  EXPECT_EQ(s.verify_totals(), std::nullopt);
  EXPECT_EQ(s.node(kRootId).count, 12u + kStreamedFiles);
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
  const NodeId three[] = {node_at(s, "thrice"), node_at(s, "sub/thrice_b"), node_at(s, "sub/thrice_c")};
  EXPECT_EQ(s.allocated_share(three[0]) + s.allocated_share(three[1]) + s.allocated_share(three[2]), 4096u);

  EXPECT_FALSE(has_node(s, "fifo"));
  EXPECT_FALSE(has_node(s, "sock"));

  const NodeId odd = node_at(s, "odd");
  EXPECT_EQ(s.children(odd).size(), 2u);
  EXPECT_EQ(*s.error_text(odd), "Snapshot names require valid Unicode");
  EXPECT_TRUE(s.flags(kRootId) & flag::ERROR_BELOW);
  const NodeId bad = node_at(s, "odd/bad\xEF\xBF\xBD\xEF\xBF\xBDname");
  EXPECT_TRUE(s.name_replaced(bad));
  EXPECT_EQ(s.node(bad).size, 1u);
  EXPECT_FALSE(s.reachable_by_path(bad));
  EXPECT_TRUE(s.reachable_by_path(odd));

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
  EXPECT_FALSE(s.has_unsorted_children());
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

// Entries whose names a snapshot cannot store are counted with everything
// below them, listed through the name the disk gives them, keep their mark
// through a save, and are never reached by a path made of display names.
TEST(ReplacedNames, EveryByteIsCountedAndNoDiskPathIsMadeOfDisplayNames) {
  TempFolder t;
  t.folder("Caf\xe9");
  t.folder("Caf\xe9/deep");
  t.file("Caf\xe9/deep/data.bin", std::string(300000, 'd'));
  t.file("Caf\xe9/plain.txt", "plain");
  t.folder("new\nline");
  t.file("new\nline/x", std::string(5000, 'x'));
  t.file("ends\r", "r");
  t.folder("fine");
  t.file("fine/ok", std::string(7000, 'o'));

  SnapshotHandle handle = SnapshotHandle::make(t.path());
  ASSERT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
  const uint64_t expected = allocated_oracle(t.path());
  const std::string cafe = "Caf\xEF\xBF\xBD";
  auto check = [&](const Snapshot& s, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(s.node(kRootId).size, expected);
    EXPECT_EQ(s.node(kRootId).count, 5u);
    EXPECT_EQ(s.folder_count(kRootId), 4u);
    EXPECT_EQ(s.verify_totals(), std::nullopt);
    const NodeId bad = node_at(s, cafe);
    EXPECT_TRUE(s.name_replaced(bad));
    EXPECT_EQ(*s.error_text(bad), kReplacedNameText);
    EXPECT_FALSE(s.reachable_by_path(node_at(s, cafe + "/deep/data.bin")));
    EXPECT_TRUE(s.name_replaced(node_at(s, "new\xEF\xBF\xBDline")));
    EXPECT_TRUE(s.name_replaced(node_at(s, "ends\xEF\xBF\xBD")));
    EXPECT_FALSE(s.name_replaced(node_at(s, cafe + "/deep")));
    EXPECT_TRUE(s.reachable_by_path(node_at(s, "fine/ok")));
    EXPECT_EQ(*s.error_text(kRootId), "Snapshot names require valid Unicode");
    const std::string deep_path = s.full_path(node_at(s, cafe + "/deep"));
    EXPECT_EQ(s.disk_path(node_at(s, cafe + "/deep")).error().display(),
              "Not reachable by path: " + deep_path + ": a name on the way is shown with replacement characters");
  };
  NodeId deep;
  {
    auto r = handle.read();
    check(**r, "scanned");
    deep = node_at(**r, cafe + "/deep");
  }

  // A rescan of the root lists the marked folders again through their
  // parent: same nodes, same totals, marks kept.
  ASSERT_TRUE(rescan_node(kRootId, handle, nullptr, nullptr));
  {
    auto r = handle.read();
    check(**r, "root rescanned");
    EXPECT_EQ(node_at(**r, cafe + "/deep"), deep);
  }
  // A rescan that would have to go by a display path is refused.
  Status refused = rescan_node(deep, handle, nullptr, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("Not reachable by path: ")) << refused.error().display();

  // Saved and loaded, the marks remain.
  auto guard = handle.read();
  ASSERT_TRUE(write_fssz(**guard, t / "s.fssz"));
  LoadProgress progress{0};
  auto loaded = read_fssz(t / "s.fssz", progress);
  ASSERT_TRUE(loaded) << loaded.error().display();
  check(**loaded, "loaded");
}

// Every node of a snapshot by path: its kind and scan flags, totals, times
// and error; sorted, so that the order in which folders were listed (and
// with it the node ids) plays no part.
std::vector<std::string> nodes_of(const Snapshot& s) {
  std::vector<std::string> out;
  for (NodeId id = 0; id < s.node_count(); ++id) {
    const NodeRecord& r = s.node(id);
    const std::string* error = s.error_text(id);
    out.push_back(fmt::format("{} flags={:#x} size={} count={} modified={} allocated={} error={}", s.relative_path(id),
                              r.flags, r.size, r.count, r.modified, s.allocated_size(id), error ? *error : "-"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Workers that list subfolders ahead of the update thread change when a
// folder is listed, not what the scan finds: a deep chain (each level
// listed ahead), a wide folder, hidden folders whose entries inherit the
// mark, an ignored folder, and a folder whose listing met an error (an
// unstorable name) with folders below give the same snapshot whether
// folders are listed ahead or not.
TEST(ListAhead, ScanFindsTheSameWhicheverFoldersAreListedAhead) {
  TempFolder t;
  std::string chain = "deep";
  t.folder(chain);
  for (int level = 0; level < 40; ++level) {
    t.file(chain + "/f", std::string(static_cast<size_t>(level) * 100, 'f'));
    chain += level == 20 ? "/.hidden" : "/d";
    t.folder(chain);
  }
  t.folder("wide");
  for (int i = 0; i < 150; ++i) {
    const std::string w = fmt::format("wide/w{:03}", i);
    t.folder(w);
    t.file(w + "/x", std::string(static_cast<size_t>(i), 'x'));
    t.folder(w + "/sub");
    t.file(w + "/sub/y");
  }
  t.folder("wide/w007/sub/ignored");
  t.file("wide/w007/sub/ignored/z");
  t.folder("odd");
  t.folder("odd/bad\xffname");
  t.folder("odd/bad\xffname/inner");
  t.file("odd/bad\xffname/inner/data", "data");
  t.folder(".dot");
  t.folder(".dot/in");
  t.file(".dot/in/file");
  auto ignored = std::make_shared<const IgnoredPaths>(std::vector<std::string>{"wide/w007/sub/ignored"});

  std::vector<std::string> found[2];
  for (bool list_ahead : {false, true}) {
    SCOPED_TRACE(list_ahead);
    SnapshotHandle handle = SnapshotHandle::make(t.path());
    ScanRequest request(t.path(), kRootId, false, ignored);
    request.list_ahead = list_ahead;
    auto outcome = run_scan(std::move(request), handle, nullptr);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Listing ahead, at least each level of the chain below its first and
    // every folder below the wide one, whatever the other workers take.
    if (list_ahead) {
      EXPECT_GE(outcome->listed_ahead, 40u + 2 * 150);
    } else {
      EXPECT_EQ(outcome->listed_ahead, 0u);
    }
    auto r = handle.read();
    EXPECT_FALSE((*r)->is_scanning());
    EXPECT_EQ((*r)->verify_totals(), std::nullopt);
    found[list_ahead] = nodes_of(**r);
  }
  // The root, the chain (a file and a folder per level), the wide folder,
  // the ignored one, odd's four nodes and .dot's three.
  ASSERT_EQ(found[0].size(), 1u + 1 + 2 * 40 + 1 + 4 * 150 + 1 + 4 + 3);
  EXPECT_EQ(found[1], found[0]);
}

// A chain of folders whose paths grow past PATH_MAX: every level is listed,
// and a rescan of the deepest folder reaches it too.
TEST(DeepTree, PathsLongerThanTheKernelTakesAreScannedWhole) {
  TempFolder t;
  constexpr int kLevels = 60;
  const std::string name(100, 'd');  // 60 × 101 bytes: about 6,000 bytes deep
  uint64_t expected_size = 0;
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  for (int level = 0; level < kLevels; ++level) {
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
    const int file = ::openat(dir, "f", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::fsync(file);
    struct stat st;
    ::fstat(file, &st);
    expected_size += static_cast<uint64_t>(st.st_blocks) * 512;
    ::close(file);
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
  }
  ::close(dir);

  SnapshotHandle handle = SnapshotHandle::make(t.path());
  ASSERT_TRUE(scan_path(t.path(), handle, nullptr, nullptr));
  NodeId deepest = kRootId;
  {
    auto r = handle.read();
    const Snapshot& s = **r;
    EXPECT_EQ(s.node_count(), 1u + 2 * kLevels);
    EXPECT_EQ(s.node(kRootId).count, static_cast<uint32_t>(kLevels));
    EXPECT_EQ(s.node(kRootId).size, expected_size);
    EXPECT_EQ(s.verify_totals(), std::nullopt);
    for (NodeId id = 0; id < s.node_count(); ++id) EXPECT_EQ(s.error_text(id), nullptr) << s.relative_path(id);
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (NodeId c : s.children(deepest))
        if (s.flags(c) & flag::FOLDER) {
          deepest = c;
          deeper = true;
        }
    }
    ASSERT_GT(s.full_path(deepest).size(), 4096u);
  }
  // The deepest folder's own path is too long to open in one call.
  Status rescanned = rescan_node(deepest, handle, nullptr, nullptr);
  EXPECT_TRUE(rescanned) << rescanned.error().display();
  {
    auto r = handle.read();
    EXPECT_EQ((*r)->node(kRootId).count, static_cast<uint32_t>(kLevels));
    EXPECT_EQ((*r)->verify_totals(), std::nullopt);
  }
  // std::filesystem cannot remove paths this long; rm can.
  testing::run_command("rm -rf " + t.path() + "/" + name);
}

}  // namespace
}  // namespace qv
