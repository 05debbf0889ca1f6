// The integrity commands and the loader as the window runs them: when each
// may run, and the create, verify, load and attach jobs on real folders
// with the job pump standing in for the window.
#include "app_fs/integrity_work/integrity_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <chrono>
#include <thread>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/integrity_work/integrity_results.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/job_steps.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/scanner.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using A = IntegrityAvailability;
using namespace std::chrono_literals;

// The pump spins frames without moving its clock while a worker runs.
constexpr uint64_t kFrames = 50'000'000;

// A failed scan is recorded by the EXPECT but does not stop the test; the handle comes back either
// way, so a later failure may only be the echo of this one.
SnapshotHandle scanned(const std::string& root) {
  SnapshotHandle s = SnapshotHandle::make(root);
  EXPECT_TRUE(scan_path(root, s, nullptr, nullptr));
  return s;
}

// Opens `snapshot` in the next slot; it becomes the active one.
void open_snapshot(RenderContext& c, const SnapshotHandle& snapshot, bool acquired = true) {
  // The collection is made with the first snapshot. Until then session.snapshots is empty, which
  // is the state the "no snapshot" case tests.
  if (!c.session.snapshots) c.session.snapshots.emplace();
  SnapshotCollection& open = *c.session.snapshots;
  const uint16_t slot = *open.take_source();
  std::string root;
  // The read guard lives only for this statement, so the handle is free again before it is stored.
  // If a writer held the snapshot, the root would stay empty and the entry would carry no path.
  if (auto guard = snapshot.read()) root = (*guard)->root_path();
  open.insert({slot, snapshot, root, acquired});
  open.active = slot;
}

// A view over an empty baseline, a default state and no report. It serves the cases where only the
// presence of an entry in integrity_views counts, not what the entry says.
std::shared_ptr<const IntegrityView> empty_view() {
  return std::make_shared<const IntegrityView>(
      build_integrity_view(std::make_shared<const Baseline>(), VerificationState{}, nullptr));
}

// The three answers as one value, so that a case is compared by a single EXPECT_EQ. The braces in
// the table read in the order create, verify, show.
struct Availability {
  A create, verify, show;
  bool operator==(const Availability&) const = default;
};

Availability availability(const RenderContext& c) {
  return {integrity_availability(c, IntegrityAction::create), integrity_availability(c, IntegrityAction::verify),
          integrity_availability(c, IntegrityAction::show)};
}

