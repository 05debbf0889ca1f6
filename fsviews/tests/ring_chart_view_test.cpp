#include "fsviews/ring_chart_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>

#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

TEST(RingChartPaint, StepsFollowTheOuterArc) {
  struct Case {
    float outer, sweep;
    int steps;
  };
  const Case cases[] = {{10, 0.1f, 6}, {100, 0.5f, 9}, {100, -0.5f, 9}, {1000, 6.2831855f, 96}, {0, 1, 6},
                        {100, std::nanf(""), 6}};
  for (const auto& c : cases) EXPECT_EQ(ring_segment_steps(c.outer, c.sweep), c.steps) << c.outer << " " << c.sweep;
}

TEST(RingChartPaint, SegmentsFillTheirArcAcrossTwelveOClock) {
  HeadlessUi h;
  const ui::Color red = ui::Color::rgb(200, 0, 0), blue = ui::Color::rgb(0, 0, 200), edge = ui::Color::rgb(0, 0, 0);
  const float pi = std::numbers::pi_v<float>;
  h.frame([&](ui::UiContext&) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
    ImGui::Begin("ring", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // From 11 o'clock to 1 o'clock, across 12.
    paint_ring_segment(list, red, 400, 300, 100, 200, 2 * pi - pi / 6, pi / 3);
    // The right quarter, outlined.
    paint_ring_segment(list, blue, 400, 300, 100, 200, pi / 4, pi / 2);
    stroke_ring_segment(list, 3, edge, 400, 300, 100, 200, pi / 4, pi / 2);
    stroke_ring_segment(list, 0, ui::Color::rgb(9, 9, 9), 400, 300, 100, 200, 0, 1);  // draws nothing
    ImGui::End();
  });
  auto at = [](float angle, float r) { return ImVec2(400 + r * std::sin(angle), 300 - r * std::cos(angle)); };
  const ImVec2 left_of_noon = at(-0.3f, 150), right_of_noon = at(0.3f, 150), east = at(pi / 2, 150);
  EXPECT_EQ(h.filled_at(left_of_noon.x, left_of_noon.y), red.to_imu32());
  EXPECT_EQ(h.filled_at(right_of_noon.x, right_of_noon.y), red.to_imu32());
  EXPECT_EQ(h.filled_at(east.x, east.y), blue.to_imu32());
  const ImVec2 inside = at(0, 50), beyond = at(pi, 150);
  EXPECT_NE(h.filled_at(inside.x, inside.y), red.to_imu32()) << "the hole stays empty";
  EXPECT_NE(h.filled_at(beyond.x, beyond.y), blue.to_imu32());
  bool outlined = false, unwanted = false;
  ImDrawData* data = ImGui::GetDrawData();
  for (const ImDrawVert& v : data->CmdLists[0]->VtxBuffer) {
    outlined |= v.col == edge.to_imu32();
    unwanted |= v.col == ui::Color::rgb(9, 9, 9).to_imu32();
  }
  EXPECT_TRUE(outlined);
  EXPECT_FALSE(unwanted) << "a zero-width outline draws nothing";
}

}  // namespace
}  // namespace qv
