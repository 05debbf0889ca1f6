/*
 * Drives a task manager on a hand-moved clock and checks what its records hold after tasks start,
 * log, finish, restart and get trimmed. A test changes a task through its handle or through the
 * manager, then reads the result back, either from a copy made under the lock or by locking the
 * manager itself. Because the tests advance the clock themselves, durations, rates and the order
 * in which old tasks and lines are dropped can be checked exactly. The last tests add real
 * threads, for a blocked snapshot and for concurrent logging.
 */
#include "app_fs/tasks/task_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fssnap/content/task_control.hpp"
#include "fstree/snapshot_handle.hpp"
#include "qvtest/fake_clock.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// GoogleTest builds a new fixture for each test, so each starts with an empty manager and ids
// count from 0 again.
class TaskManagerTest : public ::testing::Test {
 protected:
  // Must stay declared before the manager, which is built from it: members are constructed in
  // declaration order and destroyed in reverse.
  FakeClock clock;
  TaskManager tasks{clock.task_clock()};

  // A copy of the record, taken under the lock.
  struct View {
    bool found = false;
    TaskOutcome outcome = TaskOutcome::running;
    std::optional<std::string_view> status;
    std::vector<std::string> lines;  // text, or "[key]" for key lines
    bool has_issues = false;
    uint64_t issue_count = 0;
    std::optional<std::string> last_issue;
    uint64_t omitted = 0;
    bool has_cancel = false;
  };
  // Takes the manager's lock itself and gives it up on return, so the tests call it before they
  // hold a lock of their own in the same scope.
  View view(TaskId id) {
    auto lock = tasks.lock();
    View v;
    TaskRecord* t = lock.find(id);
    // An unknown id gives the defaults, whose outcome is running; only `found` tells the two
    // apart.
    if (!t) return v;
    v.found = true;
    v.outcome = t->outcome;
    v.status = t->status_key;
    // Key lines are put in brackets so that a test can tell a stored key from plain text with the
    // same words.
    for (const TaskLogEntry& e : t->log) v.lines.push_back(e.key.empty() ? e.text : "[" + std::string(e.key) + "]");
    v.has_issues = t->has_issues;
    v.issue_count = t->issue_count;
    v.last_issue = t->last_issue;
    v.omitted = t->omitted_count;
    v.has_cancel = static_cast<bool>(t->cancel_handle);
    return v;
  }
  // Ids come in the manager's own list order, which the trimming test relies on when it looks at
  // the first one.
  std::vector<TaskId> ids() {
    auto lock = tasks.lock();
    std::vector<TaskId> out;
    for (const TaskRecord& t : lock.tasks()) out.push_back(t.id);
    return out;
  }
};

TEST_F(TaskManagerTest, LifecycleOfOneTask) {
  TaskHandle t = tasks.start_task("task-scan", "/data");
  EXPECT_EQ(t.id(), 0u);
  EXPECT_EQ(tasks.start_task("task-load", "x").id(), 1u);
  View started = view(t.id());
  EXPECT_FALSE(started.status.has_value());
  EXPECT_EQ(started.lines, std::vector<std::string>{"[task-started]"});

  t.set_status("task-waiting-filesystem");
  t.clear_status();
  // Clearing the status empties the field but leaves the line that setting it wrote to the log.
  t.log("plain", false);
  clock.advance(1500ms);
  t.finish(TaskOutcome::completed);
  t.set_status("task-saving");                  // ignored: finished
  t.finish(TaskOutcome::failed);                // ignored: finished
  t.log("after the end", true);                 // still appended and counted
  tasks.finish_task(999, TaskOutcome::failed);  // unknown id: nothing

  View v = view(t.id());
  EXPECT_EQ(v.outcome, TaskOutcome::completed);
  EXPECT_FALSE(v.status.has_value());
  // Five lines: start, status, text, outcome and the late text. The status and the second outcome
  // sent after the end leave no line, so a finished task still accepts text but no change of
  // state.
  EXPECT_EQ(v.lines, (std::vector<std::string>{"[task-started]", "[task-waiting-filesystem]", "plain",
                                               "[task-completed]", "after the end"}));
  EXPECT_EQ(v.issue_count, 1u);
  EXPECT_TRUE(v.has_issues);
  auto lock = tasks.lock();
  // The duration is frozen at the first finish, 1.5 s after the start.
  EXPECT_EQ(lock.find(t.id())->duration, std::chrono::nanoseconds(1500ms));
  EXPECT_EQ(lock.find(t.id())->ended_at, FakeClock::kWallStart + 2500ms);
}

