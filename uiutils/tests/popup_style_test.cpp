// Menus and tooltips opened from inside widgets that changed the style for
// their own layout (a bar without padding, a toolbar with wide buttons):
// they keep the application's own padding, stay inside the window, open on
// the first click even while another menu is open, and tooltips sit below
// what they explain.
#include "uiutils/imgui_ext/popup_style.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::ui {
namespace {

using testing::HeadlessUi;

// The display-sized host window with what a title bar and a toolbar push.
template <class F>
void in_bar(F&& body) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(HeadlessUi::width, HeadlessUi::height));
  ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 0));
  body();
  ImGui::PopStyleVar(3);
  ImGui::End();
}

TEST(BaseStyleScope, RestoresTheStylesOwnValuesUntilItEnds) {
  HeadlessUi h;
  const ImGuiStyle base = ImGui::GetStyle();
  bool checked = false;
  h.frame([&](UiContext&) {
    in_bar([&] {
      {
        BaseStyleScope scope;
        const ImGuiStyle& s = ImGui::GetStyle();
        EXPECT_EQ(s.WindowPadding.x, base.WindowPadding.x);
        EXPECT_EQ(s.WindowPadding.y, base.WindowPadding.y);
        EXPECT_EQ(s.FramePadding.x, base.FramePadding.x);
        EXPECT_EQ(s.ItemSpacing.y, base.ItemSpacing.y);
        BaseStyleScope nested;  // within a scope it changes nothing
        EXPECT_EQ(ImGui::GetStyle().FramePadding.y, base.FramePadding.y);
      }
      EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 12) << "the bar's own values are back";
      EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 0);
      checked = true;
    });
  });
  EXPECT_TRUE(checked);
  EXPECT_EQ(GImGui->StyleVarStack.Size, 0) << "every push popped";
}

// A menu asked for left of the window or past its right edge lands inside,
// with the style's padding; its button opens it on the first click while
// another menu is open and closes it on the next.
TEST(MenuPopup, InsideTheWindowWithItsPaddingAndToggledByItsButton) {
  HeadlessUi h;
  const float padding = ImGui::GetStyle().WindowPadding.x;
  float ask_x = -4;
  bool open_other = true;
  bool other_open = false, menu_open = false;
  ImVec2 menu_pos, menu_size, menu_padding;
  Rect button{200, 10, 240, 40};
  auto draw = [&](UiContext& ui) {
    in_bar([&] {
      if (open_other) ImGui::OpenPopup("other");
      open_other = false;
      other_open = ImGui::BeginPopup("other");
      if (other_open) {
        ImGui::TextUnformatted("another menu");
        ImGui::EndPopup();
      }
      const Response r = interact(ui, button, widget_id("menu_button"), SenseClick);
      toggle_popup(r, "menu");
      BaseStyleScope base;
      place_popup_inside_window("menu", ask_x, button.y1);
      menu_open = ImGui::BeginPopup("menu");
      if (menu_open) {
        ImGui::TextUnformatted("a row wide enough to need some room");
        const ImGuiWindow* w = ImGui::GetCurrentWindow();
        menu_pos = w->Pos;
        menu_size = w->Size;
        menu_padding = w->WindowPadding;
        ImGui::EndPopup();
      }
    });
  };
  auto click_button = [&] {
    h.move(220, 25);
    h.frame(draw);
    h.click(220, 25);
    h.settle(draw);
    h.frame(draw);
  };
  h.frame(draw);
  h.frame(draw);
  ASSERT_TRUE(other_open);
  click_button();
  EXPECT_TRUE(menu_open) << "the first click opens it, though another menu was open";
  EXPECT_FALSE(other_open);
  EXPECT_GE(menu_pos.x, 0);
  EXPECT_EQ(menu_padding.x, padding) << "not the bar's zero padding";
  click_button();
  EXPECT_FALSE(menu_open) << "the second click closes it";
  click_button();
  EXPECT_TRUE(menu_open) << "and the third opens it again";

  ask_x = HeadlessUi::width - 20;
  for (int i = 0; i < 3; ++i) h.frame(draw);
  ASSERT_TRUE(menu_open);
  EXPECT_LE(menu_pos.x + menu_size.x, HeadlessUi::width);
  EXPECT_GT(menu_pos.x, 0);
}

// A popup is measured, hidden, in the frame it appears: that frame asks
// for the next one, which shows it (an idle window would wait for input).
TEST(MenuPopup, TheFrameAPopupAppearsInAsksForTheNext) {
  HeadlessUi h;
  bool open = false;
  bool shown = false;
  auto draw = [&](UiContext&) {
    in_bar([&] {
      if (open && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
      shown = false;
      if (ImGui::BeginPopup("menu")) {
        ImGui::TextUnformatted("a row");
        shown = !ImGui::GetCurrentWindow()->Hidden;
        ImGui::EndPopup();
      }
    });
  };
  h.frame(draw);
  h.frame(draw);
  EXPECT_FALSE(h.repaint_due()) << "nothing to show";
  open = true;
  h.frame(draw);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(h.repaint_due());
  h.frame(draw);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(h.repaint_due());
}

// A tooltip keeps its padding and opens below its item (not over the row
// of buttons it belongs to), and above it when there is no room below.
TEST(HoverText, BelowItsItemWithItsPadding) {
  struct Case {
    Rect item;
    bool below;
  };
  for (const Case& c : {Case{Rect{100, 10, 140, 40}, true}, Case{Rect{100, 660, 140, 690}, false}}) {
    HeadlessUi h;
    const float padding = ImGui::GetStyle().WindowPadding.y;
    auto draw = [&](UiContext& ui) {
      in_bar([&] {
        const Response r = interact(ui, c.item, widget_id("item"), SenseHover);
        hover_text(r, "what the button does");
      });
    };
    h.move(120, (c.item.y0 + c.item.y1) / 2);
    for (int i = 0; i < 4; ++i) h.frame(draw);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->WindowPadding.y, padding);
    if (c.below)
      EXPECT_GE(tip->Pos.y, c.item.y1);
    else
      EXPECT_LE(tip->Pos.y + tip->Size.y, c.item.y0);
  }
}

}  // namespace
}  // namespace qv::ui
