// The interface side of copy, move and trash: cards, pending requests that
// wait for scans, completions and the close guard, driven frame by frame
// without a window.
#include "app_fs/file_operations/file_operation_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "app_fs/panels/task_texts.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/disk_tree.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/live_tree.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::disk_entry;
using testing::JobPump;
using testing::TempFolder;
using ::testing::ElementsAre;

// Checks how the outcome follows from the counters. A worker error overrides them, even when all 4
// of 4 entries are done.
TEST(FileOperationOutcome, FollowsTheCountersUnlessTheWorkerFailed) {
  struct Case {
    const char* what;
    // `processed` counts the entries dealt with, failed ones included; `done` counts only those
    // that succeeded.
    uint64_t done, processed, total;
    bool cancel;
    bool failed;
    TaskOutcome expected;
  };
  // A cancel matters only while entries are left: 2 of 10 is cancelled, but 10 of 10 is completed.
  // With all entries processed, 3 done of 5 gives issues and 0 of 4 gives failed, while an empty
  // request is completed, not failed.
  const Case cases[] = {
      {"3 copied, 1 failed, 1 missing", 3, 5, 5, false, false, TaskOutcome::issues},
      {"cancelled after 2 of 10", 2, 2, 10, true, false, TaskOutcome::cancelled},
      {"cancel after the last entry", 10, 10, 10, true, false, TaskOutcome::completed},
      {"every entry failed", 0, 4, 4, false, false, TaskOutcome::failed},
      {"nothing asked", 0, 0, 0, false, false, TaskOutcome::completed},
      {"worker failure", 4, 4, 4, false, true, TaskOutcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileOperationProgress p(FileOperationKind::Copy, c.total);
    p.done = c.done;
    p.processed = c.processed;
    p.cancel = c.cancel;
    // A default result means that the worker ended normally.
    FileOperationResult result;
    if (c.failed) result = std::unexpected("boom");
    EXPECT_EQ(file_operation_outcome(p, result), c.expected);
  }
}

TEST(FileOperationRequest, DeclaresReadersAndWriters) {
  // The first source pairs /d/a/x with /d/a, and the claimed destination is /dest/a, so the name
  // comes from /d/a. The source "/" has no last name to put under /dest and adds only its own
  // claim, which makes 2 + 1 = 3.
  TransferInput copy{{{"/d/a/x", "/d/a", {}}, {"/", "/", {}}}, "/dest", false};
  FilesystemJobRequest r = file_operation_request(copy);
  ASSERT_EQ(r.claims.size(), 3u) << "the file-system root has no destination entry";
  EXPECT_EQ(r.claims[0].access, FilesystemAccess::Read);
  EXPECT_EQ(r.claims[1].path, "/dest/a");
  EXPECT_EQ(r.claims[1].access, FilesystemAccess::Write);
  // A move takes the source away, so the claim on the source turns from read to write. Trashing
  // claims its path for writing for the same reason.
  copy.move = true;
  EXPECT_EQ(file_operation_request(copy).claims[0].access, FilesystemAccess::Write);
  EXPECT_EQ(file_operation_request(TrashInput{{{NodeKey{1, 0}, "/t"}}}).claims[0].access, FilesystemAccess::Write);
}

// Drives the tasks on a real folder. The snapshot covers only a; the bin lies beside it, so
// trashed files leave the snapshot but stay inside the same temporary folder.
class FileOperationTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    t.folder("a");
    t.file("a/one", "1");
    t.file("a/two", "22");
    t.folder("bin");
    snapshot = SnapshotHandle::make(t / "a");
    ASSERT_TRUE(scan_path(t / "a", snapshot, nullptr, nullptr));
    context.session.snapshots.emplace();
    context.session.snapshots->entries.emplace_back(0, snapshot, t / "a", true);
    // Number 0 is taken by the entry above, so the next snapshot to be opened would get 1.
    context.session.snapshots->next_source = 1;
  }

  // The result is dereferenced unchecked, so the path must be in the snapshot.
  NodeId node(const std::string& path) { return *(*snapshot.read())->node_for_full_path(path); }
  // The card's fields the tests read, copied under the list's lock.
  struct Card {
    TaskOutcome outcome;
    bool detached;
    std::optional<std::string> detail_text;
    uint64_t context_count;
    std::optional<std::string_view> status_key;
    uint64_t issue_count;
    std::optional<std::string_view> final_status;
    std::optional<std::string> last_issue;
    std::optional<CopyProgress> copy_progress;
    uint64_t bytes_done;
  };
  // Returns a copy, because the record may only be read while the list is locked and the lock ends
  // with this call. The task must still be in the list.
  Card task(const FileOperationProgress& p) {
    auto lock = pump.tasks().lock();
    const TaskRecord& r = *lock.find(p.task->id());
    // The values are matched to the fields of Card by position, so both orders must change
    // together.
    return Card{r.outcome,     r.detached,     r.detail_text,  r.context_count, r.status_key,
                r.issue_count, r.final_status, r.last_issue,   r.copy_progress, r.bytes_done};
  }
  // Null when no operation is current, which is also how the tests see that one has ended.
  std::shared_ptr<FileOperationProgress> current() {
    auto* cur = context.state.get<CurrentFileOperation>();
    return cur ? cur->progress : nullptr;
  }
  // Plays one frame: the close guard answers first, then the queued work runs. The answer
  // therefore reflects the state before this frame, and an operation that ends in it is seen by
  // the next call.
  WindowCloseAnswer frame(bool close = false) {
    WindowCloseAnswer a = file_operation_close_guard(context, close, pump.clock().now());
    pump.run_frame();
    return a;
  }

  class BinTrash final : public TrashFacility {
   public:
    explicit BinTrash(std::string bin) : bin_(std::move(bin)) {}
    Status move_to_trash(const std::vector<std::string>& paths) override {
      for (const std::string& p : paths)
        if (::rename(p.c_str(), (bin_ + p.substr(p.rfind('/'))).c_str()) != 0) return fail("cannot");
      return {};
    }

   private:
    std::string bin_;
  };

  TempFolder t;
  SnapshotHandle snapshot;
  RenderContext context;
  // Built from the context, so it must be declared after it; members are then destroyed in reverse
  // order, the pump first.
  JobPump pump{context};
};

