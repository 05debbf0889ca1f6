// The metadata classification pass on its own thread, with writers and
// readers of the snapshot running beside it.
#include "app_fs/classification_work/metadata_classification_pass.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "classification_work_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::RecordingReport;

struct PassRun {
  std::shared_ptr<RecordingReport> task = std::make_shared<RecordingReport>();
  std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
  std::shared_ptr<MetadataPassHolds> holds = std::make_shared<MetadataPassHolds>();
  std::shared_ptr<test::CountingRepaint> repaints = std::make_shared<test::CountingRepaint>();
  std::function<std::chrono::steady_clock::time_point()> batch_clock;
  std::vector<PassReport> reports;
  bool channel_closed = false;

  static std::vector<MetadataWorkItem> items_of(const std::vector<SnapshotHandle>& snapshots) {
    std::vector<MetadataWorkItem> items;
    for (const SnapshotHandle& h : snapshots) {
      auto r = h.read();
      items.push_back({h, (*r)->node_count(), (*r)->root_path()});
    }
    return items;
  }
  // Runs a pass over the snapshots on a worker thread and waits for it.
  void pass(const std::vector<SnapshotHandle>& snapshots) { pass(items_of(snapshots)); }
  void pass(std::vector<MetadataWorkItem> items) {
    auto [sender, receiver] = make_bounded_channel<PassReport>(4);
    MetadataPassInput input;
    input.reports = std::move(sender);
    input.items = std::move(items);
    input.control = control;
    input.holds = holds;
    input.task = task;
    input.repaint = repaints;
    input.batch_clock = batch_clock;
    std::thread worker(metadata_classification_pass, std::move(input));
    worker.join();
    while (auto report = receiver.try_recv()) reports.push_back(*report);
    channel_closed = receiver.try_recv().error() == RecvError::disconnected;
  }
};

SnapshotHandle classified_snapshot(size_t nodes) {
  SnapshotHandle h = SnapshotHandle::make("/home/user");
  auto w = h.write();
  test::add_classified_tree(**w, nodes);
  return h;
}

const std::regex kSummary("Reclassified \\d+ entries and \\d+ folder totals in [0-9.]+(s|ms|µs|ns); categories "
                          "(changed|unchanged)");

TEST(MetadataClassificationPass, EmptyWorkListCompletesWithTotalZero) {
  PassRun run;
  run.pass(std::vector<MetadataWorkItem>{});
  EXPECT_EQ(run.task->end(), TaskOutcome::completed);
  EXPECT_EQ(run.task->total(), 0);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_FALSE(run.reports[0].cancelled);
  EXPECT_FALSE(run.reports[0].categories_changed);
  EXPECT_TRUE(run.channel_closed);
  EXPECT_GE(run.repaints->now.load(), 1);
}

TEST(MetadataClassificationPass, FullPassThenNothingToDo) {
  SnapshotHandle h = classified_snapshot(2000);
  PassRun first;
  first.pass({h});
  EXPECT_EQ(first.task->end(), TaskOutcome::completed);
  ASSERT_EQ(first.reports.size(), 1u);
  EXPECT_TRUE(first.reports[0].categories_changed);
  std::vector<std::string> lines = first.task->texts(false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], kSummary)) << lines[0];
  EXPECT_NE(lines[0].find("categories changed"), std::string::npos);
  uint64_t nodes = (*h.read())->node_count();
  EXPECT_EQ(first.task->done(), nodes);
  EXPECT_EQ(first.task->total(), static_cast<int64_t>(nodes));
  auto index = test::installed_index(**h.read());

  // Current and applied: no summary line, nothing changes.
  PassRun second;
  second.pass({h});
  EXPECT_TRUE(second.task->lines().empty());
  EXPECT_FALSE(second.reports.at(0).categories_changed);
  EXPECT_EQ(test::installed_index(**h.read()), index);
  EXPECT_EQ(second.task->total(), second.task->done());

  // A change that leaves every category as it was.
  {
    auto w = h.write();
    (*w)->invalidate_classification(kRootId, false);
  }
  PassRun third;
  third.pass({h});
  lines = third.task->texts(false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("categories unchanged"), std::string::npos) << lines[0];
  EXPECT_FALSE(third.reports.at(0).categories_changed);
  auto w = h.write();
  test::expect_matches_fresh_pass(**w);
}

TEST(MetadataClassificationPass, SummaryLine) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    bool changed;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1500ms, true, "Reclassified 3 entries and 2 folder totals in 1.5s; categories changed"},
      {250ms, false, "Reclassified 3 entries and 2 folder totals in 250ms; categories unchanged"},
      {12034ns, true, "Reclassified 3 entries and 2 folder totals in 12.034µs; categories changed"},
      {800ns, true, "Reclassified 3 entries and 2 folder totals in 800ns; categories changed"},
      {-5ns, true, "Reclassified 3 entries and 2 folder totals in 0ns; categories changed"},
  };
  for (const Case& c : cases) EXPECT_EQ(reclassified_line(3, 2, c.elapsed, c.changed), c.expected);
}