// The issue mark has two sources: a logged issue line, or an outcome of issues or failed. The
// count follows the logged lines alone, so a failed task without such lines is marked with a count
// of 0.
TEST_F(TaskManagerTest, IssuesAndOutcomesSetTheIssueMark) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, bool>> lines;
    TaskOutcome outcome;
    bool has_issues;
    uint64_t issue_count;
    std::optional<std::string> last_issue;
  };
  const Case cases[] = {
      {"no issue", {{"a", false}}, TaskOutcome::completed, false, 0, std::nullopt},
      {"cancelled keeps it clear", {}, TaskOutcome::cancelled, false, 0, std::nullopt},
      {"issues without issue lines", {}, TaskOutcome::issues, true, 0, std::nullopt},
      {"failed without issue lines", {}, TaskOutcome::failed, true, 0, std::nullopt},
      {"the latest issue line wins",
       {{"first", true}, {"info", false}, {"second", true}},
       TaskOutcome::completed,
       true,
       2,
       "second"},
  };
  for (const Case& c : cases) {
    TaskHandle t = tasks.start_task("task-scan", c.what);
    for (const auto& [text, issue] : c.lines) t.log(text, issue);
    t.finish(c.outcome);
    View v = view(t.id());
    EXPECT_EQ(v.has_issues, c.has_issues) << c.what;
    EXPECT_EQ(v.issue_count, c.issue_count) << c.what;
    EXPECT_EQ(v.last_issue, c.last_issue) << c.what;
    if (c.has_issues) {
      // Viewing the log clears the mark but not the count, which still tells how many issue lines
      // were logged.
      tasks.mark_log_viewed(t.id());
      EXPECT_FALSE(view(t.id()).has_issues) << c.what;
      EXPECT_EQ(view(t.id()).issue_count, c.issue_count) << c.what;
    }
  }
}

TEST_F(TaskManagerTest, FinishRunsTheCallbackOnceAndReleasesHandles) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  int calls = 0;
  // The cancel handle captures the flag only so that its reference count shows when the handle is
  // destroyed.
  TaskHandle t = tasks.start_task("task-scan", "r", [flag] { *flag = true; });
  tasks.set_task_handle(t.id(), std::make_shared<TaskControl>());
  t.update_running([&](TaskRecord& r) {
    r.paused = true;
    r.progress_callback = [&calls, flag](TaskRecord& rec) {
      ++calls;
      rec.item_count = 7;
    };
  });
  // Three owners: the local variable, the cancel handle and the progress callback. Setting the
  // control above has therefore not replaced the cancel handle.
  EXPECT_EQ(flag.use_count(), 3);
  tasks.for_each_callback();
  EXPECT_EQ(calls, 1);
  t.finish(TaskOutcome::completed);
  // Finishing runs the callback one last time, so the final figures reach the record before the
  // callback is dropped.
  EXPECT_EQ(calls, 2);
  tasks.for_each_callback();
  EXPECT_EQ(calls, 2);
  // Back to the local owner alone: both the cancel handle and the progress callback have been
  // destroyed, and whatever they captured is free.
  EXPECT_EQ(flag.use_count(), 1);
  auto lock = tasks.lock();
  const TaskRecord& r = *lock.find(t.id());
  EXPECT_EQ(r.item_count, 7u);
  EXPECT_FALSE(r.paused);
  EXPECT_FALSE(r.control);
  EXPECT_FALSE(r.cancel_handle);
}

