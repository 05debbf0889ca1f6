// Deleting saved snapshot files from the sidebar: the confirmation's
// checks, and hostile file names through the job to its completion.

#include "app_fs/sidebar/sidebar_deletion.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/save_tracker.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;

// These tests delete real snapshot files and look at both the disk and the task records
// afterwards. The fixture scans a tiny folder once per test and writes that one snapshot under
// whatever names a test needs. A test saves files, lists the store, asks for the deletion to be
// confirmed, and then pumps jobs until idle before checking results. The listing has to follow the
// saves, because a file that was not listed is refused.
class SidebarDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    tree.folder("t");
    tree.file("t/x", "data");
    tree.folder("store");
    tree.folder("outside");
    SnapshotHandle h = SnapshotHandle::make(tree / "t");
    ASSERT_TRUE(scan_path(tree / "t", h, nullptr, nullptr));
    snapshot = h;
  }
  std::string save(const std::string& name) {
    std::string path = tree / ("store/" + name);
    auto guard = snapshot->read();
    // The guard is kept for the whole write, since the writer works on the snapshot behind it by
    // reference.
    EXPECT_TRUE(guard && write_fssz(**guard, path));
    return path;
  }
  // Lists the storage folder as the sidebar does.
  void list_store() {
    SnapshotFileList& files = ctx.state.get_or_create<SidebarState>().snapshot_files;
    files.storage_folder = tree / "store";
    // The refresh lists on a thread of its own, so the loop waits for its end before collect takes
    // the result into the state that confirmation checks.
    files.refresh();
    while (!files.listing_thread.finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    files.collect();
  }
  struct Card {
    std::string label;
    std::optional<uint64_t> total, done;
    TaskOutcome outcome;
    uint64_t issue_count;
  };
  // Copies the fields out under the task lock, so a test can compare them after the lock is
  // released. Tasks with another name are skipped.
  std::vector<Card> cards() {
    std::vector<Card> out;
    auto lock = pump.tasks().lock();
    for (const TaskRecord& t : lock.tasks())
      if (t.name == "side-delete") out.push_back(Card{t.label, t.total, t.done, t.outcome, t.issue_count});
    return out;
  }

  testing::TempFolder tree;
  std::optional<SnapshotHandle> snapshot;
  RenderContext ctx;
  // Declared after ctx because it is built from it; members are destroyed in reverse order, so the
  // pump goes first.
  testing::JobPump pump{ctx};
};

TEST_F(SidebarDeletion, DeletionListIsInPathOrderWithoutRepeats) {
  // Path order compares whole components, so "/s/a/b.fssz" comes before "/s/a b.fssz", although a
  // space sorts below a slash byte by byte. "/s//a/b.fssz" is another spelling of a listed path
  // and drops out: five inputs, three results.
  EXPECT_EQ(snapshot_deletion_list({"/s/a b.fssz", "/s/a/b.fssz", "/s//a/b.fssz", "/s/a b.fssz", "/r.fssz"}),
            (std::vector<std::string>{"/r.fssz", "/s/a/b.fssz", "/s/a b.fssz"}));
}

TEST_F(SidebarDeletion, ConfirmationChecksTheRequestAgain) {
  std::string listed = save("one.fssz");
  list_store();
  std::string unlisted = save("two.fssz");  // saved after the listing
  // One unlisted path refuses the whole request; the listed file beside it stays on disk too, as
  // the check after the refusals shows.
  EXPECT_FALSE(confirm_snapshot_deletion(ctx, {listed, unlisted}));
  ctx.state.get_or_create<SaveTracker>().add(listed);  // a save of it is under way
  EXPECT_FALSE(snapshot_deletion_allowed(ctx, {listed}));
  EXPECT_FALSE(confirm_snapshot_deletion(ctx, {listed}));
  ctx.state.get_or_create<SaveTracker>().remove(listed);
  ctx.current_task = CurrentTask{listed, nullptr, false, false};  // being loaded
  EXPECT_FALSE(confirm_snapshot_deletion(ctx, {listed}));
  ctx.current_task.reset();
  EXPECT_TRUE(cards().empty());
  EXPECT_TRUE(fs::exists(listed) && fs::exists(unlisted));

  // The same file twice: deleted once, counted once.
  ASSERT_TRUE(confirm_snapshot_deletion(ctx, {listed, tree / "store//one.fssz"}));
  ASSERT_TRUE(pump.run_until_idle());
  ASSERT_EQ(cards().size(), 1u);
  EXPECT_EQ(cards()[0].total, 1u);
  EXPECT_EQ(cards()[0].outcome, TaskOutcome::completed);
  EXPECT_FALSE(fs::exists(listed));
}

