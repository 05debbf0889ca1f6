// Copying one entry tree: nothing is overwritten, nothing half-written is
// left under a final name, and the events tell exactly what happened.

#include "fsutils/copy_entry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "../src/transfer/checked_source.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;
using testing::disk_entry;
using testing::disk_tree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Events as short texts: "tick", "bytes 5", "copied a→b", "folder 1 a→b",
// "removed p", "rolled 3 1".
struct Recorder {
  std::vector<std::string> events;
  // Runs after the event's text is stored and on the copy's own call path, so a test can raise the
  // stop flag or change the disk at an exact point of a running copy.
  std::function<void(const TransferEvent&)> on_event;
  // The returned callback holds this Recorder by address: the Recorder must outlive it and must
  // not be moved or copied elsewhere while it is in use.
  TransferEventReceiver receiver() {
    return [this](const TransferEvent& e) {
      switch (e.kind) {
        case TransferEventKind::Tick: events.push_back("tick"); break;
        case TransferEventKind::BytesCopied: events.push_back("bytes " + std::to_string(e.bytes)); break;
        case TransferEventKind::Copied: events.push_back("copied " + e.source + "→" + e.destination); break;
        case TransferEventKind::FolderCopied:
          events.push_back("folder " + std::to_string(e.empty) + " " + e.source + "→" + e.destination);
          break;
        case TransferEventKind::Removed: events.push_back("removed " + e.destination); break;
        case TransferEventKind::RolledBack:
          events.push_back("rolled " + std::to_string(e.bytes) + " " + std::to_string(e.items));
          break;
      }
      if (on_event) on_event(e);
    };
  }
  // Drops the ticks, so a test can compare the remaining events exactly without fixing how many
  // ticks come between them.
  std::vector<std::string> without_ticks() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "tick") out.push_back(e);
    return out;
  }
};

// Bundles what one or more copies share. ctx points back at rec and stop in the same object, so
// they are declared before it and outlive it; the atomic member makes the struct non-copyable,
// which keeps those addresses valid. Totals in ctx add up over successive calls.
struct Copier {
  Recorder rec;
  std::atomic<bool> stop{false};
  std::vector<uint8_t> buffer;
  CopyContext ctx;
  Copier() {
    ctx.receiver = rec.receiver();
    ctx.stop = &stop;
  }
  Status copy(const std::string& from, const std::string& to) { return copy_entry(from, to, buffer, ctx); }
};

// The mask drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so 04751
// is not reduced to 0751.
mode_t mode_of(const std::string& path) { return testing::lstat_of(path).st_mode & 07777; }

// Tries each of the three source kinds against each of the three existing kinds, nine pairs in
// fresh folders. A folder onto an empty folder fails too: there is no merging.
TEST(CopyEntry, TakenNamesFailWithEexistAndStayUnchanged) {
  struct Case {
    const char* what;
    std::function<void(const TempFolder&)> make_source;
  };
  const std::vector<Case> cases = {
      {"file", [](const TempFolder& t) { t.file("src", "new"); }},
      {"folder", [](const TempFolder& t) { t.folder("src"); t.file("src/in", "x"); }},
      {"link", [](const TempFolder& t) { t.symlink("somewhere", "src"); }},
  };
  for (const auto& c : cases) {
    for (const char* existing : {"file", "folder", "link"}) {
      SCOPED_TRACE(std::string(c.what) + " onto " + existing);
      TempFolder t;
      c.make_source(t);
      if (std::string_view(existing) == "file") t.file("dst", "old");
      if (std::string_view(existing) == "folder") t.folder("dst");
      if (std::string_view(existing) == "link") t.symlink("old-target", "dst");
      // Taken once source and destination both stand, so the comparison after the copy also
      // catches a changed source or a leftover temporary name, which would show up as an extra
      // entry.
      const auto before = disk_tree(t.path());
      Copier cp;
      auto st = cp.copy(t / "src", t / "dst");
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().os_error(), EEXIST);
      EXPECT_EQ(st.error().text(), "File exists (os error 17)");
      EXPECT_EQ(disk_tree(t.path()), before);
    }
  }
}

