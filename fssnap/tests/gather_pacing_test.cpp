#include "scan_pipeline/gather_pacing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = GatherPacing::Clock;

// A run of cycles: `count` times, applying for `busy`, then gathering for
// `idle`.
struct Cycles {
  int count;
  Clock::duration busy;
  Clock::duration idle;
};

struct PacingCase {
  std::string name;
  std::vector<Cycles> runs;
  bool pauses;
};

class GatherPacingTable : public ::testing::TestWithParam<PacingCase> {};

TEST_P(GatherPacingTable, PausesOnlyAfterAWindowSpentMostlyWaiting) {
  GatherPacing pacing;
  Clock::time_point t{};
  for (const Cycles& run : GetParam().runs)
    for (int i = 0; i < run.count; ++i) {
      t += run.busy;
      pacing.gathered(t, t + run.idle);
      t += run.idle;
    }
  EXPECT_EQ(pacing.pause(), GetParam().pauses ? GatherPacing::kPause : Clock::duration::zero());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, GatherPacingTable,
    ::testing::Values(
        PacingCase{"NothingGatheredYet", {}, false},
        // Idle throughout, but the first window has not ended.
        PacingCase{"FirstWindowOpen", {{5, 10us, 200us}}, false},
        // Batches one at a time from workers waiting on the disk.
        PacingCase{"MostlyWaiting", {{20, 20us, 100us}}, true},
        // The thread is the narrowest stage: batches are always at hand.
        PacingCase{"MostlyApplying", {{20, 200us, 5us}}, false},
        PacingCase{"ExactlyHalfWaiting", {{20, 100us, 100us}}, false},
        // One long wait (a slow folder) makes a window idle on its own.
        PacingCase{"OneLongWait", {{1, 20us, 20us}, {1, 100us, 3ms}}, true},
        // The decision follows the last whole window only.
        PacingCase{"WaitingThenApplying", {{20, 20us, 100us}, {20, 200us, 5us}}, false},
        PacingCase{"ApplyingThenWaiting", {{20, 200us, 5us}, {20, 20us, 100us}}, true}),
    [](const ::testing::TestParamInfo<PacingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qv
