/*
 * Runs a table of size changes through animated_size, each at a moment relative to the animation's
 * start, and expects exact integer sizes.
 */
#include "app_fs/view_model/view_node_cache.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using std::chrono::milliseconds;

TEST(ViewNodeData, AnimatedSizeEasesOutOverHalfASecond) {
  // An hour past the clock's zero, so the row at -300 ms still gives a time after zero.
  const MonotonicTime start = MonotonicTime{} + std::chrono::hours(1);
  struct Case {
    uint64_t from, to;
    milliseconds at;  // relative to the start; negative: before it
    uint64_t want;
  };
  // At 375 ms the growth is 1000 × 0.984375 = 984.375, expected as 984. The last row needs the
  // largest uint64_t back exactly, which a double cannot hold.
  const Case cases[] = {
      {1000, 2000, milliseconds(0), 1000},
      {1000, 2000, milliseconds(-300), 1000},  // not started yet: the start size
      {1000, 2000, milliseconds(250), 1875},   // 1 - 0.5^3 = 0.875
      {1000, 2000, milliseconds(375), 1984},  // 1 - 0.25^3
      {1000, 2000, milliseconds(500), 2000},
      {1000, 2000, milliseconds(9000), 2000},
      {2000, 1000, milliseconds(250), 1125},  // shrinking runs the same curve down
      {0, 8, milliseconds(250), 7},
      {std::numeric_limits<uint64_t>::max(), 0, milliseconds(0), std::numeric_limits<uint64_t>::max()},
  };
  for (const auto& c : cases) {
    ViewNodeData d;
    d.from_size = c.from, d.to_size = c.to, d.animation_start = start;
    EXPECT_EQ(animated_size(d, start + c.at), c.want) << c.from << "->" << c.to << " at " << c.at.count();
  }
}

}  // namespace
}  // namespace qv
