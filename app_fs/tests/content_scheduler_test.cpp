// The per-frame hook of content work, frame by frame with the job pump:
// closing while jobs run, closed snapshots, queued hashing rules and the
// keep-updated timing.
#include "app_fs/content_work/content_scheduler.hpp"

#include <gtest/gtest.h>

#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/jobs/node_scans.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The pump spins frames without moving its clock while a worker runs.
constexpr uint64_t kFrames = 50'000'000;

// One scanned folder with two files is open as slot 0. Tests call the hook by hand through frame()
// and let the pump run the jobs it starts. The order of the members matters: the snapshot is made
// from the path of dir, and the pump is built on the context. Destruction runs backwards, so the
// writer's hold goes first and the folder last.
class ContentSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.file("a", "some bytes");
    dir.file("b", std::string(5000, 'b'));
    // A fatal failure here makes gtest skip the test body, so no test runs on an unscanned
    // snapshot.
    ASSERT_TRUE(scan_path(dir.path(), snapshot, nullptr, nullptr));
    context.session.snapshots.emplace();
    context.session.snapshots->entries.emplace_back(0, snapshot, dir.path(), true);
    context.session.snapshots->next_source = 1;
    context.session.snapshots->active = 0;
  }
  // The input time is chosen by the test while now comes from the pump's clock, so the two move
  // independently. Waits such as the 0.5 s of quiet can be stepped through with t alone.
  ContentCloseAction frame(double t, bool close = false) {
    ContentScheduleFrame f;
    f.input_time = t;
    f.now = pump.clock().now();
    f.close_requested = close;
    return schedule_content_work(context, f);
  }
  // A hashing job that waits for the filesystem gate (a writer holds the
  // folder) until it is cancelled.
  std::shared_ptr<TaskControl> waiting_job(std::vector<ContentWorkRequest> requests) {
    // The hold is taken once and shared by later calls, so a second waiting job is blocked by the
    // same writer. It has to be acquired before the job starts, or the job could pass the gate and
    // finish by itself.
    if (!writer) {
      writer.emplace(FilesystemGate::register_job(filesystem_gate(context.state),
                                                  {{{FilesystemAccess::Write, dir.path()}}}));
      EXPECT_TRUE(*FilesystemGate::try_acquire(*writer));
    }
    start_content_work(context, std::move(requests), content_job_kind::hash, nullptr, {});
    // New jobs are appended, so the last entry is the one just started.
    return context.content_jobs.back().control;
  }
  ContentWorkRequest request() {
    ContentWorkRequest r;
    r.target.snapshot = snapshot;
    // The root path and the revision are read under one guard, so they describe the same state of
    // the snapshot.
    auto guard = snapshot.read();
    r.root_path = (*guard)->root_path();
    r.content_revision = (*guard)->content_revision();
    return r;
  }
  ContentSchedulerState& scheduler() { return context.state.get_or_create<ContentSchedulerState>(); }
  // Takes a read lock of its own, so it must not be called while the test holds the snapshot for
  // writing. Returns kNoNode when no node has that name.
  NodeId file_a() {
    auto guard = snapshot.read();
    for (NodeId id = 1; id < (*guard)->node_count(); ++id)
      if ((*guard)->node_name_bytes(id) == "a") return id;
    return kNoNode;
  }
  // A change of the snapshot's stamps, as a scan or a rule would make.
  void touch() {
    // The id is looked up before the write guard is taken, because file_a() reads the same
    // snapshot. The rule then flips between Include and Inherit, so each call is a real change:
    // the first sets Include, the second takes it back.
    const NodeId a = file_a();
    auto w = snapshot.write();
    (*w)->set_content_state(a, (*w)->hashing_rule(a) == HashingRule::Include ? HashingRule::Inherit
                                                                             : HashingRule::Include);
  }

  testing::TempFolder dir;
  SnapshotHandle snapshot = SnapshotHandle::make(dir.path());
  RenderContext context;
  testing::JobPump pump{context};
  std::optional<FilesystemJobGuard> writer;
};

TEST_F(ContentSchedulerTest, ClosingWithoutJobsClosesAtOnce) {
  EXPECT_EQ(frame(0, true), ContentCloseAction::none);  // the close is not held back
  EXPECT_FALSE(context.state.get_or_create<ContentJobRegistry>().closing);
}

