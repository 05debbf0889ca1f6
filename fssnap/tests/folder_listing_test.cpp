#include "fssnap/folder_listing.hpp"
#include "fssnap/scan_message.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "fssnap/ignored_paths.hpp"
#include "fssnap/mount_point_folders.hpp"
#include "fssnap/scan_timing.hpp"
#include "fsutils/descriptor_table.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using testing::lstat_of;

FolderWorkItem item_for(const std::string& path, NodeId node = 7) {
  FolderWorkItem item;
  item.path = path;
  item.epoch = 3;
  item.mutation_count = 11;
  item.node = node;
  item.has_children = true;
  item.full_listing = true;
  return item;
}

// Lists one folder with a batch channel of its own; partial chunks land in `chunks`.
struct Lister {
  std::atomic<bool> cancel = false;
  ScanTiming timing;
  NameSet content_names;
  const IgnoredPaths* ignored = nullptr;
  const MountPointFolders* mounts = nullptr;
  std::string root;
  std::vector<ScanBatch> chunks;
  uint64_t sent_entries = 0, sent_entry_errors = 0;

  ScanBatch list(const FolderWorkItem& item) {
    auto [tx, rx] = make_bounded_channel<ScanMessage>(64);
    StreamContext stream{.folder_path = item.path, .content_names = content_names, .batches = tx};
    ScanBatch batch = process_folder_batch(item, root.empty() ? item.path : root, ignored, mounts, cancel, timing, stream);
    sent_entries = stream.sent_entries;
    sent_entry_errors = stream.sent_entry_errors;
    tx.close();
    while (auto m = rx.recv()) chunks.push_back(std::move(*m->batch()));
    return batch;
  }
};

template <class R>
const R* find(const std::vector<R>& records, std::string_view name) {
  auto it = std::find_if(records.begin(), records.end(), [&](const R& r) { return r.name == name; });
  return it == records.end() ? nullptr : &*it;
}

void make_fifo_and_socket(const TempFolder& dir) {
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir / "sock";
  ASSERT_LT(path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(fd);
}

TEST(FolderListing, RecordsEntriesWithTheirFlagsAndSizes) {
  TempFolder dir;
  dir.file("a.txt", "hello");
  dir.file(".hidden");
  dir.folder("sub");
  dir.symlink("sub", "link_to_sub");
  std::string hard = dir.file("hard", "x");
  ASSERT_EQ(::link(hard.c_str(), (dir / "hard2").c_str()), 0);
  ASSERT_EQ(::link(hard.c_str(), (dir / "sub/hard3").c_str()), 0);
  std::string sparse = dir.file("sparse");
  ASSERT_EQ(::truncate(sparse.c_str(), 10 << 20), 0);
  make_fifo_and_socket(dir);

  Lister lister;
  ScanBatch batch = lister.list(item_for(dir.path()));

  EXPECT_TRUE(lister.chunks.empty());
  EXPECT_EQ(batch.node, 7u);
  EXPECT_EQ(batch.epoch, 3u);
  EXPECT_EQ(batch.mutation_count, 11u);
  EXPECT_TRUE(batch.has_children);
  EXPECT_TRUE(batch.final_chunk);
  EXPECT_TRUE(batch.full_listing);
  EXPECT_FALSE(batch.cancelled);
  EXPECT_FALSE(batch.listing_error);
  EXPECT_FALSE(batch.listing_incomplete);
  EXPECT_TRUE(batch.listing_ms);
  EXPECT_EQ(batch.folder_device, static_cast<uint64_t>(lstat_of(dir.path()).st_dev))
      << "the listed folder's device is handed on to its subfolders";
  EXPECT_TRUE(batch.native_sources.empty());

  // The FIFO and the socket leave no record at all.
  EXPECT_EQ(batch.files.size(), 6u);
  EXPECT_EQ(batch.folders.size(), 1u);
  EXPECT_TRUE(batch.skipped_folders.empty());
  EXPECT_TRUE(batch.entry_errors.empty());

  const FileRecord* a = find(batch.files, "a.txt");
  ASSERT_TRUE(a);
  struct stat a_st = lstat_of(dir / "a.txt");
  EXPECT_EQ(a->size, 5u);
  EXPECT_EQ(a->allocated, static_cast<uint64_t>(a_st.st_blocks) * 512);
  EXPECT_EQ(a->time, a_st.st_ctime) << "the node time is the status-change time";
  EXPECT_EQ(a->flags, 0u);
  EXPECT_FALSE(a->link_count);
  EXPECT_FALSE(a->inode);

  ASSERT_TRUE(find(batch.files, ".hidden"));
  EXPECT_EQ(find(batch.files, ".hidden")->flags, flag::HIDDEN_NAME);

  const FileRecord* link = find(batch.files, "link_to_sub");
  ASSERT_TRUE(link) << "a link to a folder is a file, never followed";
  EXPECT_EQ(link->flags, flag::SYMLINK);

  for (const char* name : {"hard", "hard2"}) {
    const FileRecord* h = find(batch.files, name);
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(h->flags, flag::HARDLINK);
    EXPECT_EQ(h->link_count, 3u);
    EXPECT_EQ(h->inode, static_cast<uint64_t>(lstat_of(hard).st_ino));
  }

  const FileRecord* s = find(batch.files, "sparse");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size, 10u << 20);
  EXPECT_LT(s->allocated, s->size);
  EXPECT_EQ(s->flags, flag::SPARSE);

  ASSERT_EQ(batch.folders[0].name, "sub");
  EXPECT_EQ(batch.folders[0].full_path, dir / "sub");
  EXPECT_EQ(batch.folders[0].flags, flag::FOLDER);

  auto totals = lister.timing.totals();
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].name, "open_directory");
  EXPECT_EQ(totals[1].name, "process_folder_batch");
}

