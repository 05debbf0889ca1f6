// Steps put off by a busy snapshot: kept until done, frames asked for
// meanwhile, and never a frame longer than one bounded read.
#include "app_fs/jobs/retried_step.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app_fs/jobs/interface_read.hpp"
#include "app_fs/render_context.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/write_hold.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(RetriedStep, AMissedStepIsTriedEveryFrameUntilItIsDone) {
  RenderContext context;
  testing::JobPump pump{context};
  std::vector<bool> calls;  // the `waited` of each call
  run_or_retry(context, [&](RenderContext&, bool waited) {
    calls.push_back(waited);
    return calls.size() == 3;
  });
  EXPECT_EQ(calls, std::vector<bool>{false});
  pump.run_frame();
  pump.run_frame();
  EXPECT_EQ(calls, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(context.state.get<JobQueue>()->pending_ui_jobs(), 0u) << "done: not kept";
  EXPECT_EQ(pump.repaint().after_requests(), (std::vector<std::chrono::nanoseconds>{kRetryDelay, kRetryDelay}))
      << "a frame asked for after each miss";
  pump.run_frame();
  EXPECT_EQ(calls.size(), 3u);
}

// However many steps wait for one busy snapshot, their reads in a frame
// together wait no longer than one bounded read.
TEST(RetriedStep, StepsWaitingForABusySnapshotShareOneReadsWait) {
  RenderContext context;
  testing::JobPump pump{context};
  SnapshotHandle snapshot = SnapshotHandle::make("/r");
  testing::WriteHold busy(snapshot, 5s);
  int misses = 0;
  for (int i = 0; i < 6; ++i)
    retry_on_later_frames(context, [&](RenderContext&, bool) {
      const bool missed = attempt_interface_read(snapshot).missed();
      misses += missed;
      return !missed;
    });
  const auto start = std::chrono::steady_clock::now();
  pump.run_frame();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 350ms) << "six reads of 100 ms each would take 600 ms";
  EXPECT_EQ(misses, 6);
  busy.release();
  busy.wait_released();
  pump.clock().advance(kRetryDelay);
  pump.run_frame();
  EXPECT_EQ(context.state.get<JobQueue>()->pending_ui_jobs(), 0u);
}

}  // namespace
}  // namespace qv
