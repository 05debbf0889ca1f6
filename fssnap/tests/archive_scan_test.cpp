// Archive scans into open snapshots: the subtree below an archive node,
// refreshing it in place, passwords, hostile entry names, and scans that
// fail, are cancelled or meet another scan.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive_fixture.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/archive_subtree.hpp"
#include "fssnap/scanner.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

using testing::dos_value;
using testing::LogRecorder;
using testing::node_at;
using testing::shell;
using testing::TempFolder;
using testing::write_zip;
using testing::ZipFixtureEntry;

constexpr uint32_t kT1 = dos_value(2020, 5, 17, 10, 30, 0);
constexpr uint32_t kT2 = dos_value(2022, 1, 2, 3, 4, 6);

// A scanned folder tree holding an archive at data/arch.zip.
class ArchiveScan : public ::testing::Test {
 protected:
  void SetUp() override {
    t.folder("data");
    t.file("data/x.txt", std::string(100, 'x'));
    archive = t / "data/arch.zip";
  }

  void scan_folder() {
    handle = SnapshotHandle::make(t.path());
    Status scanned = scan_path(t.path(), handle, nullptr, nullptr);
    ASSERT_TRUE(scanned) << scanned.error().display();
  }

  Status scan_archive(const std::string& path, NodeId node, std::shared_ptr<std::atomic<bool>> cancel = nullptr) {
    return run_archive_scan(path, handle, std::move(cancel), secrets, node, false);
  }
  Status scan_archive() { return scan_archive(archive, id("data/arch.zip")); }

  NodeId id(std::string_view rel) { return node_at(**handle.read(), rel); }
  const Snapshot& snap() {
    guard_ = std::make_unique<SnapshotHandle::ReadGuard>(*handle.read());
    return **guard_;
  }
  void release() { guard_.reset(); }
  void TearDown() override { release(); }

  TempFolder t;
  std::string archive;
  SnapshotHandle handle;
  ArchiveSecrets secrets;

 private:
  std::unique_ptr<SnapshotHandle::ReadGuard> guard_;
};

std::vector<std::string> child_names(const Snapshot& s, NodeId folder) {
  std::vector<std::string> out;
  for (NodeId c : s.children(folder))
    if (!is_removed(s.flags(c))) out.emplace_back(s.node_name_bytes(c));
  return out;
}