TEST(IntegrityAvailability, FollowsTheActiveSnapshotAndWhatRuns) {
  testing::TempFolder tree, second, state_dir;
  const SnapshotHandle a = scanned(tree.path());
  const SnapshotHandle b = scanned(second.path());
  struct Case {
    const char* name;
    std::function<void(RenderContext&)> setup;
    Availability expected;
  };
  const Case cases[] = {
      {"no snapshot", [](RenderContext&) {}, {A::disabled, A::disabled, A::disabled}},
      {"one snapshot, none active",
       [&](RenderContext& c) {
         // With exactly one snapshot open, the commands fall back to it even when none is active.
         // Verify is still unavailable, because no results are loaded for its root.
         open_snapshot(c, a);
         c.session.snapshots->active.reset();
       },
       {A::enabled, A::unavailable, A::enabled}},
      {"two snapshots, none active",
       [&](RenderContext& c) {
         // With two open and none active there is no single snapshot to fall back to, so even show
         // is disabled, unlike in the case before.
         open_snapshot(c, a);
         open_snapshot(c, b);
         c.session.snapshots->active.reset();
       },
       {A::disabled, A::disabled, A::disabled}},
      {"not acquired by scanning", [&](RenderContext& c) { open_snapshot(c, a, false); },
       {A::disabled, A::disabled, A::enabled}},
      {"a root with loaded results",
       [&](RenderContext& c) {
         // The entry under the active root's path is what turns verify from unavailable to
         // enabled; compare the one-snapshot case, which differs in having no such entry.
         open_snapshot(c, a);
         c.integrity_views[tree.path()] = empty_view();
       },
       {A::enabled, A::enabled, A::enabled}},
      {"results under the path written otherwise",
       [&](RenderContext& c) {
         // The availability check looks the root up by its exact text. The added slash makes
         // another key, so verify finds no results, although apply_verification_result does treat
         // such spellings as one root.
         open_snapshot(c, a);
         c.integrity_views[tree.path() + "/"] = empty_view();
       },
       {A::enabled, A::unavailable, A::enabled}},
      {"an integrity job runs",
       [&](RenderContext& c) {
         open_snapshot(c, a);
         c.integrity_views[tree.path()] = empty_view();
         // The view is loaded, so verify would be enabled here but for the busy flag. Show does
         // not depend on the flag.
         c.state.get_or_create<IntegrityState>().busy = true;
       },
       {A::unavailable, A::unavailable, A::enabled}},
      {"content work runs",
       [&](RenderContext& c) {
         open_snapshot(c, a);
         c.integrity_views[tree.path()] = empty_view();
         // A newly made ContentJobState counts as running. Compare the next case, which has to
         // clear the flag by hand.
         c.content_jobs.push_back({std::make_shared<TaskControl>(), std::make_shared<ContentJobState>()});
       },
       {A::unavailable, A::unavailable, A::enabled}},
      {"finished content work",
       [&](RenderContext& c) {
         open_snapshot(c, a);
         auto state = std::make_shared<ContentJobState>();
         // An entry that has finished may stay in content_jobs without blocking create. Verify is
         // unavailable here only because this case loads no view.
         state->running = false;
         c.content_jobs.push_back({std::make_shared<TaskControl>(), state});
       },
       {A::enabled, A::unavailable, A::enabled}},
      {"a scan runs",
       [&](RenderContext& c) {
         open_snapshot(c, a);
         c.integrity_views[tree.path()] = empty_view();
         // A scan holds back create alone. Verify needs the loaded baseline and stays enabled.
         c.session.scanning = true;
       },
       {A::unavailable, A::enabled, A::enabled}},
      {"a snapshot load is current",
       [&](RenderContext& c) {
         open_snapshot(c, a);
         // Create is the answer this case is about: without a loaded view, verify is unavailable
         // with or without a current task.
         c.current_task = CurrentTask{};
       },
       {A::unavailable, A::unavailable, A::enabled}},
  };
  for (const Case& k : cases) {
    // Each case gets its own context, so busy flags, views and content jobs cannot leak from one
    // row into the next. Only the two scanned handles are shared.
    RenderContext c;
    c.portable_snapshot_folder = state_dir.path();
    k.setup(c);
    EXPECT_EQ(availability(c), k.expected) << k.name;
  }
  // A writer holding the snapshot hides the root from what the menus show
  // this frame: everything is disabled without a reason (a run waits for
  // it: IntegrityJobsTest).
  RenderContext c;
  c.portable_snapshot_folder = state_dir.path();
  open_snapshot(c, a);
  {
    // The guard has to stay alive across the availability call below; the block ends the hold
    // before the context is destroyed.
    auto write = a.write();
    ASSERT_TRUE(write);
    EXPECT_EQ(availability(c), (Availability{A::disabled, A::disabled, A::disabled}));
  }
}