TEST_F(ContentSchedulerTest, ClosingWhileAJobRunsWaitsForItsEnd) {
  std::shared_ptr<TaskControl> control = waiting_job({request()});
  // The running job holds the close back: the hook cancels the job, remembers the wish to close
  // and tells the window to stay.
  EXPECT_EQ(frame(0, true), ContentCloseAction::cancel_close);
  EXPECT_TRUE(control->is_cancelled());
  EXPECT_TRUE(context.state.get_or_create<ContentJobRegistry>().closing);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // No close is requested in this frame. The answer comes from the remembered closing flag, now
  // that the cancelled job has ended, and it is given once: the next frame returns none.
  EXPECT_EQ(frame(0.1), ContentCloseAction::close);
  EXPECT_FALSE(context.state.get_or_create<ContentJobRegistry>().closing);
  EXPECT_EQ(frame(0.2), ContentCloseAction::none);
}

// The automatic classification switch starts the metadata classification of
// a snapshot without an index from the hook; off, or while the window
// closes, nothing starts.
TEST_F(ContentSchedulerTest, TheAutomaticSwitchStartsTheMetadataClassification) {
  // Looks the state up without creating it, so a null result simply means that no classification
  // has started.
  auto running = [&] {
    const MetadataClassificationState* s = context.state.get<MetadataClassificationState>();
    return s && s->running;
  };
  frame(0);
  EXPECT_FALSE(running());
  context.state.get_or_create<GroupingData>().auto_calculate = true;
  // A blocked job is needed to stretch the closing over several frames; without one the close
  // would not be held back and there would be nothing to observe.
  std::shared_ptr<TaskControl> control = waiting_job({request()});
  EXPECT_EQ(frame(0.1, true), ContentCloseAction::cancel_close);
  EXPECT_FALSE(running()) << "started while the window was closing";
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_EQ(frame(0.2), ContentCloseAction::close);
  // The previous frame ended the closing, so the switch, still on, can take effect again.
  frame(0.3);
  EXPECT_TRUE(running());
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_FALSE(running());
}

TEST_F(ContentSchedulerTest, ClosingTheSnapshotCancelsItsJob) {
  std::shared_ptr<TaskControl> reading = waiting_job({request()});
  // A job without requests reads no snapshot, so closing one gives no reason to cancel it. It
  // shows that the hook picks jobs by what they read.
  std::shared_ptr<TaskControl> empty = waiting_job({});
  EXPECT_EQ(frame(0), ContentCloseAction::none);
  EXPECT_FALSE(reading->is_cancelled());
  // The fixture still holds a handle to the snapshot, so the cancellation follows from the missing
  // session entry and not from the snapshot being destroyed.
  context.session.snapshots->entries.clear();
  frame(0.1);
  EXPECT_TRUE(reading->is_cancelled());
  EXPECT_FALSE(empty->is_cancelled());
  // The writer is still held, so this job would wait on and the pump would not become idle unless
  // it is cancelled by hand.
  empty->cancel();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
}

TEST_F(ContentSchedulerTest, AHashRequestWaitsWhileTheSnapshotIsWrittenAndStartsOnceFree) {
  context.state.get_or_create<ContentViewState>().pending_hash_request = std::vector<NodeKey>{{file_a(), 0}};
  {
    // The guard lives to the end of the block, so this frame finds the snapshot locked and the
    // frame after the block finds it free.
    auto busy = snapshot.write();
    frame(0);
    EXPECT_TRUE(context.content_jobs.empty());
    EXPECT_TRUE(context.state.get_or_create<ContentViewState>().pending_hash_request);  // kept, not dropped
  }
  frame(0.02);
  ASSERT_EQ(context.content_jobs.size(), 1u);
  EXPECT_FALSE(context.state.get_or_create<ContentViewState>().pending_hash_request);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_TRUE((*snapshot.read())->content_observation(file_a()));
}

