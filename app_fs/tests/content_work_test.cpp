// Content jobs run on real trees with the job pump standing in for the
// window: registration, the task card, the end taken over on the interface
// thread, remapping of saved roots and abnormal worker stops.
#include "app_fs/content_work/content_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/scanner.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

// The pump spins frames without moving its clock while a worker runs.
constexpr uint64_t kFrames = 50'000'000;

// Each test gets its own folder on disk with three files and a snapshot scanned from it. Jobs do
// their reading on a worker, and what the interface thread has to do happens only in the frames a
// test runs through `pump`, so a test can stop between the two.
class ContentWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.folder("d");
    dir.file("d/a", "same bytes");
    dir.file("d/b", "same bytes");
    dir.file("c", std::string(9000, 'c'));
    // A fatal failure here keeps the test body from running, so no test works on a snapshot that
    // was not scanned.
    ASSERT_TRUE(scan_path(dir.path(), snapshot, nullptr, nullptr));
  }
  // Root path and content revision are read under one guard, so they belong to the same state of
  // the snapshot. The job is given both and needn't lock the snapshot to name its task. The guard
  // must be gone before a writer is waited for on this thread.
  ContentWorkRequest request(uint16_t slot = 0) {
    ContentWorkRequest r;
    r.slot = slot;
    r.target.snapshot = snapshot;
    auto guard = snapshot.read();
    r.root_path = (*guard)->root_path();
    r.content_revision = (*guard)->content_revision();
    return r;
  }
  // Starts the job and runs frames until it has ended; its task's record.
  TaskRecord run(std::vector<ContentWorkRequest> requests, uint8_t kind, ContentWorkSetup setup = {}) {
    // Overrides what the caller put in `setup`, so the number of reader lanes in the log is known.
    setup.lanes = 2;
    start_content_work(context, std::move(requests), kind, nullptr, std::move(setup));
    // Not a fatal check, since the function has to return a record: after a timeout the caller
    // still gets the task as it stands.
    EXPECT_TRUE(pump.run_until_idle(kFrames));
    return last_task();
  }
  // There must be at least one task. `t` refers into the locked list, so the needed fields are
  // copied before the lock ends. Fields not named here keep their defaults in the copy.
  TaskRecord last_task() {
    auto lock = pump.tasks().lock();
    const TaskRecord& t = lock.tasks().back();
    TaskRecord copy;
    copy.id = t.id;
    copy.name = t.name;
    copy.label = t.label;
    copy.outcome = t.outcome;
    copy.log = t.log;
    copy.issue_count = t.issue_count;
    return copy;
  }
  // The subject (path) lengths of the issue lines.
  static std::vector<std::optional<uint32_t>> subject_lengths(const TaskRecord& t) {
    std::vector<std::optional<uint32_t>> out;
    // Entries with a key are passed over here and in `lines`, so the results hold only the entries
    // that carry plain text.
    for (const TaskLogEntry& e : t.log)
      if (e.key.empty() && e.issue) out.push_back(e.prefix_len);
    return out;
  }
  static std::vector<std::string> lines(const TaskRecord& t, bool issues) {
    std::vector<std::string> out;
    for (const TaskLogEntry& e : t.log)
      if (e.key.empty() && e.issue == issues) out.push_back(e.text);
    return out;
  }
  // Goes through all node ids, folders too. `has_value()` adds 0 or 1, so the result is the number
  // of nodes with an observation, stale or not.
  size_t evidence_count() {
    auto guard = snapshot.read();
    size_t n = 0;
    for (NodeId id = 0; id < (*guard)->node_count(); ++id) n += (*guard)->content_observation(id).has_value();
    return n;
  }

  // The order matters: the snapshot is made from the folder's path and the pump refers to the
  // context. Destruction runs the other way round, so the pump goes first and the folder on disk
  // last.
  testing::TempFolder dir;
  SnapshotHandle snapshot = SnapshotHandle::make(dir.path());
  RenderContext context;
  testing::JobPump pump{context};
};