// Runs the commands on a real folder of three files, with the store in a separate temporary
// folder. A test starts an action, lets the pump run frames until the workers are done and their
// completions applied, then reads IntegrityState, the views and the task list.
class IntegrityJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    l10n::set_ui_language("en-US");
    // The files must exist before the scan, since the snapshot is what the creation walks. These
    // three are the source of every expected count of 3 below.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) write(name, std::string("bytes of ") + name);
    snapshot = scanned(tree.path());
    context.portable_snapshot_folder = state_dir.path();
    open_snapshot(context, snapshot);
  }
  void write(const std::string& name, const std::string& bytes) { std::ofstream(tree / name) << bytes; }
  IntegrityState& state() { return context.state.get_or_create<IntegrityState>(); }
  // Totals of the whole root, which the view keeps under the empty path. The reference points into
  // the view held by integrity_views, so read it before another run installs a new view in its
  // place.
  const FolderIntegrity& totals() {
    const IntegrityView* view = context.integrity_views.at(tree.path()).get();
    EXPECT_TRUE(view->folder(""));
    return *view->folder("");
  }
  // Copies the needed fields while the task list is locked, so the caller can compare them after
  // the lock is gone. At least one task must have been started.
  TaskRecord last_task() {
    auto lock = pump.tasks().lock();
    const TaskRecord& t = lock.tasks().back();
    TaskRecord copy;
    copy.name = t.name;
    copy.label = t.label;
    copy.outcome = t.outcome;
    return copy;
  }
  // Takes one action from start to completion and checks on the way that busy is set, that create
  // is unavailable and that a second start is refused. A failing ASSERT leaves only this helper,
  // not the calling test, so callers check last_error or the totals themselves.
  void run(IntegrityAction action, uint64_t inline_walk_limit = integrity_inline_walk_limit) {
    ASSERT_TRUE(run_integrity_action(context, action, inline_walk_limit));
    EXPECT_TRUE(state().busy);
    EXPECT_EQ(integrity_availability(context, IntegrityAction::create), A::unavailable);
    EXPECT_FALSE(run_integrity_action(context, action)) << "a second start while the first runs";
    ASSERT_TRUE(pump.run_until_idle(kFrames));
    EXPECT_FALSE(state().busy);
  }

  // The order of these members matters: the snapshot is built from tree's path and the pump refers
  // to the context. Destruction runs in reverse, so the pump goes before the context and the
  // folders go last.
  testing::TempFolder tree, state_dir;
  SnapshotHandle snapshot = SnapshotHandle::make(tree.path());
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(IntegrityJobsTest, CreateThenVerifyAfterARewrite) {
  run(IntegrityAction::create);
  EXPECT_FALSE(state().last_error) << *state().last_error;
  EXPECT_TRUE(state().window_open) << "a complete creation shows its results";
  // The counts after the empty first field are expected, verified, changed, missing, unavailable
  // and excluded. A creation only records what is there, so 3 files are expected and none is
  // verified yet.
  EXPECT_EQ(totals(), (FolderIntegrity{std::nullopt, 3, 0, 0, 0, 0, 0}));
  TaskRecord t = last_task();
  EXPECT_EQ(t.name, "task-integrity-create");
  EXPECT_EQ(t.label, tree.path());
  EXPECT_EQ(t.outcome, TaskOutcome::completed);
  ASSERT_EQ(context.content_jobs.size(), 1u) << "the job was one of the content jobs";
  EXPECT_FALSE(is_running(*context.content_jobs[0].state));
  EXPECT_EQ(context.state.get_or_create<ContentJobRegistry>().jobs.size(), 1u);
  EXPECT_EQ(integrity_availability(context, IntegrityAction::verify), A::enabled);

  // The baseline holds the digest of "bytes of b.txt", so the new bytes make b.txt the one changed
  // file: 3 expected = 2 verified + 1 changed.
  write("b.txt", "other bytes");
  run(IntegrityAction::verify);
  EXPECT_FALSE(state().last_error) << *state().last_error;
  const FolderIntegrity& after = totals();
  EXPECT_EQ(after.expected, 3u);
  EXPECT_EQ(after.verified, 2u);
  EXPECT_EQ(after.changed, 1u);
  const IntegrityView& view = *context.integrity_views.at(tree.path());
  ASSERT_TRUE(view.report);
  // The report has a record for each checked file, the unchanged ones included, so the changed one
  // has to be picked out by its status.
  ASSERT_EQ(view.report->records.size(), 3u);
  size_t changed = 0;
  for (const VerificationRecord& r : view.report->records)
    if (r.status == VerificationStatus::Changed) {
      ++changed;
      EXPECT_EQ(stream_text(r.stream), "b.txt");
    }
  EXPECT_EQ(changed, 1u);
  t = last_task();
  EXPECT_EQ(t.name, "task-integrity-verify");
  // A changed file is a finding and not a failure: the task ends with issues while last_error
  // stays empty.
  EXPECT_EQ(t.outcome, TaskOutcome::issues);
  EXPECT_EQ(context.content_jobs.size(), 1u) << "the finished creation made room for the verification";
}