TEST(MetadataClassificationPass, BehaviourStageWaitsWhileAContentPassRuns) {
  SnapshotHandle h = classified_snapshot(3000);
  PassRun first;
  first.pass({h});
  {
    auto w = h.write();
    Snapshot& s = **w;
    // Renaming a folder into a cache changes its classes and behaviours.
    NodeId folder = kNoNode;
    for (NodeId id = 1; id < s.node_count() && folder == kNoNode; ++id)
      if ((s.flags(id) & flag::FOLDER) && s.node_name_bytes(id).starts_with("dir")) folder = id;
    ASSERT_NE(folder, kNoNode);
    ASSERT_TRUE(s.set_node_name(folder, "node_modules"));
    test::add_file(s, folder, "CACHEDIR.TAG");
    s.content_activity()->fetch_add(1);
  }
  auto before = test::installed_index(**h.read());
  PassRun during;
  during.pass({h});
  EXPECT_EQ(during.task->end(), TaskOutcome::completed);
  {
    auto r = h.read();
    auto index = test::installed_index(**r);
    ASSERT_TRUE(index);
    EXPECT_NE(index, before);
    EXPECT_FALSE(index->behaviors_applied());  // flags left for later
    EXPECT_FALSE((*r)->classification().changes().empty());  // records kept
    EXPECT_TRUE((*r)->classification_index_is_current());
  }
  (*h.write())->content_activity()->fetch_sub(1);

  // Current but not applied: straight to the flags, no evaluation.
  PassRun after;
  after.pass({h});
  EXPECT_TRUE(after.task->texts(false).empty());
  {
    auto r = h.read();
    EXPECT_TRUE(test::installed_index(**r)->behaviors_applied());
    EXPECT_TRUE((*r)->classification().changes().empty());
  }
  auto w = h.write();
  test::expect_matches_fresh_pass(**w);
}

TEST(MetadataClassificationPass, CancelKeepsWhatWasInstalledAndALaterRunFinishes) {
  SnapshotHandle first = classified_snapshot(3000);
  SnapshotHandle second = classified_snapshot(500);
  PassRun run;
  // Cancel as soon as the first snapshot's draft was committed: its flags
  // are then still to be applied.
  run.task->on_log = [&](const std::string&) { run.control->cancel(); };
  run.pass({first, second});
  EXPECT_EQ(run.task->end(), TaskOutcome::cancelled);
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_TRUE(run.reports[0].cancelled);
  EXPECT_TRUE(run.reports[0].categories_changed);
  {
    auto index = test::installed_index(**first.read());
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->behaviors_applied());
  }
  EXPECT_FALSE(test::installed_index(**second.read()));  // skipped

  // A cancelled gate stops a run before it touches anything.
  PassRun cancelled;
  cancelled.control->cancel();
  cancelled.pass({second});
  EXPECT_EQ(cancelled.task->end(), TaskOutcome::cancelled);
  EXPECT_TRUE(cancelled.reports.at(0).cancelled);
  EXPECT_FALSE(test::installed_index(**second.read()));

  PassRun later;
  later.pass({first, second});
  EXPECT_EQ(later.task->end(), TaskOutcome::completed);
  EXPECT_EQ(later.task->texts(false).size(), 1u);  // only the second snapshot is evaluated
  for (const SnapshotHandle& h : {first, second}) {
    auto w = h.write();
    test::expect_matches_fresh_pass(**w);
  }
}