TEST_F(FileOperationTasks, TrashRunsToTheEndAndTheSnapshotFollows) {
  queue_file_operation(context, TrashInput{{{NodeKey{node(t / "a/one"), 0}, t / "a/one"}}},
                       std::make_shared<BinTrash>(t / "bin"));
  auto p = current();
  ASSERT_TRUE(p);
  // While an operation is current the marker holds the number of its kind, here 0 for trash. At
  // the end it returns to no_file_operation.
  EXPECT_EQ(context.file_operation_marker, 0);
  EXPECT_EQ(task(*p).detail_text, t / "a/one");
  // The first frame hands the pending request over; the pump then runs until the job and its
  // completion are through.
  frame();
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(disk_entry(t / "a/one"), "");
  EXPECT_EQ(disk_entry(t / "bin/one"), "f:1");
  EXPECT_EQ(task(*p).outcome, TaskOutcome::completed);
  EXPECT_FALSE(task(*p).detached);
  EXPECT_EQ(context.file_operation_marker, no_file_operation);
  EXPECT_EQ(current(), nullptr);
  EXPECT_TRUE(context.views_changed);
  // The snapshot is also marked as edited, so the session knows that it no longer comes straight
  // from a scan.
  EXPECT_NE(context.state.get_or_create<EditedSnapshots>().find(snapshot), nullptr);
  SnapshotHandle fresh = SnapshotHandle::make(t / "a");
  ASSERT_TRUE(scan_path(t / "a", fresh, nullptr, nullptr));
  EXPECT_EQ(testing::live_tree(snapshot), testing::live_tree(fresh));
}

TEST_F(FileOperationTasks, CardListsTheFirst32PathsAndCountsTheRest) {
  std::vector<TrashItem> items;
  // The paths need not exist and have no node: no frame runs, so the test looks only at the card.
  for (int i = 0; i < 40; ++i) items.push_back({NodeKey{kNoNode, 0}, "/nowhere/" + std::to_string(i)});
  queue_file_operation(context, TrashInput{items});
  auto p = current();
  Card r = task(*p);
  ASSERT_TRUE(r.detail_text);
  // 32 lines are joined by 31 line breaks, and the other 40 - 32 = 8 paths appear only as a count.
  EXPECT_EQ(std::count(r.detail_text->begin(), r.detail_text->end(), '\n'), 31);
  EXPECT_TRUE(r.detail_text->starts_with("/nowhere/0\n/nowhere/1\n"));
  EXPECT_EQ(r.context_count, 8u);
}

