// The per-frame auto-save and close-sequence step over a fake clock and
// the window requests it answers (close, cancel close).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_fs/closing/snapshot_guard.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Drives the auto-save one frame at a time. Time moves only when a test advances the pump's clock,
// while the saves themselves run in the background in real time. The defaults are a one-minute
// delay after changes, no save after hashing, and asking on close.
class AutosaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    context.portable_snapshot_folder = folder / "snaps";
    context.auto_save.after_updates = AfterUpdates::OneMinute;
    context.auto_save.after_hashing = false;
    context.auto_save.on_close = OnClose::Ask;
  }

  // Adds a snapshot to the session, creating the session's set on first use. A new snapshot counts
  // as unsaved until mark_saved is called. The path is only the entry's label: nothing is read
  // from it, and it need not exist.
  SnapshotHandle open(const std::string& path, bool saved) {
    SnapshotHandle h = SnapshotHandle::make(folder.path());
    if (saved) (*h.read())->mark_saved();
    Session& s = context.session;
    if (!s.snapshots) s.snapshots.emplace();
    s.snapshots->insert({*s.snapshots->take_source(), h, path, true});
    return h;
  }
  // The write lock is a temporary that ends with the statement, so the next frame finds the
  // snapshot free.
  static void edit(const SnapshotHandle& h) { (*h.write())->record_mutation(kRootId); }

  AutosaveWindowRequest frame(bool close_requested = false) {
    return autosave_edited_snapshots(context, AutosaveFrame{pump.clock().now(), close_requested});
  }
  EditedSnapshots& edited() { return context.state.get_or_create<EditedSnapshots>(); }
  // Frames until no save is in flight (real time, bounded).
  AutosaveWindowRequest until_saved() {
    AutosaveWindowRequest last = frame();
    for (int i = 0; i < 2000 && !edited().saves_in_flight.empty(); ++i) {
      std::this_thread::sleep_for(5ms);
      last = frame();
    }
    EXPECT_TRUE(edited().saves_in_flight.empty());
    return last;
  }
  size_t files() {
    std::error_code ec;
    size_t n = 0;
    // With the error code a missing folder gives an empty range, so the count is 0 before the
    // first save has created it.
    for (auto& e : std::filesystem::directory_iterator(folder / "snaps", ec)) n += e.path().extension() == ".fssz";
    return n;
  }

  RenderContext context;
  testing::JobPump pump{context};
  testing::TempFolder folder;
};

TEST_F(AutosaveTest, ClosingWithNothingUnsavedClosesInTheSameFrame) {
  open("/s/a.fssz", true);
  AutosaveWindowRequest r = frame(true);
  EXPECT_TRUE(r.close);
  EXPECT_EQ(edited().close_state, CloseState::Closing);
  // The window stayed open after all: back to Idle.
  r = frame(false);
  EXPECT_FALSE(r.close);
  EXPECT_EQ(edited().close_state, CloseState::Idle);
}

// An unsaved snapshot meets each on_close setting: Never closes at once and leaves it unsaved, Ask
// waits for the prompt, Always saves first. In the two cases that do not close at once, the
// window's own close has to be cancelled so that it stays open meanwhile.
TEST_F(AutosaveTest, OnCloseDecidesWhatAnUnsavedSnapshotGets) {
  struct Case {
    OnClose on_close;
    CloseState after_request;
    bool closes_at_once;
  };
  const Case cases[] = {
      {OnClose::Never, CloseState::Closing, true},
      {OnClose::Ask, CloseState::Asking, false},
      {OnClose::Always, CloseState::SaveThenClose, false},
  };
  for (const Case& c : cases) {
    // The close state is kept in the context, so each case needs a new one to start from Idle.
    RenderContext ctx;
    testing::JobPump inner{ctx};
    ctx.portable_snapshot_folder = folder / "snaps";
    ctx.auto_save.on_close = c.on_close;
    ctx.session.snapshots.emplace();
    ctx.session.snapshots->insert({0, SnapshotHandle::make(folder.path()), "/s/a.fssz", true});
    AutosaveWindowRequest r = autosave_edited_snapshots(ctx, {inner.clock().now(), true});
    const EditedSnapshots& e = ctx.state.get_or_create<EditedSnapshots>();
    EXPECT_EQ(e.close_state, c.after_request) << static_cast<int>(c.on_close);
    EXPECT_EQ(r.close, c.closes_at_once);
    EXPECT_EQ(r.cancel_close, !c.closes_at_once);
    EXPECT_EQ(e.focus_save_button, c.on_close == OnClose::Ask);
  }
}