TEST(FolderListing, HiddenFolderMarksEveryEntry) {
  TempFolder dir;
  dir.file("f");
  dir.folder("d");
  FolderWorkItem item = item_for(dir.path());
  item.hidden = 1;
  item.full_listing = false;
  ScanBatch batch = Lister().list(item);
  EXPECT_EQ(batch.hidden, 1);
  EXPECT_FALSE(batch.full_listing);
  ASSERT_EQ(batch.files.size(), 1u);
  ASSERT_EQ(batch.folders.size(), 1u);
  EXPECT_EQ(batch.files[0].flags, flag::HIDDEN_INHERITED);
  EXPECT_EQ(batch.folders[0].flags, flag::FOLDER | flag::HIDDEN_INHERITED);
}

TEST(FolderListing, FolderOnAnotherDeviceIsSkippedNotListed) {
  TempFolder dir;
  dir.folder("mount");
  dir.folder(".dotmount");
  dir.symlink("mount", "link");
  FolderWorkItem item = item_for(dir.path());
  item.folder_device = static_cast<uint64_t>(lstat_of(dir.path()).st_dev) + 1;
  ScanBatch batch = Lister().list(item);
  EXPECT_TRUE(batch.folders.empty());
  ASSERT_EQ(batch.skipped_folders.size(), 2u);
  const SkippedFolderRecord* m = find(batch.skipped_folders, "mount");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->flags, flag::FOLDER);
  EXPECT_EQ(m->skip_reason, SkipReason::CrossFilesystemMount);
  EXPECT_FALSE(m->skip_target);
  EXPECT_EQ(find(batch.skipped_folders, ".dotmount")->flags, flag::FOLDER | flag::HIDDEN_NAME);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].flags, flag::SYMLINK);
  EXPECT_EQ(batch.folder_device, item.folder_device) << "a known device is taken as it is, never stat'ed again";
}

// The listed folder's device is given as another one than the disk's, so a
// subfolder that is stat'ed looks like a mount point: one that is not
// stat'ed is taken to be on the folder's device.
TEST(FolderListing, SubfoldersAreStatedOnlyWhereAMountPointMayLie) {
  TempFolder dir;
  dir.folder("sub");
  dir.file("plain");
  const std::string canonical = std::filesystem::canonical(dir.path()).string();
  const MountPointFolders here(dir.path(), canonical, {"/", canonical + "/sub"});
  const MountPointFolders elsewhere(dir.path(), canonical, {"/", canonical + "x/sub", canonical + "/sub/deeper"});
  struct Case {
    const char* what;
    const MountPointFolders* mounts;
    bool sub_skipped;
  };
  for (const Case& c : {Case{"no mount table", nullptr, true}, Case{"a mount point in the folder", &here, true},
                        Case{"mount points elsewhere", &elsewhere, false}}) {
    SCOPED_TRACE(c.what);
    FolderWorkItem item = item_for(dir.path());
    item.folder_device = static_cast<uint64_t>(lstat_of(dir.path()).st_dev) + 1;
    Lister lister;
    lister.mounts = c.mounts;
    ScanBatch batch = lister.list(item);
    EXPECT_EQ(batch.skipped_folders.size(), c.sub_skipped ? 1u : 0u);
    EXPECT_EQ(batch.folders.size(), c.sub_skipped ? 0u : 1u);
    ASSERT_EQ(batch.files.size(), 1u) << "files are stat'ed whatever the folder holds";
    EXPECT_EQ(batch.files[0].size, 0u);
  }
}