// A copy or move card names its sources, one a line (the first 32), then
// " → " and the chosen folder; its title is the kind and the one source's
// name, or "selected files" for several.
TEST(FileOperationCard, ACopyOrMoveNamesItsDestination) {
  // The expected titles are English text, so the language is fixed first.
  l10n::set_ui_language("en-US");
  struct Case {
    bool move;
    size_t sources;
    std::string label_start;
    std::string title;
    uint64_t omitted;
  };
  // The last case goes past the limit: of 40 sources the label shows s0 to s31 and leaves out 8.
  const Case cases[] = {
      {false, 1, "/data/s0 \u2192 ", "Copy s0", 0},
      {true, 2, "/data/s0\n/data/s1 \u2192 ", "Move selected files", 0},
      {false, 40, "/data/s0\n/data/s1\n", "Copy selected files", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sources);
    // A new context for each case, so no earlier operation is still current.
    RenderContext context;
    TransferInput input{{}, "/backup/here", c.move};
    for (size_t i = 0; i < c.sources; ++i) {
      const std::string path = "/data/s" + std::to_string(i);
      input.sources.push_back(RequestedSource{path, path, NodeKey{static_cast<NodeId>(i + 1), 0}});
    }
    queue_file_operation(context, std::move(input));
    auto* current = context.state.get<CurrentFileOperation>();
    ASSERT_NE(current, nullptr);
    // The lock is held to the end of the case because `r` refers to the record inside the list.
    auto lock = context.state.get_or_create<TaskManager>().lock();
    const TaskRecord& r = *lock.find(current->progress->task->id());
    EXPECT_TRUE(r.label.starts_with(c.label_start)) << r.label;
    // The destination follows the last source shown, not the last one asked for: with 40 sources
    // that is /data/s31, since min(40, 32) - 1 = 31.
    EXPECT_TRUE(r.label.ends_with("/data/s" + std::to_string(std::min<size_t>(c.sources, 32) - 1) +
                                  " \u2192 /backup/here"))
        << r.label;
    EXPECT_EQ(std::count(r.label.begin(), r.label.end(), '\n'), static_cast<long>(std::min<size_t>(c.sources, 32) - 1));
    EXPECT_EQ(r.context_count, c.omitted);
    EXPECT_FALSE(r.detail_text.has_value()) << "the title comes from the label";
    EXPECT_EQ(task_card_title(r), c.title);
  }
}

TEST_F(FileOperationTasks, WaitsForARunningScanThenStarts) {
  // A running scan holds the request back until the flag is cleared below.
  context.session.scanning = true;
  queue_file_operation(context, TrashInput{{{NodeKey{node(t / "a/two"), 0}, t / "a/two"}}},
                       std::make_shared<BinTrash>(t / "bin"));
  auto p = current();
  EXPECT_EQ(task(*p).status_key, "task-waiting-refresh");
  // Counted before the frame, so the check below sees only what this frame adds.
  const size_t afters = pump.repaint().after_requests().size();
  frame();
  EXPECT_NE(context.state.get<PendingFileOperation>(), nullptr);
  // A waiting request asks for one more repaint after 50 ms. Without it an idle window would draw
  // no further frame and would not notice that the scan has ended.
  EXPECT_EQ(pump.repaint().after_requests().size(), afters + 1);
  EXPECT_EQ(pump.repaint().after_requests().back(), 50ms);
  EXPECT_EQ(disk_entry(t / "a/two"), "f:22");
  context.session.scanning = false;
  frame();
  EXPECT_EQ(context.state.get<PendingFileOperation>(), nullptr);
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(disk_entry(t / "a/two"), "");
  EXPECT_EQ(task(*p).outcome, TaskOutcome::completed);
}

TEST_F(FileOperationTasks, CancelWhileQueuedNeverTouchesTheDisk) {
  context.session.scanning = true;
  queue_file_operation(context, TrashInput{{{NodeKey{node(t / "a/two"), 0}, t / "a/two"}}},
                       std::make_shared<BinTrash>(t / "bin"));
  auto p = current();
  // Cancels through the handle in the task record, while a temporary lock on the list lasts for
  // this statement.
  pump.tasks().lock().find(p->task->id())->cancel_handle();
  // The scan flag is still set, so it is the cancel alone that ends the wait.
  frame();
  EXPECT_EQ(context.state.get<PendingFileOperation>(), nullptr) << "a cancelled request starts at once";
  // No worker was started, so the cancelled request is finished without a job.
  EXPECT_EQ(context.state.get_or_create<JobQueue>().worker_count(), 0u);
  EXPECT_EQ(task(*p).outcome, TaskOutcome::cancelled);
  EXPECT_EQ(disk_entry(t / "a/two"), "f:22");
  EXPECT_EQ(context.file_operation_marker, no_file_operation);
}

TEST_F(FileOperationTasks, CloseDuringAnOperationCancelsItAndClosesAfterwards) {
  context.session.scanning = true;  // keeps the request pending
  queue_file_operation(context, TrashInput{{{NodeKey{node(t / "a/two"), 0}, t / "a/two"}}},
                       std::make_shared<BinTrash>(t / "bin"));
  auto p = current();
  // The first close request is turned down and sets the cancel flag of the running operation
  // instead.
  EXPECT_EQ(frame(true), WindowCloseAnswer::cancel_close);
  EXPECT_TRUE(p->cancel.load());
  ASSERT_TRUE(pump.run_until_idle());
  EXPECT_EQ(task(*p).outcome, TaskOutcome::cancelled);
  EXPECT_EQ(disk_entry(t / "a/two"), "f:22");
  // The guard remembers the request: once the operation has ended it answers close without being
  // asked again, and only once, as the next frame shows.
  EXPECT_EQ(frame(), WindowCloseAnswer::close);
  EXPECT_EQ(frame(), WindowCloseAnswer::none);
}

