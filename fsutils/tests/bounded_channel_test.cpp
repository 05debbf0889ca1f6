#include "fsutils/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <span>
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

TEST(BoundedChannel, SendManyQueuesWhatFitsInOrderAndLeavesTheRest) {
  struct Case {
    size_t capacity;
    int queued_before;  // values 100, 101, ... already in the queue
    int offered;        // values 0, 1, ... offered at once
    size_t accepted;
  };
  const Case cases[] = {
      {4, 0, 3, 3},  // all fit
      {4, 1, 3, 3},  // exactly fills
      {4, 2, 5, 2},  // only the first two fit
      {2, 2, 3, 0},  // full: nothing moves
      {3, 0, 0, 0},  // nothing offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", queued " << c.queued_before << ", offered "
                                    << c.offered);
    auto [tx, rx] = make_bounded_channel<std::unique_ptr<int>>(c.capacity);
    for (int i = 0; i < c.queued_before; ++i) ASSERT_TRUE(tx.send(std::make_unique<int>(100 + i)));
    std::vector<std::unique_ptr<int>> offer;
    for (int i = 0; i < c.offered; ++i) offer.push_back(std::make_unique<int>(i));
    EXPECT_EQ(tx.room(), c.capacity - static_cast<size_t>(c.queued_before));
    auto sent = tx.try_send_many(std::span(offer));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, c.accepted);
    EXPECT_EQ(tx.room(), c.capacity - static_cast<size_t>(c.queued_before) - c.accepted);
    for (size_t i = 0; i < offer.size(); ++i) {
      if (i < c.accepted) {
        EXPECT_EQ(offer[i], nullptr) << "queued values are moved out";
      } else {
        ASSERT_NE(offer[i], nullptr) << "values that did not fit stay where they were";
        EXPECT_EQ(*offer[i], static_cast<int>(i));
      }
    }
    std::vector<int> received;
    while (auto v = rx.try_recv()) received.push_back(**v);
    std::vector<int> expected;
    for (int i = 0; i < c.queued_before; ++i) expected.push_back(100 + i);
    for (size_t i = 0; i < c.accepted; ++i) expected.push_back(static_cast<int>(i));
    EXPECT_EQ(received, expected);
  }
}

// A receiver hands values on to a receiver asleep in recv: it wakes it,
// what does not fit stays with the giver, and once no sender is left
// nothing more goes in, though what is queued still comes out.
TEST(BoundedChannel, ReceiverPassesValuesOnToWaitingReceiversWhileASenderIsLeft) {
  auto [tx, rx] = make_bounded_channel<std::unique_ptr<int>>(2);
  Receiver<std::unique_ptr<int>> idle = rx;
  auto taken = std::async(std::launch::async, [&idle] { return idle.recv(); });
  const auto deadline = std::chrono::steady_clock::now() + kPrompt;
  while (rx.waiting_receivers() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_EQ(rx.waiting_receivers(), 1u);
  EXPECT_EQ(rx.queued(), 0u);
  std::vector<std::unique_ptr<int>> offer;
  for (int i = 1; i <= 3; ++i) offer.push_back(std::make_unique<int>(i));
  EXPECT_EQ(rx.try_pass_on(std::span(offer)), 2u);
  ASSERT_EQ(taken.wait_for(kPrompt), std::future_status::ready);
  auto first = taken.get();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, 1);
  EXPECT_EQ(rx.queued(), 1u);
  ASSERT_NE(offer[2], nullptr) << "a value that did not fit stays with the giver";
  EXPECT_EQ(rx.try_pass_on(std::span(offer).subspan(2)), 1u) << "room again once one was taken";
  tx.close();
  std::vector<std::unique_ptr<int>> late;
  late.push_back(std::make_unique<int>(4));
  EXPECT_EQ(rx.try_pass_on(std::span(late)), 0u);
  EXPECT_NE(late[0], nullptr);
  EXPECT_EQ(*rx.recv().value(), 2);
  EXPECT_EQ(*idle.recv().value(), 3);
  EXPECT_FALSE(rx.recv().has_value());
}