TEST_F(TaskManagerTest, RestartReusesAFinishedCardAndOnlySwapsTheCancelOfARunningOne) {
  TaskHandle t = tasks.start_task("task-scan", "r", [] {});
  t.log("problem", true);
  // These fields are filled so that the two restarts below can show which of them survive.
  t.update_running([](TaskRecord& r) {
    r.cancel_requested = true;
    r.item_count = 5;
    r.percent = 40;
    r.live_progress = LiveProgressPending{3};
  });
  t.set_status("task-waiting-refresh");

  // Running: only the cancel handle changes.
  tasks.restart_task(t.id(), {});
  {
    View v = view(t.id());
    EXPECT_EQ(v.outcome, TaskOutcome::running);
    EXPECT_FALSE(v.has_cancel);
    EXPECT_EQ(v.status, "task-waiting-refresh");
    // The inner block ends this lock before the task is updated and finished again.
    auto lock = tasks.lock();
    EXPECT_EQ(lock.find(t.id())->item_count, 5u);
    EXPECT_TRUE(lock.find(t.id())->cancel_requested);
  }

  // A final status is set as well, since a restarted card must not go on showing the end of its
  // previous run.
  t.update_running([](TaskRecord& r) { r.final_status = "task-rescan-required"; });
  t.finish(TaskOutcome::failed);
  clock.advance(2s);
  tasks.restart_task(t.id(), [] {});
  View v = view(t.id());
  EXPECT_EQ(v.outcome, TaskOutcome::running);
  EXPECT_TRUE(v.has_cancel);
  EXPECT_FALSE(v.status.has_value());
  EXPECT_EQ(v.lines.back(), "[task-started]");
  EXPECT_EQ(v.issue_count, 1u);  // kept
  EXPECT_TRUE(v.has_issues);     // kept
  // Progress, cancel request, final status and end time belong to one run and are reset, while the
  // label and the log with its issue count belong to the card and stay.
  auto lock = tasks.lock();
  const TaskRecord& r = *lock.find(t.id());
  EXPECT_EQ(r.item_count, 0u);
  EXPECT_FALSE(r.percent.has_value());
  EXPECT_FALSE(r.cancel_requested);
  EXPECT_FALSE(r.live_progress.has_value());
  EXPECT_FALSE(r.final_status.has_value());
  EXPECT_FALSE(r.ended_at.has_value());
  EXPECT_EQ(r.started_at, clock.wall());
  EXPECT_EQ(r.label, "r");
}

TEST_F(TaskManagerTest, KeepsTheNewestHundredFinishedTasks) {
  // Task 0 runs throughout; tasks 1..101 finish one tick apart, except that
  // 2 and 3 finish at the same time as each other, first of all.
  TaskHandle running = tasks.start_task("task-scan", "running");
  // Entry i holds the task with id i + 1, so done[1] and done[2] are tasks 2 and 3.
  std::vector<TaskHandle> done;
  for (int i = 1; i <= 101; ++i) done.push_back(tasks.start_task("task-load", std::to_string(i)));
  done[1].finish(TaskOutcome::completed);
  done[2].finish(TaskOutcome::completed);
  for (int i = 0; i < 101; ++i) {
    // These two have already finished, at the same clock reading and before the rest.
    if (i == 1 || i == 2) continue;
    clock.advance(1ms);
    done[i].finish(TaskOutcome::completed);
  }
  // 101 finished: the first of the two that ended together (nearer the front) goes.
  std::vector<TaskId> left = ids();
  // 100 finished tasks plus the running one, which does not count towards the limit.
  EXPECT_EQ(left.size(), 101u);
  EXPECT_EQ(left[0], running.id());
  EXPECT_EQ(std::count(left.begin(), left.end(), done[1].id()), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), done[2].id()), 1);

  clock.advance(1ms);
  tasks.start_task("task-load", "one more").finish(TaskOutcome::completed);
  left = ids();
  // The next finish makes 101 again, and now the second of the pair is the oldest.
  EXPECT_EQ(std::count(left.begin(), left.end(), done[2].id()), 0);
  EXPECT_EQ(left.size(), 101u);

  tasks.clear_finished();
  EXPECT_EQ(ids(), std::vector<TaskId>{running.id()});
}

