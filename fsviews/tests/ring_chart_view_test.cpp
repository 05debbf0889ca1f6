#include "fsviews/ring_chart_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "chart_fixture.hpp"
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

// The ring of the fixture: the chart's centre in the 1000 × 700 window
// (the header's 36 points above it), and points by angle and distance.
struct Ring : test::ChartView {
  static constexpr float cx = 500, cy = (36 + 700) / 2.0f;
  Ring() : ChartView(ViewMode::RingChart, show_ring_chart_view) {}
  static ImVec2 at(float angle, float dist) { return ImVec2(cx + dist * std::sin(angle), cy - dist * std::cos(angle)); }
  void click_at(ImVec2 p, ui::Modifiers mods = {}) {
    h.move(p.x, p.y);
    h.press(0, mods);
    h.release(0, mods);
    frames(3);
  }
  void hover(ImVec2 p) {
    h.move(p.x, p.y);
    frames(2);
  }
  const ui::WidgetRecord* tooltip() {
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Tooltip) return &r;
    return nullptr;
  }
};

TEST(RingChartView, HoverFindsSegmentsOnBothSidesOfTwelveAndTheRootInTheMiddle) {
  Ring r;
  r.frames();
  const ui::WidgetRecord* big = r.cell("big");
  ASSERT_NE(big, nullptr);
  const float ring1 = std::hypot((big->rect.x0 + 1) - Ring::cx, (big->rect.y0 + 1) - Ring::cy);
  struct Case {
    float angle, dist;
    std::optional<uint64_t> size;  // of the hovered node
  };
  const Case cases[] = {
      {0.05f, ring1, 9 * 4096},       // big starts at 12 o'clock
      {-0.05f, ring1, 4096},          // small.txt ends there
      {0.0f, 5, 10 * 4096},           // the middle: the chart root
      {0.0f, 1000, std::nullopt},     // beyond the rings
  };
  for (const Case& c : cases) {
    r.hover(Ring::at(c.angle, c.dist));
    EXPECT_EQ(r.app.chart_summary_size, c.size) << c.angle << " " << c.dist;
    EXPECT_EQ(r.tooltip() != nullptr, c.size.has_value());
    if (c.size) {
      EXPECT_EQ(r.h.ui().cursor(), ui::CursorShape::PointingHand);
    }
  }
}

TEST(RingChartView, ClicksZoomInRevealAndZoomOut) {
  Ring r;
  r.frames();
  // A folder segment becomes the chart root and is selected.
  r.click_at(r.middle("big"));
  EXPECT_EQ(r.app.chart_focus, r.big);
  EXPECT_EQ(r.app.tree_focus, r.key(r.big));
  // A Shift click in the middle marks the chart root instead of zooming out.
  ui::Modifiers shift;
  shift.shift = true;
  r.click_at(Ring::at(0, 5), shift);
  EXPECT_EQ(r.app.chart_focus, r.big);
  EXPECT_EQ(r.app.selection.marks->marks(), (MarkMap{{r.key(r.big), 1}}));
  // A plain click in the middle goes one level out; at the snapshot root it does nothing.
  r.click_at(Ring::at(0, 5));
  EXPECT_FALSE(r.app.chart_focus);
  r.click_at(Ring::at(0, 5));
  EXPECT_FALSE(r.app.chart_focus);
  EXPECT_EQ(r.app.view_mode, ViewMode::RingChart);
  // A Command click toggles a mark without zooming.
  r.app.selection = SelectionState{};
  ui::Modifiers ctrl;
  ctrl.ctrl = true;
  r.frames(2);
  r.click_at(r.middle("sub"), ctrl);
  EXPECT_FALSE(r.app.chart_focus);
  EXPECT_EQ(r.app.selection.marks->own_mark(r.key(r.sub)), 1);
  // A file: the tree view shows it, its folders expanded.
  r.click_at(r.middle("c.bin"));
  EXPECT_EQ(r.app.view_mode, ViewMode::Tree);
  EXPECT_EQ(r.app.tree_focus, r.key(r.c));
  EXPECT_NE(r.app.tree_table.expansion(r.key(r.sub), 0), 0);
}

TEST(RingChartView, EscapeTheWheelAndKeys) {
  Ring r;
  r.app.chart_focus = r.big;
  r.frames();
  r.h.key(ui::Key::Escape);
  r.frames(2);
  EXPECT_FALSE(r.app.chart_focus);
  // The wheel up over a folder zooms into it, down anywhere zooms out.
  r.frames(2);
  const ImVec2 sub = r.middle("sub");
  r.h.move(sub.x, sub.y);
  r.h.scroll(1);
  r.frames(2);
  EXPECT_EQ(r.app.chart_focus, r.sub);
  r.h.scroll(-1);
  r.frames(2);
  EXPECT_EQ(r.app.chart_focus, r.big);
  // Keys: siblings largest first (a.bin, b.bin, sub), Down to the first
  // child, Up from a child of the chart root goes one ring out.
  r.app.tree_focus = r.key(r.a);
  struct Step {
    ui::Key key;
    NodeId selected;
    std::optional<NodeId> focus;
  };
  const Step steps[] = {{ui::Key::ArrowRight, r.b, r.big}, {ui::Key::ArrowRight, r.sub, r.big},
                        {ui::Key::ArrowRight, r.sub, r.big}, {ui::Key::ArrowDown, r.c, r.big},
                        {ui::Key::ArrowDown, r.c, r.big},    {ui::Key::ArrowUp, r.sub, r.big},
                        {ui::Key::ArrowUp, r.big, std::nullopt}};
  for (const Step& s : steps) {
    r.h.key(s.key);
    r.frames(2);
    EXPECT_EQ(r.app.tree_focus, r.key(s.selected)) << ui::key_name(s.key);
    EXPECT_EQ(r.app.chart_focus, s.focus) << ui::key_name(s.key);
  }
  // Space zooms into a selected folder.
  r.app.tree_focus = r.key(r.sub);
  r.h.key(ui::Key::Space);
  r.frames(2);
  EXPECT_EQ(r.app.chart_focus, r.sub);
}

TEST(RingChartView, CommandAAndTheContextMenu) {
  Ring r;
  r.frames();
  ui::Modifiers ctrl;
  ctrl.ctrl = true;
  r.h.key(ui::Key::A, ctrl);
  r.frames(2);
  // Every drawn segment below the root; the marks keep the outermost.
  EXPECT_EQ(r.app.selection.marks->marks(), (MarkMap{{r.key(r.big), 1}, {r.key(r.small), 1}}));
  // A secondary click beyond the rings opens no node's menu; one on a
  // segment opens that node's.
  const ImVec2 out = Ring::at(0, 1000);
  r.h.click(out.x, 690, 1);
  r.frames(2);
  EXPECT_TRUE(r.ran.empty());
  r.h.key(ui::Key::Escape);
  r.frames(2);
  const ImVec2 b = r.middle("b.bin");
  r.h.click(b.x, b.y, 1);
  r.frames(2);
  ASSERT_FALSE(r.ran.empty());
  EXPECT_EQ(r.ran.back(), "menu b.bin");
}

}  // namespace
}  // namespace qv