// A create run while a writer holds the snapshot is not given up: it waits
// frame by frame and starts once the snapshot is free.
TEST_F(IntegrityJobsTest, ACreateThatMeetsABusySnapshotStartsOnceItIsFree) {
  {
    testing::WriteHold busy(snapshot, 5s);
    // Returning true means the command was accepted, not that it has started: busy stays clear
    // until a frame finds the snapshot free.
    EXPECT_TRUE(run_integrity_action(context, IntegrityAction::create));
    EXPECT_FALSE(state().busy) << "nothing started yet";
    pump.run_frame();
    EXPECT_FALSE(state().busy);
  }
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_FALSE(state().last_error) << *state().last_error;
  EXPECT_EQ(last_task().name, "task-integrity-create");
  EXPECT_EQ(totals(), (FolderIntegrity{std::nullopt, 3, 0, 0, 0, 0, 0}));
}

// Every integrity job has a name and a generation: the completion of a job
// that a newer one of its name superseded changes nothing.
TEST_F(IntegrityJobsTest, AStaleCompletionChangesNothing) {
  run(IntegrityAction::create);
  ASSERT_FALSE(state().last_error);
  const std::shared_ptr<const IntegrityView> before = context.integrity_views.at(tree.path());
  // Started directly and not through run(), because run() expects busy to be clear at the end, and
  // here it must stay set.
  ASSERT_TRUE(run_integrity_action(context, IntegrityAction::verify));
  context.state.get<JobQueue>()->begin_job("integrity_verify");  // a newer verification began
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_TRUE(state().busy) << "left for the newer job's completion";
  EXPECT_EQ(context.integrity_views.at(tree.path()), before) << "the stale view is not installed";
}

TEST_F(IntegrityJobsTest, RulesReachTheJobFromEitherWalk) {
  {
    // The rule is set in the snapshot itself, after the scan. The block releases the write guard,
    // as a creation would otherwise wait for the snapshot.
    auto guard = snapshot.write();
    ASSERT_TRUE(guard);
    (*guard)->set_content_state(*(*guard)->lookup_path("a.txt"), HashingRule::Exclude);
  }
  // Walked at once, then on the job's thread.
  for (uint64_t limit : {integrity_inline_walk_limit, uint64_t{0}}) {
    // Without this the second round could read the view left by the first. A limit of 0 leaves no
    // room for the inline walk, so that round walks on the job's thread. Both must give 3 files -
    // 1 excluded = 2 expected.
    context.integrity_views.clear();
    run(IntegrityAction::create, limit);
    ASSERT_FALSE(state().last_error) << *state().last_error;
    EXPECT_EQ(totals().excluded, 1u) << limit;
    EXPECT_EQ(totals().expected, 2u) << limit;
  }
}

TEST_F(IntegrityJobsTest, CancelledCreationShowsItsErrorAndAttachesNothing) {
  ASSERT_TRUE(run_integrity_action(context, IntegrityAction::create));
  // The request comes before the first frame is pumped, so the completion is handled after the
  // cancellation. It must still clear busy, or no further action could start.
  context.state.get_or_create<ContentJobRegistry>().cancel_all();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_FALSE(state().busy);
  EXPECT_TRUE(state().last_error);
  EXPECT_TRUE(state().window_open);
  EXPECT_FALSE(context.integrity_views.contains(tree.path()));
  EXPECT_EQ(last_task().outcome, TaskOutcome::cancelled);
}

TEST_F(IntegrityJobsTest, ReadsWaitForAWriterAndClosingCancelsThem) {
  // Another job writes the root: the creation's reads wait on the gate.
  FilesystemJobRequest request;
  // The claim names the same root the creation reads. The guard lives to the end of the test, so
  // the reads are never let through and only cancellation can end the wait.
  request.claims.push_back({FilesystemAccess::Write, tree.path()});
  FilesystemJobGuard writer = FilesystemGate::register_job(filesystem_gate(context.state), std::move(request));
  ASSERT_TRUE(*FilesystemGate::try_acquire(writer));
  ASSERT_TRUE(run_integrity_action(context, IntegrityAction::create));
  // Real time for the worker to reach the gate; pumping a frame alone would not show that it is
  // stuck there.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pump.run_frame();
  EXPECT_TRUE(state().busy) << "still waiting for the writer";
  EXPECT_TRUE(is_running(*context.content_jobs[0].state));
  // Closing the window asks the job to stop and joins its thread.
  stop_jobs_for_close(context);
  EXPECT_EQ(context.state.get_or_create<JobQueue>().worker_count(), 0u);
  EXPECT_FALSE(is_running(*context.content_jobs[0].state));
  EXPECT_EQ(last_task().outcome, TaskOutcome::cancelled);
}

