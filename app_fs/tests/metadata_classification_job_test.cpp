// Starting the metadata classification from the interface thread and its
// UI job, with the job pump's clock.
#include "app_fs/classification_work/metadata_classification_job.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/render_context.hpp"
#include "classification_work_fixture.hpp"
#include "qvtest/job_pump.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The UI job asks for a repaint every frame while its worker runs, so the
// pump does not wait between frames: the real-time deadline bounds a run.
constexpr uint64_t kFrames = 100'000'000;

// Each call makes a separate snapshot, even for a root used before. The tree is filled but no pass
// runs here, so a test that needs an installed index runs one itself. The write guard ends with
// the function, which leaves the snapshot unlocked for the caller.
SnapshotHandle classified_snapshot(std::string_view root, size_t nodes) {
  SnapshotHandle h = SnapshotHandle::make(root);
  auto w = h.write();
  test::add_classified_tree(**w, nodes);
  return h;
}

// The source list is made on first use, and every snapshot opened gets its own source from it. The
// caller's handle and the session's refer to the same snapshot, so a test can change or read it
// through its own handle afterwards.
void open_snapshot(RenderContext& c, const SnapshotHandle& h) {
  if (!c.session.snapshots) c.session.snapshots.emplace();
  c.session.snapshots->insert({*c.session.snapshots->take_source(), h});
}

// Makes the snapshot's installed index out of date.
void add_a_file(const SnapshotHandle& h) {
  // The guard has to be gone before the next start, because a snapshot held by a writer is skipped
  // as a candidate.
  auto w = h.write();
  test::add_file(**w, kRootId, "late.txt");
}

// The pointers go into the locked task list, so they may be used only while the caller keeps that
// lock. They keep the list's order, which the tests rely on when they take the first card as the
// oldest.
std::vector<TaskRecord*> metadata_tasks(TaskManager::Lock& lock) {
  std::vector<TaskRecord*> out;
  for (TaskRecord& r : lock.tasks())
    if (r.name == "task-classification-metadata") out.push_back(&r);
  return out;
}

// The pump is built on the context, so the context is declared before it and outlives it.
struct JobTest : ::testing::Test {
  RenderContext c;
  testing::JobPump pump{c};

  // Uses the pump's clock, so the throttle is measured in time that the tests advance by hand.
  void start() { start_metadata_classification(c, pump.clock().now()); }
  // Waiting UI jobs and workers are added up, so zero means that neither half of a run exists. A
  // queue that was never created also counts as zero.
  size_t queued() {
    JobQueue* q = c.state.get<JobQueue>();
    return q ? q->pending_ui_jobs() + q->worker_count() : 0;
  }
  // Null until something has created the state: this lookup does not create it.
  MetadataClassificationState* state() { return c.state.get<MetadataClassificationState>(); }
};

