// The content identification's start and UI job with the job pump: the
// whole road from reading files to the classes of the next metadata run.
#include "app_fs/classification_work/identification_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "classification_work_fixture.hpp"
#include "fsclassify/classification_index.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/task_text.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The UI job asks for a repaint every frame while its worker runs, so the
// pump does not wait between frames: the real-time deadline bounds a run.
constexpr uint64_t kFrames = 100'000'000;
using qv::testing::TempFolder;

// The eight signature bytes of a PNG and 64 bytes of filler. It is no complete image, but enough
// for the content to be recognised.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'p');

struct RoadTest : ::testing::Test {
  TempFolder dir;
  RenderContext c;
  // Built on the context, so it must be declared after it.
  testing::JobPump pump{c};
  SnapshotHandle h;

  // Scans on the calling thread and puts the same handle into the session, so the jobs and the
  // checks work on one snapshot. A failed ASSERT leaves this method but not the test that called
  // it.
  void open(const std::string& root) {
    h = SnapshotHandle::make(root);
    Status scanned = scan_path(root, h, nullptr, nullptr);
    ASSERT_TRUE(scanned) << scanned.error().display();
    c.session.snapshots.emplace();
    c.session.snapshots->insert({*c.session.snapshots->take_source(), h});
  }
  TaskId identify() {
    std::vector<IdentificationWorkItem> items;
    {
      auto r = h.read();
      // The node list and the epoch are taken under one read lock, so they describe the same state
      // of the snapshot. The inner scope drops the lock before the run starts.
      items.push_back({h, identification_nodes(**r), (*r)->epoch()});
    }
    // A fresh gate for each run, so no other job's claims can hold it back.
    return start_identification_run(c, std::move(items), std::make_shared<FilesystemGate>(), pump.clock().now());
  }
  // The classes the node's own rules give it.
  std::vector<std::string> own_classes(std::string_view path) {
    auto r = h.read();
    // Without an index, or with one of another type, the cast gives null and the list stays empty.
    // "No such class" can thus also mean that no classification has run.
    auto index = std::dynamic_pointer_cast<ClassificationIndex>((*r)->try_classification_index());
    std::vector<std::string> out;
    if (!index) return out;
    // An empty path means the root. Any other path must exist in the snapshot, because the
    // lookup's result is dereferenced directly.
    const NodeId id = path.empty() ? kRootId : *(*r)->lookup_path(path);
    // Entry 0 means that the node has no entry of its own. The numbers listed for an entry are
    // positions in the rules' class_ids.
    if (uint32_t e = index->entry_of(id))
      for (uint16_t n : index->entries().class_list(e)) out.push_back(index->rules()->class_ids()[n]);
    return out;
  }
  // Copies what the tests check while the task list is locked, so callers can look at the records
  // afterwards without the lock. Fields not copied here, the name among them, keep their defaults.
  std::vector<TaskRecord> tasks_named(std::string_view name) {
    std::vector<TaskRecord> out;
    auto lock = pump.tasks().lock();
    for (const TaskRecord& r : lock.tasks())
      if (r.name == name) {
        out.emplace_back();
        out.back().id = r.id;
        out.back().outcome = r.outcome;
        out.back().done = r.done;
        out.back().total = r.total;
        out.back().issue_count = r.issue_count;
        out.back().last_issue = r.last_issue;
      }
    return out;
  }
};

