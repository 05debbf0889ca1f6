/*
 * Checks when a job that registers its path claims with the gate may run and when it must wait.
 * The tests register jobs through the fixture and then either poll them with single attempts or
 * block in wait on separate threads. The order of registration decides who goes first, so the
 * order of the job calls in a test is part of what it checks. A job stays registered as long as
 * its guard lives, and a test ends one by destroying the guard.
 */
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;
using Access = FilesystemAccess;

FilesystemJobRequest request(std::vector<std::pair<Access, std::string>> claims) {
  FilesystemJobRequest r;
  for (auto& [access, path] : claims) r.claims.push_back({access, std::move(path)});
  return r;
}

// Turns the three results of an attempt into two: granted gives true, "must wait" gives false. An
// error also gives false but fails the test here, so an EXPECT_FALSE around this call cannot pass
// quietly because a path failed to resolve.
bool attempt(FilesystemJobGuard& guard) {
  auto r = FilesystemGate::try_acquire(guard);
  EXPECT_TRUE(r) << r.error().display();
  return r && *r;
}

class FilesystemGateTest : public ::testing::Test {
 protected:
  // Takes the job's place in the queue at once, but its paths stay unresolved until its first
  // attempt or wait. Tests rely on that gap.
  FilesystemJobGuard job(std::vector<std::pair<Access, std::string>> claims) {
    return FilesystemGate::register_job(gate, request(std::move(claims)));
  }
  std::string at(std::string_view rel) const { return dir / rel; }

  TempFolder dir;
  std::shared_ptr<FilesystemGate> gate = std::make_shared<FilesystemGate>();
};

TEST_F(FilesystemGateTest, ConflictTableInBothRegistrationOrders) {
  dir.folder("data");
  dir.folder("real");
  dir.file("real/target");
  dir.symlink(at("real/target"), "link");
  // Makes alias/new/file stand for real/new/file. That lies below the claimed real/new, so the two
  // conflict although neither path exists on disk.
  dir.symlink("real", "alias");
  struct Case {
    const char* what;
    std::vector<std::pair<Access, std::string>> a, b;
    // Whether the second job must wait while the first one is granted. The answer has to be the
    // same with the two requests swapped.
    bool conflict;
  } cases[] = {
      {"two readers of one folder", {{Access::Read, at("data")}}, {{Access::Read, at("data")}}, false},
      {"writer above reader", {{Access::Write, at("data")}}, {{Access::Read, at("data/sub/file")}}, true},
      {"letter case", {{Access::Write, at("Data/x")}}, {{Access::Read, at("data/X")}}, true},
      {"composed and decomposed accents",
       {{Access::Write, at("caf\xc3\xa9")}},
       {{Access::Read, at("cafe\xcc\x81/menu")}},
       true},
      {"siblings", {{Access::Write, at("a/b")}}, {{Access::Write, at("a/c")}}, false},
      {"name prefix is not a folder prefix", {{Access::Write, at("a/b")}}, {{Access::Write, at("a/bc")}}, false},
      {"link and its own location", {{Access::Read, at("link")}}, {{Access::Write, at("link")}}, true},
      {"link and its target", {{Access::Read, at("link")}}, {{Access::Write, at("real/target")}}, true},
      {"link and an unrelated writer", {{Access::Read, at("link")}}, {{Access::Write, at("real/other")}}, false},
      {"missing path through a linked folder",
       {{Access::Write, at("alias/new/file")}},
       {{Access::Read, at("real/new")}},
       true},
      {"empty request", {}, {{Access::Write, at("data")}}, false},
  };
  for (const Case& c : cases) {
    for (bool swap : {false, true}) {
      // Both guards end with each pass of the loop, so the next case starts without jobs left from
      // this one.
      FilesystemJobGuard first = job(swap ? c.b : c.a);
      FilesystemJobGuard second = job(swap ? c.a : c.b);
      // The first job has to attempt first: an unresolved earlier writer would hold the second one
      // back even where the table expects no conflict.
      EXPECT_TRUE(attempt(first)) << c.what;
      EXPECT_EQ(attempt(second), !c.conflict) << c.what << (swap ? " (swapped)" : "");
    }
  }
}