TEST(MetadataCandidate, DecidesPerSnapshot) {
  // Up to date, with its flags applied.
  SnapshotHandle current = classified_snapshot("/a", 400);
  run_classification_pass(**current.write());
  // Index installed while a content pass ran: its flags are not applied yet.
  SnapshotHandle unapplied = classified_snapshot("/b", 400);
  {
    // While this counter is above zero the behaviour stage holds back, which leaves an index that
    // is current but whose flags are still to be applied.
    auto w = unapplied.write();
    (*w)->content_activity()->fetch_add(1);
  }
  {
    // This run has a context and pump of its own, both gone before the candidates are examined.
    RenderContext c;
    testing::JobPump pump(c);
    open_snapshot(c, unapplied);
    start_metadata_classification(c, pump.clock().now());
    ASSERT_TRUE(pump.run_until_idle(kFrames));
  }
  // The behaviour stage waited for the content pass, so the run above only
  // installed the index.
  (*unapplied.write())->content_activity()->fetch_sub(1);
  SnapshotHandle stale = classified_snapshot("/c", 400);
  run_classification_pass(**stale.write());
  add_a_file(stale);
  SnapshotHandle scanning = classified_snapshot("/d", 50);
  (*scanning.write())->begin_scan();
  SnapshotHandle content = classified_snapshot("/e", 50);
  (*content.write())->content_activity()->fetch_add(1);

  // The elapsed time is counted from the last finished run and is empty if there was none. The
  // retry is the wait that must be reported back, expected only where the throttle alone holds a
  // snapshot back.
  struct Case {
    const char* what;
    SnapshotHandle snapshot;
    std::optional<std::chrono::nanoseconds> elapsed;
    bool taken;
    std::optional<std::chrono::nanoseconds> retry;
  };
  // The throttle lasts one second and applies to an index that is merely out of date: 300 ms after
  // a run, 700 ms are left, and at exactly one second the snapshot is taken. A missing index or
  // unapplied flags are taken even after 10 ms.
  const Case cases[] = {
      {"no index", classified_snapshot("/f", 50), std::nullopt, true, std::nullopt},
      {"no index, just after a run", classified_snapshot("/f", 50), 10ms, true, std::nullopt},
      {"flags not applied", unapplied, 10ms, true, std::nullopt},
      {"up to date", current, std::nullopt, false, std::nullopt},
      {"out of date, no run before", stale, std::nullopt, true, std::nullopt},
      {"out of date 300 ms after a run", stale, 300ms, false, 700ms},
      {"out of date a second after a run", stale, 1s, true, std::nullopt},
      {"scanning", scanning, std::nullopt, false, std::nullopt},
      {"under a content pass", content, std::nullopt, false, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Declared anew for each case, so a wait reported for one row cannot show up in the next.
    std::optional<std::chrono::nanoseconds> retry;
    std::optional<MetadataWorkItem> item = metadata_candidate(k.elapsed, retry, k.snapshot);
    EXPECT_EQ(item.has_value(), k.taken);
    EXPECT_EQ(retry, k.retry);
    if (item) {
      auto r = k.snapshot.read();
      EXPECT_TRUE(item->snapshot.same_as(k.snapshot));
      EXPECT_EQ(item->estimate, (*r)->node_count());
      EXPECT_EQ(item->label, (*r)->root_path());
    }
  }

  // A writer holds the snapshot: skipped without waiting.
  SnapshotHandle locked = classified_snapshot("/g", 50);
  // Held to the end of the test, so the call below meets a locked snapshot. Waiting for the lock
  // on this same thread would never end.
  auto w = locked.write();
  std::optional<std::chrono::nanoseconds> retry;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(metadata_candidate(std::nullopt, retry, locked));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20ms);
}

// With no snapshot open, the start returns before it creates its state, hence the null.
TEST_F(JobTest, NothingLoadedStartsNothingAndAsksNoRepaint) {
  start();
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(pump.repaint().total(), 0u);
  EXPECT_EQ(state(), nullptr);
}

TEST_F(JobTest, ARunInstallsTheIndexFinishesItsCardAndRebuildsViews) {
  SnapshotHandle h = classified_snapshot("/home/user", 2000);
  open_snapshot(c, h);
  start();
  ASSERT_NE(state(), nullptr);
  EXPECT_EQ(state()->running, 1);
  {
    auto lock = pump.tasks().lock();
    ASSERT_EQ(metadata_tasks(lock).size(), 1u);
    EXPECT_EQ(metadata_tasks(lock)[0]->label, "/home/user");
    EXPECT_TRUE(metadata_tasks(lock)[0]->control);  // the card can pause it
  }
  // Read after the start and before the pump, so the later comparison counts just the rebuild
  // caused by the finished run.
  const uint64_t revision = c.data_revision;
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_EQ(state()->running, 0);
  EXPECT_EQ(state()->last_finished, pump.clock().now());
  EXPECT_EQ(c.data_revision, revision + 1);
  {
    auto r = h.read();
    EXPECT_TRUE((*r)->classification_index_is_current());
  }
  {
    auto lock = pump.tasks().lock();
    TaskRecord& task = *metadata_tasks(lock)[0];
    EXPECT_EQ(task.outcome, TaskOutcome::completed);
    EXPECT_EQ(task.total, task.done);
  }

  // Up to date now: nothing starts and no card is added.
  start();
  EXPECT_EQ(queued(), 0u);
  EXPECT_EQ(state()->running, 0);
  auto lock = pump.tasks().lock();
  EXPECT_EQ(metadata_tasks(lock).size(), 1u);
}

