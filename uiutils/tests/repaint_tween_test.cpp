/*
 * Steps a fake clock by hand to check when a new frame is asked for and how an animated value runs
 * from frame to frame. RepaintHandle holds a single deadline and calls its wake function when that
 * moves earlier. Tweens remembers a value per id, moved on by begin_frame and animate_bool, and
 * reports whether one is still under way.
 */
#include <gtest/gtest.h>

#include "uiutils/imgui_ext/repaint.hpp"
#include "uiutils/imgui_ext/tween.hpp"
#include "uiutils/testing/recording_viewport.hpp"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

TEST(RepaintHandle, KeepsTheEarliestDeadlineAndWakesOnlyWhenItMovesEarlier) {
  testing::FakeClock clock;
  int wakes = 0;
  RepaintHandle handle([&] { return clock.now; }, [&] { ++wakes; });
  EXPECT_FALSE(handle.deadline().has_value());
  handle.request_repaint_after(2s);
  handle.request_repaint_after(5s);  // later: the earlier stands
  EXPECT_EQ(handle.deadline(), clock.now + 2s);
  EXPECT_EQ(wakes, 1);
  handle.request_repaint_after(500ms);
  EXPECT_EQ(wakes, 2);

  EXPECT_FALSE(handle.take_due(clock.now)) << "not due yet: stays";
  EXPECT_EQ(handle.deadline(), clock.now + 500ms);
  clock.advance(500ms);
  EXPECT_TRUE(handle.take_due(clock.now));
  EXPECT_FALSE(handle.deadline().has_value());

  handle.detach();
  handle.request_repaint();
  EXPECT_EQ(wakes, 2) << "inert after the window closed";
  EXPECT_TRUE(handle.deadline().has_value());
}

TEST(Tweens, StartAtTheTargetThenMoveOverTheAnimationTime) {
  testing::FakeClock clock;
  Tweens tweens;
  // The first call for an id takes its target at once, so nothing animates when a widget first
  // appears.
  EXPECT_EQ(tweens.animate_bool(7, false, clock.now, ease_linear), 0.0f);
  EXPECT_FALSE(tweens.animating());

  clock.advance(10s);  // a long idle time does not count
  tweens.begin_frame();
  EXPECT_EQ(tweens.animate_bool(7, true, clock.now, ease_linear), 0.0f);
  EXPECT_TRUE(tweens.animating());

  // Float seconds do not convert to the clock's duration implicitly; the tolerance below absorbs
  // the rounding of the cast.
  clock.advance(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(animation_time / 2)));
  tweens.begin_frame();
  EXPECT_NEAR(tweens.animate_bool(7, true, clock.now, ease_linear), 0.5f, 1e-3);
  EXPECT_TRUE(tweens.animating());

  clock.advance(1s);
  tweens.begin_frame();
  EXPECT_EQ(tweens.animate_bool(7, true, clock.now, ease_linear), 1.0f);
  EXPECT_FALSE(tweens.animating()) << "arrived: no more frames asked";
}

TEST(Tweens, CubicEaseOut) {
  EXPECT_FLOAT_EQ(ease_out_cubic(0), 0);
  // 1 - (1 - 0.5)^3 = 0.875.
  EXPECT_FLOAT_EQ(ease_out_cubic(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(ease_out_cubic(1), 1);
}

}  // namespace
}  // namespace qv::ui