TEST(BoundedChannel, ReceiveManyTakesUpToTheLimitInOrder) {
  struct Case {
    int queued;
    size_t max;
    bool wait;  // recv_many_until or try_recv_many
    size_t taken;
  };
  const Case cases[] = {
      {5, 3, false, 3}, {5, 3, true, 3}, {2, 10, false, 2}, {2, 10, true, 2}, {4, 4, true, 4}, {3, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "queued " << c.queued << ", max " << c.max << ", wait " << c.wait);
    auto [tx, rx] = make_bounded_channel<int>(8);
    for (int i = 0; i < c.queued; ++i) ASSERT_TRUE(tx.send(i));
    std::deque<int> out{-1};  // what the caller held before stays first
    auto got = c.wait ? rx.recv_many_until(std::chrono::steady_clock::now() + 1h, c.max, out)
                      : rx.try_recv_many(c.max, out);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.taken);
    std::deque<int> expected{-1};
    for (size_t i = 0; i < c.taken; ++i) expected.push_back(static_cast<int>(i));
    EXPECT_EQ(out, expected);
    // The rest is still queued, next in line.
    for (int i = static_cast<int>(c.taken); i < c.queued; ++i) EXPECT_EQ(rx.try_recv().value(), i);
  }
}

TEST(BoundedChannel, ReceiveManyReportsEmptyTimeoutAndDisconnection) {
  auto [tx, rx] = make_bounded_channel<int>(4);
  std::vector<int> out;
  EXPECT_EQ(rx.try_recv_many(4, out).error(), RecvError::empty);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_many_until(start + 20ms, 4, out).error(), RecvError::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  tx.send(1);
  tx.send(2);
  tx.close();
  // What is queued still comes out after the last sender went.
  EXPECT_EQ(rx.recv_many_until(std::chrono::steady_clock::now() + 1h, 4, out).value(), 2u);
  EXPECT_EQ(rx.try_recv_many(4, out).error(), RecvError::disconnected);
  EXPECT_EQ(rx.recv_many_until(std::chrono::steady_clock::now() + 1h, 4, out).error(), RecvError::disconnected);
  EXPECT_EQ(out, (std::vector<int>{1, 2}));
}

TEST(BoundedChannel, SendManyFailsWithoutReceiversAndKeepsEveryValue) {
  auto [tx, rx] = make_bounded_channel<std::unique_ptr<int>>(4);
  rx.close();
  std::vector<std::unique_ptr<int>> offer;
  offer.push_back(std::make_unique<int>(1));
  EXPECT_EQ(tx.try_send_many(std::span(offer)).error(), TrySendError::disconnected);
  ASSERT_NE(offer[0], nullptr);
  Sender<std::unique_ptr<int>> empty;
  EXPECT_EQ(empty.try_send_many(std::span(offer)).error(), TrySendError::disconnected);
  EXPECT_NE(offer[0], nullptr);
}

// A blocking send of several values puts in what fits, waits for room for
// the rest, and keeps their order; once the receiver goes it stops, and
// what it had not queued stays with the caller.
TEST(BoundedChannel, SendAllWaitsForRoomInOrderAndStopsWithoutReceivers) {
  {
    auto [tx, rx] = make_bounded_channel<std::unique_ptr<int>>(2);
    auto sent = std::async(std::launch::async, [tx = std::move(tx)]() mutable {
      std::vector<std::unique_ptr<int>> values;
      for (int i = 0; i < 7; ++i) values.push_back(std::make_unique<int>(i));
      return tx.send_all(std::span(values));
    });
    std::vector<int> received;
    while (received.size() < 7) {
      auto v = rx.recv_for(kPrompt);
      ASSERT_TRUE(v.has_value()) << "after " << received.size() << " values";
      received.push_back(**v);
    }
    ASSERT_EQ(sent.wait_for(kPrompt), std::future_status::ready);
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  }
  {
    auto [tx, rx] = make_bounded_channel<std::unique_ptr<int>>(2);
    std::vector<std::unique_ptr<int>> values;
    for (int i = 0; i < 5; ++i) values.push_back(std::make_unique<int>(i));
    auto sent = std::async(std::launch::async, [&, tx = std::move(tx)]() mutable { return tx.send_all(std::span(values)); });
    // The first two fill the queue; the sender then waits for room.
    auto first = rx.recv_for(kPrompt);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(**first, 0);
    rx.close();
    ASSERT_EQ(sent.wait_for(kPrompt), std::future_status::ready);
    EXPECT_FALSE(sent.get());
    EXPECT_EQ(values[0], nullptr);
    EXPECT_EQ(values[1], nullptr);
    int left = 0;
    for (const auto& v : values) left += v != nullptr;
    EXPECT_GE(left, 2) << "values never queued stay with the caller";
    EXPECT_NE(values[4], nullptr);
  }
}