TEST(MountPointFolders, ScanFoldersThatHoldAMountPoint) {
  struct Case {
    const char* what;
    std::string root, canonical;
    std::vector<std::string> points;
    std::vector<std::string> holding, not_holding;
  };
  const std::vector<Case> cases = {
      {"mount points below, at and beside the root",
       "/work/t",
       "/work/t",
       {"/", "/proc", "/work/t", "/work/t/a/m", "/work/t/b", "/work/tx/c"},
       {"/work/t", "/work/t/", "/work/t/a"},
       {"/work", "/work/t/a/m", "/work/t/b", "/work/tx", "/proc"}},
      {"a root reached through a symbolic link",
       "/home/u/link",
       "/data/x",
       {"/data/x/m/n", "/data/y"},
       {"/home/u/link/m"},
       {"/home/u/link", "/data/x/m", "/data"}},
      {"the whole system", "/", "/", {"/", "/proc", "/home/u/usb	stick"}, {"/", "/home/u"}, {"/home", "/proc"}},
      {"a relative root with a separator at its end", "t/", "/abs/t", {"/abs/t/m"}, {"t", "t/"}, {"t/m", "/abs/t"}},
      {"nothing mounted below", "/srv", "/srv", {"/", "/srv", "/proc"}, {}, {"/srv", "/srv/a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MountPointFolders mounts(c.root, c.canonical, c.points);
    for (const std::string& folder : c.holding) EXPECT_TRUE(mounts.may_hold_mount_point(folder)) << folder;
    for (const std::string& folder : c.not_holding) EXPECT_FALSE(mounts.may_hold_mount_point(folder)) << folder;
  }
  const std::optional<MountPointFolders> system = MountPointFolders::read("/");
  ASSERT_TRUE(system) << "the system's mount table reads";
  EXPECT_TRUE(system->may_hold_mount_point("/")) << "/proc is mounted below /";
}

TEST(FolderListing, FolderThatCannotBeOpenedIsAnIncompleteListing) {
  TempFolder dir;
  std::string file = dir.file("plain");
  struct Case {
    std::string path, error;
  } cases[] = {
      {dir / "missing", "Failed to read directory: No such file or directory"},
      {file, "Failed to read directory: Not a directory"},
  };
  for (const Case& c : cases) {
    ScanBatch batch = Lister().list(item_for(c.path));
    EXPECT_EQ(batch.listing_error, c.error);
    EXPECT_TRUE(batch.listing_incomplete);
    EXPECT_TRUE(batch.listing_ms);
    EXPECT_TRUE(batch.final_chunk);
    EXPECT_FALSE(batch.cancelled);
    EXPECT_EQ(batch.record_count(), 0u);
  }
}

std::vector<std::string> names_of(const ScanBatch& batch) {
  std::vector<std::string> names;
  for (const FileRecord& f : batch.files) names.emplace_back(f.name);
  for (const FolderRecord& f : batch.folders) names.emplace_back(f.name);
  std::sort(names.begin(), names.end());
  return names;
}

// One thread lists folders in turn, each below folders it listed before
// (as a worker does): every listing shows its own folder's entries, also
// beside a folder whose name starts the same and after a folder listed
// before was replaced.
TEST(FolderListing, FoldersListedInTurnShowTheirOwnEntries) {
  TempFolder dir;
  dir.folder("a");
  dir.folder("a/b");
  dir.file("a/f1");
  dir.file("a/b/f3");
  dir.folder("a/b/c");
  dir.file("a/b/c/f4");
  dir.folder("ab");
  dir.folder("ab/c");
  dir.file("ab/c/f2");
  dir.folder("x");
  dir.folder("x/y");
  dir.file("x/y/old");
  auto replace_x = [&] {
    std::filesystem::remove_all(dir / "x");
    dir.folder("x");
    dir.folder("x/y");
    dir.file("x/y/new");
  };
  struct Step {
    std::string folder;
    std::vector<std::string> names;
    std::function<void()> before = {};
  } steps[] = {
      {"", {"a", "ab", "x"}},
      {"a", {"b", "f1"}},
      {"ab/c", {"f2"}},
      {"a/b", {"c", "f3"}},
      {"x", {"y"}},
      {"x/y", {"new"}, replace_x},
  };
  Lister lister;
  lister.root = dir.path();
  for (const Step& step : steps) {
    if (step.before) step.before();
    const std::string path = step.folder.empty() ? dir.path() : dir / step.folder;
    ScanBatch batch = lister.list(item_for(path));
    EXPECT_FALSE(batch.listing_error) << step.folder;
    EXPECT_EQ(names_of(batch), step.names) << step.folder;
  }
}

// A thread with a descriptor table of its own closes the folders it is done
// with in runs, later: the folders it keeps open to list their subfolders
// through must stay open and the right ones, however their numbers fall
// among the closed ones, and nothing stays open once it lets them go.
TEST(FolderListing, AThreadsOwnTableKeepsTheRightFoldersAndEndsWithNoneOpen) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer builds keep the shared table";
#endif
  // Folders dN/sJ/sK, the sub-folders of the same names on both levels,
  // and in each last one a file named after its path: a folder opened
  // through the wrong kept folder shows other entries.
  TempFolder dir;
  constexpr int kFolders = 20, kSubfolders = 4;
  std::vector<std::string> subfolders;
  for (int s = 0; s < kSubfolders; ++s) subfolders.push_back(fmt::format("s{}", s));
  for (int d = 0; d < kFolders; ++d) {
    dir.folder(fmt::format("d{}", d));
    for (int j = 0; j < kSubfolders; ++j) {
      dir.folder(fmt::format("d{}/s{}", d, j));
      for (int k = 0; k < kSubfolders; ++k) {
        dir.folder(fmt::format("d{}/s{}/s{}", d, j, k));
        dir.file(fmt::format("d{}/s{}/s{}/f-{}-{}-{}", d, j, k, d, j, k));
      }
    }
  }
  std::vector<std::string> problems;
  size_t left_open = 0;
  std::thread thread([&] {
    if (!use_own_descriptor_table()) {
      problems.push_back("no table of its own");
      return;
    }
    Lister lister;
    lister.root = dir.path();
    auto expect = [&](const std::string& folder, const std::vector<std::string>& names) {
      ScanBatch batch = lister.list(item_for(dir / folder));
      if (batch.listing_error) problems.push_back(folder + ": " + *batch.listing_error);
      if (names_of(batch) != names) problems.push_back(folder + ": " + fmt::format("{}", fmt::join(names_of(batch), ",")));
    };
    // Level by level, each in an order that crosses the kept folders.
    for (int d = 0; d < kFolders; ++d) expect(fmt::format("d{}", d), subfolders);
    for (int j = 0; j < kSubfolders; ++j)
      for (int d = kFolders; d-- > 0;) expect(fmt::format("d{}/s{}", d, j), subfolders);
    for (int k = 0; k < kSubfolders; ++k)
      for (int j = 0; j < kSubfolders; ++j)
        for (int d = 0; d < kFolders; ++d)
          expect(fmt::format("d{}/s{}/s{}", d, j, k), {fmt::format("f-{}-{}-{}", d, j, k)});
    // Depth first, where a kept folder serves the next ones soon.
    for (int d = 0; d < kFolders; ++d) {
      expect(fmt::format("d{}", d), subfolders);
      for (int j = 0; j < kSubfolders; ++j) {
        expect(fmt::format("d{}/s{}", d, j), subfolders);
        for (int k = 0; k < kSubfolders; ++k)
          expect(fmt::format("d{}/s{}/s{}", d, j, k), {fmt::format("f-{}-{}-{}", d, j, k)});
      }
    }
    release_open_folders();
    for (int fd = 3; fd < 1024; ++fd)
      if (::fcntl(fd, F_GETFD) != -1) ++left_open;
  });
  thread.join();
  EXPECT_TRUE(problems.empty()) << fmt::format("{}", fmt::join(problems, "\n"));
  EXPECT_EQ(left_open, 0u);
}

// Names a snapshot cannot store keep their entries under display names;
// the folder carries the notice, and a subfolder is listed by the name the
// disk gives it.
TEST(FolderListing, NamesASnapshotCannotStoreKeepTheirEntriesUnderDisplayNames) {
  TempFolder dir;
  dir.file("good");
  dir.file("cr\rinside");
  for (const char* bad : {"bad\xff", "line\nbreak", "ends\r", "\xc3("}) dir.file(bad, "12345");
  dir.folder("sub\xfe");
  ScanBatch batch = Lister().list(item_for(dir.path()));
  EXPECT_EQ(batch.listing_error, "Snapshot names require valid Unicode");
  EXPECT_FALSE(batch.listing_incomplete) << "one bad name does not make the rest of the folder unknown";
  EXPECT_TRUE(batch.entry_errors.empty());
  ASSERT_EQ(batch.files.size(), 6u);
  struct Case {
    const char* display;
    bool replaced;
  } cases[] = {{"good", false},
               {"cr\rinside", false},
               {"bad\xEF\xBF\xBD", true},
               {"line\xEF\xBF\xBD" "break", true},
               {"ends\xEF\xBF\xBD", true},
               {"\xEF\xBF\xBD(", true}};
  for (const Case& c : cases) {
    const FileRecord* f = find(batch.files, c.display);
    ASSERT_TRUE(f) << c.display;
    EXPECT_EQ(f->replaced_name, c.replaced) << c.display;
    EXPECT_EQ(f->size, c.replaced ? 5u : 0u) << c.display;
  }
  ASSERT_EQ(batch.folders.size(), 1u);
  EXPECT_EQ(batch.folders[0].name, "sub\xEF\xBF\xBD");
  EXPECT_TRUE(batch.folders[0].replaced_name);
  EXPECT_EQ(batch.folders[0].full_path, dir / "sub\xfe");
  EXPECT_EQ(invalid_unicode_name_error("/r/x").display(), "Snapshot names require valid Unicode: /r/x");
}

TEST(FolderListing, IgnoredFolderBecomesAUserIgnoredEntry) {
  TempFolder dir;
  dir.folder("a");
  dir.folder("a/b");
  dir.folder("a/.b2");
  dir.folder("a/bc");
  dir.file("a/c");
  struct Case {
    std::vector<std::string> ignored;
    std::string root;
    std::vector<std::string> expect_ignored;
  } cases[] = {
      {{"a/b"}, dir.path(), {"b"}},
      {{"a//b/", "a/./.b2"}, dir.path() + "/", {".b2", "b"}},  // same path, other spelling
      {{"a/c"}, dir.path(), {}},      // files are never ignored
      {{"b"}, dir / "a", {"b"}},      // relative to the scan root
      {{"a/b"}, "/elsewhere", {}},    // a folder outside the root never is
  };
  for (const Case& c : cases) {
    IgnoredPaths ignored(c.ignored);
    Lister lister;
    lister.ignored = &ignored;
    lister.root = c.root;
    FolderWorkItem item = item_for(dir / "a");
    item.hidden = 1;
    ScanBatch batch = lister.list(item);
    std::vector<std::string> got;
    for (const EntryErrorRecord& e : batch.entry_errors) {
      EXPECT_EQ(e.error, "User Ignored");
      EXPECT_FALSE(e.is_file);
      EXPECT_EQ(e.flags & ~flag::HIDDEN_NAME, flag::FOLDER | flag::HIDDEN_INHERITED);
      got.emplace_back(e.name);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expect_ignored) << c.root;
    EXPECT_EQ(batch.folders.size() + got.size(), 3u);
    EXPECT_FALSE(batch.listing_error) << "an ignored folder is not an error of the listing";
  }
}

TEST(FolderListing, CancelledBeforeStartGivesAnEmptyCancelledBatch) {
  TempFolder dir;
  dir.file("f");
  Lister lister;
  lister.cancel = true;
  ScanBatch batch = lister.list(item_for(dir.path()));
  EXPECT_TRUE(batch.cancelled);
  EXPECT_TRUE(batch.final_chunk);
  EXPECT_FALSE(batch.listing_ms);
  EXPECT_EQ(batch.record_count(), 0u);
  EXPECT_EQ(batch.node, 7u);
}

// A listing stops reading where the file system marks the directory's end,
// without asking once more: whatever the folder's size, it finds every
// entry the directory has, no more, no less, hostile names included.
TEST(FolderListing, FindsEveryEntryOfFoldersOfAnySize) {
  TempFolder dir;
  struct Case {
    const char* name;
    int files;
    size_t name_bytes;  // of each file's name, at least 6
  } cases[] = {
      {"empty", 0, 6}, {"one", 1, 6}, {"few", 7, 6}, {"long-names", 300, 250}, {"many-blocks", 5000, 40},
  };
  for (const Case& c : cases) {
    std::string folder = dir.folder(c.name);
    std::vector<std::string> expected;
    for (int i = 0; i < c.files; ++i) {
      std::string name = fmt::format("{:06}", i);
      name.resize(std::max(c.name_bytes, name.size()), 'x');
      dir.file(std::string(c.name) + "/" + name);
      expected.push_back(name);
    }
    if (c.files > 2) {
      for (const char* hostile : {"bad\xff", "line\nbreak", "ends\r"}) dir.file(std::string(c.name) + "/" + hostile);
      expected.insert(expected.end(), {"bad\xEF\xBF\xBD", "line\xEF\xBF\xBD" "break", "ends\xEF\xBF\xBD"});
    }
    ScanBatch batch = Lister().list(item_for(folder));
    std::vector<std::string> got;
    for (const FileRecord& f : batch.files) got.emplace_back(f.name);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_FALSE(batch.listing_incomplete) << c.name;
  }
}

// A folder of exactly kFolderChunkRecords files, made once for the
// streaming tests; a test that needs one entry more adds it for its run.
class LargeFolderListing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder;
    for (size_t i = 0; i < kFolderChunkRecords; ++i) dir_->file(fmt::format("f{:05}", i));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  struct ExtraEntry {
    ExtraEntry() { dir_->file("extra"); }
    ~ExtraEntry() { ::unlink((*dir_ / "extra").c_str()); }
  };
  static TempFolder* dir_;
};
TempFolder* LargeFolderListing::dir_ = nullptr;