TEST_F(JobTest, OutOfDateSoonAfterARunWaitsForTheThrottle) {
  SnapshotHandle h = classified_snapshot("/home/user", 500);
  open_snapshot(c, h);
  start();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  add_a_file(h);
  pump.clock().advance(300ms);
  // The first run has already asked for delayed repaints, so the throttled start is judged by the
  // one request it adds.
  const size_t afters = pump.repaint().after_requests().size();
  start();
  EXPECT_EQ(queued(), 0u);
  ASSERT_EQ(pump.repaint().after_requests().size(), afters + 1);
  EXPECT_EQ(pump.repaint().after_requests().back(), 700ms);

  // 300 ms and 700 ms make up the full second, so the repaint asked for above comes just when a
  // start succeeds.
  pump.clock().advance(700ms);
  start();
  EXPECT_EQ(state()->running, 1);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  auto r = h.read();
  EXPECT_TRUE((*r)->classification_index_is_current());
}

TEST_F(JobTest, TheSameSnapshotsReuseTheirCardAnotherSetGetsItsOwn) {
  SnapshotHandle a = classified_snapshot("/a", 300);
  open_snapshot(c, a);
  start();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  add_a_file(a);
  // The clock has not moved on since the run finished, so without this the stale snapshot would be
  // throttled.
  lift_metadata_classification_throttle(c);
  start();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  TaskId first = 0;
  {
    auto lock = pump.tasks().lock();
    ASSERT_EQ(metadata_tasks(lock).size(), 1u);
    first = metadata_tasks(lock)[0]->id;
    EXPECT_EQ(metadata_tasks(lock)[0]->outcome, TaskOutcome::completed);
  }

  SnapshotHandle b = classified_snapshot("/b", 300);
  open_snapshot(c, b);
  // Puts /a back in the work list beside /b. Left up to date it would be no candidate, and the run
  // would not cover the pair whose label is checked below.
  add_a_file(a);
  lift_metadata_classification_throttle(c);
  start();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  auto lock = pump.tasks().lock();
  std::vector<TaskRecord*> cards = metadata_tasks(lock);
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]->id, first);
  EXPECT_EQ(cards[1]->label, "/a\n/b");
  EXPECT_EQ(cards[1]->outcome, TaskOutcome::completed);
}

TEST_F(JobTest, BusyInterfaceOrSuppressionStartsNothing) {
  SnapshotHandle h = classified_snapshot("/home/user", 100);
  open_snapshot(c, h);

  c.session.scanning = true;
  start();
  EXPECT_EQ(queued(), 0u);
  c.session.scanning = false;

  // Stands for another classification with one run in progress; the metadata start gives way until
  // its count is back at zero.
  auto identification = std::make_shared<ClassificationWorkState>(1);
  c.state.get_or_create<IdentificationWorkSlot>().state = identification;
  EXPECT_EQ(classification_work_status(c), 1);
  start();
  EXPECT_EQ(queued(), 0u);
  identification->set_running(0);
  EXPECT_EQ(classification_work_status(c), 0);

  // A cancelled run suppresses the per-frame starts until an explicit one.
  c.state.get_or_create<MetadataClassificationState>().suppressed = 1;
  start();
  EXPECT_EQ(queued(), 0u);
  // Clears the suppression as well as the throttle, which is what an explicit start needs.
  lift_metadata_classification_throttle(c);
  start();
  EXPECT_EQ(state()->running, 1);
  ASSERT_TRUE(pump.run_until_idle(kFrames));
}