TEST_F(AutosaveTest, AskThenSaveWritesThenCloses) {
  SnapshotHandle h = open("/s/a.fssz", false);
  frame(true);
  ASSERT_EQ(edited().close_state, CloseState::Asking);
  EXPECT_TRUE(frame(true).cancel_close) << "a second close request is not queued";
  EXPECT_EQ(edited().close_state, CloseState::Asking);
  edited().close_state = CloseState::SaveThenClose;  // the prompt's Save
  // This frame only starts the save and still holds the window open. The close comes from a later
  // frame, once the save is no longer in flight.
  AutosaveWindowRequest r = frame();
  EXPECT_TRUE(r.cancel_close);
  EXPECT_EQ(edited().saves_in_flight.size(), 1u);
  r = until_saved();
  EXPECT_TRUE(r.close);
  EXPECT_EQ(edited().close_state, CloseState::Closing);
  EXPECT_EQ(files(), 1u);
  EXPECT_FALSE((*h.read())->has_unsaved_changes());
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(context.session.entry_of(h)->path.rfind((folder / "snaps").c_str(), 0), 0u)
      << "the entry points at the new file";
}

TEST_F(AutosaveTest, AskThenCancelKeepsEverything) {
  SnapshotHandle h = open("/s/a.fssz", false);
  frame(true);
  edited().close_state = CloseState::Idle;  // Cancel, Escape or a click outside
  AutosaveWindowRequest r = frame();
  EXPECT_FALSE(r.close);
  // Back in Idle there is no close to hold off, so the frame asks the window for nothing.
  EXPECT_FALSE(r.cancel_close);
  EXPECT_TRUE(context.session.entry_of(h));
  EXPECT_EQ(files(), 0u);
}

TEST_F(AutosaveTest, NothingIsDecidedWhileBusyOrWriteLocked) {
  SnapshotHandle h = open("/s/a.fssz", true);
  // While a file operation is marked, the request is remembered as Requested but not yet judged.
  context.file_operation_marker = extract_file_operation;
  EXPECT_TRUE(frame(true).cancel_close);
  EXPECT_EQ(edited().close_state, CloseState::Requested);
  context.file_operation_marker = no_file_operation;
  {
    // The lock is held by the thread that runs the frame, so the step must give up on a locked
    // snapshot instead of waiting, or it would never return.
    auto writer = h.write();
    EXPECT_TRUE(frame().cancel_close);
    EXPECT_EQ(edited().close_state, CloseState::Requested) << "a write-locked snapshot is undecided";
  }
  // No new request is passed here: the remembered one is carried out as soon as nothing stands in
  // its way.
  EXPECT_TRUE(frame().close);
}

TEST_F(AutosaveTest, QuittingStopsARunningScan) {
  open("/s/a.fssz", true);
  // The flag is shared with the test, which plays the scan. Closing raises it, but scanning stays
  // true, so the sequence keeps waiting.
  context.session.scan_cancel = std::make_shared<std::atomic<bool>>(false);
  context.session.scanning = true;
  frame(true);
  EXPECT_TRUE(context.session.scan_cancel->load());
  EXPECT_EQ(edited().close_state, CloseState::Requested) << "busy until the scan has stopped";
}

// The second change at 50 s must not restart the delay. The checks at 59 s and 60 s tell the two
// readings apart, as a restarted delay would end only at 110 s.
TEST_F(AutosaveTest, TheDelayRunsFromTheFirstChange) {
  SnapshotHandle h = open("/s/a.fssz", true);
  // The first frame gives the auto-save a state to compare with; without it the change would not
  // be seen as a change.
  frame();  // first sight: recorded only
  edit(h);
  frame();  // t = 0
  ASSERT_TRUE(edited().find(h));
  pump.clock().advance(50s);
  edit(h);
  frame();
  EXPECT_TRUE(edited().saves_in_flight.empty());
  pump.clock().advance(9s);
  frame();
  EXPECT_TRUE(edited().saves_in_flight.empty()) << "59 s";
  pump.clock().advance(1s);
  frame();
  EXPECT_EQ(edited().saves_in_flight.size(), 1u) << "60 s after the first change";
  until_saved();
  EXPECT_EQ(files(), 1u);
  // A finished save removes the edited entry, which is why the next change starts a full delay of
  // its own.
  EXPECT_FALSE(edited().find(h));
  // A change after the save starts a new delay.
  edit(h);
  frame();
  pump.clock().advance(59s);
  frame();
  EXPECT_TRUE(edited().saves_in_flight.empty());
}

