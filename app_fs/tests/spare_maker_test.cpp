// One job at a time: a second one asked for while the first runs is not
// started; once it ended the next one starts; the end waits for the job.

#include "app_fs/view_model/spare_maker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace qv {
namespace {

TEST(SpareMaker, RunsOneJobAtATimeAndItsEndWaitsForIt) {
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> ran{0};
  {
    SpareMaker maker;
    EXPECT_FALSE(maker.busy());
    ASSERT_TRUE(maker.start([&] {
      released.wait();
      ++ran;
    }));
    EXPECT_TRUE(maker.busy());
    EXPECT_FALSE(maker.start([&] { ran += 100; }));  // one runs: not started
    go.set_value();
    while (maker.busy()) std::this_thread::yield();
    EXPECT_EQ(ran.load(), 1);
    ASSERT_TRUE(maker.start([&] { ++ran; }));
  }  // the end joins the second job
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace qv