TEST(CopyEntry, FileKeepsDataModeAndTimesAndReportsChunks) {
  TempFolder t;
  // Two and a half chunks: with 1048576 bytes per chunk that is 2621440 bytes, so the last read is
  // a short one and must be reported as 524288.
  std::string data(2 * kCopyChunkBytes + kCopyChunkBytes / 2, '\0');
  // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero bytes and line breaks
  // included.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  testing::write_bytes(t / "big", data);
  ::chmod((t / "big").c_str(), 04751);
  // The first pair is the access time, the second the modification time, which is the one checked
  // below. Its nanoseconds would show a loss of precision: cut to microseconds they would read
  // 123456000.
  const timespec times[2] = {{1000, 5}, {2000, 123456789}};
  ::utimensat(AT_FDCWD, (t / "big").c_str(), times, 0);
  t.file("empty");
  ::chmod((t / "empty").c_str(), 0600);
  t.folder("out");

  Copier cp;
  ASSERT_TRUE(cp.copy(t / "big", t / "out/big"));
  ASSERT_TRUE(cp.copy(t / "empty", t / "out/empty"));
  // Each file starts with a tick and ends with its copied event, with one bytes event per chunk in
  // between. The empty file has no chunk and therefore no bytes event.
  EXPECT_THAT(cp.rec.events,
              ElementsAre("tick", "bytes 1048576", "bytes 1048576", "bytes 524288",
                          "copied " + (t / "big") + "→" + (t / "out/big"), "tick",
                          "copied " + (t / "empty") + "→" + (t / "out/empty")));
  EXPECT_EQ(disk_entry(t / "out/big"), "f:" + data);
  // On Linux a write by an unprivileged process clears the set-user-ID bit, so 04751 survives only
  // when the mode is applied after the data.
  EXPECT_EQ(mode_of(t / "out/big"), 04751u);
  EXPECT_EQ(testing::lstat_of(t / "out/big").st_mtim.tv_sec, 2000);
  EXPECT_EQ(testing::lstat_of(t / "out/big").st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(disk_entry(t / "out/empty"), "f:");
  EXPECT_EQ(mode_of(t / "out/empty"), 0600u);
  // Both copies used the same context: 2621440 bytes from the first plus 0 from the second, and
  // two items.
  EXPECT_EQ(cp.ctx.bytes, data.size());
  EXPECT_EQ(cp.ctx.items, 2u);
  EXPECT_THAT(testing::disk_tree(t / "out"), ::testing::SizeIs(2)) << "no temporary name remains";
}

TEST(CopyEntry, FoldersGetTheirModeAtTheEndAndTellWhetherTheyWereEmpty) {
  TempFolder t;
  t.folder("src");
  t.folder("src/empty");
  t.folder("src/ro");
  t.file("src/ro/f", "data");
  t.symlink("../nowhere", "src/ro/dangling");
  ::chmod((t / "src/ro").c_str(), 0555);
  ::chmod((t / "src/empty").c_str(), 0701);
  Copier cp;
  // For an ordinary user nothing can be created inside a 0555 folder, so giving dst/ro its final
  // mode before filling it would make the copy of f and the link fail.
  ASSERT_TRUE(cp.copy(t / "src", t / "dst"));
  ::chmod((t / "src/ro").c_str(), 0755);
  // The trees compare equal although src/ro is 0755 again and dst/ro is still 0555. Modes are not
  // part of this comparison and need the checks that follow.
  EXPECT_EQ(disk_tree(t / "dst"), disk_tree(t / "src"));
  EXPECT_EQ(mode_of(t / "dst/ro"), 0555u);
  EXPECT_EQ(mode_of(t / "dst/empty"), 0701u);
  // The link's target is carried over as text, neither resolved nor adjusted, so a link that leads
  // nowhere copies like any other.
  EXPECT_EQ(disk_entry(t / "dst/ro/dangling"), "l:../nowhere");
  std::vector<std::string> folders;
  // The first eight characters are "folder " and the flag digit, so cutting there removes the
  // paths and lets equal flags be counted.
  for (const auto& e : cp.rec.events)
    if (e.rfind("folder", 0) == 0) folders.push_back(e.substr(0, 8));
  // Children before their folder; only the empty one is flagged.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "folder 1"), 1);
  // These two are src/ro and src itself; a folder that holds only other entries' folders and links
  // still counts as not empty.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), "folder 0"), 2);
  EXPECT_EQ(cp.rec.events.back(), "folder 0 " + (t / "src") + "→" + (t / "dst"));
  ::chmod((t / "dst/ro").c_str(), 0755);
}

// Nobody writes to this pipe, so a copy that opened it in the ordinary blocking way would hang the
// test rather than fail it.
TEST(CopyEntry, OtherEntryTypesFailAndCreateNothing) {
  TempFolder t;
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
  Copier cp;
  auto st = cp.copy(t / "pipe", t / "copy");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "Only regular files, folders, and symbolic links can be copied");
  // An empty text means that nothing exists under the path; an empty file would read "f:" and a
  // folder "d".
  EXPECT_EQ(disk_entry(t / "copy"), "");
}