TEST_F(FileOperationTasks, CloseWhileOnlyAnExtractionRunsWaitsForIt) {
  // Any entry in the running list makes the guard wait. Unlike a file operation, the test ends
  // this one by clearing the list itself.
  context.state.get_or_create<ExtractionState>().running = {7};
  EXPECT_EQ(frame(true), WindowCloseAnswer::cancel_close);
  // The close is already noted, so further frames say nothing until the extraction is gone.
  EXPECT_EQ(frame(), WindowCloseAnswer::none);
  context.state.get_or_create<ExtractionState>().running.clear();
  EXPECT_EQ(frame(), WindowCloseAnswer::close);
  EXPECT_EQ(frame(true), WindowCloseAnswer::none) << "nothing runs: the window closes by itself";
}

TEST_F(FileOperationTasks, CompletionOfAReplacedOperationOnlyFinishesItsTask) {
  auto first = start_file_operation_task(context, FileOperationKind::Copy, 1);
  // Starting a second operation makes it the current one, while the first still has its task and
  // may complete later.
  auto second = start_file_operation_task(context, FileOperationKind::Move, 1);
  first->done = 1;
  first->processed = 1;
  context.views_changed = false;
  // The late completion brings one touched snapshot and one message. The message counts as an
  // issue on the card, but the outcome stays completed, because it follows the counters: 1 done of
  // 1.
  finish_file_operation(context, {ProgressUpdate{{{0, snapshot}}, {"line"}}}, FileOperationResult{}, first,
                        pump.clock().now());
  Card r = task(*first);
  EXPECT_EQ(r.outcome, TaskOutcome::completed);
  EXPECT_TRUE(r.detached);
  EXPECT_EQ(r.issue_count, 1u);
  // The marker, the current operation and the view flag belong to the second operation and must
  // stay as they are. The snapshot is still marked as edited, since the disk did change.
  EXPECT_EQ(context.file_operation_marker, static_cast<uint8_t>(FileOperationKind::Move));
  EXPECT_EQ(current(), second);
  EXPECT_FALSE(context.views_changed);
  EXPECT_NE(context.state.get_or_create<EditedSnapshots>().find(snapshot), nullptr);
}

TEST_F(FileOperationTasks, WorkerFailureAsksForARescanAndMarksOpenSnapshotsEdited) {
  auto p = start_file_operation_task(context, FileOperationKind::Move, 2);
  // No update came with the failure, so nothing tells which snapshots the worker had changed. The
  // open snapshot is therefore marked as edited and the card asks for a rescan.
  finish_file_operation(context, {}, std::unexpected(std::string("worker panicked")), p, pump.clock().now());
  Card r = task(*p);
  EXPECT_EQ(r.outcome, TaskOutcome::failed);
  EXPECT_EQ(r.final_status, "task-rescan-required");
  EXPECT_EQ(r.last_issue, "worker panicked");
  EXPECT_NE(context.state.get_or_create<EditedSnapshots>().find(snapshot), nullptr);
  EXPECT_EQ(context.file_operation_marker, no_file_operation);
}

TEST_F(FileOperationTasks, CopyCardShowsPlannedTotalsAndARateAfterHalfASecond) {
  testing::FakeClock& clock = pump.clock();
  // The task reads the time from the fake clock, so the rate can be checked exactly and without
  // waiting.
  auto p = start_file_operation_task(context, FileOperationKind::Copy, 1, [&] { return clock.now(); });
  {
    std::lock_guard lock(p->mutex);
    p->copy.planned_items = 7;
  }
  p->copied_bytes = 1000;
  // Runs the task callbacks that bring the card up to date with the counters.
  pump.tasks().for_each_callback();
  EXPECT_EQ(task(*p).copy_progress->files_total, 7u);
  // No time has passed yet, so there is no rate to show.
  EXPECT_EQ(task(*p).copy_progress->speed, std::nullopt);
  clock.advance(500ms);
  pump.tasks().for_each_callback();
  // 1000 bytes in 0.5 seconds give 2000 bytes a second.
  EXPECT_EQ(task(*p).copy_progress->speed, 2000u);
  EXPECT_EQ(task(*p).bytes_done, 1000u);
}

}  // namespace
}  // namespace qv
