/*
 * Saves real snapshot files and loads them back through the job pump, then checks the session and
 * the task cards. A load in replace mode closes the open snapshots at once and puts its result in
 * when the job ends, while one in add mode leaves them open. Loads share one job name, so a newer
 * load makes an older one stale: its card completes, but its result is dropped. Results reach the
 * session only while the pump runs, so the tests start loads, run until idle and then look.
 */
#include "app_fs/jobs/snapshot_load.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app_fs/jobs/save_job.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/session.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/classification_state.hpp"
#include "fstree/node.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// Each test starts with three valid files, one.fssz, two.fssz and three.fssz, each scanned from a
// folder of the same name, and with one corrupt file. The folders lie in `tree` and the files in
// `files`, so a snapshot's root and its file path cannot be mixed up.
class SnapshotLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    for (const char* name : {"one", "two", "three"}) {
      tree.folder(name);
      tree.file(std::string(name) + "/f", name);
      SnapshotHandle h = SnapshotHandle::make(tree / name);
      ASSERT_TRUE(scan_path(tree / name, h, nullptr, nullptr));
      // The epoch is read first: holding a read guard across the save would
      // take the snapshot's locks out of order.
      const auto epoch = (*h.read())->epoch();
      ASSERT_TRUE(save_snapshot_file(h, epoch, SaveToFile{files / (std::string(name) + ".fssz")}));
    }
    std::ofstream(files / "corrupt.fssz") << "not a zip at all";
  }
  // Paths in the order of the session's entries, or an empty list when the session has no snapshot
  // list.
  std::vector<std::string> open_paths() {
    std::vector<std::string> out;
    if (context.session.snapshots)
      for (const auto& e : context.session.snapshots->entries) out.push_back(e.path);
    return out;
  }
  // A copy of the fields the tests compare, so that they can be read after the task lock is
  // released.
  struct Card {
    TaskOutcome outcome;
    bool detached;
    std::optional<std::string> last_issue;
  };
  std::vector<Card> load_cards() {
    auto lock = pump.tasks().lock();
    std::vector<Card> out;
    for (const TaskRecord& t : lock.tasks())
      if (t.name == "task-load") out.push_back({t.outcome, t.detached, t.last_issue});
    return out;
  }

  testing::TempFolder tree, files;
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(SnapshotLoadTest, TheSecondOfTwoLoadsWins) {
  start_snapshot_load(context, files / "one.fssz", false);
  // Started before the pump has run, so the first load is still pending and becomes stale.
  start_snapshot_load(context, files / "two.fssz", false);
  ASSERT_TRUE(pump.run_until_idle());
  std::vector<Card> cards = load_cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].outcome, TaskOutcome::completed);
  // The stale load did not fail, so its card is completed; being detached is what tells it from
  // the load that counted.
  EXPECT_TRUE(cards[0].detached);
  EXPECT_EQ(cards[1].outcome, TaskOutcome::completed);
  EXPECT_FALSE(cards[1].detached);
  EXPECT_EQ(open_paths(), std::vector<std::string>{files / "two.fssz"});
  EXPECT_EQ(context.last_snapshot_path, files / "two.fssz");
  // The task has to be released at the end, or the next start would find one still running.
  EXPECT_FALSE(context.current_task.has_value());
}

TEST_F(SnapshotLoadTest, ReplacingAndAdding) {
  // Adding into an empty Session: the snapshot becomes active and current.
  start_snapshot_load(context, files / "one.fssz", true);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(context.session.snapshots->active, 0);
  EXPECT_EQ(context.last_snapshot_path, files / "one.fssz");
  // The session path is the root stored in the snapshot, not the place of the .fssz file.
  EXPECT_EQ(context.session.path, tree / "one");
  // Adding beside it leaves the active snapshot and the path alone.
  start_snapshot_load(context, files / "two.fssz", true);
  start_snapshot_load(context, files / "three.fssz", true);
  // (The first of these two became stale: loads are one job name.)
  ASSERT_TRUE(pump.run_until_idle());
  start_snapshot_load(context, files / "two.fssz", true);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(open_paths(), (std::vector<std::string>{files / "one.fssz", files / "three.fssz", files / "two.fssz"}));
  // Two more snapshots have been added, but the first one, with source 0, is still the active one.
  EXPECT_EQ(context.session.snapshots->active, 0);
  EXPECT_EQ(context.last_snapshot_path, files / "one.fssz");

  // Replacing three open snapshots leaves one, under a new source number.
  uint64_t revision = context.data_revision;
  start_snapshot_load(context, files / "one.fssz", false);
  EXPECT_FALSE(context.has_snapshot());  // closed at once
  ASSERT_TRUE(pump.run_until_idle());
  ASSERT_EQ(open_paths(), std::vector<std::string>{files / "one.fssz"});
  uint16_t source = context.session.snapshots->entries[0].source;
  EXPECT_EQ(source, 3u);  // one, three and two had 0, 1 and 2
  // The number is taken from the entry because the active one is a source number, not an index:
  // the only entry is at index 0 but has source 3.
  EXPECT_EQ(context.session.snapshots->active, source);
  EXPECT_GT(context.data_revision, revision);
}