TEST_F(ContentSchedulerTest, HashRulesWaitForTheLocksAndApplyOnlyToTheNodeTheUserSaw) {
  const NodeId a = file_a();
  queue_hash_rule_change(context, snapshot, a, HashingRule::Exclude);
  {
    auto busy = snapshot.write();
    frame(0);
    EXPECT_EQ(scheduler().hash_rule_queue.size(), 1u);
    // A rule that could not be applied asks for another frame in 50 ms, so that the queue is tried
    // again even if the user does nothing.
    std::vector<std::chrono::nanoseconds> afters = pump.repaint().after_requests();
    ASSERT_FALSE(afters.empty());
    EXPECT_EQ(afters.back(), 50ms);
  }
  frame(0.05);
  EXPECT_TRUE(scheduler().hash_rule_queue.empty());
  EXPECT_EQ((*snapshot.read())->hashing_rule(a), HashingRule::Exclude);
  const EditedSnapshot* edited = context.state.get_or_create<EditedSnapshots>().find(snapshot);
  ASSERT_NE(edited, nullptr);
  // The edit is stamped with the frame's now, from the pump's clock, and not with its input time.
  EXPECT_EQ(edited->changed_at, pump.clock().now());

  struct Case {
    const char* name;
    NodeId node;
    HashingRule rule;
    // Added to the current epoch: 1 makes an entry that was queued for a different epoch of the
    // snapshot.
    int epoch_offset;
    // Covers two effects: whether the node gets the rule and whether the snapshot is recorded as
    // edited.
    bool applied;
  };
  // The rows run in order on one snapshot and build on each other. Node a enters with Exclude from
  // the step above, the second row sets Inherit, and the last two rows must leave that Inherit
  // alone. Setting a rule that is already there still counts as an edit.
  const Case cases[] = {
      {"the same rule again", a, HashingRule::Exclude, 0, true},
      {"inherit", a, HashingRule::Inherit, 0, true},
      {"inherit on a node without a rule", a, HashingRule::Inherit, 0, true},
      {"another epoch", a, HashingRule::Include, 1, false},
      {"a node beyond the table", 100000, HashingRule::Include, 0, false},
  };
  for (const Case& c : cases) {
    // Earlier edits are forgotten, so the lookup after the frame speaks for this row alone.
    context.state.get_or_create<EditedSnapshots>().entries.clear();
    uint64_t epoch = 0;
    uint64_t revision = 0;
    {
      // The guard ends with this block, because the frame needs the snapshot for writing.
      auto guard = snapshot.read();
      epoch = (*guard)->epoch() + static_cast<uint64_t>(c.epoch_offset);
      revision = (*guard)->mutation_count();
    }
    const HashingRule before = (*snapshot.read())->hashing_rule(a);
    scheduler().hash_rule_queue.push_back({snapshot, epoch, revision, c.node, c.rule});
    frame(1);
    // Refused entries leave the queue as well; they are dropped and not tried again.
    EXPECT_TRUE(scheduler().hash_rule_queue.empty()) << c.name;
    EXPECT_EQ((*snapshot.read())->hashing_rule(a), c.applied ? c.rule : before) << c.name;
    EXPECT_EQ(context.state.get_or_create<EditedSnapshots>().find(snapshot) != nullptr, c.applied) << c.name;
  }
  // The last applied rule was Inherit, which leaves no stored rule behind.
  EXPECT_EQ((*snapshot.read())->hash_rules().size(), 0u);
}

// The input time of the first frame that has a keep-updated job, frames
// every 0.1 s, the snapshot changed at the given frames.
std::optional<double> first_job(RenderContext& context, const std::vector<int>& changes,
                                const std::function<void()>& touch,
                                const std::function<ContentCloseAction(double)>& frame) {
  // Runs up to 41 frames, from 0.0 to 4.0. The division gives exactly 0.5 for i = 5 and 2.0 for i
  // = 20, so callers can compare the result with those literals.
  for (int i = 0; i <= 40; ++i) {
    // The change comes before the frame, so the frame of the same step already sees it.
    if (std::find(changes.begin(), changes.end(), i) != changes.end()) touch();
    frame(i / 10.0);
    if (!context.content_jobs.empty()) return i / 10.0;
  }
  return std::nullopt;
}

TEST_F(ContentSchedulerTest, KeptRootsGetAJobOnceQuietOrAfterTheLongestWait) {
  context.keep_content_updated = {dir.path()};
  auto run = [&](const std::vector<int>& changes) {
    return first_job(context, changes, [&] { touch(); }, [&](double t) { return frame(t); });
  };
  // First sighting at 0.0, no further change: quiet after 0.5 s.
  EXPECT_EQ(run({}), 0.5);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // The ended job is still listed; finished entries leave this list when the next job is
  // registered.
  EXPECT_EQ(context.content_jobs.size(), 1u);
  {
    auto lock = pump.tasks().lock();
    EXPECT_EQ(lock.tasks().back().name, "task-content");
    EXPECT_EQ(lock.tasks().back().label, dir.path());
    EXPECT_EQ(lock.tasks().back().outcome, TaskOutcome::completed);
  }
}