TEST_F(ArchiveScan, MembersBecomeTheSubtreeOfTheArchiveNode) {
  write_zip(archive, {
                         {"a/b/c.txt", std::string(5000, 'c'), kT1},
                         {"top.txt", "top", kT2},
                         {".cache/y", "y", kT1},
                         {"inner.zip", "not really", kT1},
                         {"d/", "", kT2},
                         {"../evil", "e", kT1},
                     });
  scan_folder();
  const Snapshot& before = snap();
  const NodeId arch = id("data/arch.zip"), data = id("data");
  const NodeRecord root_before = before.node(kRootId), data_before = before.node(data);
  const uint32_t root_folders = before.folder_count(kRootId), data_folders = before.folder_count(data);
  const uint64_t archive_size = before.node(arch).size;
  release();

  Status scanned = scan_archive();
  ASSERT_TRUE(scanned) << scanned.error().display();
  const Snapshot& s = snap();

  const NodeRecord& a = s.node(arch);
  EXPECT_EQ(a.flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::FOLDER | flag::EXPANDED_ARCHIVE);
  EXPECT_EQ(a.size, archive_size);
  // c.txt, top.txt, y, inner.zip and the refused "../evil" (a file).
  EXPECT_EQ(a.count, 5u);
  EXPECT_EQ(s.folder_count(arch), 4u);  // a, a/b, .cache, d
  // Counts reach the ancestors (the archive file no longer counts as a
  // file, it and its member folders count as folders); sizes do not.
  EXPECT_EQ(s.node(data).count, data_before.count - 1 + 5);
  EXPECT_EQ(s.node(kRootId).count, root_before.count - 1 + 5);
  EXPECT_EQ(s.folder_count(data), data_folders + 5);
  EXPECT_EQ(s.folder_count(kRootId), root_folders + 5);
  EXPECT_EQ(s.node(data).size, data_before.size);
  EXPECT_EQ(s.node(kRootId).size, root_before.size);

  const NodeId c = node_at(s, "data/arch.zip/a/b/c.txt");
  EXPECT_EQ(s.node(c).size, 5000u);
  EXPECT_EQ(s.node(c).modified, 1589711400);  // 2020-05-17 10:30:00 UTC
  EXPECT_EQ(s.node(node_at(s, "data/arch.zip/a/b")).size, s.rounded_size(5000));
  EXPECT_EQ(s.node(node_at(s, "data/arch.zip/a")).size, s.rounded_size(5000));
  EXPECT_EQ(s.node(node_at(s, "data/arch.zip/a")).modified, 1589711400);
  EXPECT_EQ(s.compressed_size(c), 5000u);
  const ArchiveMemberBinding* binding = s.archive_member_binding(c);
  ASSERT_NE(binding, nullptr);
  EXPECT_EQ(binding->member_path, "a/b/c.txt");
  EXPECT_EQ(binding->entry_index, 0u);
  EXPECT_EQ(binding->occurrence, 0u);
  EXPECT_EQ(binding->container, arch);

  EXPECT_TRUE(s.flags(node_at(s, "data/arch.zip/.cache")) & flag::HIDDEN_NAME);
  EXPECT_TRUE(s.flags(node_at(s, "data/arch.zip/.cache/y")) & flag::HIDDEN_INHERITED);
  EXPECT_FALSE(s.flags(node_at(s, "data/arch.zip/top.txt")) & kHiddenMask);
  const uint32_t inner = s.flags(node_at(s, "data/arch.zip/inner.zip"));
  EXPECT_EQ(inner & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::EXPANDED_ARCHIVE);  // browsable, not expanded

  // The refused entry: one harmless component below the archive, its
  // stored name in the error text.
  const NodeId evil = node_at(s, "data/arch.zip/.._evil");
  EXPECT_TRUE(s.flags(evil) & flag::HAS_ERROR);
  EXPECT_FALSE(s.flags(evil) & flag::FOLDER);
  ASSERT_NE(s.error_text(evil), nullptr);
  EXPECT_EQ(*s.error_text(evil), "Invalid archive entry path: ../evil");
  EXPECT_EQ(s.full_path(evil), archive + "/.._evil");

  // Settled: name order, no scan state.
  EXPECT_FALSE(s.is_scanning());
  EXPECT_FALSE(s.has_unsorted_children());
  EXPECT_EQ(child_names(s, arch), (std::vector<std::string>{".._evil", ".cache", "a", "d", "inner.zip", "top.txt"}));

  EXPECT_TRUE(is_inside_expanded_archive(s, c));
  EXPECT_TRUE(is_inside_expanded_archive(s, evil));
  EXPECT_TRUE(is_inside_expanded_archive(s, node_at(s, "data/arch.zip/a")));
  EXPECT_FALSE(is_inside_expanded_archive(s, arch));
  EXPECT_FALSE(is_inside_expanded_archive(s, node_at(s, "data/x.txt")));
}

