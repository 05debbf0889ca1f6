/*
 * Checks the locking around a shared snapshot and the separate mutation gate: timed and immediate
 * attempts, fairness between readers and writers, and poisoning after a failure. Competing
 * attempts run on threads of their own while another thread holds the lock, and results come back
 * through captured variables that are read after the join. Lock attempts wrap a result in an
 * optional: the optional tells whether the lock was obtained in time, the result inside whether
 * the snapshot is usable. The stress tests at the end run readers in a loop until a stop flag is
 * set.
 */
#include "fstree/snapshot_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tree_fixture.hpp"

namespace qv {
namespace {
using namespace std::chrono_literals;

TEST(SnapshotHandle, TimedReadGivesUpWhileAWriterHolds) {
  auto handle = SnapshotHandle::make("/r");
  auto w = handle.write();
  ASSERT_TRUE(w);
  auto start = std::chrono::steady_clock::now();
  bool got = true;
  // got starts as true, so only a failed attempt can turn it false. The attempt needs its own
  // thread because this one holds the write lock.
  std::thread t([&] { got = handle.try_read_for(100ms).has_value(); });
  t.join();
  EXPECT_FALSE(got);
  // The bound is a little under the 100 ms asked for, which leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
  bool timed_out = false;
  // An empty answer alone could also mean that there is no folder, so the flag reports that the
  // lock was the reason.
  std::thread t2([&] { EXPECT_FALSE(handle.try_containing_folder(0, &timed_out)); });
  t2.join();
  EXPECT_TRUE(timed_out);
  std::thread t3([&] { got = handle.try_read().has_value(); });
  t3.join();
  EXPECT_FALSE(got);
}

TEST(SnapshotHandle, TryReadSucceedsBesideOtherReaders) {
  auto handle = SnapshotHandle::make("/r");
  auto first = handle.read();
  ASSERT_TRUE(first);
  auto second = handle.try_read();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((**second)->node_count(), 1u);
}

TEST(SnapshotHandle, TimedWriteWaitsForReadersUpToItsDeadline) {
  auto handle = SnapshotHandle::make("/r");
  {
    auto r = handle.read();
    ASSERT_TRUE(r);
    auto start = std::chrono::steady_clock::now();
    bool got = true;
    std::thread t([&] { got = handle.try_write_for(25ms).has_value(); });
    t.join();
    EXPECT_FALSE(got);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  }
  // A reader that lets go within the deadline lets the writer in.
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    auto r = handle.read();
    reading = true;
    std::this_thread::sleep_for(20ms);
  });
  while (!reading) std::this_thread::yield();
  // The deadline is far longer than the reader's 20 ms hold, so a slow machine does not fail the
  // test.
  auto w = handle.try_write_for(5s);
  ASSERT_TRUE(w && *w);
  w.reset();
  reader.join();
}

TEST(SnapshotHandle, ContainingFolder) {
  auto handle = SnapshotHandle::make("/r");
  NodeId f, x;
  {
    // The write guard ends with this block; the lookups below take the lock themselves and would
    // time out if it were still held.
    auto w = handle.write();
    f = test::folder(**w, "f");
    x = test::file(**w, "f/x", 1);
  }
  bool timed_out = true;
  // A file answers with the folder it lies in, a folder with itself. The flag starts as true to
  // show that a successful call clears it.
  EXPECT_EQ(handle.try_containing_folder(x, &timed_out), f);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(handle.try_containing_folder(f, nullptr), f);
}

// Readers that keep re-taking the lock must not starve a writer.
TEST(SnapshotHandle, WritersAreNotStarvedByReaders) {
  auto handle = SnapshotHandle::make("/r");
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      // Four readers hold the lock for 200 microseconds each and take it again at once, so there
      // is hardly a moment without a reader. A lock that prefers readers could keep the writer
      // waiting indefinitely.
      while (!stop) {
        auto r = handle.read();
        std::this_thread::sleep_for(200us);
      }
    });
  std::this_thread::sleep_for(5ms);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    auto w = handle.write();
    test::file(**w, "f" + std::to_string(i), 1);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_LT(elapsed, 2s);
  // The root and the 50 files written make 51 nodes.
  EXPECT_EQ((*handle.read())->node_count(), 51u);
}

TEST(SnapshotHandle, FailureInsideAWriteHoldPoisons) {
  auto handle = SnapshotHandle::make("/r");
  try {
    auto w = handle.write();
    test::folder(**w, "half");
    // The guard is destroyed while the exception unwinds, and that is what poisons the handle; the
    // half-finished change must not be read afterwards.
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(handle.poisoned());
  auto r = handle.read();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Snapshot lock poisoned");
  EXPECT_FALSE(handle.write());
}

TEST(MutationGate, PoisonedAfterAFailedHolder) {
  auto gate = std::make_shared<MutationGate>();
  {
    // Released normally, this first guard leaves the gate clean, so the poisoning below comes from
    // the exception alone.
    auto g = MutationGate::lock(gate);
    ASSERT_TRUE(g);
  }
  try {
    auto g = MutationGate::lock(gate);
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  auto again = MutationGate::lock(gate);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Snapshot mutation gate poisoned");
  EXPECT_FALSE(MutationGate::lock(gate));  // and stays so; the mutex is free again
  {
    MutationGate::Guard held = MutationGate::lock_ignoring_poison(gate);
    EXPECT_FALSE(MutationGate::try_lock(gate).has_value()) << "the poisoned gate is held all the same";
  }
  // The mutex can be taken again once held is gone, yet holding it in between has not cleared the
  // poison.
  EXPECT_TRUE(MutationGate::try_lock(gate).has_value());
  EXPECT_TRUE(gate->poisoned());
}

TEST(SnapshotHandle, ConcurrentReadersAndAWriterSeeConsistentTotals) {
  auto handle = SnapshotHandle::make("/r");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        auto r = handle.read();
        // Failures are counted rather than asserted in the reader threads, and the total is
        // checked after the joins.
        if ((*r)->verify_totals()) ++bad;
      }
    });
  for (int i = 0; i < 200; ++i) {
    auto w = handle.write();
    test::file(**w, "d" + std::to_string(i % 7) + "/f" + std::to_string(i), i * 100, i);
    // Every tenth round detaches the folder just written to: round 9 adds d2/f9 and then drops d2.
    // The lookup cannot miss, since the file was added under the same write hold, and readers see
    // either none or all of the round.
    if (i % 10 == 9) (*w)->detach_node(*(*w)->lookup_path("d" + std::to_string(i % 7)));
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace qv