TEST_F(TaskManagerTest, LogLimitDropsTheOldestLinesAcrossTasks) {
  // Two tasks log alternately, 1000-byte lines one tick apart: the oldest
  // lines go whichever task holds them, down to 7 MiB.
  TaskHandle a = tasks.start_task("task-scan", "a");
  // Lines are dropped by time across tasks, so the two start lines need different times for a
  // definite order.
  clock.advance(1ms);
  TaskHandle b = tasks.start_task("task-scan", "b");
  const std::string line(1000, 'x');
  // A line is charged its text plus a fixed overhead, so short lines also use up the limit.
  const uint64_t per_line = line.size() + TaskManager::kLineOverhead;
  uint64_t lines = 0;
  // Stops just before one more text line would exceed the limit, so the single line logged after
  // the loop sets off the trimming.
  while ((lines + 1) * per_line <= TaskManager::kLogLimit) {
    clock.advance(1ms);
    (lines % 2 ? b : a).log(line, false);
    ++lines;
  }
  EXPECT_EQ(view(a.id()).omitted, 0u);
  clock.advance(1ms);
  b.log(line, false);  // passes 8 MiB
  ++lines;

  View va = view(a.id()), vb = view(b.id());
  uint64_t kept_bytes = 0;
  for (const View* v : {&va, &vb})
    for (const std::string& l : v->lines) kept_bytes += l.rfind('[', 0) == 0 ? TaskManager::kLineOverhead : per_line;
  EXPECT_LE(kept_bytes, TaskManager::kLogTrimTarget);
  // Adding one more text line would pass the target, which proves that trimming stopped as soon as
  // it got there and dropped no more than needed.
  EXPECT_GT(kept_bytes + per_line, TaskManager::kLogTrimTarget);
  // Both start lines (the oldest of all) went first, then text lines in time order.
  EXPECT_NE(va.lines.front(), "[task-started]");
  EXPECT_NE(vb.lines.front(), "[task-started]");
  // The omitted counts include the two start lines, so 2 is taken off to leave the text lines.
  uint64_t dropped_text = va.omitted + vb.omitted - 2;
  EXPECT_EQ(va.lines.size() + vb.lines.size() + dropped_text, lines);
  // The tasks logged in turn, so dropping by age takes from each in turn and the counts differ by
  // one at most. Emptying one task first would fail here.
  EXPECT_LE(va.omitted > vb.omitted ? va.omitted - vb.omitted : vb.omitted - va.omitted, 1u);
}

TEST_F(TaskManagerTest, SinkLinesWithAPathAndIssueLevels) {
  TaskHandle t = tasks.start_task("task-scan", "r");
  TaskLogSinkPtr sink = make_task_log_sink(t);
  // At 5001 bytes the path alone is longer than the 4096 bytes a line keeps, so its end and the
  // separator are cut off and no path length is recorded.
  std::string long_path = "/" + std::string(5000, 'p');
  (*sink)(task_log_level::info, "/a/b", "x");
  (*sink)(task_log_level::issue, std::nullopt, "warned");
  (*sink)(task_log_level::failure, std::string_view(long_path), "too long");
  (*sink)(task_log_level::warning, std::string_view("bad\xFF"), "y");
  auto lock = tasks.lock();
  const auto& log = lock.find(t.id())->log;
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].text, "/a/b: x");
  // The path length is in bytes and leaves out the separator: 4 for "/a/b".
  EXPECT_EQ(log[1].prefix_len, 4u);
  EXPECT_FALSE(log[1].issue);
  EXPECT_EQ(log[2].text, "warned");
  EXPECT_FALSE(log[2].prefix_len.has_value());
  EXPECT_TRUE(log[2].issue);
  EXPECT_EQ(log[3].text.size(), 4096u);
  EXPECT_FALSE(log[3].prefix_len.has_value());
  EXPECT_TRUE(log[3].issue);
  EXPECT_EQ(log[4].text, "bad\xEF\xBF\xBD: y");
  // The invalid byte becomes the three-byte replacement character, so the length is 3 + 3 = 6,
  // measured after the repair and not on the input.
  EXPECT_EQ(log[4].prefix_len, 6u);
  EXPECT_FALSE(log[4].issue);
  // Issue and failure lines count; info and warning lines do not.
  EXPECT_EQ(lock.find(t.id())->issue_count, 2u);
}

