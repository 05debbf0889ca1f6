#include "fsutils/ring_queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qv {
namespace {

// Keeps order across the array's end and through growth while values go
// in and out in uneven steps; owning values are moved, never copied.
TEST(RingQueue, KeepsOrderAcrossWrapAndGrowth) {
  RingQueue<std::unique_ptr<std::string>> q;
  std::vector<std::string> expected;
  size_t next = 0, taken = 0;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < round % 7 + 2; ++i) {
      q.push_back(std::make_unique<std::string>("value " + std::to_string(next)));
      expected.push_back("value " + std::to_string(next++));
    }
    ASSERT_EQ(q.size(), expected.size() - taken);
    for (size_t i = 0; i < q.size(); ++i) ASSERT_EQ(*q[i], expected[taken + i]);
    for (int i = 0; i < round % 5 + 1 && !q.empty(); ++i) {
      ASSERT_EQ(*q.front(), expected[taken++]);
      q.pop_front();
    }
  }
  while (!q.empty()) {
    ASSERT_EQ(*q.front(), expected[taken++]);
    q.pop_front();
  }
  EXPECT_EQ(taken, expected.size());
}

// Every value is destroyed exactly once: popped, cleared, moved away or
// left in a queue that goes; a swap exchanges the contents.
TEST(RingQueue, DestroysEveryValueOnceAndSwaps) {
  auto live = std::make_shared<int>(0);
  struct Counted {
    explicit Counted(std::shared_ptr<int> c) : count(std::move(c)) { ++*count; }
    Counted(Counted&& o) noexcept : count(std::move(o.count)) {}
    ~Counted() {
      if (count) --*count;
    }
    std::shared_ptr<int> count;
  };
  {
    RingQueue<Counted> a;
    for (int i = 0; i < 600; ++i) a.emplace_back(live);  // grows past the kept size
    EXPECT_EQ(*live, 600);
    for (int i = 0; i < 100; ++i) a.pop_front();
    EXPECT_EQ(*live, 500);
    RingQueue<Counted> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.size(), 500u);
    RingQueue<Counted> c;
    c.emplace_back(live);
    c.swap(b);
    EXPECT_EQ(c.size(), 500u);
    EXPECT_EQ(b.size(), 1u);
    c.clear();
    EXPECT_EQ(*live, 1);
    c.emplace_back(live);  // usable after a clear that gave the array back
    b = std::move(c);
    EXPECT_EQ(*live, 1);
  }
  EXPECT_EQ(*live, 0);
}

}  // namespace
}  // namespace qv