// The copy reads the entry it checked: whatever stands under the name by
// the time it is opened (a link to outside content, a FIFO that would never
// deliver, another file) is refused, and opening never waits.
TEST(CopyEntry, ASourceSwappedAfterItsCheckIsRefused) {
  struct Case {
    const char* what;
    bool folder;
    std::function<void(const TempFolder&, const std::string&)> swap;
  };
  const std::vector<Case> cases = {
      {"link to outside content", false,
       [](const TempFolder& t, const std::string& p) { ::unlink(p.c_str()); t.symlink(t / "outside", "src"); }},
      {"FIFO", false, [](const TempFolder&, const std::string& p) { ::unlink(p.c_str()); ::mkfifo(p.c_str(), 0644); }},
      {"another file", false,  // made before the checked one goes, so that its inode differs
       [](const TempFolder& t, const std::string& p) { ::rename(t.file("other", "other").c_str(), p.c_str()); }},
      {"folder swapped for a link to a folder", true,
       [](const TempFolder& t, const std::string& p) { ::rmdir(p.c_str()); t.symlink(t / "outdir", "src"); }},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.file("outside", "secret");
    t.folder("outdir");
    const std::string src = c.folder ? t.folder("src") : t.file("src", "checked");
    // Recorded before the swap and passed to the opening call, which has to match what it opens
    // against it. Doing check, swap and open in sequence reproduces the race without threads or
    // timing.
    const struct stat checked = testing::lstat_of(src);
    c.swap(t, src);
    auto opened = open_checked_source(AT_FDCWD, src.c_str(), checked);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_EQ(opened.error().text(), "The source changed before it could be read") << c.what;
  }
  // Unchanged: opened in blocking mode, as the entry that was checked.
  TempFolder t;
  const std::string src = t.file("src", "checked");
  auto opened = open_checked_source(AT_FDCWD, src.c_str(), testing::lstat_of(src));
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(::fcntl(opened->fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(opened->st.st_ino, testing::lstat_of(src).st_ino);
}

TEST(CopyEntry, FailureDeepInAFolderRemovesEveryLevelInnermostFirst) {
  TempFolder t;
  t.folder("src");
  t.file("src/a", "first");
  t.folder("src/sub");
  t.file("src/sub/b", "second");
  // An entry that cannot be copied, two levels down, so the error has to pass through sub and src
  // and each level has to clean up after itself.
  ASSERT_EQ(::mkfifo((t / "src/sub/z-pipe").c_str(), 0644), 0);
  Copier cp;
  auto st = cp.copy(t / "src", t / "dst");
  ASSERT_FALSE(st);
  EXPECT_EQ(disk_entry(t / "dst"), "");
  std::vector<std::string> removed;
  for (const auto& e : cp.rec.events)
    if (e.rfind("removed", 0) == 0) removed.push_back(e);
  // The list is exact: a file copied before the failure disappears with its folder and gets no
  // removed event of its own.
  EXPECT_THAT(removed, ElementsAre("removed " + (t / "dst/sub"), "removed " + (t / "dst")));
  EXPECT_EQ(disk_entry(t / "src/sub/b"), "f:second");
}

TEST(CopyEntry, StopDuringAFileRemovesItAndTakesItsBytesBack) {
  TempFolder t;
  testing::write_bytes(t / "big", std::string(3 * kCopyChunkBytes, 'x'));
  Copier cp;
  // The flag goes up during the first bytes event, so of the three chunks only one is ever
  // reported.
  cp.rec.on_event = [&](const TransferEvent& e) {
    if (e.kind == TransferEventKind::BytesCopied) cp.stop = true;
  };
  auto st = cp.copy(t / "big", t / "copy");
  ASSERT_FALSE(st);
  EXPECT_TRUE(is_transfer_interrupted(st.error()));
  EXPECT_EQ(st.error().text(), "operation interrupted");
  // The rollback takes back the 1048576 bytes already announced, but 0 items, because the file was
  // never finished and so never counted. A receiver that adds up bytes and subtracts rollbacks
  // ends at zero, like ctx.bytes below.
  EXPECT_THAT(cp.rec.without_ticks(), ElementsAre("bytes 1048576", "removed " + (t / "copy"), "rolled 1048576 0"));
  EXPECT_THAT(disk_tree(t.path()), ::testing::SizeIs(1)) << "neither the copy nor a temporary file remains";
  EXPECT_EQ(cp.ctx.bytes, 0u);
}

// Unlike a failure, a stop leaves dst and the subfolder already completed in place; only the
// unfinished part goes.
TEST(CopyEntry, StopInsideAFolderKeepsWhatIsFinished) {
  TempFolder t;
  t.folder("src");
  t.folder("src/done");
  t.file("src/done/f", "kept");
  t.folder("src/later");
  t.file("src/later/g", "never");
  Copier cp;
  // Stop at the first entry of the second subfolder, whichever order the
  // listing gives.
  std::string first_finished;
  cp.rec.on_event = [&](const TransferEvent& e) {
    // The empty check keeps the name of the first finished folder even if another folder event
    // follows; the expectations below are built from that name.
    if (e.kind == TransferEventKind::FolderCopied && first_finished.empty()) {
      first_finished = e.destination;
      cp.stop = true;
    }
  };
  auto st = cp.copy(t / "src", t / "dst");
  ASSERT_FALSE(st);
  EXPECT_TRUE(is_transfer_interrupted(st.error()));
  const bool done_first = first_finished == t / "dst/done";
  const std::string kept = done_first ? "done" : "later";
  const std::string gone = done_first ? "later" : "done";
  EXPECT_EQ(disk_entry(t / ("dst/" + kept)), "d");
  EXPECT_EQ(disk_entry(t / ("dst/" + gone)), "");
  // The kept subfolder and the one file in it, for example "done" and "done/f".
  EXPECT_THAT(disk_tree(t / "dst"), ::testing::SizeIs(2));
}

// The data is written under a temporary name, so the final name is still free while chunks arrive.
// The last step must refuse an existing name: a plain rename would silently replace the newcomer.
TEST(CopyEntry, NameTakenDuringTheCopyFailsAtTheRenameAndKeepsTheNewcomer) {
  TempFolder t;
  testing::write_bytes(t / "big", std::string(2 * kCopyChunkBytes, 'x'));
  Copier cp;
  cp.rec.on_event = [&](const TransferEvent& e) {
    // Runs for both chunks, but the check for a free name lets only the first one create the file.
    if (e.kind == TransferEventKind::BytesCopied && disk_entry(t / "copy").empty()) t.file("copy", "theirs");
  };
  auto st = cp.copy(t / "big", t / "copy");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().os_error(), EEXIST);
  EXPECT_EQ(disk_entry(t / "copy"), "f:theirs");
  // Just big and the newcomer: the temporary file is gone after the failed rename as well.
  EXPECT_THAT(disk_tree(t.path()), ::testing::SizeIs(2));
}

TEST(CopyEntry, RecordListsWhatWasCopiedAndDeletionSkipsChangedEntries) {
  TempFolder t;
  t.folder("src");
  t.file("src/same", "1");
  t.file("src/grows", "2");
  t.folder("src/sub");
  t.file("src/sub/x", "3");
  std::vector<CopiedSourceEntry> record;
  Copier cp;
  cp.ctx.record = &record;
  ASSERT_TRUE(cp.copy(t / "src", t / "dst"));
  // Three files and two folders. A folder is recorded after its contents, so src comes last, and
  // deleting in record order finds a folder's recorded entries already gone.
  ASSERT_EQ(record.size(), 5u);
  EXPECT_TRUE(record.back().folder);
  EXPECT_EQ(record.back().path, t / "src");
  // After the copy, one recorded file gets longer and one unrecorded file appears. Deleting either
  // would lose data that dst does not have.
  testing::append_bytes(t / "src/grows", "more");
  t.file("src/sub/newcomer", "n");
  auto deletion = delete_copied_sources(record);
  ASSERT_FALSE(deletion.error);
  // A skipped entry is reported through this flag and not as an error.
  EXPECT_TRUE(deletion.changed);
  // grows stays with its new text, sub stays because the newcomer is still in it, and src stays
  // because of both.
  EXPECT_EQ(disk_tree(t / "src"), (std::map<std::string, std::string>{
                                      {"grows", "f:2more"}, {"sub", "d"}, {"sub/newcomer", "f:n"}}));
  EXPECT_THAT(deletion.deleted, ::testing::UnorderedElementsAre(t / "src/same", t / "src/sub/x"));
}

// Unlinking src/a lowers the link count and updates the change time of the inode that src/b
// shares. The deletion's own effect must not make src/b look modified, or it would be left behind.
TEST(CopyEntry, DeletionOfHardLinkedSourcesIsNotTakenForAChange) {
  TempFolder t;
  t.folder("src");
  t.file("src/a", "same inode");
  ASSERT_EQ(::link((t / "src/a").c_str(), (t / "src/b").c_str()), 0);
  std::vector<CopiedSourceEntry> record;
  Copier cp;
  cp.ctx.record = &record;
  ASSERT_TRUE(cp.copy(t / "src", t / "dst"));
  auto deletion = delete_copied_sources(record);
  ASSERT_FALSE(deletion.error);
  EXPECT_FALSE(deletion.changed);
  EXPECT_EQ(disk_entry(t / "src"), "");
}

}  // namespace
}  // namespace qv
