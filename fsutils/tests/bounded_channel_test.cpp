#include "fsutils/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;

// Bound for waits that must end because of something the test did; they
// normally end in microseconds.
constexpr auto kPrompt = 5s;

// Counts live instances, to see that a channel destroys what it drops.
struct Tracked {
  explicit Tracked(std::atomic<int>& live) : live(&live) { ++live; }
  Tracked(Tracked&& other) noexcept : live(other.live) { other.live = nullptr; }
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (live) --*live;
  }
  std::atomic<int>* live;
};

TEST(BoundedChannel, KeepsOrderAndRefusesWhenFull) {
  auto [tx, rx] = make_bounded_channel<int>(2);
  int a = 1, b = 2, c = 3;
  EXPECT_TRUE(tx.try_send(a).has_value());
  EXPECT_TRUE(tx.try_send(b).has_value());
  auto full = tx.try_send(c);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), TrySendError::full);
  EXPECT_EQ(c, 3);  // the refused value stays with the caller
  EXPECT_EQ(rx.try_recv().value(), 1);
  EXPECT_TRUE(tx.try_send(c).has_value());
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv_for(1s).value(), 3);
  auto empty = rx.try_recv();
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), RecvError::empty);
}

TEST(UnboundedChannel, SendNeverWaitsAndKeepsOrder) {
  auto [tx, rx] = make_unbounded_channel<int>();
  // Far more than any bounded queue here holds, all from one thread with
  // nobody receiving: a send that waited would never return.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(tx.send(i));
  int last = 50000;
  EXPECT_TRUE(tx.try_send(last).has_value());
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(rx.try_recv().value(), i);
  EXPECT_EQ(rx.try_recv().value(), 50000);
  rx.close();
  int late = 1;
  auto gone = tx.try_send(late);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), TrySendError::disconnected);
}

TEST(BoundedChannel, TimedReceiveTimesOutWhileSendersRemain) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  auto start = std::chrono::steady_clock::now();
  auto r = rx.recv_for(20ms);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), RecvError::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // A deadline already passed still hands out what is queued.
  tx.send(7);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() - 1s).value(), 7);
}

TEST(BoundedChannel, ReceiversDrainQueueAfterLastSenderGoes) {
  auto [tx, rx] = make_bounded_channel<int>(4);
  Sender<int> second = tx;
  tx.send(1);
  tx.close();
  second.send(2);
  EXPECT_EQ(rx.try_recv().value(), 1);  // one sender is still there
  second.close();
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_FALSE(rx.recv().has_value());
  EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
  EXPECT_EQ(rx.recv_for(1h).error(), RecvError::disconnected);
}

TEST(BoundedChannel, BlockedReceiverWakesWhenLastSenderGoes) {
  for (bool timed : {false, true}) {
    auto [tx, rx] = make_bounded_channel<int>(1);
    Sender<int> other = tx;
    auto result = std::async(std::launch::async,
                             [&rx = rx, timed] { return timed ? rx.recv_for(1h).has_value() : rx.recv().has_value(); });
    tx.close();
    EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout) << "one sender is left";
    other.close();
    ASSERT_EQ(result.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(result.get());
  }
}

TEST(BoundedChannel, BlockedSenderWakesWhenLastReceiverGoesAndQueueIsDropped) {
  std::atomic<int> live = 0;
  auto [tx, rx] = make_bounded_channel<Tracked>(1);
  Receiver<Tracked> other = rx;
  tx.send(Tracked(live));
  auto blocked = std::async(std::launch::async, [&tx = tx, &live] { return tx.send(Tracked(live)); });
  rx.close();
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout) << "one receiver is left";
  other.close();
  ASSERT_EQ(blocked.wait_for(kPrompt), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(live.load(), 0) << "queued and refused values are destroyed";
  Tracked kept(live);
  EXPECT_EQ(tx.try_send(kept).error(), TrySendError::disconnected);
  EXPECT_NE(kept.live, nullptr);
  EXPECT_FALSE(tx.send(Tracked(live)));
}

TEST(BoundedChannel, ClosedAndMovedFromHandlesAreDisconnected) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  Sender<int> moved = std::move(tx);
  EXPECT_FALSE(tx.is_open());
  EXPECT_FALSE(tx.send(1));
  EXPECT_TRUE(moved.send(1));
  Receiver<int> taken = std::move(rx);
  EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
  EXPECT_EQ(taken.recv().value(), 1);
  // Assigning over the last sender closes it.
  moved = Sender<int>();
  EXPECT_FALSE(taken.recv().has_value());
}

TEST(BoundedChannel, ManyProducersAndConsumersDeliverEveryValueOnce) {
  constexpr int kProducers = 4, kConsumers = 3, kPerProducer = 2000;
  auto [tx, rx] = make_bounded_channel<int>(3);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([tx = tx, p]() mutable {
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(tx.send(p * kPerProducer + i));
    });
  tx.close();
  std::vector<std::vector<int>> seen(kConsumers);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c)
    consumers.emplace_back([rx = rx, &mine = seen[c]]() mutable {
      while (auto v = rx.recv()) mine.push_back(*v);
    });
  rx.close();
  for (auto& t : producers) t.join();
  for (auto& t : consumers) t.join();
  std::vector<int> count(kProducers * kPerProducer, 0);
  for (const auto& mine : seen) {
    // Each consumer sees one producer's values in the order they were sent.
    std::vector<int> last(kProducers, -1);
    for (int v : mine) {
      ++count[v];
      EXPECT_GT(v, last[v / kPerProducer]);
      last[v / kPerProducer] = v;
    }
  }
  for (int n : count) ASSERT_EQ(n, 1);
}

}  // namespace
}  // namespace qv
