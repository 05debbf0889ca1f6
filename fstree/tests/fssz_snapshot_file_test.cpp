// Snapshot files as a whole: what write_fssz puts into the archive, that a
// saved snapshot loads back the same, that a failed save never costs the
// previous file, and what read_fssz says about files it cannot load.

#include "fssz_test_support.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"
#include "fsutils/snapshot_storage.hpp"
#include "fsutils/task_log.hpp"
#include "qvtest/command_run.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <mutex>

namespace qv {
namespace {

using test::MemberSpec;
using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Moves `node` from its own hardlink group into `group` (same link count,
// so no total changes).
void join_group(Snapshot& s, NodeId node, uint32_t group) {
  s.hardlinks().unlink_node(node);
  s.hardlinks().link_node(node, group);
  // Shares moved: which member carries the division's remainder changed.
  s.recompute_subtree_totals(kRootId);
}

// A snapshot with something of every kind a node stream carries: shared
// names, a hidden folder, a hardlink group, an allocation override, errors,
// an ignored folder, a removed subtree, scan times, a hashing rule, a
// symbolic link and a drive record with its own block size.
std::unique_ptr<Snapshot> sample_snapshot() {
  auto s = std::make_unique<Snapshot>("/data/home");
  DriveInfo d;
  d.path = "/data";
  d.label = "Data";
  d.total_space = 1000000000000;
  d.available_space = 500000000000;
  d.file_system = "ext4";
  d.allocation_block_size = 512;
  d.volume_id = "vol-1";
  s->set_disk_info(d);

  NodeId docs = test::folder(*s, "docs");
  test::file(*s, "docs/report.pdf", 1000, 1700000000);
  test::file(*s, "docs/notes.txt", 10, 1690000000);
  test::file(*s, "docs/old/notes.txt", 5, -5);
  test::file(*s, "docs/old/Ünïcödé 名前.txt", 77, 1600000000);
  NodeId zero = test::file(*s, "docs/old/empty", 0, 0);
  (void)zero;

  NodeId cache = s->add_folder_node(test::name(*s, ".cache"), kRootId, flag::HIDDEN_NAME);
  s->add_file_node(test::name(*s, "blob"), cache, 3000, 1710000000, flag::HIDDEN_INHERITED, false, 1, std::nullopt);

  NodeId a = s->add_file_node(test::name(*s, "a.bin"), docs, 4096, 1500000000, 0, true, 3, std::nullopt);
  NodeId b = s->add_file_node(test::name(*s, "b.bin"), kRootId, 4096, 1500000000, 0, true, 3, std::nullopt);
  NodeId c = s->add_file_node(test::name(*s, "c.bin"), cache, 4096, 1500000000, flag::HIDDEN_INHERITED, true, 3,
                              std::nullopt);
  uint32_t group = s->hardlinks().member(a)->group;
  join_group(*s, b, group);
  join_group(*s, c, group);

  s->add_file_node(test::name(*s, "sparse.img"), kRootId, 1 << 20, 1400000000, flag::SPARSE, false, 1, 100);
  s->add_file_node(test::name(*s, "link"), kRootId, 12, 1300000000, flag::SYMLINK, false, 1, std::nullopt);
  s->add_failed_node(test::name(*s, "locked"), docs, "Permission denied", false, 0);
  s->add_failed_node(test::name(*s, "gone.txt"), kRootId, "No such file or directory", true, 0);

  NodeId build = test::folder(*s, "build");
  test::file(*s, "build/out.o", 999, 0);  // ignoring keeps a folder's time
  s->ignore_folder(build);

  NodeId tmp = test::folder(*s, "tmp");
  test::file(*s, "tmp/only-in-tmp", 50, 1);
  test::file(*s, "tmp/deeper/also-gone", 50, 1);
  s->detach_node(tmp);

  s->set_folder_scan_time(docs, 12);
  s->set_folder_scan_time(kRootId, 3);
  s->set_content_state(*s->lookup_path("docs/report.pdf"), HashingRule::Exclude);
  test::expect_totals_exact(*s);
  return s;
}

// One line per live node in pre-order (children in list order), with every
// value a saved file must bring back.
std::vector<std::string> describe(const Snapshot& s) {
  std::vector<std::string> out;
  std::vector<NodeId> stack{kRootId};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    const NodeRecord& r = s.node(id);
    const std::string* error = s.error_text(id);
    out.push_back(fmt::format("{:?} flags={:#x} size={} alloc={} files={} folders={} modified={} error={:?} "
                              "override={} links={} scan={}/{}",
                              s.relative_path(id), r.flags & ~flag::NEWLY_ADDED, r.size, s.allocated_size(id), r.count,
                              s.folder_count(id), r.modified, error ? *error : "-",
                              s.allocation_override(id).value_or(0), s.hardlink_group_of(id).value_or(0),
                              s.folder_scan_time_ms(id).value_or(0), s.own_scan_time_ms(id).value_or(0)));
    auto kids = s.children(id);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (!is_removed(s.node(*it).flags)) stack.push_back(*it);
  }
  return out;
}

// The load's timing lines go to the test's sink when it has one, else nowhere.
std::unique_ptr<Snapshot> load(const std::string& path) {
  static const TaskLogSinkPtr discard = std::make_shared<const TaskLogSink>([](uint8_t, auto, std::string) {});
  TaskLogSinkPtr current = current_task_log_sink();
  TaskLogSinkScope scope(current ? current : discard);
  LoadProgress progress{99};
  auto loaded = read_fssz(path, progress);
  if (!loaded) {
    ADD_FAILURE() << loaded.error().display();
    return nullptr;
  }
  EXPECT_EQ(progress.load(), 100u);
  return std::move(*loaded);
}

std::string member(const std::string& path, std::string_view name) {
  auto zip = test::open_zip(path);
  if (!zip) return "<" + zip.error().display() + ">";
  auto bytes = test::read_member(*zip, name);
  return bytes ? *bytes : "<" + bytes.error().display() + ">";
}

TEST(SnapshotFile, SavedSnapshotLoadsBackTheSame) {
  ScratchDir dir;
  auto original = sample_snapshot();
  const std::string path = dir.file("home.fssz");
  auto companion = write_fssz(*original, path);
  ASSERT_TRUE(companion) << companion.error().display();

  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(describe(*loaded), describe(*original));
  test::expect_totals_exact(*loaded);
  EXPECT_EQ(loaded->root_path(), original->root_path());
  EXPECT_EQ(loaded->disk_info(), original->disk_info());
  EXPECT_EQ(loaded->node_count(), describe(*original).size()) << "removed nodes are not saved";
  EXPECT_FALSE(loaded->has_unsaved_changes());
  EXPECT_TRUE(original->has_unsaved_changes()) << "writing does not mark the snapshot saved";

  // The hashing rule travels to the companion, keyed by file node id.
  NodeId report = *loaded->lookup_path("docs/report.pdf");
  EXPECT_THAT(companion->records, ElementsAre(ContentRecord{report, HashingRule::Exclude, {}}));
  auto metadata = open_fssz_metadata(path);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->hash_namespace, companion->identity);

