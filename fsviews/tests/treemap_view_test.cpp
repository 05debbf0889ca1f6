#include "fsviews/treemap_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "fscharts/chart_colors.hpp"
#include "chart_fixture.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv {
namespace {

using ui::testing::HeadlessUi;

// Whether some vertex of the frame has exactly this colour (glyphs too).
bool drawn_in(uint32_t col) {
  ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == col) return true;
  return false;
}

TEST(TreemapCellPaint, LayersOfACell) {
  const ui::ThemeVisuals v = ui::theme_visuals(true);
  ViewNodeData hidden;
  hidden.hidden = true;
  TreemapCell cell;
  cell.data = &hidden;
  cell.screen_rect = {100, 100, 300, 200};
  cell.fill = ui::Color::rgb(120, 200, 40);
  cell.outline_color = ui::Color::rgb(10, 10, 10);
  cell.label = "name";
  cell.header_rect = {100, 100, 300, 118};
  cell.label_pos = {102, 102};

  struct Case {
    TreemapCellLook look;
    uint32_t fill;                   // at the centre
    std::optional<uint32_t> stroke;  // a stroke of this colour is drawn
    std::optional<uint32_t> absent;  // and none of this one
  };
  const uint32_t mark = v.selection_stroke.color.to_imu32(), light = v.colors.chart_highlight.to_imu32();
  const Case cases[] = {
      {{1, false, false}, cell.fill.to_imu32(), cell.outline_color.to_imu32(), mark},
      {{0.5f, false, false}, fade_color(cell.fill, 0.5f).to_imu32(), fade_color(cell.outline_color, 0.5f).to_imu32(),
       light},
      {{1, true, false}, cell.fill.to_imu32(), mark, light},
      {{1, false, true}, cell.fill.to_imu32(), light, mark},
      {{0, true, true}, 0, std::nullopt, mark},  // layer opacity 0: nothing shows
  };
  for (const auto& c : cases) {
    HeadlessUi h;
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
      ImGui::Begin("map", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      paint_treemap_cell(ImGui::GetWindowDrawList(), ui, v, cell, c.look, ui::Rect{0, 0, 1000, 700});
      ImGui::End();
    });
    if (c.fill) {
      EXPECT_EQ(h.filled_at(200, 150), c.fill) << "alpha " << c.look.alpha;
      EXPECT_TRUE(drawn_in(fade_color(v.weak_text(), c.look.alpha).to_imu32())) << "a hidden node's label is weak";
    } else {
      EXPECT_NE(h.filled_at(200, 150), cell.fill.to_imu32());
    }
    if (c.stroke) {
      EXPECT_TRUE(drawn_in(*c.stroke)) << "alpha " << c.look.alpha;
    }
    if (c.absent) {
      EXPECT_FALSE(drawn_in(*c.absent)) << "alpha " << c.look.alpha;
    }
  }
}

TEST(TreemapCellPaint, LabelsMeasureOneLineAtFourteenPoints) {
  HeadlessUi h;
  float tall = 0, empty = 0;
  h.frame([&](ui::UiContext& ui) {
    tall = measure_treemap_label(ui, "a rather long name that does not wrap at all");
    empty = measure_treemap_label(ui, "");
  });
  EXPECT_GT(tall, 12);
  EXPECT_LT(tall, 20);
  EXPECT_EQ(tall, empty) << "one line whatever the text";
}

using test::ChartView;

struct Map : ChartView {
  Map() : ChartView(ViewMode::TreeMap, show_treemap_view) {}
  void click_at(ImVec2 p, ui::Modifiers mods = {}) {
    h.move(p.x, p.y);
    h.press(0, mods);
    h.release(0, mods);
    frames(3);
  }
  // Frames until the transition has run its 0.45 s, then until the sizes
  // of the new chart's nodes have grown in (0.5 s).
  void finish_transition() {
    for (int i = 0; i < 40 && app.treemap_zoom; ++i) frame();
    frames(32);
  }
};

TEST(TreemapView, NestedCellsHoverTheDeepest) {
  Map m;
  m.frames();
  ASSERT_NE(m.cell("big"), nullptr);
  ASSERT_NE(m.cell("sub"), nullptr);
  const ImVec2 p = m.middle("c.bin");
  m.h.move(p.x, p.y);
  m.frames(2);
  EXPECT_EQ(m.app.chart_summary_size, 4096u);
  ASSERT_TRUE(m.app.chart_summary_path);
  EXPECT_EQ(*m.app.chart_summary_path, "big/sub/c.bin");
  EXPECT_EQ(m.h.ui().cursor(), ui::CursorShape::PointingHand);
  const ui::WidgetRecord* tip = nullptr;
  for (const ui::WidgetRecord& r : m.h.ui().a11y().records())
    if (r.role == ui::Role::Tooltip) tip = &r;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->label, "big/sub/c.bin\n4.10 kB");
  // Off the chart nothing is hovered and the summary is empty again.
  m.h.move(500, 10);
  m.frames(2);
  EXPECT_FALSE(m.app.chart_summary_size);
}

