#include "fsviews/treemap_view.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "fscharts/chart_colors.hpp"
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

}  // namespace
}  // namespace qv