  // And again: a loaded snapshot saves to the same names and nodes.
  const std::string again = dir.file("again.fssz");
  ASSERT_TRUE(write_fssz(*loaded, again));
  EXPECT_EQ(member(again, "nodes.bin"), member(path, "nodes.bin"));
  EXPECT_EQ(member(again, "names.txt"), member(path, "names.txt"));
}

TEST(SnapshotFile, NewRootPathIsSavedAndLoaded) {
  ScratchDir dir;
  auto s = sample_snapshot();
  const std::vector<std::string> nodes = describe(*s);
  ASSERT_TRUE(s->set_root_path("/mnt/backup/home"));
  const std::string path = dir.file("moved.fssz");
  ASSERT_TRUE(write_fssz(*s, path));
  // The new root text is the first name; the old one is no longer written.
  const std::string names = member(path, "names.txt");
  EXPECT_TRUE(names.starts_with("/mnt/backup/home\ndocs\n")) << names;
  EXPECT_EQ(names.find("/data/home"), std::string::npos) << names;

  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->root_path(), "/mnt/backup/home");
  EXPECT_EQ(loaded->node_name(kRootId), "/mnt/backup/home");
  EXPECT_EQ(describe(*loaded), nodes);
  EXPECT_EQ(loaded->full_path(*loaded->lookup_path("docs/report.pdf")), "/mnt/backup/home/docs/report.pdf");
  // And saved again unchanged.
  const std::string again = dir.file("again.fssz");
  ASSERT_TRUE(write_fssz(*loaded, again));
  EXPECT_EQ(member(again, "names.txt"), names);
  EXPECT_EQ(member(again, "nodes.bin"), member(path, "nodes.bin"));
}