TEST_F(SidebarDeletion, ARefusedThreadFailsTheCardAndFreesThePaths) {
  std::string listed = save("one.fssz");
  list_store();
  JobQueue& queue = ctx.state.get_or_create<JobQueue>();
  // Stands in for a system that has no thread to give. The confirmation below still returns true,
  // and the failure shows only on the task's card.
  queue.set_thread_start([](UniqueFunction<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_TRUE(confirm_snapshot_deletion(ctx, {listed}));
  std::vector<Card> c = cards();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].outcome, TaskOutcome::failed);
  EXPECT_EQ(c[0].issue_count, 1u);
  EXPECT_TRUE(fs::exists(listed));
  // The save bookkeeping and the write claim are undone: the file is free again.
  EXPECT_EQ(ctx.state.get_or_create<SaveTracker>().in_flight, 0u);
  EXPECT_TRUE(snapshot_deletion_allowed(ctx, {listed}));
  queue.set_thread_start(nullptr);
  ASSERT_TRUE(confirm_snapshot_deletion(ctx, {listed}));
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_FALSE(fs::exists(listed));
}

TEST_F(SidebarDeletion, HostileNamesDeleteExactlyTheConfirmedFiles) {
  std::string target = tree.file("outside/target", "keep");
  // If this name were ever split at its line feed, the parts would name "store/a" and "b
  // -rf.fssz", which both exist below as decoys.
  std::string newline = save("a\nb -rf.fssz");
  fs::create_symlink(target, newline + ".hashes");
  std::string invalid = save("\xff.fssz");
  // A folder with content sits where the companion hash file would be, so removing it as a plain
  // file cannot succeed.
  fs::create_directory(invalid + ".hashes");
  std::string inside = tree.file("store/\xff.fssz.hashes/inner", "keep");
  // The first decoy has the name that the invalid byte turns into when shown as text; a deletion
  // working from the label would hit it.
  std::string decoys[] = {save("\xef\xbf\xbd.fssz"), tree.file("store/a", "decoy"), save("b -rf.fssz")};
  list_store();
  // Two hostile names and two decoys; "store/a" and the ".hashes" entries are not listed.
  ASSERT_EQ(ctx.state.get_or_create<SidebarState>().snapshot_files.entries->size(), 4u);

  ASSERT_TRUE(confirm_snapshot_deletion(ctx, {newline, invalid}));
  ASSERT_TRUE(pump.run_until_idle());

  // symlink_status does not follow links, so a link left behind would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(newline)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(newline + ".hashes")));  // the link, not its target
  EXPECT_FALSE(fs::exists(fs::symlink_status(invalid)));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(fs::is_directory(invalid + ".hashes"));  // never removed recursively
  EXPECT_TRUE(fs::exists(inside));
  for (const std::string& d : decoys) EXPECT_TRUE(fs::exists(d)) << d;
  std::vector<Card> c = cards();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].issue_count, 1u);
  EXPECT_EQ(task_outcome_key(c[0].outcome), "task-issues");
  // The second file is gone from disk, but its companion folder remains, so it counts as an issue
  // and not as done.
  EXPECT_EQ(c[0].done, 1u);
  EXPECT_EQ(c[0].total, 2u);
  // One line per path on the card, the line feed shown as a replacement character.
  EXPECT_EQ(c[0].label, tree / "store/a\xEF\xBF\xBD" "b -rf.fssz\n" + tree / "store/\xEF\xBF\xBD.fssz");
}

}  // namespace
}  // namespace qv