TEST_F(ContentSchedulerTest, ChangesEveryThirdOfASecondWaitTwoSeconds) {
  context.keep_content_updated = {dir.path()};
  std::vector<int> changes;
  // Changes fall at 0.0, 0.3, 0.6 and so on up to 3.9. The gaps stay below the 0.5 s of quiet, so
  // the job has to come from the longest wait, 2.0 s after the first sighting.
  for (int i = 0; i <= 40; i += 3) changes.push_back(i);
  EXPECT_EQ(first_job(context, changes, [&] { touch(); }, [&](double t) { return frame(t); }), 2.0);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
}

TEST_F(ContentSchedulerTest, KeptCurrentSnapshotRescansItsFirstUnreadArchiveOncePerEpoch) {
  const NodeId archive = file_a();
  {
    // Turns the plain file "a" into an expanded archive with one member "m", which no scan has
    // read. This is the state in which the keep-updated job asks for an archive scan.
    auto w = snapshot.write();
    Snapshot& s = **w;
    s.set_flags(archive, s.node(archive).flags | flag::EXPANDED_ARCHIVE);
    const NodeId member = s.add_file_node(*s.names().intern("m"), archive, 1, 0, 0, false, 1, std::nullopt);
    s.bind_archive_member(member, ArchiveMemberBinding{"m", 0, 0, archive});
  }
  context.keep_content_updated = {dir.path()};
  auto queued = [&] {
    const NodeScanQueue* queue = context.state.get<NodeScanQueue>();
    return queue ? queue->requests.size() : 0u;
  };
  // The node scan itself is the shell's to start: the test only looks at the queue.
  auto take = [&] { context.state.get_or_create<NodeScanQueue>().requests.clear(); };
  // The first frame sights the root and the second, 0.5 s later, finds it quiet and starts the
  // job.
  frame(0.0);
  frame(0.5);
  ASSERT_EQ(queued(), 1u) << "the archive whose members cannot be read yet";
  EXPECT_EQ(context.state.get<NodeScanQueue>()->requests.front().kind, NodeScanKind::ArchiveScan);
  take();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // A new change starts the wait again: seen at 1.0, quiet at 1.5.
  touch();
  frame(1.0);
  frame(1.5);
  {
    auto lock = pump.tasks().lock();
    // Two tasks prove that the second job did start, so the empty queue below is not due to a
    // missing job.
    EXPECT_EQ(std::count_if(lock.tasks().begin(), lock.tasks().end(),
                            [](const TaskRecord& t) { return t.name == "task-content"; }),
              2)
        << "the second keep-updated job";
  }
  EXPECT_EQ(queued(), 0u) << "not again in the same epoch";
  ASSERT_TRUE(pump.run_until_idle(kFrames));
}

TEST_F(ContentSchedulerTest, NoKeepUpdatedJobWhileTheApplicationIsBusy) {
  context.keep_content_updated = {dir.path()};
  context.current_task = CurrentTask{"x.fssz", nullptr, false, false};
  EXPECT_EQ(first_job(context, {}, [&] { touch(); }, [&](double t) { return frame(t); }), std::nullopt);
  // The root stays marked as due while the application is busy, and the hook looks again every 250
  // ms.
  EXPECT_TRUE(scheduler().keep_updated.at(dir.path()).pending);
  EXPECT_EQ(pump.repaint().after_requests().back(), 250ms);
  context.current_task.reset();
  // The quiet time has long passed, so the first frame after the task ends starts the job without
  // a new wait.
  frame(5.0);
  EXPECT_EQ(context.content_jobs.size(), 1u);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
}

TEST_F(ContentSchedulerTest, OnlyKeptRootsWithTheirFlagAreWatched) {
  frame(0);
  frame(3);
  EXPECT_TRUE(context.content_jobs.empty());
  EXPECT_TRUE(scheduler().keep_updated.empty());
  context.keep_content_updated = {dir.path() + "/"};  // the same path, written differently
  // The path is in the list now, but an entry whose flag is off is still not watched.
  context.session.snapshots->entries[0].flag = false;
  frame(4);
  EXPECT_TRUE(scheduler().keep_updated.empty());
  context.session.snapshots->entries[0].flag = true;
  frame(5);
  EXPECT_EQ(scheduler().keep_updated.size(), 1u);
  context.keep_content_updated.clear();
  // The root was first sighted at 5, so at 6 its 0.5 s of quiet are over. It still gets no job,
  // because it left the list before this frame.
  frame(6);
  EXPECT_TRUE(scheduler().keep_updated.empty());
  EXPECT_TRUE(context.content_jobs.empty());
}

}  // namespace
}  // namespace qv
