/*
 * Checks two colour conversions against tables of exact bytes: fading a colour by an opacity, and
 * turning premultiplied colours into straight alpha.
 */
#include "fscharts/chart_colors.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

using ui::Color;

// The third row shows the stored bytes being multiplied by their own alpha: 60 * 60 / 255 is 14.1,
// so 14.
TEST(ChartColors, FadeColorScalesTheLayer) {
  struct Case {
    Color in;
    float alpha;
    Color want;
  };
  const Case cases[] = {
      {Color::rgb(10, 20, 30), 0.0f, Color{}},
      {Color::rgb(10, 20, 30), 1.0f, Color::rgb(10, 20, 30)},
      {Color{60, 60, 60, 60}, 1.0f, Color{14, 14, 14, 60}},  // the bytes are used as stored
      {Color{153, 153, 153, 153}, 1.0f, Color{92, 92, 92, 153}},
      {Color::rgb(255, 0, 128), 0.5f, Color{128, 0, 64, 128}},
      {Color::rgb(255, 255, 255), 2.0f, Color::rgb(255, 255, 255)},  // clamped
      {Color{0, 0, 0, 1}, 0.4f, Color{}},
  };
  for (const auto& c : cases) EXPECT_EQ(fade_color(c.in, c.alpha), c.want) << int(c.in.a) << " at " << c.alpha;
}

// Each channel is divided by alpha: 100 * 255 / 128 gives 199, while 200 would give 398 and is
// held at 255.
TEST(ChartColors, StraightAlphaFromPremultiplied) {
  struct Case {
    Color in;
    StraightColor want;
  };
  const Case cases[] = {
      {Color{200, 100, 0, 128}, {255, 199, 0, 128}},
      {Color{64, 0, 0, 128}, {128, 0, 0, 128}},
      {Color{7, 8, 9, 0}, {7, 8, 9, 0}},  // alpha 0 and 255 keep the bytes
      {Color::rgb(1, 2, 3), {1, 2, 3, 255}},
      {Color{0, 0, 0, 80}, {0, 0, 0, 80}},
  };
  for (const auto& c : cases) EXPECT_EQ(StraightColor::from_premultiplied(c.in), c.want) << int(c.in.r);
}

}  // namespace
}  // namespace qv