TEST_F(LargeFolderListing, StreamsChunksOfExactly16384Records) {
  {
    Lister lister;
    lister.content_names = {"f00042"};
    ScanBatch final_batch = lister.list(item_for(dir_->path()));
    ASSERT_EQ(lister.chunks.size(), 1u);
    const ScanBatch& chunk = lister.chunks[0];
    EXPECT_EQ(chunk.files.size(), kFolderChunkRecords);
    EXPECT_FALSE(chunk.final_chunk);
    EXPECT_FALSE(chunk.listing_ms);
    EXPECT_EQ(chunk.node, 7u);
    EXPECT_TRUE(chunk.full_listing);
    EXPECT_TRUE(chunk.folder_device) << "subfolders of every chunk learn the device";
    ASSERT_EQ(chunk.native_sources.size(), 1u) << "partial chunks carry their files' identities";
    EXPECT_TRUE(chunk.native_sources.at("f00042"));
    EXPECT_EQ(final_batch.record_count(), 0u);
    EXPECT_TRUE(final_batch.final_chunk);
    EXPECT_TRUE(final_batch.listing_ms);
    EXPECT_EQ(lister.sent_entries, kFolderChunkRecords);
    EXPECT_EQ(lister.sent_entry_errors, 0u);
    auto totals = lister.timing.totals();
    ASSERT_EQ(totals.back().name, "stream_backpressure");
    EXPECT_EQ(totals.back().count, 1u);
  }
  ExtraEntry extra;
  {
    Lister lister;
    ScanBatch final_batch = lister.list(item_for(dir_->path()));
    ASSERT_EQ(lister.chunks.size(), 1u);
    EXPECT_EQ(lister.chunks[0].record_count(), kFolderChunkRecords);
    EXPECT_EQ(final_batch.record_count(), 1u);
    EXPECT_TRUE(final_batch.final_chunk);
  }
}