TEST_F(ArchiveScan, RescanRefreshesInPlace) {
  write_zip(archive, {{"a/b/c.txt", "small", kT1},
                      {"keep.txt", "k", kT1},
                      {"gone.txt", "g", kT1},
                      {"dup.txt", "1", kT1},
                      {"dup.txt", "22", kT1},
                      {"../x", "bad", kT1}});
  scan_folder();
  ASSERT_TRUE(scan_archive());
  const Snapshot& first = snap();
  const NodeId arch = id("data/arch.zip");
  std::vector<NodeId> kept;
  for (const char* rel : {"data/arch.zip/a", "data/arch.zip/a/b", "data/arch.zip/a/b/c.txt", "data/arch.zip/keep.txt"})
    kept.push_back(node_at(first, rel));
  std::vector<NodeId> dups;
  for (NodeId c : first.children(arch))
    if (first.node_name_bytes(c) == "dup.txt") dups.push_back(c);
  ASSERT_EQ(dups.size(), 2u);
  const NodeId gone = node_at(first, "data/arch.zip/gone.txt");
  const NodeId old_bad = node_at(first, "data/arch.zip/.._x");
  const size_t nodes_before = first.node_count();
  const NodeRecord data_before = first.node(id("data")), root_before = first.node(kRootId);
  release();

  // Same archive again: nothing appended but the refused entry's new node.
  ASSERT_TRUE(scan_archive());
  EXPECT_EQ(snap().node_count(), nodes_before + 1);
  EXPECT_TRUE(is_removed(snap().flags(old_bad)));
  release();

  write_zip(archive, {{"a/b/c.txt", std::string(9000, 'c'), kT2},
                      {"keep.txt", "k", kT1},
                      {"dup.txt", "1", kT1},
                      {"dup.txt", "22", kT1},
                      {"new.txt", "n", kT1}});
  Status rescanned = scan_archive();
  ASSERT_TRUE(rescanned) << rescanned.error().display();
  const Snapshot& s = snap();
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_FALSE(is_removed(s.flags(kept[i]))) << i;
  EXPECT_EQ(node_at(s, "data/arch.zip/a/b/c.txt"), kept[2]);
  EXPECT_EQ(node_at(s, "data/arch.zip/keep.txt"), kept[3]);
  // Each duplicate keeps its own node, told apart by occurrence.
  EXPECT_EQ(s.node(dups[0]).size, 1u);
  EXPECT_EQ(s.node(dups[1]).size, 2u);
  EXPECT_FALSE(is_removed(s.flags(dups[0])) || is_removed(s.flags(dups[1])));
  // The grown member: new size and time, its folders' totals follow.
  EXPECT_EQ(s.node(kept[2]).size, 9000u);
  EXPECT_EQ(s.node(kept[2]).modified, 1641092646);  // 2022-01-02 03:04:06 UTC
  EXPECT_EQ(s.node(kept[1]).size, s.rounded_size(9000));
  EXPECT_EQ(s.node(kept[0]).size, s.rounded_size(9000));
  EXPECT_EQ(s.node(kept[0]).modified, 1641092646);
  // Gone: removed with the stale refused node; one node appended (new.txt).
  EXPECT_TRUE(is_removed(s.flags(gone)));
  EXPECT_FALSE(s.lookup_path("data/arch.zip/gone.txt"));
  EXPECT_FALSE(s.lookup_path("data/arch.zip/.._x"));
  EXPECT_EQ(s.node_count(), nodes_before + 2);
  EXPECT_EQ(s.node(arch).count, 5u);  // c.txt, keep.txt, two dup.txt, new.txt
  // Above the archive: the file count follows the members, sizes stay.
  // gone.txt and the refused entry left, new.txt came.
  EXPECT_EQ(s.node(id("data")).count, data_before.count - 1);
  EXPECT_EQ(s.node(kRootId).count, root_before.count - 1);
  EXPECT_EQ(s.node(id("data")).size, data_before.size);
  EXPECT_EQ(s.node(kRootId).size, root_before.size);
}

TEST_F(ArchiveScan, RescanFindsFoldersStoredWithDecomposedNames) {
  // Archives made on some systems store "café" as "cafe" + U+0301; the
  // snapshot keeps names composed.
  write_zip(archive, {{"cafe\xcc\x81/x.txt", "x", kT1}, {"cafe\xcc\x81/sub/y.txt", "y", kT1}});
  scan_folder();
  ASSERT_TRUE(scan_archive());
  const NodeId folder = node_at(snap(), "data/arch.zip/caf\xc3\xa9");
  const NodeId x = node_at(snap(), "data/arch.zip/caf\xc3\xa9/x.txt");
  const size_t nodes = snap().node_count();
  release();
  ASSERT_TRUE(scan_archive());
  const Snapshot& s = snap();
  EXPECT_EQ(s.node_count(), nodes);
  EXPECT_EQ(node_at(s, "data/arch.zip/caf\xc3\xa9"), folder);
  EXPECT_EQ(node_at(s, "data/arch.zip/caf\xc3\xa9/x.txt"), x);
  EXPECT_FALSE(is_removed(s.flags(x)));
  EXPECT_TRUE(s.lookup_path("data/arch.zip/caf\xc3\xa9/sub/y.txt"));
  EXPECT_EQ(s.node(id("data/arch.zip")).count, 2u);
}