TEST_F(ContentWorkTest, HashingJobStoresEvidenceAndHandsTheEndToTheInterface) {
  TaskRecord t = run({request()}, content_job_kind::hash);
  EXPECT_EQ(t.name, "task-content-hash");
  EXPECT_EQ(t.label, dir.path());
  EXPECT_EQ(t.outcome, TaskOutcome::completed);
  EXPECT_EQ(evidence_count(), 3u);
  std::vector<std::string> info = lines(t, false);
  EXPECT_NE(std::find(info.begin(), info.end(), "Reader lanes: 2"), info.end());
  EXPECT_TRUE(std::any_of(info.begin(), info.end(),
                          [](const std::string& l) { return l.starts_with("Full observations: 3;"); }));

  // The ended job is still listed, which is what lets its state be looked at after the run.
  ASSERT_EQ(context.content_jobs.size(), 1u);
  ContentJobState& state = *context.content_jobs[0].state;
  {
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.running);
    EXPECT_TRUE(state.node_states.empty());  // stored nodes are not kept after the end
  }
  const EditedSnapshot* edited = context.state.get_or_create<EditedSnapshots>().find(snapshot);
  ASSERT_NE(edited, nullptr);
  EXPECT_TRUE(edited->hashed);
  // Storing hashes marks the snapshot as hashed but must not count as a change to it.
  EXPECT_FALSE(edited->changed_at);

  // A second pass finds every file unchanged: the content revision stays,
  // so the snapshot gets no entry.
  context.state.get_or_create<EditedSnapshots>().entries.clear();
  // `request()` is called again so that the job starts from the revision the first pass left
  // behind. The entries were cleared before, so an entry found now could only come from this
  // second pass.
  t = run({request()}, content_job_kind::hash);
  EXPECT_EQ(t.outcome, TaskOutcome::completed);
  EXPECT_EQ(context.state.get_or_create<EditedSnapshots>().find(snapshot), nullptr);
  // The finished job was dropped when the next one registered.
  EXPECT_EQ(context.content_jobs.size(), 1u);
}

TEST_F(ContentWorkTest, StartDoesNotWaitForABusySnapshot) {
  // The start is on the interface thread: it names the task from what the
  // caller read and leaves the snapshot's lock to the worker.
  ContentWorkRequest r = request();
  const auto before = std::chrono::steady_clock::now();
  {
    // The writer keeps the snapshot for up to 5 seconds, while the start has to be back within 2.
    // A start that waited for the lock would miss that limit.
    testing::WriteHold busy(snapshot, std::chrono::seconds(5));
    start_content_work(context, {std::move(r)}, content_job_kind::hash, nullptr, {});
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Checked while the writer still holds the snapshot, so the label can only come from the path
    // in the request.
    EXPECT_EQ(last_task().label, dir.path());
  }
  // The hold has ended with the block above, so the worker can now get at the snapshot and finish.
  EXPECT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_EQ(last_task().outcome, TaskOutcome::completed);
}