TEST(TreemapView, AFolderClickZoomsThroughATransition) {
  Map m;
  m.frames();
  const ImVec2 p = m.middle("a.bin"), small = m.middle("small.txt");
  const ui::WidgetRecord* big = m.cell("big");
  ASSERT_NE(big, nullptr);
  m.h.move(big->rect.x0 + 20, big->rect.y0 + 5);  // big's own header strip
  m.h.press();
  m.h.release();
  m.frame();
  m.frame();
  ASSERT_TRUE(m.app.treemap_zoom);
  EXPECT_EQ(m.app.treemap_zoom->to_root, m.big);
  EXPECT_EQ(m.app.treemap_zoom->direction, 0);
  EXPECT_EQ(m.app.chart_focus, m.big);
  // At 0.2 s the old chart shows at 1 − e (e = 4 t³, t = 0.2 / 0.45) outside
  // the growing cell and the new chart fully inside it.
  const auto started = m.app.treemap_zoom->start;
  while (m.h.ui().now() - started < std::chrono::milliseconds(200)) m.frame();
  ASSERT_TRUE(m.app.treemap_zoom);
  const float t = std::chrono::duration<float>(m.h.ui().now() - started).count() / 0.45f;
  const float e = 4 * t * t * t;
  const auto outside = m.h.filled_at(small.x, small.y);
  ASSERT_TRUE(outside);
  EXPECT_NEAR(static_cast<int>(*outside >> 24), 255 * (1 - e), 2);
  const auto inside = m.h.filled_at(p.x, p.y);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside >> 24, 255u);
  // A click during the transition does nothing.
  m.h.click(small.x, small.y);
  m.frames(2);
  ASSERT_TRUE(m.app.treemap_zoom);
  m.finish_transition();
  EXPECT_FALSE(m.app.treemap_zoom);
  EXPECT_EQ(m.app.chart_focus, m.big);
  EXPECT_EQ(m.app.tree_focus, m.key(m.big));
  m.frames();
  EXPECT_NE(m.cell("a.bin"), nullptr);
  EXPECT_EQ(m.cell("small.txt"), nullptr);
}

TEST(TreemapView, EscapeAndTheWheelZoomOut) {
  Map m;
  m.app.chart_focus = m.big;
  m.frames();
  // Escape: the old root shrinks into its cell; at the end the snapshot
  // root is the chart root (no focus) and big stays selected.
  m.h.key(ui::Key::Escape);
  m.frames(1);
  ASSERT_TRUE(m.app.treemap_zoom);
  EXPECT_EQ(m.app.treemap_zoom->direction, 1);
  m.finish_transition();
  EXPECT_FALSE(m.app.chart_focus);
  EXPECT_EQ(m.app.tree_focus, m.key(m.big));
  // Escape without a chart focus does nothing.
  m.h.key(ui::Key::Escape);
  m.frames(2);
  EXPECT_FALSE(m.app.treemap_zoom);
  // The wheel up over sub (its header; c.bin fills the rest) zooms into
  // it; down zooms out again.
  m.frames();
  const ui::WidgetRecord* sub = m.cell("sub");
  ASSERT_NE(sub, nullptr);
  m.h.move(sub->rect.x0 + 20, sub->rect.y0 + 5);
  m.h.scroll(1);
  m.frames(1);
  EXPECT_EQ(m.app.chart_focus, m.sub);
  m.finish_transition();
  m.h.scroll(-1);
  m.frames(1);
  EXPECT_EQ(m.app.chart_focus, m.big);
  m.finish_transition();
  EXPECT_EQ(m.app.tree_focus, m.key(m.sub));
}