// An attempt resolves the caller's own paths, not those of the jobs ahead of it. Until the writer
// has made its own attempt, its claim could turn out to be anywhere, so even jobs on other folders
// wait.
TEST_F(FilesystemGateTest, UnresolvedEarlierWriterHoldsBackEveryLaterJobThatSharesAWriter) {
  FilesystemJobGuard writer = job({{Access::Write, at("w")}});
  FilesystemJobGuard empty = job({});
  FilesystemJobGuard reader = job({{Access::Read, at("r")}});
  FilesystemJobGuard other_writer = job({{Access::Write, at("z")}});
  EXPECT_FALSE(attempt(empty)) << "the earlier writer's paths are not known yet";
  EXPECT_FALSE(attempt(reader));
  EXPECT_FALSE(attempt(other_writer));
  // Now w is known to be apart from r and z. The later jobs pass for that reason, not because the
  // writer has ended: its guard is still alive.
  EXPECT_TRUE(attempt(writer));
  EXPECT_TRUE(attempt(empty)) << "an empty request conflicts with nothing";
  EXPECT_TRUE(attempt(reader));
  EXPECT_TRUE(attempt(other_writer));
}

TEST_F(FilesystemGateTest, UnresolvedEarlierReaderHoldsBackOnlyWriters) {
  FilesystemJobGuard reader = job({{Access::Read, at("r")}});
  FilesystemJobGuard later_reader = job({{Access::Read, at("r")}});
  FilesystemJobGuard later_writer = job({{Access::Write, at("z")}});
  EXPECT_TRUE(attempt(later_reader)) << "readers never wait for readers";
  // The paths r and z are unrelated, but the gate cannot know that before the earlier reader has
  // resolved its own.
  EXPECT_FALSE(attempt(later_writer));
  EXPECT_TRUE(attempt(reader));
  EXPECT_TRUE(attempt(later_writer));
}

// Here b is refused because of p but also claims q, so c has to wait for q although no running job
// uses it. Without this rule, later jobs could keep overtaking a waiter.
TEST_F(FilesystemGateTest, LaterJobsQueueBehindEarlierConflictingWaiters) {
  FilesystemJobGuard a = job({{Access::Write, at("p")}});
  ASSERT_TRUE(attempt(a));
  FilesystemJobGuard b = job({{Access::Write, at("p")}, {Access::Write, at("q")}});
  FilesystemJobGuard c = job({{Access::Read, at("q/file")}});
  FilesystemJobGuard d = job({{Access::Write, at("z")}});
  EXPECT_FALSE(attempt(b)) << "b waits for a";
  EXPECT_FALSE(attempt(c)) << "c conflicts only with b, which itself waits";
  // This can pass because the refused attempts of b and c have still resolved their paths, which
  // lets d be compared with them.
  EXPECT_TRUE(attempt(d)) << "d conflicts with nothing ahead of it";
  EXPECT_TRUE(attempt(a)) << "a granted job stays granted";
}

TEST_F(FilesystemGateTest, EndOfARunningWriterMakesWaitersResolveAgain) {
  std::optional<FilesystemJobGuard> a(job({{Access::Write, at("p")}}));
  ASSERT_TRUE(attempt(*a));
  FilesystemJobGuard earlier = job({{Access::Write, at("p/x")}});
  FilesystemJobGuard later = job({{Access::Write, at("z")}});
  EXPECT_FALSE(attempt(earlier));
  // A refused attempt stores its resolution too. Epoch 0 is a real value here and differs from the
  // empty optional of a job that never resolved.
  EXPECT_EQ(earlier.resolved_epoch(), 0u);
  a.reset();  // the writer ends
  EXPECT_EQ(gate->epoch(), 1u);
  // This attempt brings the later job itself to epoch 1, while the earlier one is still resolved
  // at epoch 0. A stale claim ahead counts like an unknown one, since the ended writer may have
  // changed what the path leads to.
  EXPECT_FALSE(attempt(later)) << "the earlier writer must resolve again first";
  EXPECT_EQ(later.resolved_epoch(), 1u);
  EXPECT_TRUE(attempt(earlier));
  EXPECT_EQ(earlier.resolved_epoch(), 1u);
  EXPECT_TRUE(attempt(later));

  std::optional<FilesystemJobGuard> reader(job({{Access::Read, at("r")}}));
  ASSERT_TRUE(attempt(*reader));
  FilesystemJobGuard waiting = job({{Access::Write, at("r")}});
  EXPECT_FALSE(attempt(waiting));
  reader.reset();
  EXPECT_EQ(gate->epoch(), 1u) << "a reader that ends changes nothing on disk";
  EXPECT_TRUE(attempt(waiting));
  // The resolution made while the reader ran is still current, because the epoch did not move.
  EXPECT_EQ(waiting.resolved_epoch(), 1u);
}