TEST_F(ContentWorkTest, TheEndMetByABusySnapshotMarksItOnceItIsFree) {
  // A writer takes the snapshot once the pass is over but before the
  // interface has taken its end: the end's look at the content revision
  // waits for a later frame and still marks the snapshot as hashed.
  ContentWorkSetup setup;
  setup.lanes = 2;
  start_content_work(context, {request()}, content_job_kind::hash, nullptr, std::move(setup));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // No frame is run in this loop. The worker can finish its pass and set the outcome, but the
  // interface has no chance to take the end before the writer is in place.
  while (last_task().outcome == TaskOutcome::running && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(last_task().outcome, TaskOutcome::completed);
  testing::WriteHold busy(snapshot, std::chrono::seconds(30));
  ContentJobState& state = *context.content_jobs[0].state;
  // `running` is shared with other threads, so each look at it takes the lock of the state. The
  // lock is let go between frames, or the frame that clears the flag couldn't get it.
  auto running = [&] {
    std::lock_guard lock(state.mutex);
    return state.running;
  };
  while (running() && std::chrono::steady_clock::now() < until) pump.run_frame();
  ASSERT_FALSE(running()) << "the end was taken";
  // One more frame after the end was taken gives the interface a chance to mark the snapshot,
  // which it must not use while the writer is there.
  pump.run_frame();
  EXPECT_EQ(context.state.get_or_create<EditedSnapshots>().find(snapshot), nullptr) << "not while it is busy";
  busy.release();
  // Asking for the release isn't enough: the frames below should start only when the writer is
  // really gone.
  busy.wait_released();
  EXPECT_TRUE(pump.run_until_idle(kFrames));
  const EditedSnapshot* edited = context.state.get_or_create<EditedSnapshots>().find(snapshot);
  ASSERT_NE(edited, nullptr);
  EXPECT_TRUE(edited->hashed);
}

TEST_F(ContentWorkTest, TaskNamesFollowTheKind) {
  // The kinds 0 and 1 share one name, 2 and 3 the other. The cast to int in the message makes the
  // kind print as a number and not as a character.
  const std::pair<uint8_t, std::string_view> cases[] = {
      {0, "task-content"}, {1, "task-content"}, {2, "task-content-hash"}, {3, "task-content-hash"}};
  for (auto [kind, name] : cases) EXPECT_EQ(content_task_name(kind), name) << int(kind);
  EXPECT_EQ(run({request()}, content_job_kind::keep_updated).name, "task-content");
}

TEST_F(ContentWorkTest, FailedReadsStayVisibleAfterTheEnd) {
  // Removed after the scan, so the snapshot still lists the file and the job plans a read that
  // must fail.
  std::filesystem::remove(dir / "c");
  // A slot other than the default 0 shows below that the kept state is stored under the slot of
  // the request.
  TaskRecord t = run({request(3)}, content_job_kind::hash);
  EXPECT_EQ(t.outcome, TaskOutcome::issues);
  std::vector<std::string> issues = lines(t, true);
  // The two files in `d` are still read, so only the removed one may leave an issue.
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_TRUE(issues[0].starts_with(dir / "c" + ": ")) << issues[0];
  EXPECT_EQ(subject_lengths(t), std::vector<std::optional<uint32_t>>{static_cast<uint32_t>((dir / "c").size())})
      << "the path is the line's subject, so the log can point at the file";
  ContentJobState& state = *context.content_jobs[0].state;
  std::lock_guard lock(state.mutex);
  const auto entries = state.node_states.entries();
  // The states of the stored files are gone after the end and only the failed one is kept, so the
  // row can go on showing it.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first.slot, 3u);
  EXPECT_EQ(entries[0].second, ContentNodeState::failed);
}

TEST_F(ContentWorkTest, JobWithoutRequestsCompletesWithZeros) {
  TaskRecord t = run({}, content_job_kind::hash);
  EXPECT_EQ(t.outcome, TaskOutcome::completed);
  EXPECT_EQ(t.label, "");
  std::vector<std::string> info = lines(t, false);
  // The line of a default-made stats object is the expected text, so the test doesn't repeat the
  // wording of the zeros.
  EXPECT_NE(std::find(info.begin(), info.end(), ContentPipelineStats{}.line()), info.end());
}

TEST_F(ContentWorkTest, CancelBeforeTheFirstItemEndsCancelledWithoutQueuedStates) {
  // A writer holds the folder, so no item is read before the cancel.
  FilesystemJobGuard writer = FilesystemGate::register_job(filesystem_gate(context.state),
                                                           {{{FilesystemAccess::Write, dir.path()}}});
  // The writer has to own the folder before the job is started. `writer` lives until the end of
  // the test, so the job can't get its turn to read by waiting and has to end through the cancel.
  ASSERT_TRUE(*FilesystemGate::try_acquire(writer));
  start_content_work(context, {request()}, content_job_kind::hash, nullptr, {});
  // Comes before the first frame is run.
  context.content_jobs.back().control->cancel();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_EQ(last_task().outcome, TaskOutcome::cancelled);
  EXPECT_EQ(evidence_count(), 0u);
  ContentJobState& state = *context.content_jobs[0].state;
  std::lock_guard lock(state.mutex);
  // The loop also passes when no state is left. What matters is that no node goes on showing as
  // queued for a job that has ended.
  for (const auto& [key, s] : state.node_states.entries()) EXPECT_NE(s, ContentNodeState::queued);
}

TEST_F(ContentWorkTest, RegisteredWhereTheWindowAndTheViewsLookWhileItRuns) {
  ContentWorkSetup setup;
  start_content_work(context, {request()}, content_job_kind::duplicates, nullptr, setup);
  ContentJobRegistry& registry = context.state.get_or_create<ContentJobRegistry>();
  ASSERT_EQ(registry.jobs.size(), 1u);
  ASSERT_EQ(registry.watches.size(), 1u);
  ASSERT_EQ(registry.watches[0].snapshots.size(), 1u);
  EXPECT_TRUE(registry.watches[0].snapshots[0].refers_to(snapshot));
  ASSERT_EQ(context.content_jobs.size(), 1u);
  // Both places hold the same control object and not a copy, so a cancel or pause made through one
  // is seen by the other.
  EXPECT_EQ(context.content_jobs[0].control, registry.watches[0].control);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // Dropped only after the run is idle: the registry removes finished jobs, and a job still
  // running would stay in the list.
  registry.drop_finished_jobs();
  EXPECT_TRUE(registry.jobs.empty());
}

TEST_F(ContentWorkTest, AbnormalWorkerStopFailsTheTaskWithItsText) {
  // A standard exception passes its own text on to the task. The thrown int has no text to offer,
  // so a fixed one takes its place.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[] { throw std::runtime_error("lane table broken"); }, "lane table broken"},
      {[] { throw 42; }, "worker panicked"},
  };
  for (const auto& [stop, text] : cases) {
    ContentWorkSetup setup;
    setup.after_pass = stop;
    TaskRecord t = run({request()}, content_job_kind::hash, setup);
    EXPECT_EQ(t.outcome, TaskOutcome::failed) << text;
    // The thrown text has to be the only issue line, as the reads themselves succeed.
    EXPECT_EQ(lines(t, true), std::vector<std::string>{text});
    std::lock_guard lock(context.content_jobs.back().state->mutex);
    // The flag must be cleared on this path as well, or the job would count as running with no
    // worker behind it.
    EXPECT_FALSE(context.content_jobs.back().state->running);
  }
}