TEST(TreemapView, ArrowsAndSpaceMoveTheSelection) {
  Map m;
  m.app.chart_focus = m.big;
  m.app.tree_focus = m.key(m.a);
  m.frames();
  struct Step {
    ui::Key key;
    NodeId selected;
  };
  // Largest first: a.bin, b.bin, sub.
  const Step steps[] = {{ui::Key::ArrowRight, m.b},  {ui::Key::ArrowRight, m.sub}, {ui::Key::ArrowRight, m.sub},
                        {ui::Key::ArrowDown, m.c},   {ui::Key::ArrowDown, m.c},    {ui::Key::ArrowUp, m.sub},
                        {ui::Key::ArrowLeft, m.b},   {ui::Key::ArrowLeft, m.a},    {ui::Key::ArrowLeft, m.a},
                        {ui::Key::Space, m.a}};
  for (const Step& s : steps) {
    m.h.key(s.key);
    m.frames(2);
    EXPECT_EQ(m.app.tree_focus, m.key(s.selected)) << ui::key_name(s.key);
  }
  EXPECT_EQ(m.app.chart_focus, m.big) << "Space on a file does not zoom";
  // Space on a folder zooms into it.
  m.app.tree_focus = m.key(m.sub);
  m.h.key(ui::Key::Space);
  m.frames(2);
  EXPECT_EQ(m.app.chart_focus, m.sub);
  m.finish_transition();
  // Up on a child of the chart root leaves the chart one level.
  m.app.tree_focus = m.key(m.c);
  m.h.key(ui::Key::ArrowUp);
  m.frames(1);
  EXPECT_EQ(m.app.chart_focus, m.big);
  EXPECT_EQ(m.app.tree_focus, m.key(m.sub));
}

TEST(TreemapView, ModifierClicksMarkAndAFileClickRevealsItInTheTree) {
  Map m;
  m.frames();
  const ImVec2 a = m.middle("a.bin"), small = m.middle("small.txt");
  ui::Modifiers ctrl, shift;
  ctrl.ctrl = true;
  shift.shift = true;
  m.click_at(a, ctrl);
  m.click_at(small, shift);
  EXPECT_EQ(m.app.selection.marks->marks(), (MarkMap{{m.key(m.a), 1}, {m.key(m.small), 1}}));
  m.click_at(a, ctrl);
  EXPECT_EQ(m.app.selection.marks->marks(), (MarkMap{{m.key(m.small), 1}}));
  EXPECT_FALSE(m.app.chart_focus);
  EXPECT_EQ(m.app.view_mode, ViewMode::TreeMap);
  // With the palette open no click acts.
  m.app.palette_open = true;
  m.click_at(a, ctrl);
  m.click_at(a);
  EXPECT_EQ(m.app.selection.marks->marks(), (MarkMap{{m.key(m.small), 1}}));
  EXPECT_EQ(m.app.view_mode, ViewMode::TreeMap);
  m.app.palette_open = false;
  // A plain click on a file: the tree view shows it, its folders expanded.
  m.click_at(a);
  EXPECT_EQ(m.app.view_mode, ViewMode::Tree);
  EXPECT_EQ(m.app.tree_focus, m.key(m.a));
  EXPECT_NE(m.app.tree_table.expansion(m.key(m.big), 0), 0);
  EXPECT_EQ(m.app.tree_table.scroll_pending, 1);
  EXPECT_EQ(m.app.tree_table.scroll_alignment, kScrollCentre);
}

TEST(TreemapView, CommandAMarksTheDrawnCells) {
  Map m;
  m.frames();
  ui::Modifiers ctrl;
  ctrl.ctrl = true;
  m.h.key(ui::Key::A, ctrl);
  m.frames(2);
  // Every drawn cell; the marks keep the outermost of nested ones. The
  // chart root is not drawn, so not marked.
  EXPECT_EQ(m.app.selection.marks->marks(), (MarkMap{{m.key(m.big), 1}, {m.key(m.small), 1}}));
  // With the palette open it does nothing.
  m.app.selection = SelectionState{};
  m.app.palette_open = true;
  m.h.key(ui::Key::A, ctrl);
  m.frames(2);
  EXPECT_TRUE(m.app.selection.marks->empty());
}

TEST(TreemapView, RightClickOpensTheNodeMenuAndASettledChartAsksForNoFrames) {
  Map m;
  m.frames();
  const ImVec2 c = m.middle("c.bin");
  m.h.click(c.x, c.y, 1);
  m.frames(2);
  ASSERT_FALSE(m.ran.empty());
  EXPECT_EQ(m.ran.back(), "menu c.bin");
  // Close the menu; then frames stop coming.
  m.h.key(ui::Key::Escape);
  m.frames(3);
  m.h.move(990, 690);
  m.frames(3);
  m.h.repaint_due();
  m.repaint->now = 0;
  m.frames(3);
  EXPECT_FALSE(m.h.repaint_due());
  EXPECT_EQ(m.repaint->now, 0);
}

TEST(TreemapView, ALowRegionShowsOnlyTheHeader) {
  Map m;
  m.h.frame([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 40));
    ImGui::Begin("low", nullptr, ImGuiWindowFlags_NoDecoration);
    show_view_mode(show_treemap_view, ViewMode::TreeMap, m.app, ui);
    ImGui::End();
  });
  EXPECT_EQ(m.cell("big"), nullptr);
}

}  // namespace
}  // namespace qv