TEST_F(LargeFolderListing, CancelWhileStreamingKeepsSentChunksAndEndsCancelled) {
  ExtraEntry extra;
  std::atomic<bool> cancel = false;
  ScanTiming timing;
  NameSet names;
  // The channel is full, so the first partial chunk waits in its send.
  auto [tx, rx] = make_bounded_channel<ScanMessage>(1);
  tx.send(FolderStarted{});
  FolderWorkItem item = item_for(dir_->path());
  auto listing = std::async(std::launch::async, [&, tx = tx]() mutable {
    StreamContext stream{.folder_path = item.path, .content_names = names, .batches = tx};
    return process_folder_batch(item, item.path, nullptr, nullptr, cancel, timing, stream);
  });
  tx.close();
  // Wait until the listing is blocked on its send, then cancel.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  auto streaming = [&] {
    auto totals = timing.totals();
    return !totals.empty() && totals.back().name == "stream_backpressure";
  };
  while (!streaming() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  cancel = true;
  ASSERT_NE(rx.recv().value().started(), nullptr);
  ASSERT_EQ(listing.wait_for(10s), std::future_status::ready);
  ScanBatch batch = listing.get();
  EXPECT_TRUE(batch.cancelled);
  EXPECT_EQ(batch.record_count(), 0u);
  auto chunk = rx.recv();
  ASSERT_TRUE(chunk);
  ASSERT_NE(chunk->batch(), nullptr);
  EXPECT_EQ(chunk->batch()->record_count(), kFolderChunkRecords) << "the sent chunk stays sent";
  EXPECT_FALSE(rx.recv());
}