TEST_F(FilesystemGateTest, CancelledWaiterReturnsPromptlyAndLeavesNoTrace) {
  std::optional<FilesystemJobGuard> running(job({{Access::Write, at("p")}}));
  ASSERT_TRUE(attempt(*running));
  std::optional<FilesystemJobGuard> waiter(job({{Access::Write, at("p")}}));
  std::atomic<bool> cancel = false;
  // The future is declared after the waiter and the flag that its lambda refers to. On an early
  // return it is destroyed first, and its destructor joins the thread while both still exist.
  auto result = std::async(std::launch::async, [&] { return FilesystemGate::wait(*waiter, &cancel); });
  // A timeout here shows that wait really blocks on the running writer before the cancel is sent.
  EXPECT_EQ(result.wait_for(120ms), std::future_status::timeout);
  auto cancelled_at = std::chrono::steady_clock::now();
  cancel = true;
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
  auto r = result.get();
  ASSERT_TRUE(r);
  // Cancelling is no error: the result holds a value, and that value is false.
  EXPECT_FALSE(*r);
  // The waiter goes before the writer, so the epoch rises when it should no longer be registered.
  waiter.reset();
  running.reset();
  // A left-over registration of the waiter (stale after the writer ended)
  // would hold this one back.
  FilesystemJobGuard next = job({{Access::Write, at("p")}});
  EXPECT_TRUE(attempt(next));
}

TEST_F(FilesystemGateTest, WaitReportsAnUnresolvablePath) {
  FilesystemJobGuard bad = job({{Access::Read, ""}});
  auto r = FilesystemGate::wait(bad, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "cannot make an empty path absolute");
  EXPECT_FALSE(bad.resolved_epoch()) << "nothing is stored for a failed attempt";
}

// Even jobs read the shared folder and odd ones write it, but each also writes shared/x. That
// makes every pair conflict, two even jobs included, so no two may overlap.
TEST_F(FilesystemGateTest, ConflictingJobsRunOneAfterAnotherInRegistrationOrder) {
  constexpr int kJobs = 5;
  std::vector<FilesystemJobGuard> guards;
  for (int i = 0; i < kJobs; ++i)
    guards.push_back(job({{i % 2 ? Access::Write : Access::Read, at("shared")}, {Access::Write, at("shared/x")}}));
  std::mutex mutex;
  std::vector<int> order;
  int running = 0, most_running = 0;
  std::vector<std::thread> threads;
  // Start the threads in reverse so that the gate, not the start order, decides.
  for (int i = kJobs - 1; i >= 0; --i)
    threads.emplace_back([&, i, guard = std::move(guards[i])]() mutable {
      // The guard lives in the thread's own lambda and ends with it, after the running count was
      // lowered. The next job therefore cannot be granted while this one still counts as running.
      auto granted = FilesystemGate::wait(guard, nullptr);
      ASSERT_TRUE(granted && *granted);
      {
        std::lock_guard lock(mutex);
        order.push_back(i);
        most_running = std::max(most_running, ++running);
      }
      // Keeps the job inside for a moment, so that a wrongly granted neighbour would raise the
      // count to 2.
      std::this_thread::sleep_for(2ms);
      {
        std::lock_guard lock(mutex);
        --running;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(most_running, 1);
}

TEST_F(FilesystemGateTest, UnrelatedJobsRunSideBySide) {
  constexpr int kJobs = 3;
  std::vector<FilesystemJobGuard> guards;
  for (int i = 0; i < kJobs; ++i) guards.push_back(job({{Access::Write, at("job" + std::to_string(i))}}));
  std::mutex mutex;
  std::condition_variable all_in;
  int inside = 0;
  // Declared after the mutex, the condition and the counter, so these outlive the threads that the
  // futures join when destroyed.
  std::vector<std::future<bool>> results;
  for (auto& g : guards)
    results.push_back(std::async(std::launch::async, [&, guard = std::move(g)]() mutable {
      // A later job may be held back at first by an earlier one that has not resolved yet, which
      // is why this blocks instead of making a single attempt.
      auto granted = FilesystemGate::wait(guard, nullptr);
      if (!granted || !*granted) return false;
      std::unique_lock lock(mutex);
      ++inside;
      all_in.notify_all();
      // Every job holds its grant until all are inside: only possible side by side.
      return all_in.wait_for(lock, 5s, [&] { return inside == kJobs; });
    }));
  for (auto& r : results) EXPECT_TRUE(r.get());
}

}  // namespace
}  // namespace qv