// One bulk call frees room or brings values for several threads at once:
// every one of them must wake, not just the first.
TEST(BoundedChannel, BulkCallsWakeEveryBlockedThreadTheyServe) {
  constexpr int kThreads = 3;
  {
    // Declared before the channel, so that a failed check closes the
    // channel (and so frees the threads) before the futures wait for them.
    std::vector<std::future<bool>> senders;
    auto [tx, rx] = make_bounded_channel<int>(kThreads);
    for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(tx.send(i));
    for (int i = 0; i < kThreads; ++i)
      senders.push_back(std::async(std::launch::async, [tx = tx, i]() mutable { return tx.send(10 + i); }));
    EXPECT_EQ(senders[0].wait_for(20ms), std::future_status::timeout) << "the queue is full";
    std::vector<int> out;
    EXPECT_EQ(rx.try_recv_many(kThreads, out).value(), static_cast<size_t>(kThreads));
    for (auto& s : senders) {
      ASSERT_EQ(s.wait_for(kPrompt), std::future_status::ready);
      EXPECT_TRUE(s.get());
    }
  }
  {
    std::vector<std::future<std::optional<int>>> receivers;
    auto [tx, rx] = make_bounded_channel<int>(kThreads);
    for (int i = 0; i < kThreads; ++i)
      receivers.push_back(std::async(std::launch::async, [rx = rx]() mutable { return rx.recv(); }));
    EXPECT_EQ(receivers[0].wait_for(20ms), std::future_status::timeout) << "nothing is queued";
    std::vector<int> offer{1, 2, 3};
    EXPECT_EQ(tx.try_send_many(std::span(offer)).value(), 3u);
    int sum = 0;
    for (auto& r : receivers) {
      ASSERT_EQ(r.wait_for(kPrompt), std::future_status::ready);
      sum += r.get().value_or(0);
    }
    EXPECT_EQ(sum, 6) << "each receiver took one of the values";
  }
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


// try_recv decides "empty" and "disconnected" without the lock. A value
// sent just before the last sender goes must still come out, never a
// "disconnected" in its place.
TEST(BoundedChannel, PollingReceiverGetsTheLastValueBeforeDisconnection) {
  const auto until = std::chrono::steady_clock::now() + 200ms;
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until || rounds < 100) {
    ++rounds;
    auto [tx, rx] = make_bounded_channel<int>(1);
    std::thread sender([tx = std::move(tx), rounds]() mutable {
      tx.send(rounds);
      tx.close();
    });
    std::vector<int> got;
    for (;;) {
      auto v = rx.try_recv();
      if (v) {
        got.push_back(*v);
      } else if (v.error() == RecvError::disconnected) {
        break;
      }
    }
    sender.join();
    ASSERT_EQ(got, std::vector<int>{rounds}) << "round " << rounds;
  }
}