TEST_F(LargeFolderListing, UpdateThreadGoneDuringStreamingEndsCancelled) {
  ExtraEntry extra;
  std::atomic<bool> cancel = false;
  ScanTiming timing;
  NameSet names;
  auto [tx, rx] = make_bounded_channel<ScanMessage>(1);
  rx.close();
  FolderWorkItem item = item_for(dir_->path());
  StreamContext stream{.folder_path = item.path, .content_names = names, .batches = tx};
  ScanBatch batch = process_folder_batch(item, item.path, nullptr, nullptr, cancel, timing, stream);
  EXPECT_TRUE(batch.cancelled);
  EXPECT_EQ(batch.record_count(), 0u);
}

TEST(FolderListing, NamedRefreshExaminesOnlyTheNamedEntries) {
  TempFolder dir;
  dir.file("a.txt", "abc");
  dir.file("other");
  dir.folder("sub");
  dir.folder(".hsub");
  FolderWorkItem item = item_for(dir.path());
  item.full_listing = false;
  item.named_mut().refresh_names = NameSet{"a.txt", "sub", ".hsub", "missing"};
  item.named_mut().passthrough_names = {"sub"};
  ScanBatch batch = Lister().list(item);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].name, "a.txt");
  EXPECT_EQ(batch.files[0].size, 3u);
  ASSERT_EQ(batch.folders.size(), 2u);
  EXPECT_EQ(find(batch.folders, "sub")->full_path, dir / "sub");
  EXPECT_EQ(find(batch.folders, ".hsub")->flags, flag::FOLDER | flag::HIDDEN_NAME);
  EXPECT_EQ(batch.refresh_names, item.refresh_names());
  EXPECT_EQ(batch.passthrough_names, item.passthrough_names());
  EXPECT_TRUE(batch.listing_ms);
  EXPECT_FALSE(batch.listing_error);
  EXPECT_FALSE(batch.full_listing);  // a few names cannot confirm the folder's coverage
}

TEST(FolderListing, NamedRefreshFallsBackToTheFullListing) {
  TempFolder dir;
  dir.file("a.txt");
  dir.file("B.txt");
  dir.folder("sub");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* why;
    std::string name;
  } cases[] = {
      {"upper-case letter", "B.txt"},
      {"not valid Unicode", "a\xff"},
      {"neither file, link nor folder", "fifo"},
      {"stat fails other than not found", std::string(300, 'n')},
  };
  for (const Case& c : cases) {
    FolderWorkItem item = item_for(dir.path());
    item.full_listing = false;
    item.named_mut().refresh_names = NameSet{"a.txt", c.name};
    ScanBatch batch = Lister().list(item);
    EXPECT_EQ(batch.files.size(), 2u) << c.why;
    EXPECT_EQ(batch.folders.size(), 1u) << c.why;
    EXPECT_TRUE(batch.full_listing) << c.why << ": a fallen-back refresh must cover the folder";
    EXPECT_FALSE(batch.refresh_names) << c.why;
  }
}

}  // namespace
// A batch keeps its records' text in blocks of its own: every name and
// path stays readable after the storage grew past many blocks (and took a
// text longer than a block) and after the batch moved; names come hashed
// with the work item's keys.
TEST(ScanBatchText, RecordsKeepTheirTextAcrossGrowthAndMoves) {
  NamePool pool;
  FolderWorkItem item = item_for("/r");
  item.name_keys = pool.hash_keys();
  ScanBatch batch = ScanBatch::for_item(item);
  struct stat st {};
  st.st_mode = S_IFREG;
  std::vector<std::string> expected;
  for (size_t i = 0; i < 3000; ++i) {
    expected.push_back(i == 1500 ? std::string(100000, 'x') : fmt::format("{:0>{}}", i, 1 + i % 40));
    batch.push_file(expected.back(), st);
    batch.push_entry(scanned::Folder{expected.back() + ".d", "/r/" + expected.back() + ".d"}, "/r", nullptr);
  }
  ScanBatch moved = std::move(batch);
  ASSERT_EQ(moved.files.size(), expected.size());
  ASSERT_EQ(moved.folders.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(moved.files[i].name, expected[i]) << i;
    ASSERT_EQ(moved.files[i].name_hash, pool.hash_keys().hash(expected[i])) << i;
    ASSERT_EQ(moved.folders[i].name, expected[i] + ".d") << i;
    ASSERT_EQ(moved.folders[i].full_path, "/r/" + expected[i] + ".d") << i;
    ASSERT_EQ(moved.folders[i].name_hash, pool.hash_keys().hash(expected[i] + ".d")) << i;
  }
}

// A batch made after others were recycled starts as empty as a new one,
// whatever the recycled ones held (text that had grown over several
// blocks among it), and its text is its own.
TEST(ScanBatchText, BatchesFromRecycledStorageStartEmpty) {
  struct stat st {};
  st.st_mode = S_IFREG;
  for (int round = 0; round < 3; ++round) {
    ScanBatch used = ScanBatch::for_item(item_for("/r", 9));
    for (int i = 0; i < 200; ++i) used.push_file(fmt::format("old-{:026}", i), st);
    used.push_file("old.txt", st);
    used.push_entry(scanned::Folder{"olddir", "/r/olddir"}, "/r", nullptr);
    used.push_entry(scanned::Failed{"bad", "Failed to get metadata: x", true}, "/r", nullptr);
    used.push_entry(scanned::SkippedFolder{"mnt"}, "/r", nullptr);
    used.listing_error = "x";
    used.final_chunk = false;
    recycle_batch(std::move(used));
  }
  FolderWorkItem item = item_for("/s", 4);
  ScanBatch batch = ScanBatch::for_item(item);
  EXPECT_EQ(batch.record_count(), 0u);
  EXPECT_FALSE(batch.listing_error);
  EXPECT_TRUE(batch.final_chunk);
  EXPECT_EQ(batch.node, 4u);
  EXPECT_EQ(batch.epoch, item.epoch);
  ScanBatch other = ScanBatch::for_item(item);
  batch.push_file("new.txt", st);
  other.push_file("other.txt", st);
  ASSERT_EQ(batch.files.size(), 1u);
  EXPECT_EQ(batch.files[0].name, "new.txt");
  EXPECT_EQ(other.files[0].name, "other.txt");
  for (int i = 0; i < 500; ++i) batch.push_file(fmt::format("new-{:026}", i), st);
  ASSERT_EQ(batch.files.size(), 501u);
  EXPECT_EQ(batch.files[0].name, "new.txt");
  for (int i = 0; i < 500; ++i) ASSERT_EQ(batch.files[1 + i].name, fmt::format("new-{:026}", i)) << i;
}