TEST_F(ArchiveScan, DeepMemberPathsAreScannedAndRescanned) {
  // One stored path of 20,000 components (zip names run to 64 KiB).
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "d/";
  write_zip(archive, {{deep + "leaf", "x", kT1}});
  scan_folder();
  ASSERT_TRUE(scan_archive());
  const size_t nodes = snap().node_count();
  const NodeId arch = id("data/arch.zip");
  EXPECT_EQ(snap().folder_count(arch), 20000u);
  EXPECT_EQ(snap().node(arch).count, 1u);
  release();
  ASSERT_TRUE(scan_archive());
  EXPECT_EQ(snap().node_count(), nodes);
  EXPECT_EQ(snap().folder_count(arch), 20000u);
}

// A file member "x" beside members below "x/" keeps its bytes, as a failed
// node under a name of its own; a rescan finds it again.
TEST_F(ArchiveScan, FileBesideAFolderOfItsNameIsKept) {
  write_zip(archive, {{"x", "12345", kT1}, {"x/y", "abc", kT1}, {"x (file)", "z", kT1}});
  scan_folder();
  ASSERT_TRUE(scan_archive());
  const NodeId arch = id("data/arch.zip");
  {
    const Snapshot& s = snap();
    EXPECT_EQ(s.node(arch).count, 3u);
    EXPECT_EQ(child_names(s, arch), (std::vector<std::string>{"x", "x (file 2)", "x (file)"}));
    const NodeId kept = node_at(s, "data/arch.zip/x (file 2)");
    EXPECT_EQ(s.node(kept).size, 5u);
    EXPECT_EQ(*s.error_text(kept), "Archive member file shares its path with a folder");
    EXPECT_EQ(s.archive_member_binding(kept)->member_path, "x");
    EXPECT_TRUE(s.flags(node_at(s, "data/arch.zip/x")) & flag::FOLDER);
    EXPECT_EQ(s.verify_totals(), std::nullopt);
    release();
  }
  const size_t nodes = snap().node_count();
  release();
  ASSERT_TRUE(scan_archive());
  EXPECT_EQ(snap().node_count(), nodes);
  EXPECT_EQ(snap().node(arch).count, 3u);
}

// Members whose stored names cannot be decoded keep their sizes under
// display names: a tar of Latin-1 names, a zip that calls bytes UTF-8 that
// are not. They are read from the archive by their stored names.
TEST_F(ArchiveScan, UndecodableMemberNamesKeepTheirSizes) {
  t.folder("src");
  t.folder("src/Caf\xe9");
  t.file("src/Caf\xe9/data.bin", std::string(70000, 'd'));
  t.file("src/na\xefve.txt", std::string(3000, 'n'));
  shell(t / "src", "tar -cf ../data/latin.tar --format=gnu .");
  ZipFixtureEntry bad{"bad\xff.txt", std::string(900, 'b'), kT1};
  bad.flags = 0x800;
  write_zip(archive, {bad, {"good.txt", "g", kT1}});
  scan_folder();
  ASSERT_TRUE(scan_archive());
  ASSERT_TRUE(scan_archive(t / "data/latin.tar", id("data/latin.tar")));
  const Snapshot& s = snap();
  struct Case {
    const char* path;
    uint64_t size;
  } cases[] = {{"data/arch.zip/bad\xEF\xBF\xBD.txt", 900},
               {"data/latin.tar/Caf\xEF\xBF\xBD/data.bin", 70000},
               {"data/latin.tar/na\xEF\xBF\xBDve.txt", 3000}};
  for (const Case& c : cases) {
    const NodeId n = node_at(s, c.path);
    EXPECT_EQ(s.node(n).size, c.size) << c.path;
    EXPECT_FALSE(s.reachable_by_path(n)) << c.path;
    EXPECT_TRUE(s.is_content_source(n)) << c.path << ": read from its archive by its stored name";
  }
  EXPECT_TRUE(s.name_replaced(node_at(s, "data/latin.tar/Caf\xEF\xBF\xBD")));
  EXPECT_FALSE(s.name_replaced(node_at(s, "data/latin.tar/Caf\xEF\xBF\xBD/data.bin")));
  EXPECT_EQ(s.node(id("data/latin.tar")).count, 2u);
  EXPECT_EQ(s.archive_member_binding(node_at(s, "data/arch.zip/bad\xEF\xBF\xBD.txt"))->member_path, "bad\xff.txt");
  EXPECT_EQ(s.verify_totals(), std::nullopt);
}