TEST(SnapshotFile, MembersOrderAndCompression) {
  ScratchDir dir;
  auto s = sample_snapshot();
  const std::string path = dir.file("s.fssz");
  ASSERT_TRUE(write_fssz(*s, path));
  auto zip = test::open_zip(path);
  ASSERT_TRUE(zip);
  std::vector<std::pair<std::string, uint16_t>> members;
  for (const ZipEntry& e : zip->entries()) members.emplace_back(e.name, e.method);
  EXPECT_THAT(members, ElementsAre(std::pair<std::string, uint16_t>{"metadata.toml", 0},
                                   std::pair<std::string, uint16_t>{"names.txt", 93},
                                   std::pair<std::string, uint16_t>{"nodes.bin", 93},
                                   std::pair<std::string, uint16_t>{"classifications.json", 93}));

  // Names used only below the removed folder are gone; the rest keep pool
  // order; every line ends with "\n".
  const std::string names = member(path, "names.txt");
  EXPECT_EQ(names,
            "/data/home\ndocs\nreport.pdf\nnotes.txt\nold\nÜnïcödé 名前.txt\nempty\n.cache\nblob\na.bin\nb.bin\n"
            "c.bin\nsparse.img\nlink\nlocked\ngone.txt\nbuild\n");

  auto metadata = open_fssz_metadata(path);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->format_version, 4u);
  EXPECT_EQ(metadata->node_count, 18u);
  EXPECT_EQ(metadata->allocation_block_size, 512u);
  EXPECT_EQ(metadata->total_size, s->node(kRootId).size);
  EXPECT_EQ(metadata->root_path, "/data/home");
}

TEST(SnapshotFile, RootOnlySnapshot) {
  ScratchDir dir;
  Snapshot s("/r");
  const std::string path = dir.file("r.fssz");
  auto companion = write_fssz(s, path);
  ASSERT_TRUE(companion);
  EXPECT_TRUE(companion->records.empty());
  EXPECT_EQ(member(path, "names.txt"), "/r\n");
  std::string expected("FS4\0", 4);
  expected += std::string(4, '\0');                // name 0
  expected += std::string("\x01\0\0\0", 4);        // folder
  expected += std::string(8 + 8 + 4 + 1, '\0');    // size, time, children, options
  expected += std::string(4, '\0');                // no hardlink groups
  EXPECT_EQ(member(path, "nodes.bin"), expected);
  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->node_count(), 1u);
  EXPECT_EQ(loaded->node(kRootId), (NodeRecord{0, 0, 0, flag::FOLDER, 0, 0}));
  EXPECT_TRUE(loaded->children_map().empty());
}

// The root, `folders` folders "d<k>" below it and `files` empty files in
// each, named "f0", "f1", ... alike in every folder. A real tree of this
// shape saves to a few tens of KB.
std::unique_ptr<Snapshot> wide_tree(uint32_t folders, uint32_t files) {
  SnapshotParts parts;
  parts.root_path = "/r";
  (void)parts.names.append("/r");
  for (uint32_t k = 0; k < folders; ++k) (void)parts.names.append(fmt::format("d{}", k));
  for (uint32_t j = 0; j < files; ++j) (void)parts.names.append(fmt::format("f{}", j));
  parts.nodes.reserve(1 + folders + size_t{folders} * files);
  parts.nodes.push_back(NodeRecord{0, 0, kRootId, flag::FOLDER, 0, 0});
  ChildList top;
  for (uint32_t k = 0; k < folders; ++k) {
    const NodeId folder = static_cast<NodeId>(parts.nodes.size());
    parts.nodes.push_back(NodeRecord{0, 0, kRootId, flag::FOLDER, 1 + k, 0});
    top.push_back(folder);
    ChildList kids;
    kids.reserve(files);
    for (uint32_t j = 0; j < files; ++j) {
      kids.push_back(static_cast<NodeId>(parts.nodes.size()));
      parts.nodes.push_back(NodeRecord{0, 1700000000, folder, 0, 1 + folders + j, 0});
    }
    parts.children.emplace(folder, std::move(kids));
  }
  parts.children.emplace(kRootId, std::move(top));
  return std::make_unique<Snapshot>(std::move(parts));
}