// A batch a worker fills in its box starts from a recycled one emptied in
// place: nothing it held survives but its storage, and the item's folder
// reference is set.
TEST(ScanBatchText, BoxedBatchesFromRecycledOnesStartAsNewOnes) {
  release_recycled_batches();
  struct stat st {};
  st.st_mode = S_IFREG;
  NamePool pool;
  ScanBatch used = ScanBatch::for_item(item_for("/r", 1));
  for (int i = 0; i < 30; ++i) used.push_file(fmt::format("old-{}", i), st);
  used.push_entry(scanned::Folder{"olddir", "/r/olddir"}, "/r", nullptr);
  used.push_entry(scanned::Failed{"bad", "Failed to get metadata: x", true}, "/r", nullptr);
  used.push_entry(scanned::SkippedFolder{"mnt"}, "/r", nullptr);
  used.folder_device = 5;
  used.listing_ms = 9;
  used.listing_error = "x";
  used.listing_incomplete = true;
  used.native_sources.insert_or_assign("old-1", std::nullopt);
  used.passthrough_names.insert("olddir");
  used.refresh_names = NameSet{"old-2"};
  used.name_keys = pool.hash_keys();
  used.hidden = 1;
  used.cancelled = true;
  used.full_listing = false;
  used.final_chunk = false;
  recycle_batch(std::move(used));

  FolderWorkItem item = item_for("/s", 4);
  std::unique_ptr<ScanBatch> box = ScanBatch::boxed_for(item);
  const ScanBatch& b = *box;
  EXPECT_EQ(b.record_count(), 0u);
  EXPECT_GE(b.files.capacity(), 30u) << "the storage was kept";
  EXPECT_FALSE(b.folder_device);
  EXPECT_FALSE(b.listing_ms);
  EXPECT_FALSE(b.listing_error);
  EXPECT_FALSE(b.listing_incomplete);
  EXPECT_TRUE(b.native_sources.empty());
  EXPECT_TRUE(b.passthrough_names.empty());
  EXPECT_FALSE(b.refresh_names);
  EXPECT_EQ(b.name_keys.identity, item.name_keys.identity);
  EXPECT_EQ(b.hidden, 0);
  EXPECT_FALSE(b.cancelled);
  EXPECT_TRUE(b.full_listing);
  EXPECT_TRUE(b.final_chunk);
  EXPECT_EQ(b.epoch, item.epoch);
  EXPECT_EQ(b.mutation_count, item.mutation_count);
  EXPECT_EQ(b.node, 4u);
  EXPECT_TRUE(b.has_children);
  box->push_file("new.txt", st);
  ASSERT_EQ(b.files.size(), 1u);
  EXPECT_EQ(b.files[0].name, "new.txt");
  release_recycled_batches();
}

// A batch sent in a message travels in a box that comes back with the
// applied batch: a listing takes its storage, and the emptied box then
// carries that thread's next batch, holding nothing of the old one.
TEST(ScanBatchText, MessageBoxesComeBackEmptiedForTheNextBatch) {
  release_recycled_batches();
  struct stat st {};
  st.st_mode = S_IFREG;
  ScanBatch first = ScanBatch::for_item(item_for("/r", 1));
  for (int i = 0; i < 20; ++i) first.push_file(fmt::format("old-{}", i), st);
  first.listing_error = "x";
  ScanMessage sent(std::move(first));
  ASSERT_NE(sent.batch(), nullptr);
  EXPECT_EQ(sent.started(), nullptr);
  EXPECT_EQ(sent.batch()->files.size(), 20u);
  const ScanBatch* box = sent.batch();
  sent.recycle();
  EXPECT_EQ(sent.batch(), nullptr);

  ScanBatch next = ScanBatch::for_item(item_for("/s", 2));
  EXPECT_EQ(next.record_count(), 0u);
  EXPECT_GE(next.files.capacity(), 20u) << "the storage was handed on";
  next.push_file("new.txt", st);
  ScanMessage again(std::move(next));
  EXPECT_EQ(again.batch(), box);
  EXPECT_EQ(again.batch()->node, 2u);
  ASSERT_EQ(again.batch()->files.size(), 1u);
  EXPECT_EQ(again.batch()->files[0].name, "new.txt");
  EXPECT_FALSE(again.batch()->listing_error);

  ScanMessage notice(FolderStarted{7, 8, 9, true});
  ASSERT_NE(notice.started(), nullptr);
  EXPECT_EQ(notice.started()->node, 9u);
  EXPECT_EQ(notice.batch(), nullptr);
  EXPECT_EQ(notice.take_batch(), nullptr);
  release_recycled_batches();
}