TEST_F(ArchiveScan, EncryptedArchiveWaitsForItsPasswordOnce) {
  // AES with its two-byte password check: traditional zip encryption checks
  // one byte, which lets one wrong password in 256 through to the data.
  shell(t.path(), "mkdir -p src/d && printf 'secret content' > src/d/f && cd src && "
                  "bsdtar --format zip --options zip:encryption=aes256 --passphrase pw -cf ../data/arch.zip d");
  scan_folder();
  const NodeId arch = id("data/arch.zip");
  const std::string required = "Archive requires a password: " + archive;
  for (int attempt = 0; attempt < 3; ++attempt) {
    Status scanned = scan_archive();
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().display(), required);
  }
  EXPECT_EQ(secrets.take_pending(), std::vector<std::string>{archive});
  // Untouched: still the archive file, no scan state.
  EXPECT_FALSE(snap().flags(arch) & flag::FOLDER);
  EXPECT_FALSE(snap().is_scanning());
  release();

  // A wrong password: the reader's password error; the password is forgotten.
  secrets.set_password(archive, "wrong");
  Status wrong = scan_archive();
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().has_kind(ErrorKind::archive_password)) << wrong.error().display();
  EXPECT_EQ(secrets.password_for(archive), std::nullopt);
  EXPECT_EQ(secrets.take_pending(), std::vector<std::string>{archive});

  secrets.set_password(archive, "pw");
  Status right = scan_archive();
  ASSERT_TRUE(right) << right.error().display();
  EXPECT_EQ(snap().node(node_at(snap(), "data/arch.zip/d/f")).size, 14u);
}

TEST_F(ArchiveScan, FailureAfterPreparationStillSettlesTheSnapshot) {
  // The listing before the scan does not decompress a single compressed
  // file; the worker does, and meets the damage.
  shell(t.path(), "head -c 5000000 /dev/urandom > data/blob && gzip data/blob && "
                  "head -c 3000000 data/blob.gz > data/cut.gz && rm data/blob.gz");
  scan_folder();
  const NodeId cut = id("data/cut.gz");
  const NodeRecord data_before = snap().node(id("data"));
  release();
  Status scanned = scan_archive(t / "data/cut.gz", cut);
  ASSERT_FALSE(scanned);
  EXPECT_TRUE(scanned.error().display().starts_with("Failed to read archive entry metadata: ")) << scanned.error().display();
  const Snapshot& s = snap();
  EXPECT_FALSE(s.is_scanning());
  EXPECT_EQ(s.flags(cut) & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::FOLDER | flag::EXPANDED_ARCHIVE);
  EXPECT_EQ(s.node(id("data")).size, data_before.size);
  EXPECT_FALSE(s.has_unsorted_children());
}

TEST_F(ArchiveScan, CancelledMissingOrBusyScansLeaveTheSnapshotAlone) {
  write_zip(archive, {{"m.txt", "m"}});
  scan_folder();
  const NodeId arch = id("data/arch.zip");
  const size_t nodes = snap().node_count();
  release();

  {
    LogRecorder log;
    Status cancelled = scan_archive(archive, arch, std::make_shared<std::atomic<bool>>(true));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().display(), "Scan cancelled");
    EXPECT_EQ(log.starting_with("scan-start mode=archive path=" + archive + " node=" + std::to_string(arch)).size(), 1u);
    EXPECT_EQ(log.starting_with("timing totals").size(), 1u);
  }
  EXPECT_TRUE(secrets.take_pending().empty());

  Status missing = scan_archive(archive, static_cast<NodeId>(nodes));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Archive node is missing from snapshot");
  EXPECT_FALSE(snap().is_scanning());
  EXPECT_EQ(snap().node_count(), nodes);
  EXPECT_FALSE(snap().flags(arch) & flag::FOLDER);
  release();

  // Another scan holds the snapshot's scan state: every kind of scan is refused.
  (*handle.write())->begin_scan();
  Status busy = scan_archive();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(), "A scan of this snapshot is already running");
  Status folder = scan_path(t.path(), handle, nullptr, nullptr);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), "A scan of this snapshot is already running");
  Status rescan = rescan_node(id("data"), handle, nullptr, nullptr);
  ASSERT_FALSE(rescan);
  EXPECT_EQ(rescan.error().display(), "A scan of this snapshot is already running");
  EXPECT_EQ(snap().node_count(), nodes);
  EXPECT_FALSE(snap().flags(arch) & flag::FOLDER);
  release();
  (*handle.write())->finish_scan_state();
  ASSERT_TRUE(scan_archive());
}

