/*
 * Draws the segmented selector in headless frames and checks its measured and drawn size in the
 * compact and full forms, and which clicks it reports. The segments are found through the
 * accessibility records, as radio buttons in drawing order, and their rectangles give both the
 * widths and the points to click.
 */
#include "uiutils/widgets/segmented.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

template <class F>
void in_window(F&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
  ImGui::PopStyleVar(2);
}

const std::vector<SelectorChoice> choices = {
    {"Tree", 0, "tip tree", Icon{"\uE97A", true}},
    {"List", 1, std::nullopt, Icon{"\uE896", true}},
    {"Plain", 7, std::nullopt, std::nullopt},
};

TEST(SegmentedSelector, SegmentWidthsFollowTheForm) {
  HeadlessUi h;
  h.ui().a11y().set_recording(true);
  for (bool expanded : {false, true}) {
    ItemSize measured, drawn;
    std::vector<Rect> segments;
    h.frame([&](UiContext& ui) {
      in_window([&] {
        measured = segmented_selector_size(ui, choices, expanded);
        segmented_selector(ui, choices, 0, expanded, widget_id("views"));
        drawn = {ImGui::GetItemRectSize().x, ImGui::GetItemRectSize().y};
        // Measured inside the frame, where the selector's font is current, so the expected widths
        // come from the same glyphs.
        const float icon = icon_galley(ui, Icon{"\uE97A", true}, 16).width;
        const float tree = ImGui::CalcTextSize("Tree").x, plain = ImGui::CalcTextSize("Plain").x;
        for (const WidgetRecord& r : ui.a11y().records())
          if (r.role == Role::RadioButton) segments.push_back(r.rect);
        // Guards the indexing below. A failure leaves just this lambda; the checks after the frame
        // still run.
        ASSERT_EQ(segments.size(), 3u);
        // Compact: the icon alone; full: icon, 6-point gap, label; no icon: the label in both.
        EXPECT_FLOAT_EQ(segments[0].width(), (expanded ? icon + 6 + tree : icon) + 24);
        EXPECT_FLOAT_EQ(segments[2].width(), plain + 24);
      });
    });
    EXPECT_FLOAT_EQ(drawn.width, measured.width);
    EXPECT_FLOAT_EQ(drawn.height, measured.height);
    EXPECT_FLOAT_EQ(measured.height, 16 + 12);
  }
}

TEST(SegmentedSelector, OnlyAnotherSegmentIsChosen) {
  HeadlessUi h;
  h.ui().a11y().set_recording(true);
  std::vector<std::optional<uint8_t>> answers;
  std::vector<Rect> segments;
  auto draw = [&](UiContext& ui) {
    in_window([&] {
      // The optional is tested for presence, not value, so choosing Tree, whose value is 0, counts
      // as well.
      if (auto chosen = segmented_selector(ui, choices, 1, true, widget_id("views"))) answers.push_back(chosen);
      segments.clear();
      for (const WidgetRecord& r : ui.a11y().records())
        if (r.role == Role::RadioButton) segments.push_back(r.rect);
    });
  };
  h.frame(draw);
  ASSERT_EQ(segments.size(), 3u);
  // Copies, because draw clears and refills segments in every frame.
  const Rect list = segments[1], tree = segments[0];
  h.click(list.x0 + 5, list.y0 + 5);
  h.settle(draw);
  EXPECT_TRUE(answers.empty()) << "the current segment chooses nothing";
  h.click(tree.x0 + 5, tree.y0 + 5);
  h.settle(draw);
  h.frame(draw);
  // One click gives one answer, although several frames were drawn.
  EXPECT_EQ(answers, (std::vector<std::optional<uint8_t>>{0}));
  // draw still passes 1 as the current value, so List stays selected after the click on Tree:
  // applying the answer is up to the caller.
  const WidgetRecord* selected = h.ui().a11y().find("List");
  ASSERT_NE(selected, nullptr);
  EXPECT_TRUE(selected->state.selected);
}

}  // namespace
}  // namespace qv::ui