// Small files of many nodes: past about 2.1 million nodes, the node table
// of such a file grows beyond the room its size justifies up front, which
// once failed (2,002,001 nodes loaded, 2,202,201 did not).
TEST(SnapshotFile, ManyNodesFromASmallFileLoadBack) {
  struct Case {
    uint32_t folders;
    uint32_t files;
  };
  ScratchDir dir;
  std::string path;
  for (const Case c : {Case{2000, 1000}, Case{2200, 1000}, Case{3000, 1000}}) {
    SCOPED_TRACE(c.folders);
    path = dir.file(fmt::format("wide-{}.fssz", c.folders));
    {
      auto tree = wide_tree(c.folders, c.files);
      ASSERT_TRUE(write_fssz(*tree, path));
    }
    const uint64_t nodes = 1 + c.folders + uint64_t{c.folders} * c.files;

    auto loaded = load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->node_count(), nodes);
    EXPECT_EQ(loaded->names().size(), 1u + c.folders + c.files);
    EXPECT_EQ(loaded->node(kRootId).count, uint64_t{c.folders} * c.files);
    EXPECT_EQ(loaded->folder_count(kRootId), c.folders);
    const std::string last = fmt::format("d{}/f{}", c.folders - 1, c.files - 1);
    auto id = loaded->lookup_path(last);
    ASSERT_TRUE(id) << last;
    EXPECT_EQ(*id, nodes - 1);
    EXPECT_EQ(loaded->relative_path(loaded->node(*id).parent), fmt::format("d{}", c.folders - 1));
  }

  // The largest again, with room for the table's first reservation but
  // not for its growth: the load ends with an error, not an abort.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a data limit";
#endif
  auto tool = testing::qvtool_path();
  if (!tool) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  const std::string err = dir.file("err.txt");
  auto run = testing::run_command("ulimit -d 114688 && " + *tool + " load " + path + " >/dev/null 2>" + err);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(test::read_file(err), HasSubstr("qvtool load: Not enough memory to load FSSZ file: " + path + "\n"));
}

TEST(SnapshotFile, ExpandedArchiveAnywhereMakesVersion5) {
  ScratchDir dir;
  Snapshot s("/r");
  NodeId archive = test::folder(s, "a.zip");
  test::folder(s, "keep");
  s.set_flags(archive, s.flags(archive) | flag::EXPANDED_ARCHIVE);
  s.detach_node(archive);  // removed containers still count
  ASSERT_TRUE(write_fssz(s, dir.file("v5.fssz")));
  auto metadata = open_fssz_metadata(dir.file("v5.fssz"));
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->format_version, 5u);
  EXPECT_EQ(metadata->node_count, 2u);
  auto zip = test::open_zip(dir.file("v5.fssz"));
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->find("expanded-archives.bin"), nullptr) << "the removed container is not written";
  auto loaded = load(dir.file("v5.fssz"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->relative_path(1), "keep");
}

