// The lists through which the interface finds running content,
// integrity and classification jobs.
#include <gtest/gtest.h>

#include "app_fs/content_work/content_job_registry.hpp"

namespace qv {
namespace {

// Each call makes its own control and state, so a job can be recognised by its state pointer. A
// new state counts as running until finish() clears the flag.
ContentJob new_job() { return {std::make_shared<TaskControl>(), std::make_shared<ContentJobState>()}; }

// The job is const but its state is shared, so copies held by the list and the registry see the
// end as well.
void finish(const ContentJob& job) {
  std::lock_guard lock(job.state->mutex);
  job.state->running = false;
}

TEST(ContentJobRegistry, RegisteringDropsFinishedEntriesAndKeepsTheOrder) {
  std::vector<ContentJob> content_jobs;
  ContentJobRegistry registry;
  const ContentJob a = new_job(), b = new_job(), c = new_job(), d = new_job();
  for (const ContentJob& job : {a, b, c}) register_content_job(content_jobs, registry, job, {});
  finish(b);
  // This call removes b from content_jobs, which goes from {a, b, c} to {a, c, d}, while the
  // registry just grows to four entries.
  register_content_job(content_jobs, registry, d, {});
  ASSERT_EQ(content_jobs.size(), 3u);
  EXPECT_EQ(content_jobs[0].state, a.state);
  EXPECT_EQ(content_jobs[1].state, c.state);
  EXPECT_EQ(content_jobs[2].state, d.state);
  // The registry drops finished jobs only when asked (the scheduler, every frame).
  EXPECT_EQ(registry.jobs.size(), 4u);
  EXPECT_EQ(registry.watches.size(), 4u);
  registry.drop_finished_jobs();
  registry.drop_finished_watches();
  EXPECT_EQ(registry.jobs.size(), 3u);
  ASSERT_EQ(registry.watches.size(), 3u);
  EXPECT_EQ(registry.watches[1].state, c.state);
}

TEST(ContentJobRegistry, OtherJobsRegisterWithTheirOwnTestAndAreCancelledToo) {
  ContentJobRegistry registry;
  const ContentJob content = new_job();
  registry.add_job(content);
  auto classification = std::make_shared<TaskControl>();
  bool classifying = true;
  // The test captures classifying by reference, so the assignment further down changes its answer.
  registry.add_job(classification, [&] { return classifying; });
  registry.cancel_all();
  EXPECT_TRUE(content.control->is_cancelled());
  EXPECT_TRUE(classification->is_cancelled());
  registry.drop_finished_jobs();
  // A cancelled job still counts as running until its own test says otherwise, so both entries
  // stay.
  EXPECT_EQ(registry.jobs.size(), 2u);
  classifying = false;
  finish(content);
  registry.drop_finished_jobs();
  EXPECT_TRUE(registry.jobs.empty());
}

TEST(ContentJobRegistry, WatchesDoNotKeepSnapshotsAlive) {
  std::vector<ContentJob> content_jobs;
  ContentJobRegistry registry;
  SnapshotHandle kept = SnapshotHandle::make("/a");
  std::optional<SnapshotHandle> closed = SnapshotHandle::make("/b");
  register_content_job(content_jobs, registry, new_job(), {kept, *closed});
  const ContentJobWatch& watch = registry.watches.at(0);
  ASSERT_EQ(watch.snapshots.size(), 2u);
  EXPECT_TRUE(watch.snapshots[0].refers_to(kept));
  EXPECT_FALSE(watch.snapshots[0].refers_to(*closed));
  EXPECT_TRUE(watch.snapshots[1].lock());
  // This drops the last strong handle to "/b"; the temporary list passed at registration is
  // already gone.
  closed.reset();
  EXPECT_FALSE(watch.snapshots[1].lock());
  // An expired reference must not match another snapshot that is still open.
  EXPECT_FALSE(watch.snapshots[1].refers_to(kept));
}

}  // namespace
}  // namespace qv