TEST_F(IntegrityJobsTest, LoaderLoadsTheStoreAndLooksForMovedRoots) {
  // This creation fills the store under state_dir, which the second context then loads as a newly
  // opened window would.
  run(IntegrityAction::create);
  ASSERT_FALSE(state().last_error);

  // A fresh window: the first frame loads the store.
  RenderContext fresh;
  testing::JobPump fresh_pump{fresh};
  fresh.portable_snapshot_folder = state_dir.path();
  open_snapshot(fresh, snapshot);
  integrity_loader_hook(fresh);
  // The reference stays valid through the test, because each later hook works on the same
  // IntegrityState of this context.
  IntegrityState& s = fresh.state.get_or_create<IntegrityState>();
  EXPECT_TRUE(s.busy);
  integrity_loader_hook(fresh);  // busy: nothing more starts
  ASSERT_TRUE(fresh_pump.run_until_idle(kFrames));
  EXPECT_FALSE(s.busy);
  ASSERT_TRUE(fresh.integrity_views.contains(tree.path()));
  EXPECT_EQ(fresh.integrity_views.at(tree.path())->folder("")->expected, 3u);
  EXPECT_TRUE(s.sources.contains(tree.path()));

  // The loaded root becomes the examined one; switching to a root without
  // results looks for a moved root once, which finds none.
  integrity_loader_hook(fresh);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.last_examined_root, tree.path());
  testing::TempFolder other;
  // Opening the second snapshot makes it the active one, which is what leads the next hook to
  // examine its root.
  open_snapshot(fresh, scanned(other.path()));
  integrity_loader_hook(fresh);
  EXPECT_TRUE(s.busy);
  ASSERT_TRUE(fresh_pump.run_until_idle(kFrames));
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.last_error);
  // Still only the first root's view: a search that finds nothing adds no entry for the new root
  // and reports no error.
  EXPECT_EQ(fresh.integrity_views.size(), 1u);
  integrity_loader_hook(fresh);
  EXPECT_FALSE(s.busy) << "the same root is not looked at again";

  // Back and forth between roots whose results are loaded starts nothing.
  fresh.integrity_views[other.path()] = empty_view();
  // Slot 0 holds the first root and slot 1 the other one. Both now have a view, so neither switch
  // gives the loader a reason to search.
  for (uint16_t slot : {0, 1, 0, 1}) {
    fresh.session.snapshots->active = slot;
    integrity_loader_hook(fresh);
    EXPECT_FALSE(s.busy);
  }
  EXPECT_EQ(fresh.state.get_or_create<JobQueue>().worker_count(), 0u);

  // Another snapshot folder: the next frame loads that store.
  testing::TempFolder moved_state;
  fresh.portable_snapshot_folder = moved_state.path();
  integrity_loader_hook(fresh);
  EXPECT_TRUE(s.busy);
  ASSERT_TRUE(fresh_pump.run_until_idle(kFrames));
  // The store is a folder inside the snapshot folder, and loaded_store remembers which one was
  // read. The changed path is what made the hook load again.
  EXPECT_EQ(s.loaded_store, moved_state.path() + "/integrity");
  EXPECT_FALSE(s.last_error) << "a store not made yet holds no roots";
}

TEST_F(IntegrityJobsTest, AMovedRootIsReattached) {
  run(IntegrityAction::create);
  ASSERT_FALSE(state().last_error);
  testing::TempFolder holder;
  const std::string moved = holder / "moved";
  // A rename within the file system keeps the folder and its files, so the new path can be
  // recognised as the attached root.
  std::filesystem::rename(tree.path(), moved);
  open_snapshot(context, scanned(moved));
  integrity_loader_hook(context);  // the store's first load
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // The search for a moved root needs the attachments that the first load brought in, so it takes
  // a second hook after that load has completed.
  integrity_loader_hook(context);
  ASSERT_TRUE(state().busy);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_FALSE(state().last_error);
  EXPECT_TRUE(context.integrity_views.contains(moved));
  EXPECT_FALSE(context.integrity_views.contains(tree.path()));
  // Puts the folder back under its old path, so that tree again owns an existing folder when the
  // fixture is torn down.
  std::filesystem::rename(moved, tree.path());
}

}  // namespace
}  // namespace qv