TEST(SnapshotFile, TwoSavesDifferOnlyInIdentity) {
  ScratchDir dir;
  auto s = sample_snapshot();
  auto first = write_fssz(*s, dir.file("1.fssz"));
  auto second = write_fssz(*s, dir.file("2.fssz"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->identity, second->identity);
  for (const char* name : {"names.txt", "nodes.bin"})
    EXPECT_EQ(member(dir.file("1.fssz"), name), member(dir.file("2.fssz"), name)) << name;
}

// A save that fails for any reason leaves the previous file as it was and
// no temporary file behind.
TEST(SnapshotFile, FailedSaveKeepsThePreviousFile) {
  struct Case {
    const char* what;
    void (*spoil)(Snapshot&);
    std::string error;
  };
  const Case cases[] = {
      {"line break", [](Snapshot& s) { test::file(s, "a\nb", 1); },
       "Failed to write names.txt to FSSZ: {}: \"a\\nb\": the name holds a line break"},
      {"final carriage return", [](Snapshot& s) { test::file(s, "dir/a\r", 1); },
       "Failed to write names.txt to FSSZ: {}: \"dir/a\\r\": the name ends in a carriage return"},
      {"invalid UTF-8", [](Snapshot& s) { test::file(s, "bad\xff", 1); },
       "Failed to write names.txt to FSSZ: {}: \"bad\\xff\": the name is not valid UTF-8"},
      {"empty name", [](Snapshot& s) { s.add_file_node(test::name(s, ""), kRootId, 1, 0, 0, false, 1, {}); },
       "Failed to write names.txt to FSSZ: {}: \"\": the name is empty"},
      {"dot dot", [](Snapshot& s) { s.add_folder_node(test::name(s, ".."), kRootId, 0); },
       "Failed to write names.txt to FSSZ: {}: \"..\": the name is \".\" or \"..\""},
      {"slash", [](Snapshot& s) { s.add_file_node(test::name(s, "a/b"), kRootId, 1, 0, 0, false, 1, {}); },
       "Failed to write names.txt to FSSZ: {}: \"a/b\": the name holds \"/\""},
      {"name longer than a names line",
       [](Snapshot& s) { s.add_file_node(test::name(s, std::string(65537, 'n')), kRootId, 1, 0, 0, false, 1, {}); },
       "Failed to write names.txt to FSSZ: {}: \"" + std::string(65537, 'n') + "\": the name is longer than 64 KiB"},
      {"error text not UTF-8", [](Snapshot& s) { s.add_failed_node(test::name(s, "x"), kRootId, "bad \xc3", true, 0); },
       "Cannot save an error text that is not valid UTF-8: x"},
      {"file with children",
       [](Snapshot& s) {
         NodeId f = test::file(s, "f", 1);
         s.add_child(f, s.add_folder_node(test::name(s, "inner"), kRootId, 0));
       },
       "Cannot save a file node that has entries below it: f"},
      {"more links than the group allows",
       [](Snapshot& s) {
         NodeId a = s.add_file_node(test::name(s, "a"), kRootId, 1, 0, 0, true, 2, {});
         NodeId b = s.add_file_node(test::name(s, "b"), kRootId, 1, 0, 0, true, 2, {});
         NodeId c = s.add_file_node(test::name(s, "c"), kRootId, 1, 0, 0, true, 2, {});
         uint32_t g = s.hardlinks().member(a)->group;
         join_group(s, b, g);
         join_group(s, c, g);
       },
       "Cannot save an inconsistent hardlink group: 3 members share 2 links"},
      // What the readers of the side members would refuse.
      {"skipped folder with entries",
       [](Snapshot& s) {
         NodeId d = test::folder(s, "d");
         s.mark_skipped(d, SkippedDirectory{SkipReason::Link, std::nullopt});
         test::file(s, "d/inner", 1);
       },
       "Cannot save a skipped folder record: d: it has entries below it"},
      {"skipped link target not UTF-8",
       [](Snapshot& s) { s.mark_skipped(test::folder(s, "d"), SkippedDirectory{SkipReason::Link, "\xff"}); },
       "Cannot save a skipped folder record: d: its target is not valid UTF-8"},
      {"current evidence of another size",
       [](Snapshot& s) {
         ContentObservation o;
         o.stamp.logical_size = 2;
         s.set_content_observation(*s.lookup_path("fine"), o);
       },
       "Cannot save content evidence that does not match its file: fine: 2 bytes hashed, 1 bytes listed"},
      {"a time the companion cannot hold",
       [](Snapshot& s) {
         ContentObservation o;
         o.stamp.logical_size = 1;
         o.observed_at = ContentTime{1, 1000000000};
         s.set_content_observation(*s.lookup_path("fine"), o);
       },
       "Invalid content timestamp"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.file("keep.fssz");
    test::write_file(path, "the previous save");
    Snapshot s("/r");
    test::file(s, "fine", 1);
    c.spoil(s);
    auto result = write_fssz(s, path);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().display(), fmt::format(fmt::runtime(c.error), path)) << c.what;
    EXPECT_EQ(test::read_file(path), "the previous save") << c.what;
    EXPECT_THAT(dir.names(), ElementsAre("keep.fssz")) << c.what;
  }

  // A removed node's name is never written, so it cannot spoil the save.
  ScratchDir dir;
  Snapshot s("/r");
  NodeId bad = test::file(s, "a\nb", 1);
  s.detach_node(bad);
  EXPECT_TRUE(write_fssz(s, dir.file("ok.fssz")));
}

// The storage folder places the file under a new name; the archive goes
// into the descriptor it opens.
TEST(SnapshotFile, WritesIntoThePlacedFileOfTheStorageFolder) {
  ScratchDir dir;
  auto s = sample_snapshot();
  std::optional<HashCompanion> companion;
  auto placed = place_snapshot_file(dir.path(), "home", [&](int fd) -> Status {
    auto written = write_fssz_into(*s, fd, "home");
    if (!written) return fail(std::move(written.error()));
    companion = std::move(*written);
    return {};
  });
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_TRUE(companion);
  auto loaded = load(placed->string());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(describe(*loaded), describe(*s));
  EXPECT_EQ(open_fssz_metadata(placed->string())->hash_namespace, companion->identity);
}

TEST(SnapshotFile, SaveIntoAMissingFolderFails) {
  ScratchDir dir;
  Snapshot s("/r");
  const std::string path = dir.file("missing/s.fssz");
  auto result = write_fssz(s, path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Failed to create FSSZ file: " + path + ": No such file or directory");
}

// A save replaces regular files only; a load reads regular files only and
// never waits on a FIFO.
TEST(SnapshotFile, SavesAndLoadsTouchOnlyRegularFiles) {
  ScratchDir dir;
  auto s = sample_snapshot();
  struct Case {
    const char* what;
    std::string path;
    bool (*make)(const std::string&);
    mode_t type;
  };
  std::vector<Case> cases = {
      {"fifo", dir.file("fifo.fssz"), [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
      {"folder", dir.file("folder.fssz"), [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; },
       S_IFDIR},
  };
  // Device nodes need root; /dev/null itself is never put at risk.
  if (::geteuid() == 0)
    cases.push_back({"character device", dir.file("null.fssz"),
                     [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
                     S_IFCHR});
  for (const Case& c : cases) {
    ASSERT_TRUE(c.make(c.path)) << c.what;
    auto saved = write_fssz(*s, c.path);
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error().display(), "Not a regular file: " + c.path) << c.what;
    struct stat st;
    ASSERT_EQ(::lstat(c.path.c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.what;
    LoadProgress progress{0};
    auto loaded = read_fssz(c.path, progress);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().display(), "Not a regular file: " + c.path) << c.what;
  }

  // A link is followed: the file it names is replaced in its own folder,
  // and the link stays a link.
  ::mkdir(dir.file("real").c_str(), 0755);
  test::write_file(dir.file("real/s.fssz"), "old");
  ASSERT_EQ(::symlink("real/s.fssz", dir.file("link.fssz").c_str()), 0);
  ASSERT_TRUE(write_fssz(*s, dir.file("link.fssz")));
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("link.fssz").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  auto loaded = load(dir.file("real/s.fssz"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(describe(*loaded), describe(*s));
  std::vector<std::string> in_real;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("real"))) in_real.push_back(e.path().filename());
  EXPECT_THAT(in_real, ElementsAre("s.fssz"));  // no temporary file left
  // A link to a FIFO is refused like the FIFO.
  ASSERT_EQ(::symlink("fifo.fssz", dir.file("to_fifo.fssz").c_str()), 0);
  auto refused = write_fssz(*s, dir.file("to_fifo.fssz"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Not a regular file: " + dir.file("to_fifo.fssz"));
}

TEST(SnapshotFile, RootPathLineBreaksStayOutOfTheNamesList) {
  ScratchDir dir;
  Snapshot s("/odd\nroot");
  test::file(s, "child", 7);
  const std::string path = dir.file("odd.fssz");
  ASSERT_TRUE(write_fssz(s, path));
  EXPECT_EQ(member(path, "names.txt"), "/odd_root\nchild\n");
  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->root_path(), "/odd\nroot");
  EXPECT_EQ(loaded->node_name_bytes(1), "child");
}

// ---- Files made by hand -----------------------------------------------------

std::string record(uint32_t name, uint32_t flags, uint32_t children, uint64_t size = 0, int64_t modified = 0) {
  std::string r(29, '\0');
  std::memcpy(r.data(), &name, 4);
  std::memcpy(r.data() + 4, &flags, 4);
  std::memcpy(r.data() + 8, &size, 8);
  std::memcpy(r.data() + 16, &modified, 8);
  std::memcpy(r.data() + 24, &children, 4);
  return r;
}

// A root folder with one file named by line 1.
std::string two_node_stream() {
  return std::string("FS4\0", 4) + record(0, 1, 1) + record(1, 0, 0, 10, 5) + std::string(4, '\0');
}

std::string metadata_text(std::string_view extra = "format_version = 4\nnode_count = 2\n") {
  return "root_path = \"/r\"\ncreation_timestamp = 1\n" + std::string(extra);
}

std::vector<MemberSpec> file_members(std::string metadata, std::string names, std::string nodes) {
  return {{"metadata.toml", ZipMemberOptions::stored(), std::move(metadata)},
          {"names.txt", ZipMemberOptions::zstd(1), std::move(names)},
          {"nodes.bin", ZipMemberOptions::zstd(1), std::move(nodes)}};
}

TEST(SnapshotFileReader, RefusesWhatItCannotLoad) {
  struct Case {
    const char* what;
    std::vector<MemberSpec> members;
    std::string error;  // "{}" is the file's path
    uint32_t progress;  // where a failed load leaves the cell: names are read after the node member's checks
  };
  const std::string stream = two_node_stream();
  std::vector<Case> cases = {
      {"version 0", file_members(metadata_text("format_version = 0\nnode_count = 2\n"), "r\nf\n", stream),
       "Unsupported FSSZ version", 5},
      {"version 6", file_members(metadata_text("format_version = 6\nnode_count = 2\n"), "r\nf\n", stream),
       "Unsupported FSSZ version", 5},
      {"older version without its block size",
       file_members(metadata_text("format_version = 3\nnode_count = 2\n"), "r\nf\n", stream),
       "v3 FSSZ metadata missing allocation_block_size", 5},
      {"no node count", file_members(metadata_text("format_version = 5\n"), "r\nf\n", stream),
       "v4 FSSZ metadata missing node_count", 5},
      {"no names", {file_members(metadata_text(), "", stream)[0], file_members(metadata_text(), "", stream)[2]},
       "Failed to find names.txt in FSSZ: {}: File not found in zip archive", 5},
      {"no nodes", {file_members(metadata_text(), "r\nf\n", "")[0], file_members(metadata_text(), "r\nf\n", "")[1]},
       "File not found in zip archive", 5},
      {"node count beyond the member", file_members(metadata_text(), "r\nf\n", stream.substr(0, 36)),
       "v4 node count exceeds nodes.bin size", 5},
      {"huge node count", file_members(metadata_text("format_version = 4\nnode_count = 9223372036854775807\n"), "r\n", stream),
       "v4 node count exceeds nodes.bin size", 5},
      {"bad UTF-8 in whole lines", file_members(metadata_text(), "r\nf\xff\n", stream),
       "Invalid UTF-8 in FSSZ names.txt", 5},
      {"bad UTF-8 in the last line", file_members(metadata_text(), "r\nf\xc3", stream),
       "Failed to read line from names.txt in FSSZ: {}: stream did not contain valid UTF-8", 5},
      {"empty name", file_members(metadata_text(), "r\n\n", stream),
       "Invalid name in FSSZ names.txt: line 1: the name is empty", 5},
      {"dot name", file_members(metadata_text(), "r\n.\n", stream),
       "Invalid name in FSSZ names.txt: line 1: the name is \".\" or \"..\"", 5},
      {"slash", file_members(metadata_text(), "r\na/b\n", stream),
       "Invalid name in FSSZ names.txt: line 1: the name holds \"/\"", 5},
      {"NUL", file_members(metadata_text(), std::string("r\na\0b\n", 6), stream),
       "Invalid name in FSSZ names.txt: line 1: the name holds a NUL byte", 5},
      {"more names than nodes", file_members(metadata_text(), "r\nf\ng\n", stream),
       "Too many names in FSSZ names.txt: more than 2 names", 5},
      {"name id past the names", file_members(metadata_text(), "r\n", stream), "Invalid v4 name ID", 20},
      {"damaged stream", file_members(metadata_text(), "r\nf\n", stream + "x"), "Trailing v4 node data", 5},
      {"metadata missing", {file_members(metadata_text(), "r\nf\n", stream)[1]},
       "Failed to find metadata.toml in FSSZ: {}: File not found in zip archive", 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.file("x.fssz");
    test::write_zip(path, c.members);
    LoadProgress progress{77};
    auto loaded = read_fssz(path, progress);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().display(), fmt::format(fmt::runtime(c.error), path)) << c.what;
    EXPECT_EQ(progress.load(), c.progress) << c.what;
  }

  ScratchDir dir;
  LoadProgress progress;
  auto missing = read_fssz(dir.file("none.fssz"), progress);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Failed to open FSSZ file: " + dir.file("none.fssz") + ": No such file or directory");
  test::write_file(dir.file("text.fssz"), "not a zip archive");
  auto text = read_fssz(dir.file("text.fssz"), progress);
  ASSERT_FALSE(text);
  EXPECT_THAT(text.error().display(), StartsWith("Failed to read FSSZ zip archive: " + dir.file("text.fssz") + ": "));
}

TEST(SnapshotFileReader, NamesListVariants) {
  struct Case {
    const char* what;
    std::string names;
    std::string child_name;
  };
  const Case cases[] = {
      {"LF", "r\nf\n", "f"},
      {"CR LF", "r\r\nf\r\n", "f"},
      {"CR CR LF", "r\r\r\nf\r\r\n", "f"},
      {"no final line end", "r\nf", "f"},
      {"no final line end after CR", "r\nf\r", "f"},
      {"first line is not the root path", "something else\nf\n", "f"},
      {"trailing carriage return kept past two", "r\nf\r\r\r\n", "f\r"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.file("x.fssz");
    test::write_zip(path, file_members(metadata_text(), c.names, two_node_stream()));
    auto loaded = load(path);
    ASSERT_TRUE(loaded) << c.what;
    EXPECT_EQ(loaded->node_name_bytes(kRootId), "/r") << c.what;
    EXPECT_EQ(loaded->node_name_bytes(1), c.child_name) << c.what;
  }

  // An empty names list holds the root's name only; version 5 reads like 4;
  // members of other names are ignored.
  ScratchDir dir;
  const std::string root_only = std::string("FS4\0", 4) + record(0, 1, 0) + std::string(4, '\0');
  auto members = file_members(metadata_text("format_version = 5\nnode_count = 1\n"), "", root_only);
  members.push_back({"unknown.bin", ZipMemberOptions::stored(), "whatever"});
  test::write_zip(dir.file("e.fssz"), members);
  auto loaded = load(dir.file("e.fssz"));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->names().size(), 1u);
  EXPECT_EQ(loaded->node_count(), 1u);
}

// Lines that straddle the 256 KiB buffer fills are put together again.
TEST(SnapshotFileReader, LinesAcrossBufferFills) {
  ScratchDir dir;
  Snapshot s("/many");
  std::vector<std::string> expected;
  for (int i = 0; i < 40000; ++i) {
    // Varying lengths, some multi-byte characters, one very long name.
    std::string name = fmt::format("n{}-{}", i, std::string(static_cast<size_t>(i % 23), i % 5 ? 'x' : 'e'));
    if (i % 7 == 0) name += "é名";
    if (i == 30000) name += std::string(65536 - name.size(), 'L');  // the longest name a line may hold
    test::file(s, name, static_cast<uint64_t>(i));
    expected.push_back(name);
  }
  ASSERT_TRUE(write_fssz(s, dir.file("m.fssz")));
  auto loaded = load(dir.file("m.fssz"));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->node_count(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(loaded->node_name_bytes(static_cast<NodeId>(i + 1)), expected[i]) << i;
  test::expect_totals_exact(*loaded);
}

TEST(SnapshotFileReader, OlderSkipTextsBecomeSkippedFolders) {
  ScratchDir dir;
  Snapshot s("/r");
  NodeId reparse = s.add_failed_node(test::name(s, "junction"), kRootId, "Skipped: reparse point", false, 0);
  NodeId mount = s.add_failed_node(test::name(s, "mnt"), kRootId, "Skipped: cross-filesystem mount", false, 0);
  NodeId file = s.add_failed_node(test::name(s, "f"), kRootId, "Skipped: reparse point", true, 0);
  NodeId other = s.add_failed_node(test::name(s, "o"), kRootId, "Skipped: reparse point ", false, 0);
  ASSERT_TRUE(write_fssz(s, dir.file("s.fssz")));
  auto loaded = load(dir.file("s.fssz"));
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->skipped_directory(reparse));
  EXPECT_EQ(*loaded->skipped_directory(reparse), (SkippedDirectory{SkipReason::ReparsePoint, std::nullopt}));
  ASSERT_TRUE(loaded->skipped_directory(mount));
  EXPECT_EQ(loaded->skipped_directory(mount)->reason, SkipReason::CrossFilesystemMount);
  EXPECT_EQ(loaded->error_text(reparse), nullptr);
  EXPECT_FALSE(loaded->node(reparse).flags & flag::HAS_ERROR);
  for (NodeId kept : {file, other}) {
    EXPECT_EQ(loaded->skipped_directory(kept), nullptr);
    EXPECT_NE(loaded->error_text(kept), nullptr);
  }
  EXPECT_TRUE(loaded->node(kRootId).flags & flag::ERROR_BELOW);
}

TEST(SnapshotFileReader, ReportsItsTimingsToTheTaskLog) {
  ScratchDir dir;
  auto s = sample_snapshot();
  const std::string path = dir.file("s.fssz");
  ASSERT_TRUE(write_fssz(*s, path));

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> lines;
  auto sink = std::make_shared<const TaskLogSink>(
      [&](uint8_t level, std::optional<std::string_view> context, std::string text) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(level, task_log_level::info);
        lines.emplace_back(context ? std::string(*context) : "", std::move(text));
      });
  TaskLogSinkScope scope(sink);
  auto loaded = load(path);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, "");
  EXPECT_THAT(lines[0].second, StartsWith("Snapshot recompute: "));
  EXPECT_THAT(lines[0].second, HasSubstr(" ms total\n  archive classification: "));
  EXPECT_THAT(lines[0].second, HasSubstr(" ms\n  bundle flags: "));
  EXPECT_EQ(lines[1].first, path);
  EXPECT_THAT(lines[1].second, StartsWith("FSSZ load: 18 nodes, 17 names; "));
  EXPECT_THAT(lines[1].second, HasSubstr(" ms\n  names (read/decompress/import): "));
  EXPECT_THAT(lines[1].second, ::testing::EndsWith(" ms (breakdown reported separately)"));
}

}  // namespace
}  // namespace qv