// The UI job alone, fed by hand.
struct PollTest : ::testing::Test {
  RenderContext c;
  testing::JobPump pump{c};
  // The test keeps the sending end and plays the worker, while the job reads from the receiving
  // end. The members are initialised in this order, and the job at the end uses those before it.
  std::pair<Sender<PassReport>, Receiver<PassReport>> channel = make_unbounded_channel<PassReport>();
  std::shared_ptr<ClassificationWorkState> work = std::make_shared<ClassificationWorkState>(1);
  MonotonicTime start = pump.clock().now();
  MetadataClassificationJob job{channel.second, start, work, pump.tasks(), 1};

  // Sets the count as a real start would, so that the job's end has a run to take off.
  PollTest() { c.state.get_or_create<MetadataClassificationState>().running = 1; }
  // The offset counts from the fixture's start, not from the previous poll. The result is false
  // once the job is finished.
  bool poll_at(std::chrono::nanoseconds after) {
    return job.poll(c, JobFrame{start + after, c.repaint});
  }
};

// The job checks at 0 ms and is next due at 150 ms. A poll at 100 ms asks for a repaint in the
// remaining 50 ms and leaves the closed channel unnoticed; the poll at 150 ms finds it and ends
// the run.
TEST_F(PollTest, ChecksEvery150MsAndEndsWhenTheWorkerIsGone) {
  EXPECT_TRUE(poll_at(0ms));
  EXPECT_EQ(pump.repaint().after_requests().back(), 150ms);
  channel.first.close();
  // Before the next check only a repaint is asked for.
  EXPECT_TRUE(poll_at(100ms));
  EXPECT_EQ(pump.repaint().after_requests().back(), 50ms);
  EXPECT_EQ(work->running(), 1);
  EXPECT_FALSE(poll_at(150ms));
  EXPECT_EQ(work->running(), 0);
  EXPECT_EQ(c.state.get<MetadataClassificationState>()->running, 0);
  EXPECT_EQ(c.state.get<MetadataClassificationState>()->last_finished, start + 150ms);
  EXPECT_EQ(c.data_revision, 0u);  // nothing changed: views keep their data
}

TEST_F(PollTest, ChangedCategoriesRebuildOnceACancelSuppresses) {
  // Eleven reports in all: ten that are not cancelled, of which the fourth says that categories
  // changed, then one cancelled report.
  for (int i = 0; i < 10; ++i) channel.first.send({false, i == 3});
  channel.first.send({true, false});
  channel.first.close();
  // Eight reports per poll: the first poll sees the change, not the end.
  EXPECT_TRUE(poll_at(0ms));
  EXPECT_EQ(c.data_revision, 1u);
  EXPECT_EQ(c.state.get<MetadataClassificationState>()->suppressed, 0);
  // The last three reports are read here, the cancelled one among them, and then the closed
  // channel ends the job. None of them carries a change, so the revision stays at 1.
  EXPECT_FALSE(poll_at(150ms));
  EXPECT_EQ(c.data_revision, 1u);
  EXPECT_EQ(c.state.get<MetadataClassificationState>()->suppressed, 1);
}

TEST_F(JobTest, CancellingFromTheCardSuppressesAutomaticStarts) {
  // The tree is large so that the cancel arrives while the worker still has work left.
  SnapshotHandle h = classified_snapshot("/home/user", 200000);
  open_snapshot(c, h);
  start();
  {
    auto lock = pump.tasks().lock();
    metadata_tasks(lock)[0]->cancel_handle();
  }
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  EXPECT_EQ(state()->suppressed, 1);
  {
    auto lock = pump.tasks().lock();
    EXPECT_EQ(metadata_tasks(lock)[0]->outcome, TaskOutcome::cancelled);
  }
  // The index is still unfinished, so it is the suppression that keeps this start from queuing
  // anything.
  start();
  EXPECT_EQ(queued(), 0u);
  lift_metadata_classification_throttle(c);
  start();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  auto r = h.read();
  EXPECT_TRUE((*r)->classification_index_is_current());
}

}  // namespace
}  // namespace qv