TEST_F(AutosaveTest, WhatCountsAsAnEdit) {
  SnapshotHandle h = open("/s/a.fssz", true);
  frame();
  // Changes while a scan fills the session (or a load runs) are no edits.
  context.session.scanning = true;
  edit(h);
  frame();
  context.session.scanning = false;
  // The frame after the scan must take over the changed state as its new starting point, not
  // report it late as an edit.
  frame();
  EXPECT_FALSE(edited().find(h));
  // Hashing saves at once when after_hashing is on, without a delay.
  context.auto_save.after_updates = AfterUpdates::Never;
  context.auto_save.after_hashing = true;
  edited().mark_hashed(h);
  frame();
  EXPECT_EQ(edited().saves_in_flight.size(), 1u);
  until_saved();
  // A changed snapshot with after_updates Never stays edited, unsaved.
  edit(h);
  frame();
  // An hour is sixty times the usual delay, so a delay still running under Never would have shown.
  pump.clock().advance(3600s);
  frame();
  EXPECT_TRUE(edited().saves_in_flight.empty());
  EXPECT_TRUE(edited().find(h));
}

TEST_F(AutosaveTest, NothingIsSavedWhileACopyRuns) {
  SnapshotHandle h = open("/s/a.fssz", false);
  // The change is entered directly with its time, so the 61 s below are already past the
  // one-minute delay.
  edited().mark_changed(h, pump.clock().now());
  pump.clock().advance(61s);
  // Zero is a running operation here, not the idle value. Idle is no_file_operation, and a plain
  // test for non-zero would miss this case.
  context.file_operation_marker = 0;
  frame();
  EXPECT_TRUE(edited().saves_in_flight.empty());
  context.file_operation_marker = no_file_operation;
  frame();
  EXPECT_EQ(edited().saves_in_flight.size(), 1u);
  until_saved();
}

TEST_F(AutosaveTest, AFailedSaveAbandonsTheCloseAndIsRetriedLater) {
  std::filesystem::create_directories(folder.path());
  { std::ofstream(folder / "blocker") << "x"; }
  context.portable_snapshot_folder = folder / "blocker/snaps";
  SnapshotHandle h = open("/s/a.fssz", false);
  context.auto_save.on_close = OnClose::Always;
  frame(true);
  ASSERT_EQ(edited().close_state, CloseState::SaveThenClose);
  AutosaveWindowRequest r = until_saved();
  // The close is given up, not tried again: the state returns to Idle and the window stays, so the
  // unsaved changes are not lost with it.
  EXPECT_TRUE(r.cancel_close);
  EXPECT_FALSE(r.close);
  EXPECT_EQ(edited().close_state, CloseState::Idle);
  ASSERT_TRUE(context.status_error);
  EXPECT_EQ(context.status_error->rfind("Could not save the edited snapshot: ", 0), 0u) << *context.status_error;
  // The edited entry survives the failure, which lets a later frame try the save again.
  const EditedSnapshot* entry = edited().find(h);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->changed_at, pump.clock().now()) << "a new delay from now";
}

TEST_F(AutosaveTest, ASequenceWithASelectionRunsItsActionInsteadOfClosing) {
  SnapshotHandle a = open("/s/a.fssz", true);
  SnapshotHandle b = open("/s/b.fssz", false);
  // Never lets the sequence drop b without asking or writing, so a single frame is enough to reach
  // the action.
  context.auto_save.on_close = OnClose::Never;
  int runs = 0;
  ASSERT_EQ(guard_unsaved_snapshots(context, {b}, {[&](RenderContext& c) {
                                      ++runs;
                                      // Inside the action the same guard answers Proceed. If it
                                      // deferred again, the action could never get past its own
                                      // check.
                                      EXPECT_EQ(guard_unsaved_snapshots(c, {b}, {}), GuardOutcome::Proceed);
                                    }}),
            GuardOutcome::Deferred);
  AutosaveWindowRequest r = frame();
  EXPECT_FALSE(r.close) << "only the selection closes, never the window";
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(edited().close_state, CloseState::Idle);
  EXPECT_FALSE(edited().close_selection);

  // Cancelled from the prompt: the action is dropped unrun.
  context.auto_save.on_close = OnClose::Ask;
  ASSERT_EQ(guard_unsaved_snapshots(context, {b}, {[&](RenderContext&) { ++runs; }}), GuardOutcome::Deferred);
  frame();
  ASSERT_EQ(edited().close_state, CloseState::Asking);
  edited().close_state = CloseState::Idle;
  frame();
  // The frame in Idle has thrown the parked action away, so it cannot run with some later close.
  EXPECT_FALSE(take_deferred_action(context));
  EXPECT_EQ(runs, 1);
  (void)a;
}

}  // namespace
}  // namespace qv