TEST(MetadataClassificationPass, DraftsAbsorbOrRestartOnChangesBetweenBatches) {
  // Enough nodes for many 8 ms batches; after the first batch the hook
  // changes the snapshot from the pass's own thread, between two batches.
  struct Case {
    const char* what;
    std::function<void(Snapshot&)> change;
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"nodes added", [](Snapshot& s) {
         NodeId f = test::add_folder(s, kRootId, "late");
         test::add_file(s, f, "Cargo.toml");
         test::add_folder(s, f, "target");
       }, false},
      {"changes recorded", [](Snapshot& s) {
         for (NodeId id = 1; id < 200; ++id)
           if (!(s.flags(id) & flag::FOLDER)) (void)s.set_node_name(id, "renamed" + std::to_string(id) + ".png");
       }, false},
      {"records cleared", [](Snapshot& s) {
         ClassificationContext context;
         context.platform = 2;
         s.set_classification_context(context);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SnapshotHandle h = classified_snapshot(80000);
    PassRun run;
    bool changed = false;
    run.task->on_done = [&] {
      if (changed) return;
      changed = true;
      auto w = h.write();
      c.change(**w);
    };
    run.pass({h});
    EXPECT_EQ(run.task->end(), TaskOutcome::completed);
    ASSERT_TRUE(changed);
    const uint64_t nodes = (*h.read())->node_count();
    EXPECT_EQ(run.task->total(), static_cast<int64_t>(run.task->done()));
    if (c.restarts) EXPECT_GT(run.task->done(), nodes);  // nodes evaluated before the restart still count
    else EXPECT_GE(run.task->done(), nodes);
    EXPECT_EQ(run.task->status(), std::nullopt);
    auto w = h.write();
    test::expect_matches_fresh_pass(**w);
  }
}

TEST(MetadataClassificationPass, WritersAndTimedReadersRunBeside) {
  SnapshotHandle h = classified_snapshot(1'000'000);
  auto name_of = [](int i) { return i % 3 ? "new" + std::to_string(i) + ".png" : std::string("Cargo.toml"); };
  {
    // The writer's names exist before it runs: growing the name pool's
    // index of a million names would be the writer's own long hold.
    auto w = h.write();
    for (int i = 0; i < 300; ++i) (void)(*w)->names().intern(name_of(i));
  }
  std::atomic<bool> done{false};
  std::atomic<int64_t> longest_write{0};
  std::atomic<int> failed_reads{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      auto r = h.try_read_for(100ms);
      if (!r) ++failed_reads;
      ++reads;
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread writer([&] {
    std::mt19937 rng(3);
    for (int i = 0; i < 300 && !done; ++i) {
      {
        auto w = h.write();
        const auto start = std::chrono::steady_clock::now();
        Snapshot& s = **w;
        NodeId parent = kRootId;
        for (NodeId id = static_cast<NodeId>(rng() % s.node_count()); id > 0; --id)
          if (is_live_folder(s.flags(id))) {
            parent = id;
            break;
          }
        test::add_file(s, parent, name_of(i));
        if (i % 5 == 0) s.invalidate_classification(parent, i % 10 == 0);
        const int64_t held = (std::chrono::steady_clock::now() - start).count();
        if (held > longest_write) longest_write = held;
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  PassRun run;
  // Batches are cut by work, not by the machine's speed: every reading of
  // the batch clock moves it 100 µs, so a batch's 8 ms allow at most 80 node
  // steps or folder totals, however loaded the machine is.
  int64_t readings = 0;
  run.batch_clock = [&readings] {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(100 * ++readings));
  };
  run.pass({h});
  writer.join();
  // Whatever arrived after the pass's last batch: a later run absorbs it.
  for (int i = 0; i < 3 && !(*h.read())->classification_index_is_current(); ++i) PassRun().pass({h});
  done = true;
  reader.join();
  EXPECT_EQ(run.task->end(), TaskOutcome::completed);
  EXPECT_LE(run.holds->largest_chunk, 1024u);
  EXPECT_GT(run.holds->largest_batch, 0u);
  EXPECT_LE(run.holds->largest_batch, 80u);
  // A hold of 80 node steps is far below a millisecond of work; a timed read
  // fails only when a thread holding the lock waits 100 ms for a processor.
  // That happens on a machine with far more runnable threads than cores (a
  // shared build host), and then the count says nothing about the pass.
  double load[1] = {0};
  const bool oversubscribed =
      ::getloadavg(load, 1) == 1 && load[0] > 1.5 * std::max(1u, std::thread::hardware_concurrency());
  if (!oversubscribed) {
    EXPECT_EQ(failed_reads.load(), 0) << "longest holds: pass read " << run.holds->longest_read.count() / 1e6
                                      << " ms, pass write " << run.holds->longest_write.count() / 1e6
                                      << " ms, writer " << longest_write.load() / 1e6 << " ms";
  }
  EXPECT_GT(reads.load(), 0);
  auto w = h.write();
  test::expect_matches_fresh_pass(**w);
}

TEST(MetadataClassificationPass, AnEscapingExceptionFailsTheTask) {
  SnapshotHandle h = classified_snapshot(100);
  PassRun run;
  bool thrown = false;
  run.task->on_done = [&] {
    if (thrown) return;
    thrown = true;
    throw std::runtime_error("boom");
  };
  run.pass({h});
  EXPECT_EQ(run.task->end(), TaskOutcome::failed);
  EXPECT_EQ(run.task->texts(true), std::vector<std::string>{"boom"});
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_FALSE(run.reports[0].cancelled);
  EXPECT_TRUE(run.channel_closed);
}

TEST(MetadataClassificationPass, APoisonedSnapshotIsPassedOver) {
  SnapshotHandle poisoned = classified_snapshot(100);
  SnapshotHandle good = classified_snapshot(100);
  std::vector<MetadataWorkItem> items = PassRun::items_of({poisoned, good});
  try {
    auto w = poisoned.write();
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  PassRun run;
  run.pass(std::move(items));
  EXPECT_EQ(run.task->end(), TaskOutcome::completed);
  ASSERT_EQ(run.task->texts(true).size(), 1u);
  EXPECT_EQ(run.task->texts(true)[0], "/home/user: Snapshot lock poisoned");
  EXPECT_TRUE(test::installed_index(**good.read()));
}

}  // namespace
}  // namespace qv