bool holds(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

TEST_F(RoadTest, ContentsAndManifestsDecideClassesInTheNextMetadataRun) {
  dir.folder("proj");
  dir.file("proj/Cargo.toml", "[workspace]\nmembers = []\n");
  dir.file("image.dat", kPng);
  open(dir.path());
  start_metadata_classification(c, pump.clock().now());
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  // The first run has not read any contents: neither the workspace table in the manifest nor the
  // PNG bytes behind the neutral name image.dat can count yet.
  EXPECT_FALSE(holds(own_classes("proj"), "workspace.cargo"));
  EXPECT_FALSE(holds(own_classes("image.dat"), "format.png"));
  const uint64_t revision = c.data_revision;

  identify();
  // The run counts as work from its start, before the pump has handled a single frame.
  EXPECT_EQ(classification_work_status(c), 1);
  // Going idle covers the identification and also the metadata run that it starts once it has
  // stored results.
  ASSERT_TRUE(pump.run_until_idle(kFrames));

  EXPECT_EQ(classification_work_status(c), 0);
  std::vector<TaskRecord> identification = tasks_named("task-classification");
  ASSERT_EQ(identification.size(), 1u);
  EXPECT_EQ(identification[0].outcome, TaskOutcome::completed);
  EXPECT_EQ(identification[0].done, identification[0].total);
  std::vector<TaskRecord> metadata = tasks_named("task-classification-metadata");
  ASSERT_EQ(metadata.size(), 1u);  // the second run reused the first's card
  EXPECT_EQ(metadata[0].outcome, TaskOutcome::completed);
  EXPECT_TRUE(holds(own_classes("proj"), "workspace.cargo"));
  EXPECT_TRUE(holds(own_classes("image.dat"), "format.png"));
  // Taken after the first metadata run, so the whole second round, identification and metadata
  // together, raises the revision by exactly one.
  EXPECT_EQ(c.data_revision, revision + 1);
  // The snapshot counts as edited since the identification's end.
  const EditedSnapshot* edited = c.state.get_or_create<EditedSnapshots>().find(h);
  ASSERT_TRUE(edited);
  EXPECT_TRUE(edited->changed_at);
  // Both runs were registered for the window's close, and have ended.
  ContentJobRegistry& registry = c.state.get_or_create<ContentJobRegistry>();
  // The first metadata run, the identification and the metadata run that followed it. Finished
  // jobs stay listed until drop_finished_jobs removes them.
  EXPECT_EQ(registry.jobs.size(), 3u);
  registry.drop_finished_jobs();
  EXPECT_TRUE(registry.jobs.empty());
}

// The file is deleted between scan and identification, so the snapshot still lists a node whose
// contents cannot be read. That gives one issue and no result, and without a result there is
// nothing to classify again.
TEST_F(RoadTest, NothingStoredStartsNoMetadataRun) {
  dir.file("gone.png", kPng);
  open(dir.path());
  ::unlink((dir / "gone.png").c_str());
  identify();
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  std::vector<TaskRecord> identification = tasks_named("task-classification");
  ASSERT_EQ(identification.size(), 1u);
  EXPECT_EQ(identification[0].outcome, TaskOutcome::issues);
  EXPECT_EQ(identification[0].issue_count, 1u);
  EXPECT_TRUE(tasks_named("task-classification-metadata").empty());
  // Uses get, not get_or_create, because the check is that no metadata run ever created this
  // state.
  EXPECT_EQ(c.state.get<MetadataClassificationState>(), nullptr);
  EXPECT_TRUE(c.state.get_or_create<EditedSnapshots>().entries.empty());
}

// A run without work still shows a task, which ends as completed with a total of 0.
TEST_F(RoadTest, AnEmptyWorkListCompletesAtOnce) {
  start_identification_run(c, {}, std::make_shared<FilesystemGate>(), pump.clock().now());
  ASSERT_TRUE(pump.run_until_idle(kFrames));
  std::vector<TaskRecord> identification = tasks_named("task-classification");
  ASSERT_EQ(identification.size(), 1u);
  EXPECT_EQ(identification[0].outcome, TaskOutcome::completed);
  EXPECT_EQ(identification[0].total, 0u);
  EXPECT_TRUE(tasks_named("task-classification-metadata").empty());
}

TEST_F(RoadTest, ACaughtFailureEndsTheTaskFailedWithItsTextCut) {
  // No worker runs in this test. The test holds the sender itself and so decides when the worker
  // seems to have ended.
  auto [sender, receiver] = make_unbounded_channel<std::monostate>();
  const TaskId task = pump.tasks().start_task("task-classification", "").id();
  IdentificationJob job{receiver,
                        pump.clock().now(),
                        std::make_shared<ClassificationWorkState>(1),
                        pump.tasks(),
                        task,
                        std::make_shared<ChangedSnapshots>(),
                        true,
                        std::make_shared<IdentificationFailure>()};
  // Set before the channel closes, as the job reads the failure when it finds the worker gone.
  job.failure->text = std::string(5000, 'x');
  const JobFrame frame{pump.clock().now(), c.repaint};
  EXPECT_TRUE(poll_identification_job(job, c, frame));  // the worker still holds its end
  EXPECT_EQ(job.work->running(), 1);
  // While the worker is alive, each poll that is due asks to be woken again 150 ms later.
  EXPECT_EQ(pump.repaint().after_requests().back(), 150ms);
  sender.close();
  // The channel is already closed, but at 100 ms the job does not look yet and stays alive. At 150
  // ms the poll is due, finds the closed end, finishes the task and returns false to end the job.
  EXPECT_TRUE(poll_identification_job(job, c, JobFrame{frame.now + 100ms, c.repaint}));  // not due yet
  EXPECT_FALSE(poll_identification_job(job, c, JobFrame{frame.now + 150ms, c.repaint}));
  // The count started at 1 for this job, and ending on a failure has to give it back as well, or
  // the work would seem to go on for ever.
  EXPECT_EQ(job.work->running(), 0);
  std::vector<TaskRecord> records = tasks_named("task-classification");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].outcome, TaskOutcome::failed);
  ASSERT_TRUE(records[0].last_issue);
  EXPECT_EQ(*records[0].last_issue, truncate_task_text(std::string(5000, 'x')));  // cut as every task line
}

}  // namespace
}  // namespace qv