// Watching threads spin without the lock, and the other side skips its
// wake-up while one watches (and the taking thread its wake-ups for values
// that watchers are left to take): a value or a free slot must never wait
// unclaimed beside a sleeping thread, whatever mix of watchers and sleepers
// is there when it comes. Threads beyond a watch's most watching sleep at
// once and count as sleepers to wake.
TEST(BoundedChannel, WatchersAndSleepersAreNeverLeftWaiting) {
  constexpr int kThreads = 5;
  const Watch one(1h, 2us, true, 1);
  const Watch two(1h, 2us, true, 2);
  const Watch two_briefly(30us, 2us, true, 2);
  const std::array<Watch, kThreads> mixes[] = {
      {0us, 0us, 3us, Watch(50us, 50us, true), Watch(20us, 2us, true)},
      {one, one, one, one, one},
      {two, two, two_briefly, two_briefly, 0us},
  };
  for (const auto& spins : mixes) {
    SCOPED_TRACE(&spins - mixes);
    {
      SCOPED_TRACE("receivers");
      std::atomic<int> received = 0;
      // Declared before the channel: a failed check closes the channel, and so
      // frees the threads, before they are joined.
      std::vector<std::jthread> receivers;
      auto [tx, rx] = make_bounded_channel<int>(kThreads);
      for (int i = 0; i < kThreads; ++i)
        receivers.emplace_back([rx = rx, spin = spins[i], &received]() mutable {
          while (rx.recv(spin)) ++received;
        });
      rx.close();
      const auto until = std::chrono::steady_clock::now() + 200ms;
      int sent = 0;
      // Bursts of 1 to kThreads values offered at once, each burst only once
      // the last one is taken, so the receivers are watching or asleep.
      for (int burst = 0; std::chrono::steady_clock::now() < until; ++burst) {
        std::vector<int> offer(1 + burst % kThreads, burst);
        ASSERT_EQ(tx.try_send_many(std::span(offer)).value(), offer.size());
        sent += static_cast<int>(offer.size());
        const auto bound = std::chrono::steady_clock::now() + kPrompt;
        while (received.load() < sent && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        ASSERT_EQ(received.load(), sent) << "burst " << burst << " left values queued";
        if (burst % 3 == 0) std::this_thread::sleep_for(100us);  // let the watchers fall asleep
      }
    }
    {
      SCOPED_TRACE("senders");
      constexpr int kPerSender = 1500;
      std::vector<std::jthread> senders;
      auto [tx, rx] = make_bounded_channel<int>(2);
      for (int i = 0; i < kThreads; ++i)
        senders.emplace_back([tx = tx, spin = spins[i]]() mutable {
          for (int v = 0; v < kPerSender; ++v)
            if (!tx.send(v, spin)) return;
        });
      tx.close();
      int received = 0;
      std::vector<int> out;
      for (int round = 0; received < kThreads * kPerSender; ++round) {
        out.clear();
        // Takes once the queue is full, mostly, so that senders wait.
        if (round % 4 != 0) std::this_thread::sleep_for(round % 2 ? 1us : 20us);
        auto got = rx.recv_many_until(std::chrono::steady_clock::now() + kPrompt, 2, out);
        ASSERT_TRUE(got.has_value()) << "a sender was left waiting beside free slots";
        received += static_cast<int>(*got);
      }
      for (auto& t : senders) t.join();
      EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
    }
  }
}

TEST(BoundedChannel, WatchingEndsAtTheDeadlineAndOnDisconnection) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  std::vector<int> out;
  auto start = std::chrono::steady_clock::now();
  // A spin longer than the wait does not stretch it, pausing or yielding.
  EXPECT_EQ(rx.recv_many_until(start + 20ms, 1, out, 1h).error(), RecvError::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.recv_many_until(start + 20ms, 1, out, Watch(1h, 1h, true)).error(), RecvError::timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kPrompt);
  auto waiting = std::async(std::launch::async, [&rx = rx] { return rx.recv(1h).has_value(); });
  EXPECT_EQ(waiting.wait_for(20ms), std::future_status::timeout);
  tx.close();
  ASSERT_EQ(waiting.wait_for(kPrompt), std::future_status::ready);
  EXPECT_FALSE(waiting.get());

  auto [tx2, rx2] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx2.send(1));
  auto blocked = std::async(std::launch::async, [&tx2 = tx2] { return tx2.send(2, 1h); });
  EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout) << "the queue is full";
  rx2.close();
  ASSERT_EQ(blocked.wait_for(kPrompt), std::future_status::ready);
  EXPECT_FALSE(blocked.get());
}