// The update thread hands the boxes of a whole cycle back at once: each
// one's storage reaches a later listing as a single recycled box's would,
// and nothing of the old batches comes along.
TEST(ScanBatchText, BoxesRecycledTogetherAreHandedOnEach) {
  release_recycled_batches();
  struct stat st {};
  st.st_mode = S_IFREG;
  std::vector<std::unique_ptr<ScanBatch>> boxes;
  for (NodeId n = 1; n <= 3; ++n) {
    ScanBatch used = ScanBatch::for_item(item_for("/r", n));
    for (int i = 0; i < 40; ++i) used.push_file(fmt::format("old-{}-{}", n, i), st);
    ScanMessage sent(std::move(used));
    boxes.push_back(sent.take_batch());
    ASSERT_NE(boxes.back(), nullptr);
    EXPECT_EQ(sent.batch(), nullptr);
  }
  boxes.push_back(nullptr);  // a notice's place in the cycle
  recycle_batches(boxes);
  EXPECT_TRUE(boxes.empty());
  for (NodeId n = 10; n < 13; ++n) {
    ScanBatch next = ScanBatch::for_item(item_for("/s", n));
    EXPECT_EQ(next.record_count(), 0u) << n;
    EXPECT_GE(next.files.capacity(), 40u) << n << ": the storage was handed on";
    EXPECT_EQ(next.node, n);
  }
  release_recycled_batches();
}

// An applied batch's box goes back to the thread that filled it, whichever
// thread hands it back: that thread's next batch is made in it, a batch
// made on another thread is not, and the text of a batch read on the
// thread it was moved to is what its listing wrote. The work item's path
// it carries is freed by the thread that hands it back.
TEST(ScanBatchText, BoxesGoBackToTheThreadThatFilledThem) {
  release_recycled_batches();
  struct stat st {};
  st.st_mode = S_IFREG;
  auto filled_box = [&](NodeId node) {
    std::unique_ptr<ScanBatch> box = ScanBatch::boxed_for(item_for("/r", node));
    for (int i = 0; i < 40; ++i) box->push_file(fmt::format("{}-{:020}", node, i), st);
    return box;
  };
  std::unique_ptr<ScanBatch> own = filled_box(2);
  own->item_path = std::string(100, 'p');  // allocated where the item was made
  const ScanBatch* from_here = own.get();
  std::unique_ptr<ScanBatch> sent;
  std::thread([&] { sent = filled_box(1); }).join();  // a thread that has ended since

  auto [to_update, at_update] = make_bounded_channel<ScanMessage>(4);
  std::thread update([rx = std::move(at_update)]() mutable {
    std::vector<std::unique_ptr<ScanBatch>> applied;
    while (auto m = rx.recv()) {
      const ScanBatch& b = *m->batch();
      ASSERT_EQ(b.files.size(), 40u);
      for (int i = 0; i < 40; ++i) ASSERT_EQ(b.files[i].name, fmt::format("{}-{:020}", b.node, i)) << b.node;
      applied.push_back(m->take_batch());
    }
    recycle_batches(applied);
    EXPECT_TRUE(applied.empty());
  });
  ASSERT_TRUE(to_update.send(ScanMessage(std::move(sent))));
  ASSERT_TRUE(to_update.send(ScanMessage(std::move(own))));
  to_update.close();
  update.join();

  // Another thread asking first does not take it.
  std::unique_ptr<ScanBatch> other;
  std::thread([&] { other = ScanBatch::boxed_for(item_for("/t", 4)); }).join();
  EXPECT_NE(other.get(), from_here);
  EXPECT_EQ(other->record_count(), 0u);
  EXPECT_EQ(other->node, 4u);
  std::unique_ptr<ScanBatch> next = ScanBatch::boxed_for(item_for("/s", 3));
  EXPECT_EQ(next.get(), from_here) << "this thread's box came back to it";
  EXPECT_EQ(next->record_count(), 0u);
  EXPECT_GE(next->files.capacity(), 40u) << "with its storage";
  EXPECT_LT(next->item_path.capacity(), 100u) << "the item's path was freed by the thread that recycled the box";
  EXPECT_EQ(next->node, 3u);
  release_recycled_batches();
}

// A thread keeps only a bounded number of the boxes handed back to it:
// after many came back at once, some of its next batches start without
// storage, and every one of them starts empty.
TEST(ScanBatchText, ThreadsKeepABoundedNumberOfBoxes) {
  release_recycled_batches();
  struct stat st {};
  st.st_mode = S_IFREG;
  constexpr size_t kMany = 100;
  std::vector<std::unique_ptr<ScanBatch>> boxes;
  for (size_t n = 0; n < kMany; ++n) {
    boxes.push_back(ScanBatch::boxed_for(item_for("/r", n)));
    for (int i = 0; i < 10; ++i) boxes.back()->push_file(fmt::format("old-{}", i), st);
  }
  std::thread([&] { recycle_batches(boxes); }).join();
  std::vector<std::unique_ptr<ScanBatch>> next;
  size_t with_storage = 0;
  for (size_t n = 0; n < kMany; ++n) {
    next.push_back(ScanBatch::boxed_for(item_for("/s", n)));
    EXPECT_EQ(next.back()->record_count(), 0u) << n;
    EXPECT_EQ(next.back()->node, n);
    if (next.back()->files.capacity() > 0) ++with_storage;
  }
  EXPECT_GT(with_storage, 0u);
  EXPECT_LT(with_storage, kMany / 2);
  release_recycled_batches();
}

}  // namespace qv