TEST_F(SnapshotLoadTest, ACorruptFileFailsTheCard) {
  // Some earlier file is remembered. Replacing forgets it at the start, so it must not come back
  // when the load fails.
  context.last_snapshot_path = "/before.fssz";
  start_snapshot_load(context, files / "corrupt.fssz", false);
  ASSERT_TRUE(pump.run_until_idle());
  std::vector<Card> cards = load_cards();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].outcome, TaskOutcome::failed);
  ASSERT_TRUE(cards[0].last_issue.has_value());
  // The issue names the file, so the card alone tells which load went wrong.
  EXPECT_EQ(*cards[0].last_issue, "Failed to read FSSZ zip archive: " + files / "corrupt.fssz");
  EXPECT_FALSE(context.last_snapshot_path.has_value());
  EXPECT_FALSE(context.has_snapshot());
}

TEST_F(SnapshotLoadTest, NoFreeSourceNumberKeepsTheOpenSnapshots) {
  start_snapshot_load(context, files / "one.fssz", true);
  ASSERT_TRUE(pump.run_until_idle());
  // Sets the counter to its end mark, as if all source numbers had been given out, instead of
  // loading that many snapshots.
  context.session.snapshots->next_source = SnapshotCollection::kNoFreeSource;
  start_snapshot_load(context, files / "two.fssz", true);
  ASSERT_TRUE(pump.run_until_idle());
  // The failed add must not touch what is open, nor reuse a number that is taken.
  EXPECT_EQ(open_paths(), std::vector<std::string>{files / "one.fssz"});
  EXPECT_EQ(load_cards().back().outcome, TaskOutcome::failed);
}

// A window that opens a snapshot before it has scanned anything still
// knows the archives in it: "Scan Archive" asks for this flag.
TEST_F(SnapshotLoadTest, LoadedArchivesKeepTheirArchiveFlagBeforeAnyScan) {
  tree.folder("z");
  // Two bytes are enough here; the scan has to flag the file as an archive without it being a
  // complete zip.
  tree.file("z/a.zip", "PK");
  tree.file("z/b.txt", "text");
  SnapshotHandle h = SnapshotHandle::make(tree / "z");
  ASSERT_TRUE(scan_path(tree / "z", h, nullptr, nullptr));
  const auto epoch = (*h.read())->epoch();
  ASSERT_TRUE(save_snapshot_file(h, epoch, SaveToFile{files / "z.fssz"}));
  set_builtin_rules_provider(nullptr);  // as at the window's start, before its first scan

  start_snapshot_load(context, files / "z.fssz", false);
  ASSERT_TRUE(pump.run_until_idle());
  ASSERT_EQ(load_cards().back().outcome, TaskOutcome::completed);
  // The guard has to live as long as `s`, which refers to the snapshot inside it.
  auto guard = context.session.current_snapshot()->read();
  ASSERT_TRUE(guard);
  const Snapshot& s = **guard;
  std::map<std::string, bool> archive;
  // Starts at 1 to pass over node 0, which is not one of the two files compared below.
  for (NodeId id = 1; id < s.node_count(); ++id)
    archive[std::string(s.node_name_bytes(id))] = s.flags(id) & flag::EXPANDED_ARCHIVE;
  EXPECT_EQ(archive, (std::map<std::string, bool>{{"a.zip", true}, {"b.txt", false}}));
}

TEST_F(SnapshotLoadTest, AFileBeingLoadedIsBusy) {
  start_snapshot_load(context, files / "one.fssz", false);
  // Add mode makes no difference: the file itself is in use by the first load, so the second is
  // refused and not queued.
  start_snapshot_load(context, files / "one.fssz", true);
  EXPECT_EQ(context.status_error, "Busy");
  ASSERT_TRUE(pump.run_until_idle());
  // The refused start left no card behind.
  EXPECT_EQ(load_cards().size(), 1u);
}

}  // namespace
}  // namespace qv