TEST_F(TaskManagerTest, AttachedSnapshotReportsCountAndRate) {
  SnapshotHandle snapshot = SnapshotHandle::make("/r");
  TaskHandle t = tasks.start_task("task-scan", "r");
  int earlier = 0;
  // Set before the snapshot is attached, to show that attaching keeps an existing callback and
  // runs it too.
  t.update_running([&](TaskRecord& r) { r.progress_callback = [&earlier](TaskRecord&) { ++earlier; }; });
  t.attach_snapshot(snapshot);
  auto grow = [&](int n) {
    auto w = snapshot.write();
    for (int i = 0; i < n; ++i) {
      Snapshot& s = **w;
      // Naming each folder after the current node count keeps the names distinct over several
      // calls.
      s.add_folder_node(*s.names().intern("d" + std::to_string(s.node_count())), kRootId, 0);
    }
  };
  grow(4);
  clock.advance(900ms);
  tasks.for_each_callback();
  auto record = [&] {
    auto lock = tasks.lock();
    const TaskRecord& r = *lock.find(t.id());
    return std::pair(r.item_count, r.rate);
  };
  // The count is 5 because the root is a node too. Less than one whole second has passed, so there
  // is no rate yet.
  EXPECT_EQ(record(), std::pair(uint64_t{5}, std::optional<uint64_t>()));
  EXPECT_EQ(earlier, 1);
  grow(5);
  clock.advance(1200ms);  // 2.1 s: two whole seconds, 9 nodes added
  tasks.for_each_callback();
  // The rate is 9 added nodes over 2 whole seconds, 4.5 cut down to 4; the nodes present when
  // attached are left out.
  EXPECT_EQ(record(), std::pair(uint64_t{10}, std::optional<uint64_t>(4)));
  {
    // A writer holds the snapshot: the callback leaves the figures alone.
    auto w = snapshot.write();
    // Runs on a second thread because this one holds the write lock. The join returns only if the
    // callback gives up at once instead of waiting for the writer.
    std::thread([&] { tasks.for_each_callback(); }).join();
  }
  EXPECT_EQ(record(), std::pair(uint64_t{10}, std::optional<uint64_t>(4)));
  // The earlier callback ran all three times, even when the snapshot could not be read.
  EXPECT_EQ(earlier, 3);
}

TEST_F(TaskManagerTest, ConcurrentLoggingKeepsEveryLineAndCount) {
  constexpr int kThreads = 8, kLines = 2000;
  TaskHandle t = tasks.start_task("task-scan", "r");
  TaskLogSinkPtr sink = make_task_log_sink(t);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < kLines; ++n) {
        // Callbacks are mixed in with the logging so that both compete for the records.
        if (n % 100 == 0) tasks.for_each_callback();
        (*sink)(n % 2 ? task_log_level::info : task_log_level::issue, std::nullopt, std::to_string(i));
      }
    });
  // Installed while the threads already run, so how often it is called varies and its count is not
  // checked.
  t.update_running([](TaskRecord& r) { r.progress_callback = [](TaskRecord& rec) { ++rec.item_count; }; });
  for (std::thread& th : threads) th.join();
  View v = view(t.id());
  // 8 x 2000 lines plus the start line make 16001. This also needs the total to stay below the log
  // limit, past which old lines would go.
  EXPECT_EQ(v.lines.size(), 1u + kThreads * kLines);
  // Even n logs an issue, which is half of the lines: 8000.
  EXPECT_EQ(v.issue_count, uint64_t{kThreads} * kLines / 2);
}

}  // namespace
}  // namespace qv