TEST_F(ArchiveScan, HiddenOrHardlinkedArchiveFiles) {
  write_zip(t / "data/.h.zip", {{"m.txt", "m"}, {"sub/n.txt", "n"}});
  write_zip(archive, {{"m.txt", std::string(10000, 'm')}});
  ASSERT_EQ(::link(archive.c_str(), (t / "data/twin.zip").c_str()), 0);
  scan_folder();
  const NodeId arch = id("data/arch.zip");
  const uint64_t share = snap().allocated_share(arch), full = snap().allocated_size(arch);
  ASSERT_LT(share, full);  // two links share the file
  const uint64_t data_size = snap().node(id("data")).size;
  release();

  ASSERT_TRUE(scan_archive(t / "data/.h.zip", id("data/.h.zip")));
  for (const char* rel : {"data/.h.zip/m.txt", "data/.h.zip/sub", "data/.h.zip/sub/n.txt"})
    EXPECT_TRUE(snap().flags(node_at(snap(), rel)) & flag::HIDDEN_INHERITED) << rel;
  release();

  // Expanded, the archive leaves its hardlink group: its folder now counts it whole.
  ASSERT_TRUE(scan_archive());
  EXPECT_FALSE(snap().flags(arch) & flag::HARDLINK);
  EXPECT_EQ(snap().node(id("data")).size, data_size + (full - share));
}

TEST(ArchiveScanRoot, SingleCompressedFileIsOneMarkedMember) {
  TempFolder t;
  shell(t.path(), "printf 'abcdef' > notes.txt && gzip notes.txt");
  const std::string path = t / "notes.txt.gz";
  SnapshotHandle handle = SnapshotHandle::make(path);
  ArchiveSecrets secrets;
  Status scanned = run_archive_scan(path, handle, nullptr, secrets, kRootId, true);
  ASSERT_TRUE(scanned) << scanned.error().display();
  auto guard = handle.read();
  const Snapshot& s = **guard;
  ASSERT_EQ(s.children(kRootId).size(), 1u);
  const NodeId member = s.children(kRootId)[0];
  EXPECT_EQ(s.node_name_bytes(member), "notes.txt");
  EXPECT_EQ(s.node(member).size, 6u);
  EXPECT_EQ(s.flags(member), flag::SINGLE_FILE_MEMBER);
  EXPECT_EQ(s.node(kRootId).count, 1u);
}

TEST(ArchiveScanRoot, EmptyArchiveAsTheSnapshotRoot) {
  TempFolder t;
  const std::string path = t / "empty.zip";
  write_zip(path, {});
  SnapshotHandle handle = SnapshotHandle::make(path);
  ArchiveSecrets secrets;
  Status scanned = run_archive_scan(path, handle, nullptr, secrets, kRootId, true);
  ASSERT_TRUE(scanned) << scanned.error().display();
  auto guard = handle.read();
  const Snapshot& s = **guard;
  EXPECT_EQ(s.flags(kRootId) & (flag::FOLDER | flag::EXPANDED_ARCHIVE), flag::FOLDER | flag::EXPANDED_ARCHIVE);
  EXPECT_EQ(s.node(kRootId).size, 22u);  // the archive file's length: an end record only
  EXPECT_TRUE(s.children(kRootId).empty());
  EXPECT_TRUE(s.disk_info().has_value());
}

}  // namespace
}  // namespace qv