// Idle workers taking values from a feeder that never blocks, as a scan's
// listing workers take folders from its update thread. The feeder wakes
// one worker at most; the woken one or a watcher passes the wake-up on
// where watchers do not take the rest, and a watcher that takes a value
// hands its watch on when nobody else watches. Each value of a burst is
// held by its worker until the whole burst is taken, so a burst of n values
// must reach n workers at once, whether they sleep at once, watch first
// (alone or side by side), or mix, and whether the watchers have fallen
// asleep meanwhile.
TEST(BoundedChannel, BurstsReachAsManyIdleWorkersAsTheyHoldValues) {
  constexpr int kWorkers = 6;
  struct Case {
    const char* name;
    Watch spin[kWorkers];
  };
  const Watch beside(40us, 2us, true);
  const Watch beside_pausing(300us, 300us, true);
  const Case cases[] = {
      {"sleepers only", {0us, 0us, 0us, 0us, 0us, 0us}},
      {"watchers only", {40us, 40us, 40us, 40us, 40us, 40us}},
      {"mixed", {0us, 2us, 40us, 0us, 300us, 40us}},
      {"side by side", {beside, beside, beside, beside, beside, beside}},
      {"side by side, alone and asleep", {beside, 0us, 40us, beside_pausing, 0us, beside}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> taken = 0;
    std::atomic<int> burst_end = 0;  // the value of `taken` once the current burst is taken
    // Declared before the channel: a failed check closes the channel, and so
    // frees the threads, before they are joined.
    std::vector<std::jthread> workers;
    auto [tx, rx] = make_bounded_channel<int>(kWorkers);
    for (int i = 0; i < kWorkers; ++i)
      workers.emplace_back([rx = rx, spin = c.spin[i], &taken, &burst_end]() mutable {
        while (rx.recv(spin)) {
          const int end = burst_end.load();
          ++taken;
          const auto bound = std::chrono::steady_clock::now() + kPrompt;
          while (taken.load() < end && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
        }
      });
    rx.close();
    const auto until = std::chrono::steady_clock::now() + 100ms;
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
      std::vector<int> burst(1 + round % kWorkers, round);
      const int end = taken.load() + static_cast<int>(burst.size());
      burst_end = end;
      ASSERT_EQ(tx.try_send_many(std::span(burst)).value(), burst.size());
      const auto bound = std::chrono::steady_clock::now() + kPrompt;
      while (taken.load() < end && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
      ASSERT_EQ(taken.load(), end) << "round " << round << ": a value stayed queued beside sleeping workers";
      if (round % 3 == 0) std::this_thread::sleep_for(400us);  // the watchers fall asleep
    }
  }
}

// A feeder reads how many receivers wait, watching or asleep, to decide
// whether it may spare its processor for them.
TEST(BoundedChannel, WaitingReceiversCountWatchersAndSleepers) {
  std::vector<std::future<bool>> waiting;
  auto [tx, rx] = make_bounded_channel<int>(4);
  EXPECT_EQ(tx.waiting_receivers(), 0u);
  const Watch watches[] = {0us, 1h, Watch(1h, 1h, true)};
  for (const Watch& watch : watches)
    waiting.push_back(std::async(std::launch::async, [rx = rx, watch]() mutable { return rx.recv(watch).has_value(); }));
  const auto bound = std::chrono::steady_clock::now() + kPrompt;
  while (tx.waiting_receivers() < 3 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  EXPECT_EQ(tx.waiting_receivers(), 3u);
  std::vector<int> values = {1, 2, 3};
  ASSERT_EQ(tx.try_send_many(std::span(values)).value(), 3u);
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(kPrompt), std::future_status::ready);
    EXPECT_TRUE(w.get());
  }
  EXPECT_EQ(tx.waiting_receivers(), 0u);
  EXPECT_EQ(Sender<int>().waiting_receivers(), 0u);
}

// Closing the other side wakes every waiting thread, the watcher and each
// sleeper, however long they meant to watch.
TEST(BoundedChannel, LastCloseWakesEveryWatcherAndSleeper) {
  const Watch spins[] = {0ns, 0ns, 1h, 1h, 50us, Watch(1h, 1h, true), Watch(1h, 2us, true)};
  {
    SCOPED_TRACE("receivers");
    std::vector<std::future<bool>> waiting;
    auto [tx, rx] = make_bounded_channel<int>(2);
    for (auto spin : spins)
      waiting.push_back(std::async(std::launch::async, [rx = rx, spin]() mutable { return rx.recv(spin).has_value(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(waiting[0].wait_for(0s), std::future_status::timeout) << "nothing is queued";
    tx.close();
    for (auto& w : waiting) {
      ASSERT_EQ(w.wait_for(kPrompt), std::future_status::ready);
      EXPECT_FALSE(w.get());
    }
  }
  {
    SCOPED_TRACE("senders");
    std::vector<std::future<bool>> waiting;
    auto [tx, rx] = make_bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(0));
    for (auto spin : spins)
      waiting.push_back(std::async(std::launch::async, [tx = tx, spin]() mutable { return tx.send(1, spin); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(waiting[0].wait_for(0s), std::future_status::timeout) << "the queue is full";
    rx.close();
    for (auto& w : waiting) {
      ASSERT_EQ(w.wait_for(kPrompt), std::future_status::ready);
      EXPECT_FALSE(w.get());
    }
  }
}

}  // namespace
}  // namespace qv