// Only path and volume id are set, the two values that the cases below vary.
DriveInfo volume(std::string path, std::optional<std::string> id) {
  DriveInfo d;
  d.path = std::move(path);
  d.volume_id = std::move(id);
  return d;
}

TEST_F(ContentWorkTest, SavedRootsAreFoundOnTheVolumesMountedNow) {
  // A snapshot saved from /mnt/old/tree; the volume is now at `moved`.
  const std::string moved = "/media/disk";
  const std::string saved_root = "/mnt/old/tree";
  struct Case {
    const char* name;
    std::optional<DriveInfo> disk_info;
    std::vector<DriveInfo> volumes;
    std::optional<std::string> root;  // expected; none: cannot be located
  };
  // The part of the saved root below the saved volume is moved to the volume that has the same id
  // now: /mnt/old/tree on /mnt/old leaves /tree, and V1 at /media/disk gives /media/disk/tree. An
  // id that is missing or found twice gives no root. Neither does a saved volume at /mnt/other,
  // since the root doesn't lie below it. Without disk info or id there is nothing to match, and
  // the root stays as planned.
  const Case cases[] = {
      {"no disk info keeps the planned root", std::nullopt, {}, saved_root},
      {"no volume id reads under the root path", volume("/mnt/old", std::nullopt), {}, saved_root},
      {"one volume with the id", volume("/mnt/old", "V1"), {volume("/x", "V2"), volume(moved, "V1")},
       moved + "/tree"},
      {"the id nowhere", volume("/mnt/old", "V1"), {volume("/x", "V2")}, std::nullopt},
      {"the id twice", volume("/mnt/old", "V1"), {volume("/a", "V1"), volume("/b", "V1")}, std::nullopt},
      {"root outside the saved volume", volume("/mnt/other", "V1"), {volume("/a", "V1")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SnapshotHandle saved = SnapshotHandle::make(saved_root);
    {
      // The write guard ends with this block, before the plan is made from the snapshot.
      auto w = saved.write();
      test::file(**w, "x/one", 100);
      test::file(**w, "two", 100);
      (*w)->set_disk_info(c.disk_info);
    }
    ContentTarget target;
    target.snapshot = saved;
    ContentPipeline pipeline = ContentPipeline::plan({target}, content_job_kind::hash);
    const uint64_t planned = pipeline.remaining_items().size();
    // With nothing planned the checks for a missing root would hold by themselves, as 0 items
    // remaining and 0 failed would match.
    ASSERT_GT(planned, 0u);
    std::vector<std::string> log;
    {
      // The sink writes into `log` by reference and is active only in this block, so the scope
      // ends before `log` is checked or destroyed.
      TaskLogSinkScope sink(std::make_shared<const TaskLogSink>(
          [&log](uint8_t, std::optional<std::string_view> path, std::string text) {
            log.push_back(path ? std::string(*path) + ": " + text : text);
          }));
      remap_content_roots(pipeline, c.volumes);
    }
    EXPECT_EQ(pipeline.root_paths()[0], c.root) << c.name;
    if (c.root) {
      EXPECT_EQ(pipeline.remaining_items().size(), planned) << c.name;
      EXPECT_TRUE(log.empty()) << c.name;
    } else {
      EXPECT_TRUE(pipeline.remaining_items().empty()) << c.name;
      // Every planned item is moved to the failed count, so the items don't just vanish from the
      // totals when the root can't be located.
      EXPECT_EQ(pipeline.stats().failed, planned) << c.name;
      // One line for the root, however many items were planned under it.
      EXPECT_EQ(log, std::vector<std::string>{saved_root +
                                                      ": The saved volume is absent or ambiguous; cannot locate content"})
          << c.name;
    }
  }
}

TEST_F(ContentWorkTest, HashingJobOverAnAbsentSavedVolumeReadsNothing) {
  {
    // The saved volume at "/" contains the snapshot's root, so the path part fits and the id alone
    // decides that the volume isn't found.
    auto w = snapshot.write();
    (*w)->set_disk_info(volume("/", "SAVED"));
  }
  TaskRecord t = run({request()}, content_job_kind::hash);
  EXPECT_EQ(t.outcome, TaskOutcome::issues);
  // Three files can't be read, but the log gets a single issue, with the root as its subject.
  EXPECT_EQ(lines(t, true),
            std::vector<std::string>{dir.path() + ": The saved volume is absent or ambiguous; cannot locate content"});
  EXPECT_EQ(subject_lengths(t), std::vector<std::optional<uint32_t>>{static_cast<uint32_t>(dir.path().size())});
  // The files are still on disk under the old path. None may be read there, because the path no
  // longer proves that it is the saved volume.
  EXPECT_EQ(evidence_count(), 0u);
}

}  // namespace
}  // namespace qv
